// The engine's counters over the monotonic clock (never the wall clock, which
// jumps when the user or NTP sets the time).
#include "os/Platform.h"

#include <atomic>
#include <ctime>

namespace
{
std::atomic<MicrosecondSource> g_MicrosecondSource{nullptr};

uint64_t MonotonicMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}
} // namespace

void SetMicrosecondSource(MicrosecondSource source)
{
    g_MicrosecondSource.store(source);
}

uint64_t GetMicroseconds()
{
    MicrosecondSource source = g_MicrosecondSource.load();
    return source ? source() : MonotonicMicroseconds();
}

uint32_t TickCountFromMicroseconds(uint64_t micros)
{
    return uint32_t((micros + 500u) / 1000u);
}

uint32_t GetSystemTickCount()
{
    return TickCountFromMicroseconds(GetMicroseconds());
}

uint32_t GetSystemTickCountSafeForFPS()
{
    return GetSystemTickCount() & 0x00FFFFFFu;
}

uint32_t GetPerformanceCounter()
{
    return uint32_t(GetMicroseconds());
}

uint32_t GetPerformanceFrequency()
{
    return 1000000u;
}
