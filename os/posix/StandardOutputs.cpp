// The check of a program's standard output and error at its end. stdio
// forgets why a write failed (it only marks the stream), and the first
// failure is often long past when the program ends: the streams are
// replaced by ones whose writes this module makes, so that the error of
// the first write the system refused is kept for the end.
#include "os/FileNames.h"
#include "os/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// One standard output: written only under its stream's lock, read at the end.
struct Output
{
    int descriptor;     // 1 or 2
    char const* name;   // as the report says it
    bool lost = false;  // a write took fewer bytes than it was given
    int error = 0;      // the first failed write's error number; 0 when none was given
    bool wrote = false; // bytes reached the descriptor
};

Output g_Outputs[2] = {{STDOUT_FILENO, "standard output"}, {STDERR_FILENO, "standard error"}};

ssize_t WriteOutput(void* cookie, char const* data, size_t size)
{
    Output& output = *static_cast<Output*>(cookie);
    size_t done = 0;
    while (done < size)
    {
        errno = 0;
        ssize_t const n =
            os::AgainIfInterrupted([&] { return write(output.descriptor, data + done, size - done); });
        if (n <= 0)
        {
            if (!output.lost)
                output.error = n < 0 ? errno : 0;
            output.lost = true;
            break;
        }
        done += size_t(n);
        output.wrote = true;
    }
    // Fewer bytes than given: stdio marks the stream failed.
    return ssize_t(done);
}

// Whether closing the descriptor loses nothing, tried on a copy so that the
// descriptor stays for what still runs after this check (the handlers of
// other modules, a sanitizer's report). Without a copy (no descriptor left)
// the descriptor itself is closed: it is the program's end. A close a signal
// interrupted has still released it, and the writes it followed were taken.
bool ClosesWhole(Output& output)
{
    int copy = fcntl(output.descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 && errno == EBADF)
        return true; // closed by the program after its last write
    if (copy < 0)
        copy = output.descriptor;
    if (close(copy) == 0 || errno == EINTR)
        return true;
    if (!output.lost)
        output.error = errno;
    output.lost = true;
    return false;
}

void Report(Output const& output)
{
    std::string const why = output.error ? std::strerror(output.error) : "a write failed, its error unknown";
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program_invocation_short_name, output.name,
                 why.c_str());
    std::fflush(stderr);
}

// What the stream itself says besides: a write failed before the streams
// were replaced, or they could not be. Only a flush that fails now tells
// its error; a failure stdio only marked has none left to tell.
void NoteStreamFailure(Output& output, FILE* stream)
{
    errno = 0;
    bool const flushFailed = std::fflush(stream) != 0;
    int const flushError = errno;
    if (!flushFailed && !std::ferror(stream))
        return;
    if (!output.lost)
        output.error = flushFailed ? flushError : 0;
    output.lost = true;
}

void CheckAtExit(int status, void*)
{
    Output& out = g_Outputs[0];
    Output& err = g_Outputs[1];
    NoteStreamFailure(out, stdout);
    if (!out.lost && out.wrote)
        ClosesWhole(out);
    if (out.lost)
        Report(out);
    NoteStreamFailure(err, stderr);
    if (!err.lost && err.wrote)
        ClosesWhole(err);
    if (err.lost)
        Report(err); // heard only when the failure was passing
    if ((out.lost || err.lost) && status == 0)
    {
        // Every other stream is flushed as exit() would, and the status
        // changed, which only ending here can do.
        std::fflush(nullptr);
        _exit(1);
    }
}

FILE* OpenOutput(Output& output, int mode)
{
    cookie_io_functions_t const functions = {nullptr, WriteOutput, nullptr, nullptr};
    FILE* stream = fopencookie(&output, "w", functions);
    if (stream && setvbuf(stream, nullptr, mode, mode == _IONBF ? 0 : BUFSIZ) != 0)
    {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}
} // namespace

void CheckStandardOutputsAsTheProgramEnds()
{
    static bool s_Checked = false;
    if (s_Checked)
        return;
    s_Checked = true;
    // A standard descriptor the program was started without is held by a
    // path-only descriptor (O_PATH) of the link /proc/self, which is no file
    // and no folder: no file opened later gets its number and the prints
    // meant for it, every read and write through it fails as through a
    // closed one (EBADF), and a name that leads to it (/dev/stdout,
    // /proc/self/fd/1) opens nothing and lists nothing, so a file or folder
    // named through it is refused and named. Without /proc no name leads to
    // a descriptor, and the root folder holds it as well; where neither can
    // be opened it stays closed, as the program was started.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
        if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF)
        {
            int held = open("/proc/self", O_PATH | O_NOFOLLOW);
            if (held < 0 && errno == ENOENT)
                held = open("/", O_PATH);
            if (held >= 0 && held != descriptor)
            {
                dup2(held, descriptor);
                close(held);
            }
        }
    std::fflush(stdout);
    std::fflush(stderr);
    // Buffered as the streams they replace: by lines on a terminal, in
    // blocks elsewhere, standard error not at all.
    FILE* const out = OpenOutput(g_Outputs[0], isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF);
    FILE* const err = OpenOutput(g_Outputs[1], _IONBF);
    if (out && err)
    {
        stdout = out;
        stderr = err;
    }
    else
    {
        // The streams stay as they are: a lost write is still told, its
        // error only when the end finds it.
        if (out)
            std::fclose(out);
        if (err)
            std::fclose(err);
    }
    if (on_exit(CheckAtExit, nullptr) != 0)
        std::fprintf(stderr, "%s: the program's output cannot be checked at its end: %s\n",
                     program_invocation_short_name, std::strerror(errno));
}
