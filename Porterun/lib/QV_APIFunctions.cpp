#include "Porterun/lib/QV_APIFunctions.h"

#include "Porterun/PRUtil.h"
#include "Porterun/lib/QVSystemUpdate.h"
#include "os/FileNames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

const char* const g_OrvaneLumaroDLLName = "NimbrelSolution.so";

namespace
{

// Process-wide state of the binding (main thread only).
std::string g_OrvaneLumaroPath;         // Resources folder with a trailing '/'
void* g_DLLHandle = nullptr;            // the loaded library
const int g_LibVersionNumber = QV_API_VERSION; // interface version passed to qvdll_Initialize
const char* g_LastErrorString = "";     // the launcher's own last error
std::string g_LastErrorBuffer;          // text of the launcher's own last error
bool g_bInitCalled = false;             // initialisation was attempted
bool g_bIsAnUpdatePending = false;      // the library asked for a system update
bool g_bUnrecoverableErrorMode = false; // never cleared
bool g_bSuspendSharedFileUpdates = false;
bool g_bNotifyUserOfFailedUpdate = false;
bool g_bCalled_QV_SetPalette_Since_Last_QV_Initialise_Call = false;
unsigned char g_PaletteData[768];
int g_ApplicationID = 0;
std::string g_ApplicationName;
int g_ChannelID = 0;
float g_ApplicationPrice = 0;
unsigned short g_DebugMode = 0;
int g_MenuWidthInPixels = 0, g_MenuHeightInPixels = 0;
bool g_bUpdateAwaitsFirstFrame = false; // new data sets are in place; confirmed by their first frame
// The last refused start was the library's refusal of the data sets for
// their own bytes, not a call the system failed on the way.
bool g_bSetsRefusedForTheirBytes = false;

QVPFN_GetDLLVersionAsString qvdll_GetDLLVersionAsString;
QVPFN_GetDLLVersionAsInt qvdll_GetDLLVersionAsInt;
QVPFN_Initialize qvdll_Initialize;
QVPFN_ShutDown qvdll_ShutDown;
QVPFN_EnterMenuSession qvdll_EnterMenuSession;
QVPFN_IsTheMenuSessionComplete qvdll_IsTheMenuSessionComplete;
QVPFN_DrawNextFrameIntoBuffer qvdll_DrawNextFrameIntoBuffer;
QVPFN_GetNumberOfRectsToUpdate qvdll_GetNumberOfRectsToUpdate;
QVPFN_GetUpdateRect qvdll_GetUpdateRect;
QVPFN_SetMousePosition qvdll_SetMousePosition;
QVPFN_HandleMacEvent qvdll_HandleMacEvent;
QVPFN_SetPalette qvdll_SetPalette;
QVPFN_GetValueAsString qvdll_GetValueAsString;
QVPFN_GetValueAsInt qvdll_GetValueAsInt;
QVPFN_GetValueAsFloat qvdll_GetValueAsFloat;
QVPFN_IsASystemUpdateRequired qvdll_IsASystemUpdateRequired;
QVPFN_GetLastErrorInformation qvdll_GetLastErrorInformation;
QVPFN_EnableWindowsMouseCursor qvdll_EnableWindowsMouseCursor;
QVPFN_SetTrackingMetadata qvdll_SetTrackingMetadata;

// The exports in binding order, with the entry each fills.
struct Binding
{
    const char* name;
    void** entry;
};
const Binding kBindings[] = {
    {"qvdll_GetDLLVersionAsString", reinterpret_cast<void**>(&qvdll_GetDLLVersionAsString)},
    {"qvdll_GetDLLVersionAsInt", reinterpret_cast<void**>(&qvdll_GetDLLVersionAsInt)},
    {"qvdll_Initialize", reinterpret_cast<void**>(&qvdll_Initialize)},
    {"qvdll_ShutDown", reinterpret_cast<void**>(&qvdll_ShutDown)},
    {"qvdll_EnterMenuSession", reinterpret_cast<void**>(&qvdll_EnterMenuSession)},
    {"qvdll_IsTheMenuSessionComplete", reinterpret_cast<void**>(&qvdll_IsTheMenuSessionComplete)},
    {"qvdll_DrawNextFrameIntoBuffer", reinterpret_cast<void**>(&qvdll_DrawNextFrameIntoBuffer)},
    {"qvdll_GetNumberOfRectsToUpdate", reinterpret_cast<void**>(&qvdll_GetNumberOfRectsToUpdate)},
    {"qvdll_GetUpdateRect", reinterpret_cast<void**>(&qvdll_GetUpdateRect)},
    {"qvdll_SetMousePosition", reinterpret_cast<void**>(&qvdll_SetMousePosition)},
    {"qvdll_HandleMacEvent", reinterpret_cast<void**>(&qvdll_HandleMacEvent)},
    {"qvdll_SetPalette", reinterpret_cast<void**>(&qvdll_SetPalette)},
    {"qvdll_GetValueAsString", reinterpret_cast<void**>(&qvdll_GetValueAsString)},
    {"qvdll_GetValueAsInt", reinterpret_cast<void**>(&qvdll_GetValueAsInt)},
    {"qvdll_GetValueAsFloat", reinterpret_cast<void**>(&qvdll_GetValueAsFloat)},
    {"qvdll_IsASystemUpdateRequired", reinterpret_cast<void**>(&qvdll_IsASystemUpdateRequired)},
    {"qvdll_GetLastErrorInformation", reinterpret_cast<void**>(&qvdll_GetLastErrorInformation)},
    {"qvdll_EnableWindowsMouseCursor", reinterpret_cast<void**>(&qvdll_EnableWindowsMouseCursor)},
    {"qvdll_SetTrackingMetadata", reinterpret_cast<void**>(&qvdll_SetTrackingMetadata)},
};

void SetLastError(const std::string& text)
{
    g_LastErrorBuffer = text;
    g_LastErrorString = g_LastErrorBuffer.c_str();
}

void ClearLastError()
{
    g_LastErrorBuffer.clear();
    g_LastErrorString = "";
}

void UnloadLibrary()
{
    if (g_DLLHandle)
        dlclose(g_DLLHandle);
    g_DLLHandle = nullptr;
    for (const Binding& b : kBindings)
        *b.entry = nullptr;
}

bool qv_TestToSeeIfInitWasCalled()
{
    if (g_bInitCalled)
        return true;
    PRAlert(ui::AlertKind::Caution, "Error In OrvaneLumaro API Usage",
            "Must call QV_Initialize before any other API function.", {"OK"}, 0);
    return false;
}

void qv_DisplayUnrecoverableErrorMessage()
{
    PRAlert(ui::AlertKind::Caution, "Application Error",
            "This application appears to be become corrupted and must be reinstalled.", {"OK"}, 0);
}

// Whether the file is a whole shared object of this machine. dlopen maps
// the file and faults (SIGBUS) on pages past the end of a truncated one, so
// its headers are checked against the file's size first.
bool IsWholeSharedObject(const std::string& path, std::string& reason)
{
    // Only a regular file, opened without blocking: a pipe in its place is
    // refused at once, not waited on.
    struct stat st;
    int fd = os::OpenRegularFile(path.c_str(), O_RDONLY, &st);
    if (fd < 0)
    {
        reason = errno ? std::strerror(errno) : "it is not a shared library of this machine";
        return false;
    }
    Elf64_Ehdr eh;
    bool ok = pread(fd, &eh, sizeof eh, 0) == ssize_t(sizeof eh);
    uint64_t size = ok ? uint64_t(st.st_size) : 0;
    ok = ok && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
         eh.e_ident[EI_DATA] == ELFDATA2LSB && eh.e_machine == EM_X86_64 && eh.e_type == ET_DYN;
    if (!ok)
    {
        close(fd);
        reason = "it is not a shared library of this machine";
        return false;
    }
    auto within = [size](uint64_t offset, uint64_t length)
    { return offset <= size && length <= size - offset; };
    ok = eh.e_phentsize == sizeof(Elf64_Phdr) && within(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr)) &&
         (eh.e_shnum == 0 || (eh.e_shentsize == sizeof(Elf64_Shdr) &&
                              within(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr))));
    for (unsigned i = 0; ok && i < eh.e_phnum; ++i)
    {
        Elf64_Phdr ph;
        ok = pread(fd, &ph, sizeof ph, off_t(eh.e_phoff + i * sizeof ph)) == ssize_t(sizeof ph) &&
             (ph.p_type != PT_LOAD || within(ph.p_offset, ph.p_filesz));
    }
    for (unsigned i = 0; ok && i < eh.e_shnum; ++i)
    {
        Elf64_Shdr sh;
        ok = pread(fd, &sh, sizeof sh, off_t(eh.e_shoff + i * sizeof sh)) == ssize_t(sizeof sh) &&
             (sh.sh_type == SHT_NOBITS || within(sh.sh_offset, sh.sh_size));
    }
    close(fd);
    if (!ok)
        reason = "the file is cut short or damaged";
    return ok;
}

