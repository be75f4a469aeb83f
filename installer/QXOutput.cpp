#include "installer/QXOutput.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The error of the first failed write to standard output [0] and error [1];
// -1: a write failed whose error is not known.
std::atomic<int> g_failed[2] = {{0}, {0}};

std::atomic<int>* SlotOf(std::FILE* stream)
{
    return stream == stdout ? &g_failed[0] : stream == stderr ? &g_failed[1] : nullptr;
}

void Keep(std::FILE* stream, int error)
{
    if (std::atomic<int>* slot = SlotOf(stream))
    {
        int none = 0;
        slot->compare_exchange_strong(none, error != 0 ? error : -1);
    }
}

std::string Reason(int error)
{
    return error > 0 ? std::strerror(error) : "a write failed";
}
} // namespace

void QXOutput::HoldStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        {
            continue;
        }
        // A path-only descriptor of the link /proc/self, no file and no
        // folder: reads and writes through it fail (EBADF) as through a
        // closed one, and a name that leads to it (/dev/stdin) opens and
        // lists nothing. Without /proc no name leads to a descriptor, and
        // the root folder holds it as well.
        int held = open("/proc/self", O_PATH | O_NOFOLLOW);
        if (held < 0 && errno == ENOENT)
        {
            held = open("/", O_PATH);
        }
        if (held >= 0 && held != fd)
        {
            dup2(held, fd);
            close(held);
        }
    }
}

void QXOutput::Write(std::FILE* stream, const std::string& text)
{
    if (stream == nullptr)
    {
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
    {
        Keep(stream, errno);
    }
}

int QXOutput::End(int status)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        Keep(stdout, errno);
    }
    errno = 0;
    if (std::fclose(stdout) != 0)
    {
        Keep(stdout, errno);
    }
    const int outError = g_failed[0].load();
    if (outError != 0)
    {
        Write(stderr, "QXInstaller: cannot write to standard output: " + Reason(outError) + "\n");
    }
    errno = 0;
    if (std::fflush(stderr) != 0 || std::ferror(stderr))
    {
        Keep(stderr, errno);
    }
    errno = 0;
    if (std::fclose(stderr) != 0)
    {
        Keep(stderr, errno);
    }
    const bool lost = outError != 0 || g_failed[1].load() != 0;
    return lost && status == 0 ? 1 : status;
}
