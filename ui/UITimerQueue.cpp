#include "ui/UITimerQueue.h"

#include <time.h>

namespace ui
{

int TimerQueue::Add(uint64_t nowUs, double periodSeconds, std::function<void()> action)
{
    if (!(periodSeconds > 0.0) || periodSeconds > 86400.0 || !action)
        return 0;
    uint64_t period = uint64_t(periodSeconds * 1e6 + 0.5);
    if (period == 0)
        period = 1;
    int id = m_NextId++;
    m_Timers.push_back(Timer{id, period, nowUs + period, std::move(action)});
    return id;
}

void TimerQueue::Remove(int id)
{
    for (size_t i = 0; i < m_Timers.size(); ++i)
        if (m_Timers[i].id == id)
        {
            m_Timers.erase(m_Timers.begin() + long(i));
            return;
        }
}

uint64_t TimerQueue::NextDue() const
{
    uint64_t due = UINT64_MAX;
    for (const Timer& t : m_Timers)
        if (t.dueUs < due)
            due = t.dueUs;
    return due;
}

void TimerQueue::FireDue(uint64_t nowUs)
{
    // Bounded so that a timer far behind (a stalled loop) cannot spin forever.
    for (int guard = 0; guard < 10000; ++guard)
    {
        size_t best = m_Timers.size();
        for (size_t i = 0; i < m_Timers.size(); ++i)
            if (m_Timers[i].dueUs <= nowUs &&
                (best == m_Timers.size() || m_Timers[i].dueUs < m_Timers[best].dueUs))
                best = i;
        if (best == m_Timers.size())
            return;
        Timer& t = m_Timers[best];
        t.dueUs += t.periodUs;
        // A real clock that fell far behind skips the missed firings.
        if (t.dueUs + t.periodUs * 4 < nowUs)
            t.dueUs = nowUs + t.periodUs;
        std::function<void()> action = t.action; // the timer may be removed while it runs
        action();
    }
}

uint64_t MonotonicMicroseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

} // namespace ui