// Whether the library's reason for refusing to start is a fault its checks
// found in the data sets' own bytes, by the texts its header gives for that.
// Every other reason is no fault of the sets (a call the system failed, a
// name or folder the library cannot use), and the sets stay as good as they
// were.
bool IsARefusalOfTheSetsBytes(char const* reason)
{
    static char const* const kBytesAtFault[] = {
        QV_LAST_ERROR_DATA_SET_NOT_MOUNTED,
        QV_LAST_ERROR_NO_LIBRARY_DATA_SET,
    };
    for (char const* start : kBytesAtFault)
        if (reason && std::strncmp(reason, start, std::strlen(start)) == 0)
            return true;
    return false;
}

uint16_t qv_Initialize()
{
    g_bInitCalled = true;
    g_bSetsRefusedForTheirBytes = false;
    std::string path = g_OrvaneLumaroPath + g_OrvaneLumaroDLLName;
    // The library's image stays mapped after it is unloaded, as it always did
    // on the launcher's first platform: shutting it down and initialising it
    // again (after an update) keeps its process-wide records, and nothing it
    // handed out can point into unmapped memory.
    std::string damage;
    if (access(path.c_str(), F_OK) == 0 && !IsWholeSharedObject(path, damage))
    {
        SetLastError("The library " + path + " cannot be loaded: " + damage + ".");
        return QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL;
    }
    g_DLLHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!g_DLLHandle)
    {
        const char* why = dlerror();
        std::fprintf(stderr, "dlopen %s FAILED%s%s\n", path.c_str(), why ? ": " : "", why ? why : "");
        std::fflush(stderr);
        std::exit(1);
    }
    for (const Binding& b : kBindings)
    {
        *b.entry = dlsym(g_DLLHandle, b.name);
        if (!*b.entry)
        {
            UnloadLibrary();
            SetLastError(std::string("Could not link to '") + b.name + "' function within the dll.");
            return QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL;
        }
        if (b.entry == reinterpret_cast<void**>(&qvdll_GetDLLVersionAsString))
            (void)qvdll_GetDLLVersionAsString();
        else if (b.entry == reinterpret_cast<void**>(&qvdll_GetDLLVersionAsInt))
            (void)qvdll_GetDLLVersionAsInt();
    }
    uint16_t result = qvdll_Initialize(g_ApplicationID, g_ApplicationName.c_str(), g_ChannelID,
                                       g_ApplicationPrice, g_DebugMode, g_LibVersionNumber);
    if (result != 0)
    {
        // The library's reason outlives the unload: it is copied first.
        const char* reason = qvdll_GetLastErrorInformation ? qvdll_GetLastErrorInformation() : nullptr;
        if (reason && *reason)
            SetLastError(reason);
        g_bSetsRefusedForTheirBytes = IsARefusalOfTheSetsBytes(reason);
        UnloadLibrary();
        return result;
    }
    return 0;
}

