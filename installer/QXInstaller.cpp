#include "installer/QXInstaller.h"

#include <cerrno>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <dirent.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

const QXLevelKind kLevelKinds[] = {
    {"vextaraf", "Vextara Faroke round set", "Vextara", "Rounds"},
    {"twhl", "Tidewhorl level set", "Tidewhorl", "Levels"},
};

constexpr size_t kCopyBlockSize = 4096;
constexpr size_t kTemporaryNameStart = 64; // bytes of the set's name in its temporary file's name
constexpr size_t kTemporarySuffix = 6;     // the random characters at the end of a temporary file's name
constexpr time_t kStaleAfterSeconds = 600; // a temporary file unchanged this long may be left over
constexpr int kTemporaryAttempts = 8;      // temporary names tried before giving up

bool EqualNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
    {
        return false;
    }
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
        {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z')
        {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y)
        {
            return false;
        }
    }
    return true;
}

// mkdir that ignores an existing folder and any other failure: a folder that
// could not be made shows up later as a destination that cannot be written.
void MakeFolder(const std::string& path)
{
    if (!path.empty())
    {
        mkdir(path.c_str(), 0700);
    }
}

// Creates every folder along an absolute path, like "mkdir -p".
void MakeFolderChain(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        MakeFolder(path.substr(0, slash));
    }
    MakeFolder(path);
}

