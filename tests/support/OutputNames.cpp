/*
 * Drains a FIFO on a thread of its own and checks that bytes decode as a PNG of a given size. The
 * constructor starts the thread only once both ends are open. From then on the thread alone
 * touches the collected bytes, until Finish sets the deadline and the flag, drops the held writing
 * end and joins it.
 */
#include "OutputNames.h"
#include "PngPicture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>

namespace
{
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

FifoReader::FifoReader(std::string const& path, size_t leaveAfter)
{
    if (mkfifo(path.c_str(), 0600) != 0)
        return;
    // Opened without waiting, then the writing end this reader holds: from
    // now on a writer finds a reader, and a read waits for bytes.
    m_Read = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_Read < 0)
        return;
    if (leaveAfter > 0 && fcntl(m_Read, F_SETPIPE_SZ, 4096) < 0)
    {
        close(m_Read);
        m_Read = -1;
        return;
    }
    m_Hold = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_Hold < 0)
        return;
    m_Thread = std::thread(
        [this, leaveAfter]
        {
            char block[65536];
            for (;;)
            {
                if (m_Finishing && NowMs() > m_DeadlineMs)
                    return;
                if (leaveAfter > 0 && m_Bytes.size() >= leaveAfter)
                {
                    close(m_Read);
                    m_Read = -1;
                    return;
                }
                pollfd ready = {m_Read, POLLIN, 0};
                // The wait is cut at 100 ms so that the loop looks at the flag and the deadline
                // again even while no bytes come.
                int const polled = poll(&ready, 1, 100);
                if (polled < 0 && errno != EINTR)
                    return;
                if (polled <= 0)
                    continue;
                // Never more than is still missing: with leaveAfter 10 and 4 bytes held, 6 are
                // asked for.
                size_t const wanted = leaveAfter > 0 ? leaveAfter - m_Bytes.size() : sizeof block;
                ssize_t const got = read(m_Read, block, std::min(wanted, sizeof block));
                if (got > 0)
                    m_Bytes.append(block, size_t(got));
                else if (got == 0 && m_Finishing)
                    return; // every writer has closed it
                else if (got < 0 && errno != EAGAIN && errno != EINTR)
                    return;
            }
        });
}

std::string FifoReader::Finish(int timeoutSeconds)
{
    // Stored before the flag: a thread that saw the flag with the deadline still 0 would leave at
    // once and lose bytes.
    m_DeadlineMs = NowMs() + timeoutSeconds * 1000LL;
    m_Finishing = true;
    if (m_Hold >= 0)
        close(m_Hold);
    m_Hold = -1;
    if (m_Thread.joinable())
        m_Thread.join();
    return m_Bytes;
}

FifoReader::~FifoReader()
{
    // Harmless after an earlier Finish, as m_Hold is then -1 and the thread already joined. The
    // join comes before the close, so the thread never polls a closed descriptor.
    Finish(0);
    if (m_Read >= 0)
        close(m_Read);
}

bool IsPngOfSize(std::string const& bytes, int width, int height)
{
    // Read back through libpng from a file of its own.
    char const* const folder = getenv("TMPDIR");
    std::string templ = std::string(folder && *folder ? folder : "/tmp") + "/nimbrel-png-XXXXXX";
    char* const name = templ.data();
    // mkstemp fills in the X's in place, so name now holds the real path for the read and the
    // unlink.
    int const fd = mkstemp(name);
    if (fd < 0)
        return false;
    bool const written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    PngPicture picture;
    bool const read = written && ReadPngPicture(name, picture);
    unlink(name);
    return read && picture.width == width && picture.height == height;
}