// A step of an update that the system failed: the player is told which file
// and why, and a later start or session tries again.
void qv_SayWhyTheUpdateStopped(std::string const& why)
{
    if (why.empty())
        return;
    std::fprintf(stderr, "Porterun: %s\n", why.c_str());
    std::fflush(stderr);
    PRAlert(ui::AlertKind::Caution, "Update Not Finished", why, {"OK"}, 0);
}

// Starts the library on the installed sets, but only on sets the journal
// vouches for: a journal that cannot be read, or one of an update whose
// backup is not back, leaves the library unloaded, and the last error names
// the file and the error.
uint16_t qv_InitializeOnSetsTheJournalVouchesFor()
{
    g_bInitCalled = true;
    std::string why;
    if (QVWhatTheJournalSays(g_OrvaneLumaroPath, &why) == QVInstalledSets::NotVouchedFor)
    {
        g_bSetsRefusedForTheirBytes = false;
        SetLastError(why + ".");
        return QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL;
    }
    return qv_Initialize();
}

// The library does not start on the new sets: the backup goes back and the
// library starts on the old sets; the player is told. Their package goes
// only when the library refused the sets for their own bytes: a call the
// system failed on the way is no fault of theirs, and it stays for the next
// start. True when the library starts.
bool qv_RestoreAfterFailedUpdateAndReInitialise()
{
    g_bSuspendSharedFileUpdates = g_bNotifyUserOfFailedUpdate = true;
    g_bUpdateAwaitsFirstFrame = false;
    bool const bytesAtFault = g_bSetsRefusedForTheirBytes;
    std::string const refusal = g_LastErrorBuffer;
    std::string why;
    bool const restored = QVRestoreBackup(g_OrvaneLumaroPath, &why);
    if (bytesAtFault)
        QVDiscardPackage(QVUpdatePackagePath(g_ApplicationID));
    else if (restored)
        why = "The library could not start on the new data sets (" + refusal +
              "): the data sets are back as they were, and the update is left for a later try";
    qv_SayWhyTheUpdateStopped(why);
    return qv_InitializeOnSetsTheJournalVouchesFor() == 0;
}

