#include "forms/CForm.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/FailedSystemCall.h"
#include "core/files/FileUtilities.h"
#include "core/objects/CObjectStream.h"
#include "forms/controls/FormArrayProperty.h"
#include "os/FatalReport.h"
#include "os/Platform.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)

NIMBREL_IMPLEMENT_CLASS(CForm, CObject, 1.0f)

CForm::CForm() : m_Controls(nullptr), m_ControlCount(0), m_ControlCapacity(0)
{
    InitProperties();
}

CForm::~CForm()
{
    FreeProperties();
}

void CForm::AddProperties()
{
    AddProperty(NewObjectPointerArrayProperty("Fields", "Field", CFormControl::SGetClassInfo(),
                                              OFS(CForm, m_Controls), OFS(CForm, m_ControlCount),
                                              OFS(CForm, m_ControlCapacity), "m_Controls"));
}

void CForm::CreateWindowControls(unsigned int index, CRAzadav const* themeSource, CRAzadav* parent,
                                 float scale)
{
    if (CFormControl* control = GetControl(index))
        control->CreateWindowControlsRecursive(themeSource, parent, scale);
}

void CForm::DestroyWindowControls(unsigned int index)
{
    if (CFormControl* control = GetControl(index))
        control->DestroyWindowControlsRecursive();
}

// ---------------------------------------------------------------------------

CFormList FormList;

CFormList::CFormList()
{
    // Forms and their control base are known before any form file is read.
    (void)CForm::SGetClassInfo();
    (void)CFormControl::SGetClassInfo();
    RegisterList("GUI Forms", "Resources");
}

CFormList::~CFormList()
{
    FreeList();
}

// ---------------------------------------------------------------------------
// Forms of the per-user data folder

namespace
{
// Whether the first line of the file that is not blank begins with the class
// name (case-insensitive, over the class name's length only).
bool FirstLineNamesClass(CFile& file, CClassInfo* classInfo)
{
    CJString line;
    if (!file.ReadLineSkippingBlankLines(&line))
        return false;
    char const* name = classInfo->GetName();
    return strncasecmp(line.GetCharPtr(), name, strlen(name)) == 0;
}
} // namespace

