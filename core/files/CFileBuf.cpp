#include "core/files/CFileBuf.h"
#include "core/text/TextFunctions.h"

#include "core/files/CFile.h"
#include "core/files/CFolderHandle.h"
#include "core/files/FailedSystemCall.h"
#include "core/files/FileUtilities.h"
#include "core/files/ArchiveHooks.h"
#include "os/AtomicFile.h"
#include "os/FileWorkFolder.h"
#include "core/text/CJString.h"

#include <zlib.h>

#include <cerrno>
#include <sys/file.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

char const* const pFileBufPrefixString = "~CFileBuf 0x";

// ---------------------------------------------------------------------------
// Registry of live sources (identity names resolve only through it)
// ---------------------------------------------------------------------------

namespace
{
struct CSourceRegistry
{
    std::unordered_map<uint32_t, CFileBuf*> live; // identity -> source
    uint32_t next = 1;                            // identity of the next source
};

// Never destroyed with the static objects: sources held by static objects
// may outlive any registry that static destruction would take down first.
// Only the library's unload frees it.
CSourceRegistry*& RegistrySlot()
{
    static CSourceRegistry* registry = nullptr;
    return registry;
}

CSourceRegistry& Registry()
{
    CSourceRegistry*& registry = RegistrySlot();
    if (!registry)
        registry = new CSourceRegistry;
    return *registry;
}

// Current umask, for giving a replacement file the mode a plain create would.
mode_t CurrentUmask()
{
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}
} // namespace

void CFileBuf::ReleaseSourceRegistry()
{
    CSourceRegistry*& registry = RegistrySlot();
    delete registry;
    registry = nullptr;
}

CFileBuf::CFileBuf()
{
    CSourceRegistry& reg = Registry();
    m_Identity = reg.next++;
    if (reg.next == 0)
        reg.next = 1;
    reg.live[m_Identity] = this;
}

CFileBuf::~CFileBuf()
{
    if (m_bOpen || m_pFile)
        CFileBuf::Close();
    Registry().live.erase(m_Identity);
}

std::string CFileBuf::GetIdentityName() const
{
    // The 4 bytes of the identity in memory (little-endian) order.
    char text[32];
    snprintf(text, sizeof text, "%s%02X%02X%02X%02X", pFileBufPrefixString, m_Identity & 0xFF,
             (m_Identity >> 8) & 0xFF, (m_Identity >> 16) & 0xFF, (m_Identity >> 24) & 0xFF);
    return text;
}

bool CFileBuf::IsIdentityName(char const* name)
{
    if (!name)
        return false;
    size_t prefix = strlen(pFileBufPrefixString);
    if (strncmp(name, pFileBufPrefixString, prefix) != 0)
        return false;
    for (size_t i = 0; i < 8; ++i)
        if (ParseHexDigit(name[prefix + i]) < 0)
            return false;
    return true;
}

CFileBuf* CFileBuf::GetFileBufFromFileName(char const* name)
{
    if (!IsIdentityName(name))
        return nullptr;
    char const* digits = name + strlen(pFileBufPrefixString);
    uint32_t identity = 0;
    for (unsigned byte = 0; byte < 4; ++byte)
    {
        uint32_t value = (uint32_t)(ParseHexDigit(digits[2 * byte]) * 16 + ParseHexDigit(digits[2 * byte + 1]));
        identity |= value << (8 * byte);
    }
    CSourceRegistry& reg = Registry();
    auto it = reg.live.find(identity);
    if (it == reg.live.end() || it->second->IsOwned())
        return nullptr;
    return it->second;
}

// ---------------------------------------------------------------------------
// Disk source. While the line reader holds bytes ahead (m_bReadingAhead), the
// stream stands behind them: positions inside the held bytes are served from
// them, and anything else first puts the stream back at the position.
// ---------------------------------------------------------------------------

bool CFileBuf::SettleReadAhead()
{
    if (!m_bReadingAhead)
        return true;
    m_bReadingAhead = false;
    // Always sought, also when nothing held is left: stdio wants a seek
    // between reading and writing an update stream.
    return Sought(fseek(m_pFile, (long)m_AheadPosition, SEEK_SET));
}

