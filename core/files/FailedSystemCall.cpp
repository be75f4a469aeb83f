#include "core/files/FailedSystemCall.h"

#include <atomic>
#include <mutex>
#include <sys/stat.h>

namespace
{
// The call and its error are kept together: no thread sees the one
// without the other, nor a failure taken but not yet stored.
std::mutex g_Mutex;
CFailedSystemCall g_First;
std::atomic<FailedSystemCallListener> g_Listener{nullptr};
// This thread's count of failed calls and the last of them.
thread_local unsigned long t_Count = 0;
thread_local CFailedSystemCall t_Last;
} // namespace

void NoteFailedSystemCall(char const* call, int error)
{
    if (error == 0)
        return;
    ++t_Count;
    t_Last.call = call;
    t_Last.error = error;
    CFailedSystemCall first;
    {
        std::lock_guard<std::mutex> const lock(g_Mutex);
        if (g_First.error != 0)
            return;
        g_First.call = call;
        g_First.error = error;
        first = g_First;
    }
    if (FailedSystemCallListener const listener = g_Listener.load())
        listener(first);
}

void NoteFailedLength(int descriptor, int error)
{
    struct stat info;
    bool const hasNone = fstat(descriptor, &info) == 0 &&
                         (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode));
    if (!hasNone)
        NoteFailedSystemCall("the length of a file", error);
}

CFailedSystemCall FirstFailedSystemCall()
{
    std::lock_guard<std::mutex> const lock(g_Mutex);
    return g_First;
}

unsigned long FailedSystemCallsOfThisThread(CFailedSystemCall* last)
{
    if (last)
        *last = t_Last;
    return t_Count;
}

void ForgetFailedSystemCalls()
{
    std::lock_guard<std::mutex> const lock(g_Mutex);
    g_First = CFailedSystemCall();
}

FailedSystemCallListener ExchangeFailedSystemCallListener(FailedSystemCallListener listener)
{
    return g_Listener.exchange(listener);
}
