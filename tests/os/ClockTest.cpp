#include "os/Platform.h"

#include <gtest/gtest.h>

namespace
{
uint64_t g_FakeMicros = 0;
uint64_t FakeClock()
{
    return g_FakeMicros;
}

struct FakeClockScope
{
    explicit FakeClockScope(uint64_t micros)
    {
        g_FakeMicros = micros;
        SetMicrosecondSource(FakeClock);
    }
    ~FakeClockScope() { SetMicrosecondSource(nullptr); }
};
} // namespace

TEST(Clock, TickCountRoundsToTheNearestMillisecondAndWraps)
{
    struct
    {
        uint64_t micros;
        uint32_t ticks;
    } const cases[] = {
        {0, 0},
        {499, 0},
        {500, 1},
        {1499, 1},
        {1500, 2},
        {999999499, 999999},
        {4294967295499ull, 4294967295u}, // last value before the wrap
        {4294967295500ull, 0},           // 2^32 ms wraps to 0
        {4294967296000ull + 1500, 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(TickCountFromMicroseconds(c.micros), c.ticks) << c.micros << " us";
}

TEST(Clock, CountersFollowTheMicrosecondSource)
{
    {
        FakeClockScope clock(1500);
        EXPECT_EQ(GetSystemTickCount(), 2u);
        EXPECT_EQ(GetPerformanceCounter(), 1500u);
    }
    {
        // 2^24 ms: the FPS-safe count wraps to 0 while the full count does not.
        FakeClockScope clock(16777216ull * 1000);
        EXPECT_EQ(GetSystemTickCount(), 16777216u);
        EXPECT_EQ(GetSystemTickCountSafeForFPS(), 0u);
    }
    {
        FakeClockScope clock(16777215ull * 1000 + 499);
        EXPECT_EQ(GetSystemTickCountSafeForFPS(), 16777215u);
    }
    {
        // The performance counter keeps the low 32 bits of the microseconds.
        FakeClockScope clock((1ull << 32) + 5);
        EXPECT_EQ(GetPerformanceCounter(), 5u);
    }
    EXPECT_EQ(GetPerformanceFrequency(), 1000000u);
}

TEST(Clock, RealClockAdvancesMonotonically)
{
    uint64_t first = GetMicroseconds();
    uint32_t tick = GetSystemTickCount();
    uint64_t second = GetMicroseconds();
    EXPECT_LE(first, second);
    EXPECT_EQ(GetSystemTickCountSafeForFPS() >> 24, 0u);
    // Elapsed time is measured with unsigned subtraction of the wrapping count.
    EXPECT_LT(uint32_t(GetSystemTickCount() - tick), 1000u);
}