// Writes all of a block, going on after partial writes and interruptions.
bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        ssize_t written = write(fd, data, length);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Copies the source into the open temporary file. False on any read or write
// error; the caller closes and removes the temporary file.
bool CopyBlocks(int source, int destination, const std::function<void(size_t)>& observer)
{
    char block[kCopyBlockSize];
    size_t copied = 0;
    for (;;)
    {
        ssize_t got = read(source, block, sizeof block);
        if (got < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        if (got == 0)
        {
            break;
        }
        if (!WriteAll(destination, block, static_cast<size_t>(got)))
        {
            return false;
        }
        copied += static_cast<size_t>(got);
        if (observer)
        {
            observer(copied);
        }
    }
    return true;
}

void CloseIfOpen(int fd)
{
    if (fd >= 0)
    {
        close(fd);
    }
}

// Temporary files of a set: "." + the start of its name + "." + six letters
// or digits. No level set has such a name: it starts with a dot and its
// extension is of six characters.
bool IsTemporaryName(const std::string& candidate, const std::string& nameStart)
{
    if (candidate.size() != nameStart.size() + 2 + kTemporarySuffix || candidate[0] != '.' ||
        candidate.compare(1, nameStart.size(), nameStart) != 0 || candidate[nameStart.size() + 1] != '.')
    {
        return false;
    }
    for (size_t i = candidate.size() - kTemporarySuffix; i < candidate.size(); ++i)
    {
        char c = candidate[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        {
            return false;
        }
    }
    return true;
}

// Removes the temporary files that earlier installs of this set left behind
// (a crash, a kill, a closed terminal). A running installer holds an
// exclusive lock on the temporary file it writes from before it starts
// writing until the file is renamed or removed, so a file whose lock can be
// taken is nobody's; it must also be unchanged for a while (for writers on
// file systems without locks), a plain file with no other link, and still
// the file that was looked at when it is unlinked. Whose it is does not
// count: a whole copy is given to the replaced set's owner just before its
// rename, and one left there is as much a left-over as the runner's own.
void RemoveLeftTemporaries(int folder, const std::string& nameStart)
{
    int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (dir == nullptr)
    {
        CloseIfOpen(listed);
        return;
    }
    std::vector<std::string> found;
    while (struct dirent* entry = readdir(dir))
    {
        if (IsTemporaryName(entry->d_name, nameStart))
        {
            found.push_back(entry->d_name);
        }
    }
    const int folderFd = dirfd(dir);
    const time_t now = time(nullptr);
    for (const std::string& name : found)
    {
        struct stat named;
        // Looked at before opening: opening a device or a pipe is never harmless.
        if (fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        {
            continue;
        }
        int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
        {
            continue;
        }
        struct stat opened;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
            opened.st_mtime <= now - kStaleAfterSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        {
            unlinkat(folderFd, name.c_str(), 0);
        }
        close(fd); // the lock goes with it
    }
    closedir(dir);
}

// Gives up a temporary file just made: the name is removed (only this run
// can have made it, a moment ago) and errno keeps the reason.
int GiveUpTemporary(int folder, const std::string& temporary, int fd)
{
    int error = errno;
    unlinkat(folder, temporary.c_str(), 0);
    close(fd);
    errno = error;
    return -1;
}

// Six letters or digits for a temporary name, different at each call.
std::string TemporarySuffix()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned long long> calls{0};
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long state = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                               static_cast<unsigned long long>(now.tv_sec) ^
                               (static_cast<unsigned long long>(getpid()) << 40) ^
                               (calls.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (size_t i = 0; i < kTemporarySuffix; ++i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        suffix.push_back(kLetters[(state >> 33) % (sizeof kLetters - 1)]);
    }
    return suffix;
}

// Creates the temporary file for a set in the folder ("." + the start of the
// set's name + "." + six letters or digits) and locks it, so that no other
// installer takes it for a left-over one; locked is false where the file
// system has no locks. made: the file as made. -1, with errno, when no file
// could be made.
int CreateTemporary(int folder, const std::string& nameStart, std::string& temporary, struct stat& made,
                    bool& locked)
{
    constexpr int kNamesTried = 100; // names already taken before giving up
    int taken = 0;
    for (int attempt = 0; attempt < kTemporaryAttempts;)
    {
        temporary = "." + nameStart + "." + TemporarySuffix();
        int fd = openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST && ++taken < kNamesTried)
            {
                continue;
            }
            return -1;
        }
        ++attempt;
        int lockResult = flock(fd, LOCK_EX | LOCK_NB);
        int lockError = errno;
        // Between its making and its locking another installer may have
        // looked at the file (and would leave it: it is new) or, were the
        // clock wrong, removed it: then make another. Only a name that is
        // truly gone, or another file, says so; a look the system fails
        // fails the copy.
        struct stat named;
        if (fstat(fd, &made) != 0)
        {
            return GiveUpTemporary(folder, temporary, fd);
        }
        bool stillHere = false;
        if (fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0)
        {
            stillHere = made.st_dev == named.st_dev && made.st_ino == named.st_ino;
        }
        else if (errno != ENOENT)
        {
            return GiveUpTemporary(folder, temporary, fd);
        }
        if (lockResult != 0 && lockError != EWOULDBLOCK && lockError != EINTR)
        {
            // No locks on this file system: other installers cannot lock
            // it either, and leave new files alone.
            if (stillHere)
            {
                locked = false;
                return fd;
            }
        }
        else if (lockResult == 0 && stillHere)
        {
            locked = true;
            return fd;
        }
        if (stillHere)
        {
            unlinkat(folder, temporary.c_str(), 0);
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// What stands at a name, in words: "a named pipe (FIFO)", "a folder".
std::string WhatItIs(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISREG(mode))
        return "a file";
    return "not a file";
}

// A folder held open, as the system names it now; empty when it does not.
std::string FolderShown(int folder)
{
    char path[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    ssize_t length = readlink(self.c_str(), path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path || path[0] != '/')
    {
        return std::string();
    }
    return std::string(path, static_cast<size_t>(length));
}

// A name in a folder held open, to show; the text itself where the folder
// is not named.
std::string PlaceShown(int folder, const std::string& text)
{
    if (text.empty() || text[0] == '/')
    {
        return text;
    }
    const std::string shown = FolderShown(folder);
    if (shown.empty())
    {
        return text;
    }
    if (text == ".")
    {
        return shown;
    }
    return (shown == "/" ? "" : shown) + "/" + text;
}

// The file an installed set's name stands for: the name itself, or, where
// the user made it a symbolic link (a set kept on another disk), the first
// name along its links that is no link (or is not there yet). The walk holds
// the folder of each name open and takes a relative link from it, as the
// system does, so no path ever grows along the links; it only looks at
// names (never opens one), so a FIFO or a device at the end cannot hold it.
struct Destination
{
    int folder = -1;   // the folder of the file, open for use with the *at calls
    std::string name;  // the file's name in that folder
    bool exists = false;
    struct stat info = {}; // what stands at the name (not followed), when it exists
    int links = 0;         // links followed to reach it
    std::string lastText;  // the last link's text
    std::string where;     // after a failed walk: where the links led as far as they were followed

    Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination() { Release(); }

    // Holds nothing open any more: while the user is asked, the disk a link
    // leads to may be unmounted.
    void Release()
    {
        CloseIfOpen(folder);
        folder = -1;
    }

    // False, with errno, when the folder cannot be opened, a name cannot be
    // looked at or a link read, or the links do not end.
    bool Find(const std::string& folderPath, const std::string& fileName)
    {
        // As many links as the system itself follows for one name.
        constexpr int kMostLinks = 40;
        Release();
        exists = false;
        links = 0;
        lastText.clear();
        where.clear();
        folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
        {
            return false;
        }
        name = fileName;
        for (;;)
        {
            if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            {
                if (errno != ENOENT)
                {
                    where = Failed();
                    return false;
                }
                exists = false;
                return true;
            }
            if (!S_ISLNK(info.st_mode))
            {
                exists = true;
                return true;
            }
            if (links == kMostLinks)
            {
                errno = ELOOP;
                return false;
            }
            char text[PATH_MAX];
            ssize_t length = readlinkat(folder, name.c_str(), text, sizeof text);
            if (length < 0)
            {
                where = Failed();
                return false;
            }
            if (static_cast<size_t>(length) >= sizeof text)
            {
                errno = ENAMETOOLONG;
                return false;
            }
            if (length == 0)
            {
                errno = ENOENT; // as the system takes an empty link
                where = Failed();
                return false;
            }
            ++links;
            lastText.assign(text, static_cast<size_t>(length));
            const size_t slash = lastText.rfind('/');
            // A text ending in "/", "." or ".." names a folder: looked at as
            // ".", it is refused as one.
            std::string last = slash == std::string::npos ? lastText : lastText.substr(slash + 1);
            if (last.empty())
            {
                last = ".";
            }
            if (slash != std::string::npos)
            {
                const std::string folderPart = slash == 0 ? std::string("/") : lastText.substr(0, slash);
                int next = openat(folder, folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (next < 0)
                {
                    const int error = errno;
                    where = PlaceShown(folder, lastText);
                    errno = error;
                    return false;
                }
                close(folder);
                folder = next;
            }
            name = last;
        }
    }

    // The file's path, to show: its folder as the system names it, else the
    // last link's text.
    std::string Shown() const
    {
        const std::string shown = PlaceShown(folder, name);
        return shown == name ? lastText : shown;
    }

private:
    // Where the walk stopped, once past a link, keeping errno.
    std::string Failed() const
    {
        const int error = errno;
        std::string shown = links > 0 ? Shown() : std::string();
        errno = error;
        return shown;
    }
};

// The start of a small file of the system's (a /proc entry); empty when it
// cannot be read.
std::string SystemFileStart(const char* path)
{
    std::string start;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            start.assign(buffer, static_cast<size_t>(got));
        close(fd);
    }
    return start;
}

// Whether an owner or group read from a file may stand for an account this
// user namespace has no number for. The system shows every such account as
// its overflow id; where the namespace maps only some ids (a rootless
// sandbox), that id may also be an account of the namespace's own, and a set
// given to it would be that account's. Only the first namespace maps every
// id; where that cannot be read, none is taken to.
bool MayStandForAnother(unsigned id, bool group)
{
    static const struct Overflow
    {
        unsigned user = 65534, group = 65534; // the system's default overflow ids
        bool partial = true;                  // this namespace maps only some ids
        Overflow()
        {
            const std::string userText = SystemFileStart("/proc/sys/kernel/overflowuid");
            const std::string groupText = SystemFileStart("/proc/sys/kernel/overflowgid");
            if (!userText.empty())
                user = static_cast<unsigned>(std::strtoul(userText.c_str(), nullptr, 10));
            if (!groupText.empty())
                group = static_cast<unsigned>(std::strtoul(groupText.c_str(), nullptr, 10));
            const std::string users = SystemFileStart("/proc/self/uid_map");
            unsigned inside = 1, outside = 1, count = 0;
            const bool whole = std::sscanf(users.c_str(), "%u %u %u", &inside, &outside, &count) == 3 &&
                               inside == 0 && outside == 0 && count == 4294967295u;
            partial = !whole || users != SystemFileStart("/proc/self/gid_map");
        }
    } overflow;
    return overflow.partial && id == (group ? overflow.group : overflow.user);
}

// The replaced set's access list (its ACL) put on the copy, or, where the
// set has none, the copy's own taken away (a folder's default list gives
// every new file one). A set's list may be carried only where the copy has
// the set's group, whose entry is part of it. False where the list cannot
// be read or put in place, or may not be carried.
bool CarryAccessList(int copy, int folder, const std::string& name, const struct stat& set, bool mayCarry)
{
    static const char kAccessList[] = "system.posix_acl_access";
    constexpr int kReads = 3; // the list may change between its measure and its read
    // The list is read through an open file. The set was a regular file when
    // looked at; what now stands there is not waited at, and must be it.
    int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat opened;
    const bool same = fstat(fd, &opened) == 0 && opened.st_dev == set.st_dev && opened.st_ino == set.st_ino;
    std::vector<char> list;
    ssize_t size = -1;
    int error = 0;
    for (int read = 0; same && read < kReads; ++read)
    {
        size = fgetxattr(fd, kAccessList, nullptr, 0);
        if (size > 0)
        {
            list.resize(static_cast<size_t>(size));
            size = fgetxattr(fd, kAccessList, list.data(), list.size());
        }
        error = errno;
        if (size >= 0 || error != ERANGE)
        {
            break;
        }
    }
    close(fd);
    if (!same)
    {
        return false;
    }
    if (size >= 0)
    {
        // An entry for an account the namespace has no number for reads with
        // no id, and the system refuses to give it: only the owner keeps access.
        return mayCarry && fsetxattr(copy, kAccessList, list.data(), static_cast<size_t>(size), 0) == 0;
    }
    // Only the system's own word that there is no list says so: a file
    // system that keeps none, or a sandbox, answers as it would for one it
    // will not show.
    if (error != ENODATA)
    {
        return false;
    }
    return fremovexattr(copy, kAccessList) == 0 || errno == ENODATA;
}

// Gives the whole copy what the replaced set gave: its owner and group, its
// access list and its mode, each as far as this account may. What cannot be
// given leaves the copy closer, never wider, and refuses nothing: without
// the set's owner the copy stays this account's; without the set's group,
// the copy's group gets no more than every account had; without the set's
// access list, only the owner keeps any access, as in the copy as made.
// Set-id bits are never put on new bytes.
void GiveTheSetsAccess(int copy, int folder, const std::string& name, const struct stat& set,
                       const struct stat& made)
{
    uid_t user = made.st_uid;
    gid_t group = made.st_gid;
    const bool userGiven = !MayStandForAnother(set.st_uid, false);
    const bool groupGiven = !MayStandForAnother(set.st_gid, true);
    if (userGiven && groupGiven && (user != set.st_uid || group != set.st_gid) &&
        fchown(copy, set.st_uid, set.st_gid) == 0)
    {
        user = set.st_uid;
        group = set.st_gid;
    }
    if (groupGiven && group != set.st_gid && fchown(copy, static_cast<uid_t>(-1), set.st_gid) == 0)
    {
        group = set.st_gid;
    }
    const bool groupKept = group == set.st_gid;
    mode_t mode = set.st_mode & 0777;
    if (!groupKept)
    {
        mode = (mode & 0707) | (mode & (mode << 3) & 0070);
    }
    if (!CarryAccessList(copy, folder, name, set, groupKept))
    {
        mode &= 0700;
    }
    // Refused, the copy keeps the mode it was made with: its owner's alone.
    (void)fchmod(copy, mode);
}

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not reported.
void SyncFolder(int folder)
{
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

// ".vextaraf, .twhl": the extensions of the kinds, for the message about a
// file of none of them.
std::string KnownExtensions()
{
    std::string list;
    for (const QXLevelKind& kind : kLevelKinds)
    {
        list += (list.empty() ? "." : ", .") + std::string(kind.extension);
    }
    return list;
}

} // namespace

// ---- Construction ------------------------------------------------------------

QXInstaller::QXInstaller() = default;

QXInstaller::~QXInstaller()
{
    Join();
    // Left open only by a copy abandoned while its temporary file was being
    // removed through it.
    CloseIfOpen(m_temporaryFolder);
}

// ---- Main thread -------------------------------------------------------------

void QXInstaller::OpenFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileList.push_back(path);
}

void QXInstaller::FinishLaunching()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_installerThread.joinable())
        {
            return;
        }
        m_numberOfFiles = static_cast<int>(m_fileList.size());
    }
    m_installerThread = std::thread(&QXInstaller::DoInstall, this);
}

