#include "core/math/MathFunctions.h"

#include <cmath>

float pSinTBL[kMMTableSteps + 1];
float pCosTBL[kMMTableSteps + 1];

namespace
{
// Truncation toward zero, minus one when that is above the value.
inline float FloorSingle(float x)
{
    float t = std::trunc(x);
    return t > x ? t - 1.0f : t;
}
} // namespace

void MMInit()
{
    for (int i = 0; i <= kMMTableSteps; ++i)
    {
        float x = (static_cast<float>(i) / 4000.0f * 3.1415927f) * 2.0f;
        pSinTBL[i] = sinf(x);
        pCosTBL[i] = cosf(x);
    }
}

namespace
{
// The single-precision steps below lose the angle once it is far from the
// turn (beyond about a million radians); such angles are reduced in double
// precision instead so that the result still lies within one turn.
float ReduceFarAngle(float angle)
{
    double r = std::fmod(static_cast<double>(angle), static_cast<double>(kMM2PI));
    if (r < 0.0)
        r += static_cast<double>(kMM2PI);
    float f = static_cast<float>(r);
    return (f >= 0.0f && f < kMM2PI) ? f : 0.0f;
}
} // namespace

float Normalize2PI(float angle)
{
    if (!std::isfinite(angle))
        return 0.0f;
    float const original = angle;
    if (angle < 0.0f)
    {
        float q = angle / -kMM2PI;
        angle = angle + (FloorSingle(q) + 1.0f) * kMM2PI;
        if (angle < 0.0f)
            angle += 0.01f;
        // An exact negative turn gives 2pi itself; anything further out is lost precision.
        return (angle >= 0.0f && angle <= kMM2PI) ? angle : ReduceFarAngle(original);
    }
    if (angle >= kMM2PI)
    {
        float q = angle / kMM2PI;
        angle = angle - FloorSingle(q) * kMM2PI;
        if (angle >= kMM2PI)
            angle -= 0.01f;
        if (angle < 0.0f)
            angle = 0.0f;
        if (angle >= kMM2PI)
            angle = ReduceFarAngle(original);
    }
    return angle;
}

void MMSinCos(float angle, float* sine, float* cosine)
{
    float a = Normalize2PI(angle);
    float position = FloorSingle(a * 4000.0f / kMM2PI);
    // Single-precision rounding of very large or negative angles can leave
    // the position outside the table.
    int index = 0;
    if (position >= static_cast<float>(kMMTableSteps))
        index = kMMTableSteps;
    else if (position > 0.0f)
        index = static_cast<int>(position);
    *sine = pSinTBL[index];
    *cosine = pCosTBL[index];
}

int32_t MMFloorFloatToLong(float x)
{
    if (!(x > -2147483648.0f))
        return x != x ? 0 : INT32_MIN;
    if (x >= 2147483648.0f)
        return INT32_MAX;
    int32_t t = static_cast<int32_t>(x);
    return static_cast<float>(t) > x ? t - 1 : t;
}

int32_t MMCeilFloatToLong(float x)
{
    if (x != x)
        return 0;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    if (!(x < 2147483648.0f))
        return INT32_MAX;
    int32_t t = static_cast<int32_t>(x);
    return x > static_cast<float>(t) ? t + 1 : t;
}

int MMGetNumBitsUsed(unsigned int n)
{
    int bits = 0;
    while (n)
    {
        ++bits;
        n >>= 1;
    }
    return bits;
}

int32_t divlong(int32_t a, int32_t b, int shift)
{
    if (b == 0)
        return -1;
    // The shifted one is a 32-bit integer; shifts outside 0-31 have no
    // 32-bit value and are taken modulo 32 as the processor does.
    int32_t one = static_cast<int32_t>(1u << (static_cast<unsigned>(shift) & 31u));
    int64_t product = static_cast<int64_t>(a) * one;
    int64_t quotient = product / b;
    return static_cast<int32_t>(static_cast<uint32_t>(quotient));
}