bool CFileBuf::Sought(int result)
{
    if (result == 0)
        return true;
    m_SystemError = errno ? errno : EIO;
    NoteFailedSystemCall("a seek", m_SystemError);
    return false;
}

namespace
{
// Writes from this size on are retried when interrupted: stdio writes most
// of such a write straight to the file, and says how much of it is there.
// What it holds of smaller writes is dropped by the flush that fails.
unsigned const kRetriedWriteBytes = 4096;
} // namespace

unsigned CFileBuf::Write(void const* data, unsigned n)
{
    m_SystemError = 0;
    if (!m_pFile || n == 0)
        return 0;
    if (!SettleReadAhead())
    {
        m_bWriteFailed = true;
        m_WriteError = m_SystemError;
        return 0;
    }
    unsigned done = 0;
    for (int tries = 1;; ++tries)
    {
        // Where this attempt's first byte goes.
        long const start = n - done >= kRetriedWriteBytes ? ftell(m_pFile) : -1;
        errno = 0;
        size_t const written = fwrite((char const*)data + done, 1, n - done, m_pFile);
        if (written == n - done && !ferror(m_pFile))
            return n;
        int const error = errno ? errno : EIO;
        clearerr(m_pFile);
        // After a failed write stdio stands where the file's bytes end: what
        // it held of earlier writes and did not get into the file is lost,
        // and then nothing can be tried again.
        long const reached = ftell(m_pFile);
        if (error != EINTR || tries >= os::kInterruptedCallTries || start < 0 || reached < start ||
            (unsigned long)(reached - start) > n - done)
        {
            m_SystemError = m_WriteError = error;
            m_bWriteFailed = true;
            NoteFailedSystemCall("a write", error);
            return done + (unsigned)written;
        }
        done += (unsigned)(reached - start);
    }
}

unsigned CFileBuf::Read(void* data, unsigned n)
{
    m_SystemError = 0;
    if (!m_pFile || n == 0)
        return 0;
    unsigned done = 0;
    if (m_bReadingAhead)
    {
        done = m_ReadAhead.Take(m_AheadPosition, data, n);
        if (done == n)
            return n;
        // Every held byte is read: the stream stands at the position.
        m_bReadingAhead = false;
    }
    return done + ReadStream((char*)data + done, n - done);
}

unsigned CFileBuf::ReadStream(void* data, unsigned n)
{
    unsigned done = 0;
    // stdio keeps what it read before a read failed: the rest is asked for
    // again where an interruption is all that failed.
    int const result = os::AgainIfInterrupted(
        [&]
        {
            errno = 0;
            done += (unsigned)fread((char*)data + done, 1, n - done, m_pFile);
            if (done == n || !ferror(m_pFile))
                return 0;
            int const error = errno ? errno : EIO;
            clearerr(m_pFile);
            errno = error;
            return -1;
        });
    if (result != 0)
    {
        m_SystemError = errno;
        NoteFailedSystemCall("a read", m_SystemError);
    }
    return done;
}

bool CFileBuf::SeekRelative(int delta)
{
    m_SystemError = 0;
    if (!m_pFile)
        return false;
    if (m_bReadingAhead)
    {
        int64_t target = (int64_t)m_AheadPosition + delta;
        if (target >= 0 && target <= 0x7FFFFFFF && m_ReadAhead.Holds((uint32_t)target))
        {
            m_AheadPosition = (uint32_t)target;
            return true;
        }
        if (!SettleReadAhead())
            return false;
    }
    // Before the file's start is no position: the system is not asked.
    int const here = GetPosition();
    if (delta < 0 && (here < 0 || (int64_t)here + delta < 0))
        return false;
    return Sought(fseek(m_pFile, delta, SEEK_CUR));
}

bool CFileBuf::SeekAbsolute(int position)
{
    m_SystemError = 0;
    if (!m_pFile || position < 0)
        return false;
    if (m_bReadingAhead && m_ReadAhead.Holds((uint32_t)position))
    {
        m_AheadPosition = (uint32_t)position;
        return true;
    }
    if (!SettleReadAhead())
        return false;
    return Sought(fseek(m_pFile, position, SEEK_SET));
}

