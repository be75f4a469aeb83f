#pragma once
// A process-wide table of hooks that a window layer installs and any thread
// reads: readers take a copy under the lock, and installing null empties the
// table.

#include <mutex>

template <class Hooks> class CHookTable
{
public:
    void Set(Hooks const* hooks)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hooks = hooks ? *hooks : Hooks{};
    }
    Hooks Get() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Hooks;
    }

private:
    mutable std::mutex m_Mutex;
    Hooks m_Hooks{};
};
