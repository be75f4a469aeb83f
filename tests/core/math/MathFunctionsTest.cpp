// Table sine and cosine, angle normalisation and the small integer helpers.
#include "core/math/MathFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float kPi = 3.1415927f;

// The table tests read pSinTBL and pCosTBL directly, so MMInit runs once before the first of them.
// The MathNormalize and MathIntegers tests below are plain tests and don't call it.
class MathTables : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { MMInit(); }
};

// Both values must match, because a sine alone occurs at two angles of a turn. Exact comparison
// works as the lookup returns stored entries, and the bound is inclusive because the tables hold
// kMMTableSteps + 1 entries.
int IndexOf(float sine, float cosine)
{
    for (int i = 0; i <= kMMTableSteps; ++i)
        if (pSinTBL[i] == sine && pCosTBL[i] == cosine)
            return i;
    return -1;
}
} // namespace

TEST_F(MathTables, TablesCoverOneTurnInclusive)
{
    EXPECT_EQ(pSinTBL[0], 0.0f);
    EXPECT_EQ(pCosTBL[0], 1.0f);
    // A turn has 4000 steps, so entry 1000 is a quarter turn and entry 2000 a half.
    EXPECT_NEAR(pSinTBL[1000], 1.0f, 1e-6f);
    EXPECT_NEAR(pCosTBL[2000], -1.0f, 1e-6f);
    EXPECT_NEAR(pSinTBL[4000], 0.0f, 1e-6f);
    EXPECT_NEAR(pCosTBL[4000], 1.0f, 1e-6f);
}

TEST_F(MathTables, SinCosLooksUpTheEntryOfTheNormalisedAngle)
{
    struct Case
    {
        float angle;
        int index; // table entry used
    };
    // -pi/2 normalises to 3pi/2, three quarters of 4000, hence 3000. The 0.001 left after two
    // turns is about 0.64 of a step and still gives 0, so the index is truncated, not rounded.
    Case const cases[] = {
        {0.0f, 0},
        {-kPi / 2, 3000},
        {kPi, 2000},
        {-kMM2PI, 4000},
        {kMM2PI, 0},
        {2 * kMM2PI + 0.001f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (Case const& c : cases)
    {
        // No sine or cosine can be 2, so an output left unwritten fails the comparison.
        float s = 2, co = 2;
        MMSinCos(c.angle, &s, &co);
        EXPECT_EQ(s, pSinTBL[c.index]) << c.angle;
        EXPECT_EQ(co, pCosTBL[c.index]) << c.angle;
    }
    float s, co;
    MMSinCos(0, &s, &co);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(co, 1.0f);
}

// Large and negative angles lose precision in single precision; whatever
// angle comes in, the lookup stays inside the table.
TEST_F(MathTables, OutOfRangeAnglesStayInsideTheTable)
{
    // Near 1e9 neighbouring floats are 64 apart, about ten turns, so no particular entry can be
    // expected, only some entry. The last two values lie just inside a full turn and just beyond a
    // negative one.
    float const angles[] = {-1e3f, -1e6f, -1e9f, -1e20f, -3.4e38f, -1e-30f,    -0.0f,
                            1e3f,  1e6f,  1e9f,  1e20f,  3.4e38f,  6.2831850f, -6.2831860f};
    for (float angle : angles)
    {
        float s = 2, co = 2;
        MMSinCos(angle, &s, &co);
        EXPECT_GE(IndexOf(s, co), 0) << angle;
        float a = Normalize2PI(angle);
        EXPECT_GE(a, 0.0f) << angle;
        EXPECT_LE(a, kMM2PI) << angle;
    }
}

TEST(MathNormalize, EdgeAngles)
{
    EXPECT_EQ(Normalize2PI(kMM2PI), 0.0f);
    EXPECT_EQ(Normalize2PI(-kMM2PI), kMM2PI) << "an exact negative turn gives 2pi itself";
    EXPECT_EQ(Normalize2PI(1.0f), 1.0f);
    EXPECT_EQ(Normalize2PI(0.0f), 0.0f);
    EXPECT_NEAR(Normalize2PI(-kPi / 2), 3 * kPi / 2, 1e-5f);
    EXPECT_NEAR(Normalize2PI(kMM2PI + 1.0f), 1.0f, 1e-5f);
    EXPECT_EQ(Normalize2PI(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(MathIntegers, FloorAndCeiling)
{
    struct Case
    {
        float x;
        int32_t floor, ceil;
    };
    Case const cases[] = {
        {-1.5f, -2, -1},
        {3.0f, 3, 3},
        {1.5f, 1, 2},
        {-0.0f, 0, 0},
        {0.25f, 0, 1},
        {-3.0f, -3, -3},
        {-0.5f, -1, 0},
        {1e10f, INT32_MAX, INT32_MAX},
        {-1e10f, INT32_MIN, INT32_MIN},
    };
    // Values beyond the int32_t range clamp to its ends in both functions.
    for (Case const& c : cases)
    {
        EXPECT_EQ(MMFloorFloatToLong(c.x), c.floor) << c.x;
        EXPECT_EQ(MMCeilFloatToLong(c.x), c.ceil) << c.x;
    }
    EXPECT_EQ(MMFloorFloatToLong(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(MathIntegers, BitsUsed)
{
    unsigned const inputs[] = {0, 1, 2, 3, 4, 255, 256, 0x80000000u, 0xFFFFFFFFu};
    // The result is the position of the highest set bit plus one: 255 needs 8 bits, 256 needs 9.
    int const bits[] = {0, 1, 2, 2, 3, 8, 9, 32, 32};
    for (size_t i = 0; i < sizeof inputs / sizeof inputs[0]; ++i)
        EXPECT_EQ(MMGetNumBitsUsed(inputs[i]), bits[i]) << inputs[i];
}

TEST(MathIntegers, FixedPointDivision)
{
    // A zero divisor gives -1 instead of trapping.
    EXPECT_EQ(divlong(3, 0, 16), -1);
    EXPECT_EQ(divlong(1, 2, 16), 32768);
    EXPECT_EQ(divlong(-1, 2, 16), -32768);
    EXPECT_EQ(divlong(7, 2, 0), 3);
    EXPECT_EQ(divlong(-7, 2, 0), -3) << "truncates toward zero";
    // 100000 << 16 is 6,553,600,000, which no longer fits 32 bits, so the shift must be done in
    // 64.
    EXPECT_EQ(divlong(100000, 3, 16), static_cast<int32_t>((100000LL << 16) / 3)) << "64-bit product";
    EXPECT_EQ(divlong(1, 1, 30), 1 << 30);
}
