// Small questions about file names and folders that several layers ask, and
// the one way a program reads a whole file of its own.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <type_traits>
#include <vector>

namespace os
{
// Whether text ends in suffix, ASCII letters compared without case (file
// extensions and folder names as the data sets and bundles spell them).
bool EndsWithNoCase(std::string_view text, char const* suffix);
// Whether a regular file stands at path itself; a link is not followed.
// With error given, *error is 0 when the look was answered (whatever stands
// there, or nothing), else the failed look's error number: only the caller
// knows whether that error is an answer about the name (no such file, ...)
// or the system's failure to look.
bool IsRegularFile(std::string const& path, int* error = nullptr);
// Puts the renames and removals made in the folder on disk: without it a
// power loss may keep a later rename and lose an earlier one. False when the
// folder cannot be opened or flushed.
bool SyncFolder(std::string const& folder);
// The same for a folder named relative to the open folder dir (AT_FDCWD: the
// working folder); "" is dir itself.
bool SyncFolderAt(int dir, std::string const& folder);

// How often a call that a signal interrupted is made in all before the
// interruption counts as its failure: a call interrupted every time fails
// as any other. Every loop that makes an interrupted call again counts so.
int const kInterruptedCallTries = 8;

// Makes a call that gives -1 (or null) with errno on failure, and makes it
// again while a signal interrupts it, kInterruptedCallTries times in all: a
// call interrupted every time fails with EINTR.
template <class Call>
auto AgainIfInterrupted(Call call) -> decltype(call())
{
    for (int tries = 1;; ++tries)
    {
        auto const result = call();
        bool failed;
        if constexpr (std::is_pointer_v<decltype(result)>)
            failed = result == nullptr;
        else
            failed = result < 0;
        if (!failed || errno != EINTR || tries >= kInterruptedCallTries)
            return result;
    }
}

// Opens the file at path as open(2) does with flags (O_RDONLY or O_RDWR,
// and what the caller adds), closed on exec, without waiting for a pipe or
// device standing there, and keeps it only when it is a regular file, read
// and written as usual from then on; an open a signal interrupts is made
// again (see AgainIfInterrupted). The descriptor, or -1 with errno set by
// the call that failed, or -1 with errno 0 when something other than a
// regular file stands there. When asked for, *info holds what the open
// file was found to be (for a refusal, its type tells what stood there).
int OpenRegularFile(char const* path, int flags, struct stat* info = nullptr);

// Why ReadOwnFile took no bytes.
struct FileNotRead
{
    int error = 0;       // the error number of the call that failed; 0 when the file itself was refused
    mode_t type = 0;     // for a refusal, the file's type bits (S_IFDIR, S_IFIFO, ...)
    std::string reason;  // the error's text, or why the file was refused, for a message
};

// Reads the whole of a file of our own (preferences, configuration, an
// agreement, a picture) of at most maxBytes. It is opened without blocking and
// taken only when it is a regular file, so that a pipe or device put in its
// place never stalls the program. False with the reason otherwise: a failed
// call (only error ENOENT says there is no such file), something that is no
// regular file, or a file longer than maxBytes.
bool ReadOwnFile(std::string const& path, std::vector<uint8_t>& out, size_t maxBytes, FileNotRead* why = nullptr);
} // namespace os