int CFileBuf::GetPosition()
{
    if (!m_pFile)
        return -1;
    if (m_bReadingAhead)
        return m_AheadPosition > 0x7FFFFFFF ? -1 : (int)m_AheadPosition;
    long position = ftell(m_pFile);
    return position < 0 || position > 0x7FFFFFFF ? -1 : (int)position;
}

unsigned CFileBuf::GetLength() const
{
    m_SystemError = 0;
    if (!m_pFile)
        return 0;
    // A length the system does not give is no length of 0: the error is
    // kept, and the stream stays where it stood.
    auto failed = [this]()
    {
        m_SystemError = errno ? errno : EIO;
        NoteFailedLength(fileno(m_pFile), m_SystemError);
        return 0u;
    };
    errno = 0;
    long const here = ftell(m_pFile);
    if (here < 0)
        return failed();
    errno = 0;
    if (fseek(m_pFile, 0, SEEK_END) != 0)
        return failed();
    errno = 0;
    long const end = ftell(m_pFile);
    int const endError = errno;
    errno = 0;
    if (fseek(m_pFile, here, SEEK_SET) != 0)
        return failed();
    if (end < 0)
    {
        errno = endError;
        return failed();
    }
    return end > (long)0xFFFFFFFFu ? 0 : (unsigned)end;
}

uint64_t CFileBuf::GetDiskFileLength() const
{
    struct stat info;
    if (!m_pFile)
        return 0;
    if (fstat(fileno(m_pFile), &info) != 0)
    {
        m_SystemError = errno ? errno : EIO;
        NoteFailedSystemCall("the length of a file", m_SystemError);
        return 0;
    }
    return S_ISREG(info.st_mode) ? (uint64_t)info.st_size : 0;
}

void CFileBuf::SetLength(unsigned long n)
{
    if (!m_pFile)
        return;
    m_SystemError = 0;
    if (!SettleReadAhead())
    {
        m_bWriteFailed = true;
        m_WriteError = m_SystemError;
        return;
    }
    if (fflush(m_pFile) != 0 || ftruncate(fileno(m_pFile), (off_t)n) != 0)
    {
        m_bWriteFailed = true;
        m_SystemError = m_WriteError = errno ? errno : EIO;
        NoteFailedSystemCall("a write", m_SystemError);
    }
}

bool CFileBuf::FinishWriting(std::function<void(CLaterWork)>)
{
    if (!m_pFile)
        return !m_bWriteFailed;
    if (m_bWriteFailed)
    {
        m_SystemError = m_WriteError;
        return false;
    }
    m_SystemError = 0;
    errno = 0;
    int synced = fflush(m_pFile);
    if (synced == 0)
        synced = os::AgainIfInterrupted([this] { return fsync(fileno(m_pFile)); });
    if (synced != 0)
    {
        m_bWriteFailed = true;
        m_SystemError = m_WriteError = errno ? errno : EIO;
        NoteFailedSystemCall("a write", m_SystemError);
        return false;
    }
    return true;
}

bool CFileBuf::Close()
{
    bool ok = true;
    m_SystemError = m_bWriteFailed ? m_WriteError : 0;
    // The first call that fails tells why.
    auto made = [this](bool done)
    {
        if (!done && m_SystemError == 0)
        {
            m_SystemError = errno ? errno : EIO;
            NoteFailedSystemCall("a write", m_SystemError);
        }
        return done;
    };
    if (m_pFile)
    {
        if (!m_TempPath.empty())
        {
            // A replacement reaches its name only when every byte is on disk.
            // It is renamed while its descriptor, and with it the lock, is
            // still open, so that no sweep takes it first; a failed one goes
            // before the lock does.
            // Its names are the ones it was opened by, relative to the
            // folder its file work runs in.
            bool const named = os::EnterFileWorkFolderFor(m_TargetPath.c_str());
            errno = 0;
            ok = !m_bWriteFailed && made(fflush(m_pFile) == 0);
            ok = ok && made(os::AgainIfInterrupted([this] { return fsync(fileno(m_pFile)); }) == 0);
            errno = 0;
            ok = ok && named && made(rename(m_TempPath.c_str(), m_TargetPath.c_str()) == 0);
            if (!ok && named)
                unlink(m_TempPath.c_str());
            errno = 0;
            ok = made(fclose(m_pFile) == 0) && ok;
        }
        else
        {
            ok = !m_bWriteFailed;
            errno = 0;
            ok = made(fclose(m_pFile) == 0) && ok;
        }
    }
    m_pFile = nullptr;
    m_bOpen = false;
    m_bWriteFailed = false;
    m_WriteError = 0;
    m_bReadingAhead = false;
    m_ReadAhead.Release();
    m_TempPath.clear();
    m_TargetPath.clear();
    return ok;
}

