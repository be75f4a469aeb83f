/*
 * Holds one process-wide application ID, readable from any thread; -1 until set.
 */
#include "os/ApplicationIdentity.h"

#include <atomic>

namespace
{
std::atomic<int32_t> g_ApplicationID{-1};
}

int32_t GetApplicationID()
{
    return g_ApplicationID.load();
}

void SetApplicationID(int32_t id)
{
    g_ApplicationID.store(id);
}
