// Sets or unsets an environment variable for one scope and restores the old
// value (or its absence) at the end:
//
//   ScopedEnv path("PATH", folder.c_str());   // set
//   ScopedEnv display("DISPLAY", nullptr);     // unset
#pragma once

#include <string>

class ScopedEnv
{
public:
    ScopedEnv(char const* name, char const* value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_Name;
    bool m_WasSet;
    std::string m_OldValue;
};