void CFileBuf::DiscardReplacement()
{
    if (m_pFile && !m_TempPath.empty())
    {
        fclose(m_pFile);
        if (os::EnterFileWorkFolderFor(m_TempPath.c_str()))
            unlink(m_TempPath.c_str());
        m_pFile = nullptr;
        m_TempPath.clear();
        m_TargetPath.clear();
    }
    Close();
}

unsigned char* CFileBuf::VirtualRead(unsigned)
{
    return nullptr;
}

unsigned char* CFileBuf::DetachBuffer()
{
    return nullptr;
}

bool CFileBuf::ReadLine(char*, unsigned)
{
    return false;
}

bool CFileBuf::ReadLine(CJString* line)
{
    if (m_pFile)
    {
        if (!m_bReadingAhead)
        {
            // Reading ahead starts at the stream's position; the seek there
            // also ends any writing, as stdio wants before a read.
            long here = ftell(m_pFile);
            if (here < 0 || here > 0x7FFFFFFF || fseek(m_pFile, here, SEEK_SET) != 0)
            {
                line->Empty();
                return false;
            }
            m_ReadAhead.Restart((uint32_t)here);
            m_AheadPosition = (uint32_t)here;
            m_bReadingAhead = true;
        }
        if (m_AheadPosition > 0x7FFFFFFF)
        {
            line->Empty();
            return false;
        }
        // The stream stands behind the held bytes, so a fill continues there.
        // A read that fails ends the lines, with its error kept: it is never
        // taken for the end of the file.
        bool ok = m_ReadAhead.ReadLine(line, m_AheadPosition,
                                       [this](uint32_t, unsigned char* dst, uint32_t n)
                                       {
                                           int const before = m_SystemError;
                                           m_SystemError = 0;
                                           uint32_t const got = ReadStream(dst, n);
                                           if (m_SystemError != 0)
                                               return 0u;
                                           m_SystemError = before;
                                           return got;
                                       });
        // At the end the stream is asked afresh next time: the file may grow.
        if (!ok)
            SettleReadAhead();
        return ok;
    }

    // Any other source: what is held may not outlive a write to the source,
    // so each line is read afresh from the position, in growing requests, and
    // the source is left just behind the line.
    int start = GetPosition();
    if (start < 0)
    {
        line->Empty();
        return false;
    }
    uint32_t position = (uint32_t)start;
    m_ReadAhead.Restart(position);
    bool ok = m_ReadAhead.ReadLine(
        line, position,
        [this](uint32_t offset, unsigned char* dst, uint32_t n) -> uint32_t
        { return offset <= 0x7FFFFFFF && SeekAbsolute((int)offset) ? Read(dst, n) : 0; },
        128);
    SeekAbsolute(ok && position <= 0x7FFFFFFF ? (int)position : start);
    return ok;
}

uint32_t CFileBuf::CalculateCRC32()
{
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!SeekAbsolute(0))
        return (uint32_t)crc;
    std::vector<unsigned char> buffer(65536);
    unsigned left = GetLength();
    while (left > 0)
    {
        unsigned want = left < buffer.size() ? left : (unsigned)buffer.size();
        unsigned got = Read(buffer.data(), want);
        if (got == 0)
            break;
        crc = crc32(crc, buffer.data(), got);
        left -= got;
    }
    return (uint32_t)crc;
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