void QXInstaller::StopInstalling()
{
    SetCancel();
}

void QXInstaller::Join()
{
    if (m_installerThread.joinable())
    {
        m_installerThread.join();
    }
}

void QXInstaller::AbandonCopy()
{
    int state = m_copyState.load(std::memory_order_acquire);
    while (state != kAbandoned)
    {
        if (m_copyState.compare_exchange_weak(state, kAbandoned, std::memory_order_acq_rel))
        {
            // Only a copy the worker had not taken back: its temporary
            // file, never the installed set it was to replace.
            if (state == kCopying)
            {
                unlinkat(m_temporaryFolder, m_temporary.c_str(), 0);
            }
            return;
        }
    }
}

void QXInstaller::SetCopyObserver(std::function<void(size_t copied)> observer)
{
    m_copyObserver = std::move(observer);
}

void QXInstaller::SetWakeup(std::function<void()> wakeup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeup = std::move(wakeup);
}

QXRequest QXInstaller::WaitRequest()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_toMain.wait(lock, [this] { return !m_requests.empty(); });
    QXRequest request = std::move(m_requests.front());
    m_requests.pop_front();
    return request;
}

bool QXInstaller::TakeRequest(QXRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_requests.empty())
    {
        return false;
    }
    request = std::move(m_requests.front());
    m_requests.pop_front();
    return true;
}

