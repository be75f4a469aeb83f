#include "installer/QXInstaller.h"

#include <cerrno>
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

// Copies the source into the open temporary file. False on any read, write or
// flush error; the caller closes and removes the temporary file.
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
    return fsync(destination) == 0;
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
// file systems without locks), a plain file of the user's own with no other
// link, and still the file that was looked at when it is unlinked.
void RemoveLeftTemporaries(const std::string& folder, const std::string& nameStart)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
    {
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
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
            opened.st_nlink == 1 && opened.st_mtime <= now - kStaleAfterSeconds &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
        {
            unlinkat(folderFd, name.c_str(), 0);
        }
        close(fd); // the lock goes with it
    }
    closedir(dir);
}

// Gives up a temporary file just made: the name is removed (only this run
// can have made it, a moment ago) and errno keeps the reason.
int GiveUpTemporary(const std::string& temporary, int fd, int& lockFd)
{
    int error = errno;
    unlink(temporary.c_str());
    close(fd);
    CloseIfOpen(lockFd);
    lockFd = -1;
    errno = error;
    return -1;
}

// Creates the temporary file for a set and locks it, so that no other
// installer takes it for a left-over one. The lock is held by the returned
// lock descriptor (a duplicate of the file's), so that the file itself can be
// closed, with its close checked, before it is renamed; lockFd is -1 where
// the file system has no locks. -1 when no file could be made.
int CreateTemporary(std::string& temporary, const std::string& pattern, int& lockFd)
{
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt)
    {
        temporary = pattern;
        int fd = mkstemp(&temporary[0]);
        if (fd < 0)
        {
            return -1;
        }
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd < 0)
        {
            return GiveUpTemporary(temporary, fd, lockFd);
        }
        int locked = flock(lockFd, LOCK_EX | LOCK_NB);
        int lockError = errno;
        // Between its making and its locking another installer may have
        // looked at the file (and would leave it: it is new) or, were the
        // clock wrong, removed it: then make another. Only a name that is
        // truly gone, or another file, says so; a look the system fails
        // fails the copy.
        struct stat made;
        struct stat named;
        if (fstat(fd, &made) != 0)
        {
            return GiveUpTemporary(temporary, fd, lockFd);
        }
        bool stillHere = false;
        if (lstat(temporary.c_str(), &named) == 0)
        {
            stillHere = made.st_dev == named.st_dev && made.st_ino == named.st_ino;
        }
        else if (errno != ENOENT)
        {
            return GiveUpTemporary(temporary, fd, lockFd);
        }
        if (locked != 0 && lockError != EWOULDBLOCK && lockError != EINTR)
        {
            // No locks on this file system: other installers cannot lock
            // it either, and leave new files alone.
            close(lockFd);
            lockFd = -1;
            if (stillHere)
            {
                return fd;
            }
        }
        else if (locked == 0 && stillHere)
        {
            return fd;
        }
        if (stillHere)
        {
            unlink(temporary.c_str());
        }
        close(fd);
        CloseIfOpen(lockFd);
        lockFd = -1;
    }
    return -1;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The file an installed set's name stands for: the name itself, or, where
// the user made it a symbolic link (a set kept on another disk), the first
// name along its links that is no link (or is not there yet). A relative
// link is taken from the folder it stands in. False, with errno, when a link
// cannot be read or the links do not end.
bool FollowLinks(std::string path, std::string& target)
{
    // As many links as the system itself follows for one name.
    constexpr int kMostLinks = 40;
    for (int links = 0; links <= kMostLinks; ++links)
    {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
        {
            if (errno != ENOENT)
            {
                return false;
            }
            target = path;
            return true;
        }
        if (!S_ISLNK(info.st_mode))
        {
            target = path;
            return true;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(path.c_str(), text, sizeof text);
        if (length < 0)
        {
            return false;
        }
        if (static_cast<size_t>(length) >= sizeof text)
        {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string link(text, static_cast<size_t>(length));
        path = link.empty() || link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not reported.
void SyncFolder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
                unlink(m_temporary.c_str());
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

    struct stat sourceInfo;
    bool sourceKnown = stat(path.c_str(), &sourceInfo) == 0;
    struct stat destinationInfo;
    if (lstat(destination.c_str(), &destinationInfo) == 0)
    {
        // Opening the installed file itself: it is installed already, and
        // copying it over itself would only risk it.
        struct stat target;
        if (sourceKnown && stat(destination.c_str(), &target) == 0 && target.st_dev == sourceInfo.st_dev &&
            target.st_ino == sourceInfo.st_ino)
        {
            return kInstalled;
        }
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
    }

    if (m_copyState.load(std::memory_order_acquire) == kAbandoned)
    {
        return kError; // the program is ending
    }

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

    // An installed set that is a link is replaced through it: its target
    // takes the new set, written beside the target, and the link stays.
    std::string target;
    if (!FollowLinks(destination, target))
    {
        Log("Error opening output file " + destination + ": " + std::strerror(errno));
        close(source);
        return kError;
    }
    const std::string shownAs =
        target == destination ? destination : destination + " (a link to " + target + ")";
    // The temporary name carries only the start of the replaced file's name:
    // the whole name may already be as long as a file name can be.
    const std::string nameStart = LastPathComponent(target).substr(0, kTemporaryNameStart);
    RemoveLeftTemporaries(FolderOf(target), nameStart);
    std::string temporary;
    int lockFd = -1;
    int output = CreateTemporary(temporary, FolderOf(target) + "/." + nameStart + ".XXXXXX", lockFd);
    if (output < 0)
    {
        Log("Error opening output file " + shownAs + ": " + std::strerror(errno));
        close(source);
        return kError;
    }

    // From here until it is taken back, an exit at once removes the
    // temporary file.
    m_temporary = temporary;
    int state = kNoCopy;
    if (!m_copyState.compare_exchange_strong(state, kCopying, std::memory_order_acq_rel))
    {
        close(source);
        close(output);
        unlink(temporary.c_str());
        CloseIfOpen(lockFd);
        return kError;
    }

    errno = 0;
    bool copied = CopyBlocks(source, output, m_copyObserver);
    int copyError = errno;
    close(source);
    if (close(output) != 0 && copied)
    {
        copied = false;
        copyError = errno;
    }
    state = kCopying;
    if (!m_copyState.compare_exchange_strong(state, kNoCopy, std::memory_order_acq_rel))
    {
        CloseIfOpen(lockFd);
        return kError; // abandoned: the temporary file is removed already
    }
    if (copied && rename(temporary.c_str(), target.c_str()) != 0)
    {
        copied = false;
        copyError = errno;
    }
    if (!copied)
    {
        Log("Error copying " + path + " to " + shownAs + ": " +
            (copyError != 0 ? std::strerror(copyError) : "the copy was cut short"));
        unlink(temporary.c_str());
        CloseIfOpen(lockFd);
        return kError;
    }
    CloseIfOpen(lockFd);
    SyncFolder(FolderOf(target));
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