namespace
{
// Opens an existing file for reading or update; a name in other letter case
// is found through the case-correcting lookup. Only a regular file is
// taken, and a pipe or device at the name never holds the open up. Null
// with errno telling why: the failed call's error number, or 0 when
// something other than a regular file stands there.
FILE* OpenExisting(char const* path, bool writing)
{
    int const flags = writing ? O_RDWR : O_RDONLY;
    int fd = os::OpenRegularFile(path, flags);
    if (fd < 0 && errno == ENOENT)
    {
        char corrected[FILE_PATH_MAX];
        if (strlen(path) >= sizeof corrected)
            return nullptr;
        strcpy(corrected, path);
        // What the lookup's failure left in errno tells why.
        errno = 0;
        if (!findFileCase(corrected))
        {
            errno = errno ? errno : ENOENT;
            return nullptr;
        }
        fd = os::OpenRegularFile(corrected, flags);
    }
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, writing ? "r+b" : "rb");
    if (!file)
    {
        int const error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

// Makes the missing folders of folder, a path below top (which is the
// program's own and made as any folder is), each inside the one before it
// and never through a symbolic link: the lookup in any letter case could
// otherwise take a link that the check of the path did not see.
void MakeFoldersBelow(char const* top, std::string const& folder)
{
    size_t const topLength = strlen(top);
    if (topLength == 0 || folder.size() <= topLength || folder.compare(0, topLength, top) != 0)
    {
        CreateDirectoryRecursive(folder.c_str()); // top itself
        return;
    }
    CreateDirectoryRecursive(top);
    size_t start = topLength;
    while (folder[start] == '/' || folder[start] == '\\')
        ++start;
    CFolderHandle base, made;
    if (base.Open(top))
        made.OpenBelow(base, folder.c_str() + start, true);
}

// The path a new file is written to: an existing file in any letter case is
// replaced under its own name; otherwise the folder part is corrected.
void ResolveCreatePath(char* path)
{
    char corrected[FILE_PATH_MAX];
    strcpy(corrected, path);
    if (findFileCase(corrected))
    {
        strcpy(path, corrected);
        return;
    }
    char* slash = strrchr(corrected, '/');
    char* back = strrchr(corrected, '\\');
    if (back > slash)
        slash = back;
    if (!slash || slash == corrected)
        return;
    *slash = 0;
    if (findFileCase(corrected))
    {
        size_t folderLength = strlen(corrected);
        char const* name = path + (slash - corrected) + 1;
        if (folderLength + 1 + strlen(name) < FILE_PATH_MAX)
        {
            std::string joined = std::string(corrected) + "/" + name;
            strcpy(path, joined.c_str());
        }
    }
}
} // namespace

bool CFileBuf::ProtectedOpen(char const* name, unsigned mode)
{
    if (!name)
        return false;
    char path[FILE_PATH_MAX];
    if (!JoinToDataFolder(path, name, mode))
        return false;

    bool writing = (mode & FILEMODE_WRITE) != 0;
    bool const inDataFolder = !(mode & FILEMODE_NAME_UNCHANGED);
    // A name below the data folder never reaches outside it, for reading or
    // writing (nor changes the permissions of a file there); writes do not
    // follow a symbolic link below it either, which could lead anywhere.
    if (inDataFolder && !IsNameInsideFolder(name))
        return false;
    if (inDataFolder && writing && !PathBelowFolderHasNoLinks(pDataDir, path))
        return false;
    if ((mode & FILEMODE_MAKE_WRITABLE) && writing)
    {
        char corrected[FILE_PATH_MAX];
        strcpy(corrected, path);
        if (findFileCase(corrected) && !FileIsWritable(corrected))
            SetFileReadOnlyAttribute(corrected, false);
    }

    if ((mode & FILEMODE_CREATE) && writing)
    {
        ResolveCreatePath(path);
        if (inDataFolder && !PathBelowFolderHasNoLinks(pDataDir, path))
            return false;
        // A link is written through to its target, a descriptor of this
        // process open on a file (/dev/stdout) at its offset, a pipe or a
        // device straight; only a regular file or a new name is replaced.
        OutputPlace place;
        if (!OpenOutputPlace(path, &place))
        {
            if (errno != 0 && !IsNothingByThatName(errno, path))
                NoteFailedSystemCall("an open", errno);
            return false;
        }
        if (place.descriptor >= 0)
        {
            m_pFile = fdopen(place.descriptor, "wb");
            if (!m_pFile)
                close(place.descriptor);
            m_bOpen = m_pFile != nullptr;
            return m_bOpen;
        }
        struct stat info;
        bool const exists = stat(place.replaced.c_str(), &info) == 0;
        if (exists && !FileIsWritable(place.replaced.c_str()))
            return false;
        // The new contents go to a temporary file beside the target and
        // replace it on Close, so a failed write never destroys the old file.
        std::string const target = place.replaced;
        size_t cut = target.find_last_of('/');
        std::string folder =
            cut == std::string::npos ? std::string(".") : target.substr(0, cut == 0 ? 1 : cut);
        // The temporary's name is the engine's own (see TemporaryNamePrefix),
        // with mkstemp's six characters as its tag.
        std::string const base = cut == std::string::npos ? target : target.substr(cut + 1);
        std::string const inFolder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
        std::string const temp = inFolder + TemporaryNamePrefix(base) + "XXXXXX";
        std::vector<char> templ(temp.begin(), temp.end());
        templ.push_back(0);
        // What writers killed mid-write left beside this target goes first;
        // the new temporary file is locked until it is renamed or removed.
        RemoveStaleTemporaries(inFolder.c_str(), base.c_str());
        int fd = -1;
        // A sweep of another writer may take the new file before it is
        // locked: another name is tried then.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            auto const makeTemporary = [&]
            {
                memcpy(templ.data(), temp.c_str(), temp.size() + 1);
                return mkostemp(templ.data(), O_CLOEXEC);
            };
            fd = os::AgainIfInterrupted(makeTemporary);
            if (fd < 0 && errno == ENOENT && (mode & FILEMODE_MAKE_FOLDERS) && !FileExists(target.c_str()))
            {
                if (inDataFolder)
                    MakeFoldersBelow(pDataDir, folder);
                else
                    CreateDirectoryRecursive(folder.c_str());
                fd = os::AgainIfInterrupted(makeTemporary);
            }
            if (fd < 0)
                return false;
            if (!LockNewTemporaryAt(AT_FDCWD, templ.data(), fd))
            {
                close(fd);
                fd = -1;
            }
        }
        if (fd < 0)
            return false;
        fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~CurrentUmask()));
        m_pFile = fdopen(fd, "w+b");
        if (!m_pFile)
        {
            close(fd);
            unlink(templ.data());
            return false;
        }
        m_TempPath = templ.data();
        m_TargetPath = target;
        m_bOpen = true;
        return true;
    }

    // A data-folder name is looked up in the data folder only, never
    // relative to the working folder as well.
    if (inDataFolder && writing)
    {
        char corrected[FILE_PATH_MAX];
        strcpy(corrected, path);
        if (findFileCase(corrected) && !PathBelowFolderHasNoLinks(pDataDir, corrected))
            return false;
    }
    m_pFile = OpenExisting(inDataFolder ? path : name, writing);
    m_bOpen = m_pFile != nullptr;
    // An open the system fails is no missing file: it is kept for whoever
    // asks whether the system failed, and errno still tells the caller.
    if (!m_bOpen && errno != 0 && !IsNothingByThatName(errno, inDataFolder ? path : name))
        NoteFailedSystemCall("an open", errno);
    return m_bOpen;
}