void qv_DeleteLumaroFile(const char* name)
{
    std::string path = g_OrvaneLumaroPath + name;
    chmod(path.c_str(), 0600);
    unlink(path.c_str());
}

// The staged data sets go in place and the library starts again on them;
// when that fails, on the backup. True when the library is initialised.
bool qv_PerformASystemUpdateAndReInitialise()
{
    std::string why;
    bool const applied = QVApplyStagedUpdate(g_OrvaneLumaroPath, &why);
    if (!applied)
    {
        g_bSuspendSharedFileUpdates = g_bNotifyUserOfFailedUpdate = true;
        // The package stays for the next try: its bytes passed their trial,
        // and a call the system failed here is no fault of theirs. The apply
        // put back what it changed and says why; without a reason it touched
        // nothing, and a journal from before still asks for the backup.
        if (why.empty())
            QVRestoreBackup(g_OrvaneLumaroPath, &why);
        qv_SayWhyTheUpdateStopped(why);
    }
    QVDeleteFolderAndAllContents(g_OrvaneLumaroPath + "Lumaro");
    if (qv_InitializeOnSetsTheJournalVouchesFor() == 0)
    {
        // The journal stays until the library has drawn a frame with the new
        // sets: a launcher that ends before then is counted at its next start.
        g_bUpdateAwaitsFirstFrame = applied;
        return true;
    }
    if (!applied)
    {
        g_bSuspendSharedFileUpdates = g_bNotifyUserOfFailedUpdate = true;
        return qv_InitializeOnSetsTheJournalVouchesFor() == 0;
    }
    return qv_RestoreAfterFailedUpdateAndReInitialise();
}

} // namespace