void QXInstaller::AnswerQuestion(int button)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sheetReturnCode = button;
        m_answerReady = true;
    }
    m_toWorker.notify_one();
}

int QXInstaller::InstalledCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installed;
}

int QXInstaller::FailedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

// ---- Worker side of the hand-over ----------------------------------------------

void QXInstaller::Post(QXRequest request)
{
    std::function<void()> wakeup;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(request));
        wakeup = m_wakeup;
    }
    m_toMain.notify_one();
    if (wakeup)
    {
        wakeup();
    }
}

int QXInstaller::Ask(QXQuestion question)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answerReady = false;
    }
    QXRequest request;
    request.kind = QXRequest::kAsk;
    request.question = std::move(question);
    Post(std::move(request));

    std::unique_lock<std::mutex> lock(m_mutex);
    m_toWorker.wait(lock, [this] { return m_answerReady; });
    m_answerReady = false;
    return m_sheetReturnCode;
}

void QXInstaller::Log(const std::string& line)
{
    QXRequest request;
    request.kind = QXRequest::kLog;
    request.text = line;
    Post(std::move(request));
}

bool QXInstaller::CancelRequested()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelInstall;
}

void QXInstaller::SetCancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelInstall = true;
}

// ---- The worker ----------------------------------------------------------------

