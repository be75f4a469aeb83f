// Repeating timers kept by the backends, fired in time order on the loop's
// clock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ui
{

class TimerQueue
{
public:
    int Add(uint64_t nowUs, double periodSeconds, std::function<void()> action);
    void Remove(int id);
    // The earliest due time, or UINT64_MAX when there is no timer.
    uint64_t NextDue() const;
    // Fires every timer due at or before nowUs, earliest first, each as often
    // as its period has passed. Timers may add or remove timers while firing.
    void FireDue(uint64_t nowUs);

private:
    struct Timer
    {
        int id;            // handle given to the client
        uint64_t periodUs; // time between firings
        uint64_t dueUs;    // next firing
        std::function<void()> action;
    };
    std::vector<Timer> m_Timers;
    int m_NextId = 1;
};

// CLOCK_MONOTONIC in microseconds.
uint64_t MonotonicMicroseconds();

} // namespace ui