uint16_t QV_Initialize(int applicationID, const char* applicationName, int channelID, float price,
                       unsigned short debugBuild)
{
    ClearLastError();
    g_bCalled_QV_SetPalette_Since_Last_QV_Initialise_Call = false;
    std::string resources = PRGetResourcesPath();
    if (resources.empty())
    {
        std::fprintf(stderr, "CFBundleCopyResourcesDirectoryURL FAILED\n");
        std::fflush(stderr);
        std::exit(1);
    }
    // The whole path is kept: a cut one would name another file.
    g_OrvaneLumaroPath = resources;
    g_ApplicationID = applicationID;
    if (applicationName)
        g_ApplicationName = std::string(applicationName).substr(0, 1023);
    g_ChannelID = channelID;
    g_ApplicationPrice = price;
    g_DebugMode = debugBuild;
    // An update stopped half-way (the launcher ended in the middle) is undone
    // before the library reads the data sets, and the session says so.
    std::string why;
    if (QVRecoverInterruptedUpdate(g_OrvaneLumaroPath, QVUpdatePackagePath(g_ApplicationID), &why))
        g_bSuspendSharedFileUpdates = g_bNotifyUserOfFailedUpdate = true;
    // New sets that an earlier run put in place but never drew with run
    // again, on trial until their first frame. Sets the journal cannot vouch
    // for run nothing: the launcher's notice names what stopped the
    // recovery (or what the journal says), and the next start tries again.
    std::string unvouched;
    QVInstalledSets const sets = QVWhatTheJournalSays(g_OrvaneLumaroPath, &unvouched);
    if (sets == QVInstalledSets::NotVouchedFor)
    {
        g_bInitCalled = true;
        SetLastError((why.empty() ? unvouched : why) + ".");
        return QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL;
    }
    qv_SayWhyTheUpdateStopped(why);
    bool const newSets = sets == QVInstalledSets::AwaitingTheirFirstFrame;
    uint16_t const result = qv_Initialize();
    if (!newSets)
        return result;
    if (result == 0)
    {
        g_bUpdateAwaitsFirstFrame = true;
        return 0;
    }
    return qv_RestoreAfterFailedUpdateAndReInitialise() ? 0 : result;
}

void QV_ShutDown()
{
    if (!qv_TestToSeeIfInitWasCalled() || g_bUnrecoverableErrorMode)
        return;
    if (qvdll_ShutDown)
        qvdll_ShutDown();
    UnloadLibrary();
    // Ended by the launcher itself before the new sets drew: they did not
    // end it.
    if (g_bUpdateAwaitsFirstFrame)
    {
        g_bUpdateAwaitsFirstFrame = false;
        QVShutDownBeforeTheFirstFrame(g_OrvaneLumaroPath);
    }
}

uint16_t QV_EnterMenuSession(unsigned short menuType, int width, int height)
{
    if (!qv_TestToSeeIfInitWasCalled())
        return 0;
    ClearLastError();
    if (g_bUnrecoverableErrorMode)
    {
        qv_DisplayUnrecoverableErrorMessage();
        return 0;
    }
    g_MenuWidthInPixels = width;
    g_MenuHeightInPixels = height;
    if (!qvdll_EnterMenuSession)
        return 0;
    return uint16_t(qvdll_EnterMenuSession(menuType, width, height) & 0xFFFF);
}

bool QV_IsTheMenuSessionComplete()
{
    if (!qv_TestToSeeIfInitWasCalled())
        return false;
    if (g_bUnrecoverableErrorMode)
        return true;
    if (g_bIsAnUpdatePending)
        return false;
    // Without a bound library there is no session to wait for.
    if (!qvdll_IsTheMenuSessionComplete)
        return true;
    return qvdll_IsTheMenuSessionComplete();
}