void QXInstaller::DoInstall()
{
    int installed = 0;
    int numberOfFiles;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        numberOfFiles = m_numberOfFiles;
    }
    for (int j = 0; j < numberOfFiles && !CancelRequested(); ++j)
    {
        std::string path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            path = m_fileList[static_cast<size_t>(j)];
        }
        std::string name = LastPathComponent(path);

        QXRequest show;
        show.kind = QXRequest::kShowFileName;
        show.text = name;
        Post(show);

        const QXLevelKind* kind = KindForPath(path);
        int result;
        show.kind = QXRequest::kShowFileType;
        if (kind == nullptr)
        {
            Log("Unknown type: " + path + ": the name ends in none of " + KnownExtensions());
            show.text = "Unknown file type";
            Post(show);
            result = kSkipped;
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_failed;
        }
        else
        {
            show.text = kind->kindText;
            Post(show);
            result = InstallLevel(path, kind->gameFolder, kind->subfolder);
        }

        if (result == kError)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_failed;
            }
            QXQuestion question;
            question.title = "Level Install Error";
            question.message = "An error occurred while trying to install the level set \u201c" + name +
                               "\u201d.  Do you want to continue trying to install the other levels?";
            question.buttons = ErrorButtons();
            question.safeAnswer = 0;
            if (Ask(std::move(question)) != 0)
            {
                SetCancel();
            }
        }
        else if (result == kInstalled)
        {
            ++installed;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_installed = installed;
        }

        QXRequest progress;
        progress.kind = QXRequest::kShowProgress;
        progress.percent = (j + 1) * 100.0 / numberOfFiles;
        Post(progress);
    }

    if (installed > 0)
    {
        QXQuestion summary;
        summary.title = "Levels Successfully Installed";
        summary.message = SummaryText(installed);
        summary.buttons = {"OK"};
        Ask(std::move(summary));
    }

    QXRequest done;
    done.kind = QXRequest::kTerminate;
    Post(done);
}

