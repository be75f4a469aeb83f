// The timer service: repeating timers that fire between events, and the clock
// they run on (a fake clock in headless tests).
#pragma once

#include <cstdint>
#include <functional>

namespace ui
{

class TimerService
{
public:
    virtual ~TimerService() = default;

    // A repeating timer whose first firing is one period after installation.
    // Returns its id (> 0).
    virtual int AddTimer(double periodSeconds, std::function<void()> action) = 0;
    virtual void RemoveTimer(int id) = 0;
    // Microseconds on the loop's clock, counted from an arbitrary start.
    virtual uint64_t NowMicroseconds() const = 0;
};

} // namespace ui
