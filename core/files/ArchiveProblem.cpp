/*
 * Finds why a path gives no readable archive by asking from the outside in: what stat says of the
 * name, then the reader's own refusal, then the bytes at both ends of the file. The first test
 * that fits supplies the phrase, so the order matters and each later test may count on the earlier
 * ones.
 */
#include "core/files/ArchiveProblem.h"

#include "core/files/FileUtilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Whether the bytes hold a zip end record's signature ("PK\5\6", or the
// engine's own "QZ\5\6").
bool HoldsEndSignature(std::vector<unsigned char> const& bytes)
{
    // Adding to i, rather than taking 4 from the size, keeps fewer than four bytes from wrapping
    // round.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if ((bytes[i] == 'P' && bytes[i + 1] == 'K') || (bytes[i] == 'Q' && bytes[i + 1] == 'Z'))
            if (bytes[i + 2] == 5 && bytes[i + 3] == 6)
                return true;
    return false;
}
} // namespace

std::string DescribeUnreadableArchive(char const* path, std::string const& refusal)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return IsNothingByThatName(errno, path) ? "does not exist" : std::string("cannot be read: ") + strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "is a folder, not an archive";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    if (info.st_size == 0)
        return "is empty";
    if (!refusal.empty())
        return "is refused: " + refusal;
    // What took the name since the look is read only if it is a regular file.
    int const fd = os::OpenRegularFile(path, O_RDONLY);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file)
    {
        // Saved at once, as close may change errno.
        int const error = errno;
        if (fd >= 0)
            close(fd);
        return error ? std::string("cannot be read: ") + strerror(error) : "is not a regular file";
    }
    // The start, and the end where the end record and a comment lie.
    unsigned char start[4] = {};
    size_t const got = fread(start, 1, 4, file);
    // A zip end record has 22 bytes and its comment at most 65535, together 65557, so this tail
    // reaches the record behind even the longest comment.
    long const tail = info.st_size > 65557 ? 65557 : long(info.st_size);
    std::vector<unsigned char> end(static_cast<size_t>(tail));
    bool const readEnd =
        fseek(file, -tail, SEEK_END) == 0 && fread(end.data(), 1, end.size(), file) == end.size();
    fclose(file);
    if (!readEnd)
        return "cannot be read";
    bool const zipStart = got == 4 && start[0] == 'P' && start[1] == 'K' &&
                          ((start[2] == 3 && start[3] == 4) || (start[2] == 1 && start[3] == 2));
    if (!zipStart && !HoldsEndSignature(end))
        return "is not a zip archive (it neither starts with a member nor ends with a directory)";
    if (!HoldsEndSignature(end))
        return "is cut short: its end record, with the directory of its members, is missing";
    return "is damaged: its directory of members cannot be read";
}