CFileBuf* CFileBuf::NewOpen(char const* name, unsigned mode)
{
    if (!name || !*name)
        return nullptr;
    bool askTree = UsingZipFile && !(mode & FILEMODE_NAME_UNCHANGED);
    CFileBuf* source = nullptr;
    auto disk = [&]() -> CFileBuf*
    {
        CFileBuf* buf = new CFileBuf;
        if (buf->ProtectedOpen(name, mode))
            return buf;
        delete buf;
        return nullptr;
    };

    if ((mode & FILEMODE_WRITE) && (mode & FILEMODE_CREATE))
    {
        if (askTree)
            source = ArchiveTreeOpen(name, mode);
        if (!source && !(mode & FILEMODE_ARCHIVES_ONLY))
            source = disk();
    }
    else if (mode & FILEMODE_WRITE)
    {
        if (!(mode & FILEMODE_ARCHIVES_ONLY))
            source = disk();
    }
    else if (mode & FILEMODE_READ)
    {
        if (askTree)
            source = ArchiveTreeOpen(name, mode | FILEMODE_LISTED_ONLY);
        if (!source && !(mode & FILEMODE_ARCHIVES_ONLY))
            source = disk();
        if (!source && askTree)
            source = ArchiveTreeOpen(name, mode);
    }
    if (source)
        source->SetOpen(true);
    return source;
}
