#include "os/FileWorkFolder.h"

#include <cerrno>

namespace
{
enum class State
{
    kIdle,     // no call armed: file work runs where it is
    kArmed,    // a call armed the entry and has touched no file yet
    kEntering, // the entry runs (its own file work goes where it is)
    kEntered,  // the call's file work runs in the library's folder
    kRefused,  // the folder could not be entered: the call does no file work
};

State s_State = State::kIdle;
os::FileWorkFolderEntry s_Enter = nullptr;
} // namespace

namespace os
{
void ArmFileWorkFolder(FileWorkFolderEntry enter)
{
    s_Enter = enter;
    s_State = enter ? State::kArmed : State::kIdle;
}

bool DisarmFileWorkFolder()
{
    bool const entered = s_State == State::kEntered;
    s_State = State::kIdle;
    s_Enter = nullptr;
    return entered;
}

bool EnterFileWorkFolder()
{
    if (s_State == State::kArmed)
    {
        s_State = State::kEntering;
        s_State = s_Enter() ? State::kEntered : State::kRefused;
    }
    if (s_State != State::kRefused)
        return true;
    errno = EACCES;
    return false;
}

bool EnterFileWorkFolderFor(char const* path)
{
    if (path && path[0] == '/')
        return true;
    return EnterFileWorkFolder();
}
} // namespace os
