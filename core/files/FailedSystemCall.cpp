#include "core/files/FailedSystemCall.h"

#include <atomic>

namespace
{
// The call and its error, set together once: the first failure stays.
std::atomic<char const*> g_Call{nullptr};
std::atomic<int> g_Error{0};
std::atomic<bool> g_Taken{false};
} // namespace

void NoteFailedSystemCall(char const* call, int error)
{
    if (error == 0 || g_Taken.exchange(true))
        return;
    g_Call.store(call);
    g_Error.store(error);
}

CFailedSystemCall FirstFailedSystemCall()
{
    CFailedSystemCall failed;
    failed.error = g_Error.load();
    failed.call = failed.error ? g_Call.load() : nullptr;
    return failed;
}

void ForgetFailedSystemCalls()
{
    g_Error.store(0);
    g_Call.store(nullptr);
    g_Taken.store(false);
}