int QXInstaller::InstallLevel(const std::string& path, const std::string& gameFolder,
                              const std::string& subfolder)
{
    std::string gamePath = BuildInstallDirectory(gameFolder, subfolder);
    std::string name = LastPathComponent(path);
    if (gamePath.empty())
    {
        Log("Error opening output file " + subfolder + "/" + name + ": the user's data folder is not known");
        return kError;
    }
    std::string destination = gamePath + "/" + subfolder + "/" + name;
    std::string baseName = name.substr(0, name.rfind('.'));

    // An installed set that is a link is replaced through it: its target
    // takes the new set, written beside the target, and the link stays.
    // Looked at before the question and again after it, as nothing is held
    // open while the user decides.
    Destination target;
    std::string shownAs;
    const auto look = [&]() -> bool
    {
        if (!target.Find(gamePath + "/" + subfolder, name))
        {
            const int error = errno;
            const std::string reason = std::strerror(error);
            // Only links that go round, or lead to a name too long for any
            // file, are the links' own fault; any other failure is said with
            // where the links led.
            if (error == ELOOP || (target.links > 0 && error == ENAMETOOLONG))
                Log("Error opening output file " + destination +
                    ": it is a symbolic link that cannot be followed (" + reason + ")");
            else if (!target.where.empty())
                Log("Error opening output file " + destination + " (a link to " + target.where +
                    "): " + reason);
            else
                Log("Error opening output file " + destination + ": " + reason);
            return false;
        }
        shownAs = target.links == 0 ? destination : destination + " (a link to " + target.Shown() + ")";
        // Only a file is replaced: renamed over, a pipe's reader, a device or
        // a socket would be gone without a word.
        if (target.exists && !S_ISREG(target.info.st_mode))
        {
            Log("Error opening output file " + shownAs + ": it is " + WhatItIs(target.info.st_mode) +
                ", not a level set file; it is left as it is");
            return false;
        }
        return true;
    };
    if (!look())
    {
        return kError;
    }

    struct stat sourceInfo;
    bool sourceKnown = stat(path.c_str(), &sourceInfo) == 0;
    if (target.exists)
    {
        // Opening the installed file itself: it is installed already, and
        // copying it over itself would only risk it.
        if (sourceKnown && target.info.st_dev == sourceInfo.st_dev && target.info.st_ino == sourceInfo.st_ino)
        {
            return kInstalled;
        }
        target.Release();
        QXQuestion question;
        question.title = "Level Already Installed";
        question.message =
            "The level set \u201c" + baseName + "\u201d is already installed.  Do you want to replace it?";
        question.buttons = ExistsButtons();
        question.safeAnswer = kSkipLevelSet;
        int answer = Ask(std::move(question));
        if (answer == kSkipLevelSet)
        {
            return kSkipped;
        }
        if (answer != kReplaceLevelSet)
        {
            SetCancel();
            return kSkipped;
        }
        if (!look())
        {
            return kError;
        }
    }

    if (m_copyState.load(std::memory_order_acquire) == kAbandoned)
    {
        return kError; // the program is ending
    }

    // The temporary name carries only the start of the replaced file's name:
    // the whole name may already be as long as a file name can be.
    const std::string nameStart = target.name.substr(0, kTemporaryNameStart);
    RemoveLeftTemporaries(target.folder, nameStart);

    int source = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int openError = errno;
    struct stat opened;
    if (source < 0 || fstat(source, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        // Only regular files: a folder, a pipe or a device is no level set,
        // and reading one could block for ever.
        std::string reason;
        if (source < 0)
            reason = std::strerror(openError);
        else if (S_ISDIR(opened.st_mode))
            reason = std::strerror(EISDIR);
        else if (S_ISFIFO(opened.st_mode))
            reason = "it is a named pipe, not a file";
        else
            reason = "it is not a regular file";
        Log("Error opening input file " + path + ": " + reason);
        if (source >= 0)
        {
            close(source);
        }
        return kError;
    }

    std::string temporary;
    struct stat made;
    bool locked = false;
    int output = CreateTemporary(target.folder, nameStart, temporary, made, locked);
    if (output < 0)
    {
        Log("Error opening output file " + shownAs + ": " + std::strerror(errno));
        close(source);
        return kError;
    }

    // From here until it is taken back, an exit at once removes the
    // temporary file.
    m_temporary = temporary;
    m_temporaryFolder = target.folder;
    int state = kNoCopy;
    if (!m_copyState.compare_exchange_strong(state, kCopying, std::memory_order_acq_rel))
    {
        m_temporaryFolder = -1;
        close(source);
        GiveUpTemporary(target.folder, temporary, output);
        return kError;
    }

    errno = 0;
    bool copied = CopyBlocks(source, output, m_copyObserver) && fsync(output) == 0;
    int copyError = errno;
    std::string why;
    close(source);
    // The copy is this account's until it is whole: one left by a kill is
    // then the next run's to remove, whoever that run's account.
    if (copied && target.exists)
    {
        GiveTheSetsAccess(output, target.folder, target.name, target.info, made);
    }
    // The lock outlives the copy's own descriptor, so that its close can be
    // checked before the rename.
    int lockFd = -1;
    if (copied && locked)
    {
        lockFd = fcntl(output, F_DUPFD_CLOEXEC, 0);
        if (lockFd < 0)
        {
            copied = false;
            copyError = errno;
        }
    }
    if (close(output) != 0 && copied)
    {
        copied = false;
        copyError = errno;
    }
    state = kCopying;
    if (!m_copyState.compare_exchange_strong(state, kNoCopy, std::memory_order_acq_rel))
    {
        // Abandoned: the program is ending, and the temporary file is
        // removed, or being removed, through the folder. The folder stays
        // open for that; the installer closes it when it goes.
        CloseIfOpen(lockFd);
        target.folder = -1;
        return kError;
    }
    m_temporaryFolder = -1;
    if (copied)
    {
        // What stands at the name now must be what was looked at, or
        // nothing: the rename replaces nothing else. A set removed meanwhile
        // leaves its name free for the new one.
        struct stat now;
        if (fstatat(target.folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
        {
            // The kind too: a node made at once in a removed file's place
            // may take its number.
            copied = target.exists && now.st_dev == target.info.st_dev && now.st_ino == target.info.st_ino &&
                     S_ISREG(now.st_mode);
            if (!copied)
            {
                why = "it changed while the new set was written (it is now " + WhatItIs(now.st_mode) +
                      "); it is left as it is";
            }
        }
        else if (errno != ENOENT)
        {
            copied = false;
            copyError = errno;
        }
    }
    if (copied && renameat(target.folder, temporary.c_str(), target.folder, target.name.c_str()) != 0)
    {
        copied = false;
        copyError = errno;
    }
    if (!copied)
    {
        if (why.empty())
        {
            why = copyError != 0 ? std::strerror(copyError) : "the copy was cut short";
        }
        Log("Error copying " + path + " to " + shownAs + ": " + why);
        unlinkat(target.folder, temporary.c_str(), 0);
        CloseIfOpen(lockFd);
        return kError;
    }
    CloseIfOpen(lockFd);
    SyncFolder(target.folder);
    return kInstalled;
}

std::string QXInstaller::BuildInstallDirectory(const std::string& gameFolder, const std::string& subfolder)
{
    std::string dataHome = DataHome();
    if (dataHome.empty())
    {
        return std::string();
    }
    MakeFolderChain(dataHome);
    std::string gamePath = dataHome + "/" + gameFolder;
    MakeFolder(gamePath);
    MakeFolder(gamePath + "/" + subfolder);
    return gamePath;
}

// ---- Helpers -------------------------------------------------------------------

const QXLevelKind* QXInstaller::KindForPath(const std::string& path)
{
    std::string name = LastPathComponent(path);
    size_t dot = name.rfind('.');
    // A name that is only an extension (".twhl") is a hidden file, not a set.
    if (dot == std::string::npos || dot == 0)
    {
        return nullptr;
    }
    std::string extension = name.substr(dot + 1);
    for (const QXLevelKind& kind : kLevelKinds)
    {
        if (EqualNoCase(extension, kind.extension))
        {
            return &kind;
        }
    }
    return nullptr;
}

std::string QXInstaller::LastPathComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string QXInstaller::HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
    {
        return home;
    }
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    for (;;)
    {
        struct passwd entry;
        struct passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t(1) << 24))
        {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0')
        {
            return std::string();
        }
        return found->pw_dir;
    }
}

std::string QXInstaller::DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are to be ignored, as if the variable were unset.
    if (xdg != nullptr && xdg[0] == '/')
    {
        return xdg;
    }
    std::string home = HomeFolder();
    if (home.empty())
    {
        return std::string();
    }
    if (home.size() > 1 && home.back() == '/')
    {
        home.pop_back();
    }
    return home + "/.local/share";
}

const std::vector<std::string>& QXInstaller::ExistsButtons()
{
    static const std::vector<std::string> buttons = {"Replace Level Set", "Skip Level Set", "Stop"};
    return buttons;
}

const std::vector<std::string>& QXInstaller::ErrorButtons()
{
    static const std::vector<std::string> buttons = {"Continue", "Stop"};
    return buttons;
}

std::string QXInstaller::SummaryText(int installed)
{
    return std::to_string(installed) + " level set" + (installed < 2 ? " was" : "s were") +
           " installed successfully.";
}