void QV_DrawNextFrameIntoBuffer(unsigned char* buffer, int pitch, unsigned short bufferMode,
                                unsigned short drawType)
{
    if (!qv_TestToSeeIfInitWasCalled() || g_bUnrecoverableErrorMode)
        return;
    if (g_bIsAnUpdatePending)
    {
        g_bIsAnUpdatePending = false;
        QV_ShutDown();
        for (const char* set : {"Update/Lumaro.qzd", "Update/Application.qzd", "Update/Channel.qzd"})
            qv_DeleteLumaroFile(set);
        if (!qv_PerformASystemUpdateAndReInitialise())
        {
            g_bUnrecoverableErrorMode = true;
            qv_DisplayUnrecoverableErrorMessage();
            return;
        }
        if (g_bCalled_QV_SetPalette_Since_Last_QV_Initialise_Call)
            QV_SetPalette(g_PaletteData);
        QV_EnterMenuSession(1, g_MenuWidthInPixels, g_MenuHeightInPixels);
    }
    if (!qvdll_DrawNextFrameIntoBuffer)
        return;
    qvdll_DrawNextFrameIntoBuffer(buffer, pitch, bufferMode, drawType, g_bSuspendSharedFileUpdates,
                                  g_bNotifyUserOfFailedUpdate);
    g_bNotifyUserOfFailedUpdate = false;
    if (g_bUpdateAwaitsFirstFrame)
    {
        g_bUpdateAwaitsFirstFrame = false;
        QVConfirmUpdate(g_OrvaneLumaroPath, QVUpdatePackagePath(g_ApplicationID));
    }
    if (qvdll_IsASystemUpdateRequired && qvdll_IsASystemUpdateRequired())
    {
        g_bSuspendSharedFileUpdates = false;
        g_bIsAnUpdatePending = true;
    }
}

int QV_GetNumberOfRectsToUpdate()
{
    if (!qv_TestToSeeIfInitWasCalled() || g_bUnrecoverableErrorMode || !qvdll_GetNumberOfRectsToUpdate)
        return 0;
    return qvdll_GetNumberOfRectsToUpdate();
}

bool QV_SetMousePosition(int x, int y)
{
    if (!qv_TestToSeeIfInitWasCalled() || g_bUnrecoverableErrorMode || g_bIsAnUpdatePending ||
        !qvdll_SetMousePosition)
        return false;
    return qvdll_SetMousePosition(x, y);
}

bool QV_HandleMacEvent(const QVHostEvent* event)
{
    if (!qv_TestToSeeIfInitWasCalled() || g_bUnrecoverableErrorMode || g_bIsAnUpdatePending ||
        !qvdll_HandleMacEvent || !event)
        return false;
    return qvdll_HandleMacEvent(event);
}

void QV_SetPalette(const unsigned char* rgb768)
{
    if (!qv_TestToSeeIfInitWasCalled() || g_bUnrecoverableErrorMode || !rgb768)
        return;
    if (rgb768 != g_PaletteData)
        std::memcpy(g_PaletteData, rgb768, sizeof g_PaletteData);
    g_bCalled_QV_SetPalette_Since_Last_QV_Initialise_Call = true;
    if (qvdll_SetPalette)
        qvdll_SetPalette(rgb768);
}

void QV_EnableWindowsMouseCursor(bool enable)
{
    if (!qv_TestToSeeIfInitWasCalled() || g_bUnrecoverableErrorMode || !qvdll_EnableWindowsMouseCursor)
        return;
    qvdll_EnableWindowsMouseCursor(enable);
}

const char* QV_GetLastErrorInformation()
{
    if (!qv_TestToSeeIfInitWasCalled())
        return "";
    if (g_bUnrecoverableErrorMode)
        return "Orvane Lumaro has encountered an unrecoverable error and cannot link to the dll. The "
               "application "
               "must be reinstalled.";
    if (g_LastErrorString && *g_LastErrorString)
        return g_LastErrorString;
    if (!qvdll_GetLastErrorInformation)
        return "Extended error information is not available for the last error.";
    return qvdll_GetLastErrorInformation();
}