bool VerifyFileIsAValidPropertyFile(CJString const& path, CClassInfo* classInfo)
{
    if (!classInfo)
        return false;
    CFile file;
    if (!file.Open(path.GetCharPtr(), FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
        return false;
    return FirstLineNamesClass(file, classInfo);
}

namespace
{
// Names come from form files and actions: they must not reach outside the
// data folder.
bool IsDataFolderFormNameAllowed(CJString const& name)
{
    char const* text = name.GetCharPtr();
    return !strchr(text, '/') && !strchr(text, '\\') && !strstr(text, "..");
}

// The longest copy read: 1 MiB, 75 times the game's largest form (its
// catalogue, 14 KB of text for 89 controls and actions). A copy is read and
// parsed on the frame that asks for it, and one of this length costs a
// quarter of a frame in an optimised build; a longer one is no form of this
// game, and nothing of it is read, so what stands there never holds up the
// player's session.
uint64_t const kMostFormTextBytes = uint64_t(1) << 20;

// A fatal report met while a copy is read, turned into its refusal.
struct CRefusedByTheReport
{
};

[[noreturn]] void RefuseByTheReport(char const*, char const*)
{
    throw CRefusedByTheReport();
}

// What stands at a name that is no regular file, for the player.
char const* WhatIsNoFile(mode_t mode)
{
    switch (mode & S_IFMT)
    {
    case S_IFDIR:
        return "is a folder, not a file";
    case S_IFIFO:
        return "is a FIFO, not a file";
    case S_IFCHR:
    case S_IFBLK:
        return "is a device, not a file";
    case S_IFSOCK:
        return "is a socket, not a file";
    default:
        return "is not a regular file";
    }
}
} // namespace

CForm* LoadDataFolderForm(CJString const& name, CJString* failure, CJString* copyPath)
{
    failure->Empty();
    if (copyPath)
        copyPath->Empty();
    if (!IsDataFolderFormNameAllowed(name))
        return nullptr;
    char folder[1024];
    if (!Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)))
        return nullptr;
    CJString path(folder);
    path += name;
    path += ".guiform.txt";
    if (copyPath)
        *copyPath = path;
    auto const refuse = [&](char const* why) -> CForm*
    {
        *failure = "\"";
        *failure += path;
        *failure += "\" ";
        *failure += why;
        return nullptr;
    };
    auto const failed = [&](char const* call, int error) -> CForm*
    {
        NoteFailedSystemCall(call, error);
        CJString why("could not be read: ");
        why += std::strerror(error);
        return refuse(why.GetCharPtr());
    };

    // One open, which never waits for a pipe or device standing at the name
    // and keeps only a regular file; the name in other letter case is the
    // copy too, as for every file the engine opens.
    struct stat info = {};
    int fd = os::OpenRegularFile(path.GetCharPtr(), O_RDONLY, &info);
    if (fd < 0 && errno == ENOENT)
    {
        char corrected[FILE_PATH_MAX];
        if (strlen(path.GetCharPtr()) < sizeof corrected)
        {
            strcpy(corrected, path.GetCharPtr());
            // What the lookup's failure left in errno tells why.
            errno = 0;
            if (findFileCase(corrected))
                fd = os::OpenRegularFile(corrected, O_RDONLY, &info);
            else
                errno = errno ? errno : ENOENT;
        }
        else
            errno = ENOENT;
    }
    if (fd < 0)
    {
        int const error = errno;
        // Only the system's answer about the name says there is no copy (a
        // name longer than any file's is one); an open or look it fails may
        // have missed one.
        if (error != 0 && IsNothingByThatName(error, path.GetCharPtr()))
            return nullptr;
        // A socket, or a device node with no device, cannot be opened at
        // all: the system's answer about what stands there, said as such.
        if (error == ENXIO && stat(path.GetCharPtr(), &info) == 0 && !S_ISREG(info.st_mode))
            return refuse(WhatIsNoFile(info.st_mode));
        if (error != 0)
            return failed("an open", error);
        return refuse(WhatIsNoFile(info.st_mode));
    }
    if (uint64_t(info.st_size) > kMostFormTextBytes)
    {
        close(fd);
        CJString why;
        why.Format("is longer than %u bytes, more than a form's text can be", unsigned(kMostFormTextBytes));
        return refuse(why.GetCharPtr());
    }
    // No more than the open file's size, which the bound held: a copy that
    // grows meanwhile is taken as it was.
    size_t const size = size_t(info.st_size);
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size + 1]);
    if (!block)
    {
        close(fd);
        return failed("an allocation", ENOMEM);
    }
    size_t used = 0;
    while (used < size)
    {
        ssize_t const n = os::AgainIfInterrupted([&] { return read(fd, block.get() + used, size - used); });
        if (n < 0)
        {
            int const error = errno;
            close(fd);
            return failed("a read", error);
        }
        if (n == 0)
            break;
        used += size_t(n);
    }
    close(fd);
    block[used] = 0;

    CObjectStream stream;
    stream.Open(new CMemFileBuf(block.release(), used), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    CLastPropertyFileScope scope;
    LastPropertyFileOpened = path;
    std::unique_ptr<CForm> form;
    // What the reader would end the process with for the game's own files
    // (a class it does not know, a brace where a property belongs) only
    // refuses the player's copy.
    FatalReportHook const previous = ExchangeFatalReportHook(&RefuseByTheReport);
    try
    {
        if (FirstLineNamesClass(stream, CForm::SGetClassInfo()) && stream.SeekAbsolute(0))
        {
            form.reset(new CForm());
            if (!form->ReadAscii(&stream))
                form.reset();
        }
    }
    catch (CRefusedByTheReport const&)
    {
        form.reset();
    }
    ExchangeFatalReportHook(previous);
    stream.Close();
    if (!form)
        return refuse("does not read as a form");
    return form.release();
}
