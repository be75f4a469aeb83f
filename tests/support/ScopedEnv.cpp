/*
 * Changes one environment variable and copies its earlier value first, because setenv may
 * invalidate getenv's pointer, so the destructor can restore it.
 */
#include "ScopedEnv.h"

#include <cstdlib>

ScopedEnv::ScopedEnv(char const* name, char const* value) : m_Name(name)
{
    char const* old = std::getenv(name);
    m_WasSet = old != nullptr;
    if (old)
        m_OldValue = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_WasSet)
        setenv(m_Name.c_str(), m_OldValue.c_str(), 1);
    else
        unsetenv(m_Name.c_str());
}
