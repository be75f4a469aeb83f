// The shared frame of the exports (usage assertion, call log, working-folder
// bracket, last error) and the internal bodies of initialisation, shut-down,
// named values, versions and the session calls.
#include "api/CLumaroManager.h"

#include "api/CLumaroManagerWindow.h"
#include "api/CNameValuePairManager.h"
#include "api/CUpdateManager.h"
#include "api/DataSetLists.h"
#include "api/LumaroLocations.h"
#include "api/update/CFormActionProcessUpdateFile.h"
#include "api/update/UpdatePackageCheck.h"
#include "core/files/CFile.h"
#include "core/files/CFileBuf.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/FailedSystemCall.h"
#include "core/memory/CMemoryPool.h"
#include "core/math/MathFunctions.h"
#include "core/settings/Registry.h"
#include "core/text/CLocalizedText.h"
#include "core/web/CVersion.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameImageIO.h"
#include "graphics/render/CBlitType.h"
#include "os/ApplicationIdentity.h"
#include "os/FatalReport.h"
#include "os/FileWorkFolder.h"
#include "os/Platform.h"
#include "forms/actions/CFormAction.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "windows/CRAzadav.h"
#include "windows/input/CKeyboard.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CSkinThemeList.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Library globals
// ---------------------------------------------------------------------------

char const* g_LastErrorString = nullptr;
char* g_ReusedStringBuffer = nullptr;
bool g_bWorkingFolderCalledCheck = false;
int g_HostWorkingFolder = -1; // the host's working folder, open between the bracket's two halves

// Frees the engine's process-wide records when the library is unloaded, so
// that a host that loads and unloads it again and again loses nothing. Made
// before any other static object of the library, it is destroyed after all
// of them: no user of the tree or of the pools is left by then.
struct CReleaseAtUnload
{
    ~CReleaseAtUnload()
    {
        CZipArchiveTree::ReleaseInstance();
        CFrameImageIO::ReleaseRegistry();
        CLocalizedText::ReleaseQueue();
        CFileBuf::ReleaseSourceRegistry();
        CMemoryPoolArray::ReleaseInstance();
    }
};
CReleaseAtUnload s_ReleaseAtUnload __attribute__((init_priority(101)));
bool g_UseWindowsCursor = false;

namespace
{
char const kUsageTitle[] = "Error In OrvaneLumaro API Usage";

char const kOldLibraryText[] =
    "Your application is using an old version of the OrvaneLumaro library. Please contact "
    "Orvane to obtain the latest version of the SDK.";
char const kForcedErrorText[] =
    "This was a forced QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL runtime error for test purposes.";
char const kModuleFileNameText[] = "An internal call to GetModuleFileName failed.";
char const kNoErrorInformationText[] = "Extended error information is not available for the last error.";
char const kHostFolderNotHeldText[] = "The call was refused: the library cannot hold the host's working folder "
                                      "(one the host may not search), and could not come back to it.";

// A host may unload the library without shutting it down: the value buffer
// must not outlive the library's image.
struct CReusedStringBufferRelease
{
    ~CReusedStringBufferRelease()
    {
        delete[] g_ReusedStringBuffer;
        g_ReusedStringBuffer = nullptr;
    }
} s_ReusedStringBufferRelease;

CLumaroManager* Manager()
{
    return CLumaroManager::Instance();
}

// Nothing may keep pointing into the lists about to be unloaded, and the
// next initialisation mounts and reads the data sets anew.
void ForgetDataSets()
{
    // An update still being tried is left as it was: its trial ends first,
    // and its program is reaped before the library goes.
    CFormActionProcessUpdateFile::CancelUpdateTrial(true);
    // The session's windows show objects of the lists: they go first.
    ReleaseSessionWindows();
    CNameValuePairManager::Instance()->Forget();
    CUpdateManager::Instance()->Forget();
    UnloadDataSetLists();
    UnmountDataSets();
}

bool AssertInitialized(char const* exportNameWithoutPrefix)
{
    return APIAssertInitialized(exportNameWithoutPrefix);
}

// The folder part of a file path, without the trailing '/'.
// The library's folder as last entered, held open.
struct LibraryFolder
{
    std::string name;
    int descriptor = -1;

    // Closed when the library is unloaded.
    ~LibraryFolder() { Close(); }
    void Close()
    {
        if (descriptor >= 0)
            close(descriptor);
        descriptor = -1;
        name.clear();
    }
};

LibraryFolder& HeldLibraryFolder()
{
    static LibraryFolder s_Folder;
    return s_Folder;
}

std::string FolderOf(char const* path)
{
    std::string folder(path ? path : "");
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    folder.erase(slash == 0 ? 1 : slash);
    return folder;
}

// A name in the library's folder, by its full path, for a report.
std::string InLibraryFolder(char const* name)
{
    std::string const folder = FolderOf(GetProgramFileName());
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}
} // namespace

// ---------------------------------------------------------------------------
// The manager record
// ---------------------------------------------------------------------------

CLumaroManager* CLumaroManager::Instance()
{
    // The session's windows use the keyboard and the theme list while they
    // close: both are made first, so that they are destroyed after the
    // manager when the library is unloaded.
    static bool const s_UsedSingletonsMade = (CKeyboard::Instance(), CSkinThemeList::Instance(), true);
    (void)s_UsedSingletonsMade;
    static CLumaroManager s_Manager;
    return &s_Manager;
}

CLumaroManager::~CLumaroManager()
{
    if (m_pScreenWindow)
        m_pScreenWindow->Close();
    m_pScreenWindow = nullptr;
    delete m_pDirtyRectFrame;
    m_pDirtyRectFrame = nullptr;
    for (CFormAction* action : m_QueuedFormActions)
        delete action;
    m_QueuedFormActions.RemoveAll();
}

bool APIAssertInitialized(char const* exportNameWithoutPrefix)
{
    // Asked at every call of most exports: the text is made only for a fault.
    if (CLumaroManager::Instance()->m_IsInitialized)
        return true;
    CJString text;
    text.Format("QV_%s: Must call QV_Initialize before calling this function.", exportNameWithoutPrefix);
    return APIUsageAssert(false, text);
}

// ---------------------------------------------------------------------------
// Usage assertion, call log, working-folder bracket
// ---------------------------------------------------------------------------

namespace
{
// The text of the last misuse, as the last error gives it: the buffer stays
// where it is, so a host's pointer to an earlier last error never dangles
// (it reads the newer text).
char s_MisuseText[512];

// The usage line on standard error, and the end of the process with a
// non-zero debug mode.
void ReportMisuse(CJString const& text)
{
    // Written as text: a usage line may hold a percent sign.
    std::fputs(kUsageTitle, stderr);
    std::fputs(": ", stderr);
    std::fputs(text.GetCharPtr(), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    if (Manager()->m_DebugMode != 0)
        FatalSystemMessageWithStatus(kUsageTitle, text.GetCharPtr(), 1);
}
} // namespace

bool APIUsageAssert(bool condition, CJString const& text)
{
    if (condition)
        return true;
    std::snprintf(s_MisuseText, sizeof s_MisuseText, "%s", text.GetCharPtr());
    g_LastErrorString = s_MisuseText;
    ReportMisuse(text);
    return false;
}

void APIReportDllCall(CJString const& text)
{
    std::fputs("DLL call: ", stderr);
    std::fputs(text.GetCharPtr(), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

bool SetCurrentDirectoryToLibraryDirectory(int* error)
{
    if (error)
        *error = 0;
    // The program folder of the library is the folder of its own file, which
    // initialisation records as the program file name. Before the first
    // initialisation the library asks the loader where its file is.
    std::string folder = FolderOf(GetProgramFileName());
    if (folder.empty())
    {
        char path[kPlatformPathSize];
        if (GetModuleFileName(CWindowsInfo::GetHandleToModule(), path, sizeof path))
            folder = FolderOf(path);
    }
    if (folder.empty())
        return false;
    // The folder is held open while its name stays the same and entered
    // through the descriptor: that walks no path at every frame, and a
    // bundle moved (or removed) while the library runs still leads to the
    // folder the library was loaded from, never to whatever the name now
    // names or to the host's folder.
    LibraryFolder& held = HeldLibraryFolder();
    if (held.descriptor < 0 || held.name != folder)
    {
        held.Close();
        held.descriptor = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        held.name = folder;
    }
    if (held.descriptor >= 0 && fchdir(held.descriptor) == 0)
        return true;
    // By its name, which still leads there unless the bundle moved: a
    // descriptor the system would not give or enter (a sandbox may refuse
    // fchdir) costs nothing once the name has led in.
    if (chdir(folder.c_str()) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

namespace
{
// The bracket's two halves. The host's folder is held open and restored
// through the descriptor: a folder that was removed (or renamed) has no name
// to go back to, and a name could lead elsewhere by the time the call
// returns. A path descriptor needs no read permission on the folder; a
// folder that cannot be held even so is one the host may not search, which
// neither a descriptor nor its name could enter again once left: the call
// does no file work there.
bool HoldHostFolderAndEnterLibraryFolder()
{
    if (g_HostWorkingFolder >= 0)
        close(g_HostWorkingFolder);
    g_HostWorkingFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (g_HostWorkingFolder < 0)
    {
        // Any other error is the system's failure to give a descriptor
        // now, which says nothing about the folder.
        int const error = errno;
        g_LastErrorString = kHostFolderNotHeldText;
        if (error != EACCES)
        {
            static char s_Text[kPlatformPathSize + 256];
            char name[kPlatformPathSize];
            if (!getcwd(name, sizeof name))
                name[0] = 0;
            NoteFailedSystemCall("the hold of the host's working folder", error);
            std::snprintf(
                s_Text, sizeof s_Text,
                "The call was refused: the system failed the hold of the host's working folder (%s)%s%s.",
                std::strerror(error), name[0] ? ": " : "", name);
            g_LastErrorString = s_Text;
        }
        return false;
    }
    SetCurrentDirectoryToLibraryDirectory();
    return true;
}

// Back into the host's folder by the name the system gives its descriptor,
// for a system that will not enter a descriptor (a sandbox may refuse
// fchdir): only when that name still leads to the same folder.
void ReturnToHostFolderByName()
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", g_HostWorkingFolder);
    char name[kPlatformPathSize];
    ssize_t const length = readlink(link, name, sizeof name - 1);
    if (length <= 0 || name[0] != '/')
        return;
    name[length] = 0;
    struct stat held, named;
    if (fstat(g_HostWorkingFolder, &held) == 0 && stat(name, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
    {
        int const entered = chdir(name);
        (void)entered;
    }
}

void ReturnToHostFolder()
{
    if (g_HostWorkingFolder < 0)
        return;
    // Otherwise fails for good only when the folder's search permission was
    // taken away during the call, which nothing can undo from here.
    if (fchdir(g_HostWorkingFolder) != 0)
        ReturnToHostFolderByName();
    close(g_HostWorkingFolder);
    g_HostWorkingFolder = -1;
}
} // namespace

bool DoPreAPICallCode()
{
    if (g_bWorkingFolderCalledCheck)
    {
        APIUsageAssert(false, "DoPreAPICallCode: Tried to overwrite stored working folder string.");
        return true;
    }
    g_bWorkingFolderCalledCheck = true;
    return HoldHostFolderAndEnterLibraryFolder();
}

void DoPostAPICallCode()
{
    g_bWorkingFolderCalledCheck = false;
    ReturnToHostFolder();
}

bool ArmAPICallFileWork()
{
    if (g_bWorkingFolderCalledCheck)
    {
        APIUsageAssert(false, "DoPreAPICallCode: Tried to overwrite stored working folder string.");
        return false;
    }
    g_bWorkingFolderCalledCheck = true;
    os::ArmFileWorkFolder(&HoldHostFolderAndEnterLibraryFolder);
    return true;
}

void EndAPICallFileWork()
{
    g_bWorkingFolderCalledCheck = false;
    if (os::DisarmFileWorkFolder())
        ReturnToHostFolder();
}

void EndMenuSessionRefusedForTheFolder()
{
    // The pages' exit actions run as the session ends; what they would
    // read or write fails, as in a frame refused its file work.
    os::ArmFileWorkFolder([] { return false; });
    EndRefusedMenuSession();
    os::DisarmFileWorkFolder();
}

// ---------------------------------------------------------------------------
// Initialise and shut down
// ---------------------------------------------------------------------------

namespace
{
// What the library started ends with the initialisation it belongs to, by a
// shut-down or a refusal alike: a host that cannot shut down an
// uninitialised library has no other call that would end it. A web page's
// opener still watched leaves neither a child nor a descriptor of ours
// behind (the opener goes on on its own); an update being tried ends, its
// program reaped, what it staged removed and the install's lock let go; the
// data sets are unloaded, and the toolkit's looked-up textures, cursors,
// font and pointer, which belong to their lists, are looked up again by the
// next initialisation.
void EndWhatTheInitializationStarted()
{
    EndOpeners();
    ForgetDataSets();
    CRAzadav::ForgetSessionResources();
}

// A refused initialisation ends the session that ran, as a refused entry
// ends it, and leaves the library uninitialised: a host that draws until
// the session is complete stops at once instead of drawing refused frames.
// The reason is the last error, or null when the refusal's misuse report
// made it so already.
uint16_t RefuseInitialization(char const* reason)
{
    CLumaroManager* manager = Manager();
    EndRefusedMenuSession();
    manager->m_IsInitialized = false;
    manager->m_IsInitializing = false;
    EndWhatTheInitializationStarted();
    if (reason)
        g_LastErrorString = reason;
    return QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL;
}
} // namespace

void RefuseInitializationForTheFolder()
{
    // The call does no file work relative to the library's folder, which it
    // could not enter: the pages' exit actions fail theirs, and the update
    // being tried is ended and cleaned up by its full names.
    os::ArmFileWorkFolder([] { return false; });
    EndRefusedMenuSession();
    Manager()->m_IsInitialized = false;
    EndWhatTheInitializationStarted();
    os::DisarmFileWorkFolder();
}

uint16_t Internal_qvdll_Initialize(int applicationID, char const* applicationName, int developerChannelID,
                                   float price, unsigned short builtWithDebugMode, int apiVersion)
{
    CLumaroManager* manager = Manager();
    g_LastErrorString = nullptr;
    manager->m_IsInitializing = true;
    manager->m_APIVersion = apiVersion;

    if (apiVersion <= 5)
    {
        ShowSystemMessage("Bad Lib Version", kOldLibraryText);
        return RefuseInitialization(kOldLibraryText);
    }

    manager->m_BuiltWithDebugMode = builtWithDebugMode != 0;

    CJString libraryKey = GetLumaroRegistryLocationKey();
    bool found = false;
    int storedDebugMode = RegistryGetIntValue(libraryKey.GetCharPtr(), "DebugMode", &found);
    manager->m_DebugMode = found ? storedDebugMode : 0;
    if (manager->m_DebugMode != 0)
        APIUsageAssert(!manager->m_BuiltWithDebugMode, "Application was built with debug mode ON.");
    else if (manager->m_BuiltWithDebugMode)
        manager->m_DebugMode = 1;

    // A missing name is misuse: the library is not initialised.
    if (!APIUsageAssert(applicationName != nullptr,
                        "QV_Initialize: 'ApplicationName' parameter must contain the application name."))
        return RefuseInitialization(nullptr);

    if (manager->m_DebugMode == 2)
    {
        // Refused, yet initialised, for the tests that need both.
        RefuseInitialization(kForcedErrorText);
        manager->m_IsInitialized = true;
        return QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL;
    }
    manager->m_IsInitialized = true;

    char libraryPath[kPlatformPathSize];
    if (!GetModuleFileName(CWindowsInfo::GetHandleToModule(), libraryPath, sizeof libraryPath) ||
        !SetProgramFileName(libraryPath))
        return RefuseInitialization(kModuleFileNameText);
    // Each step below that the library cannot start without refuses with its
    // own reason, naming the file or folder and the system's error; a call
    // the start can do without (a settings value, the channel's number
    // kept per user, the optional copy of the channel's set, a way into a
    // folder whose other way worked) refuses nothing.
    static std::string s_WhyNotStarted;
    s_WhyNotStarted.clear();
    int entryError = 0;
    if (!SetCurrentDirectoryToLibraryDirectory(&entryError))
    {
        s_WhyNotStarted = "The library's folder " + FolderOf(libraryPath) +
                          " could not be entered: " + std::strerror(entryError) + ".";
        return RefuseInitialization(entryError ? s_WhyNotStarted.c_str() : kModuleFileNameText);
    }

    manager->m_ListsNeedBuilding = true;
    manager->m_ApplicationID = applicationID;
    manager->m_ApplicationName = applicationName;
    manager->m_ApplicationPrice = price;
    manager->m_DeveloperChannelID = developerChannelID;
    // The per-user data folder is named after the application.
    SetApplicationID(applicationID);

    manager->m_ChannelID = GetChannelID(applicationID, developerChannelID);

    found = false;
    int alwaysConnected = RegistryGetIntValue(libraryKey.GetCharPtr(), "AlwaysConnected", &found);
    manager->m_AlwaysConnected = found && alwaysConnected == 1;

    CJString applicationKey = GetApplicationRegistryLocationKey(applicationID);
    found = false;
    int doneAttempt =
        RegistryGetIntValue(applicationKey.GetCharPtr(), "DoneFirstSharedUpdateAttempt", &found);
    manager->m_DoneFirstSharedUpdateAttempt = found && doneAttempt == 1;

    // A host that initialises again without shutting down gets the data
    // sets read anew, as after a shut-down.
    ForgetDataSets();
    // The data set and its patch archives, then the lists that live in them,
    // then the application's and the channel's data sets over them. Without
    // the library's own data set whole no session could start: the host is
    // told now, and the library stays uninitialised. Only a session ends the
    // process: a report the archive reader would end it with (an archive of
    // a kind the engine does not read) refuses the initialisation instead,
    // with the report's words as the reason, kept for the last error until
    // the next initialisation. The two optional sets are another matter: one
    // the system will not let be read is left out, and the last error of the
    // good start names it.
    static std::string s_LeftOut;
    s_LeftOut.clear();
    std::string report;
    bool const mounted = LoadsWithoutAFatalReport(
        []
        {
            if (!MountLibraryDataSets(&s_WhyNotStarted))
                return false;
            BuildDataSetLists();
            MountApplicationDataSet(&s_LeftOut);
            CopyChannelDatIfNoneExists();
            MountChannelDataSet(&s_LeftOut);
            // The TrueType font files of every data set, before any font is
            // built or loaded; listed once per process. Without the listing
            // of the data folder the fonts there would be missing.
            if (int const error = CFreeTypeFontFace::BuildTrueTypeFontList())
            {
                s_WhyNotStarted = "The data folder " + InLibraryFolder("Lumaro/Resources") +
                                  " could not be listed: " + std::strerror(error);
                return false;
            }
            return true;
        },
        &report);
    if (!report.empty())
        s_WhyNotStarted = QV_LAST_ERROR_DATA_SET_NOT_MOUNTED + report;
    if (!mounted)
    {
        manager->m_ListsNeedBuilding = false;
        return RefuseInitialization(s_WhyNotStarted.empty() ? QV_LAST_ERROR_NO_LIBRARY_DATA_SET
                                                            : s_WhyNotStarted.c_str());
    }
    if (!s_LeftOut.empty())
        g_LastErrorString = s_LeftOut.c_str();

    // The sine and cosine tables. The registration of the skin theme and
    // bitmap font classes belongs to the window toolkit, which arrives with
    // the menu sessions.
    MMInit();
    // Built images are converted to 16 bits.
    CFrame::SetDefaultGraphicBitDepth(16);

    manager->m_IsInitializing = false;
    return 0;
}

void Internal_qvdll_ShutDown()
{
    CLumaroManager* manager = Manager();
    if (!AssertInitialized("ShutDown"))
        return;
    manager->m_IsInitialized = false;
    manager->m_IsInMenuSession = false;
    manager->m_RectCountAskedSinceLastDraw = false;
    EndWhatTheInitializationStarted();

    delete[] g_ReusedStringBuffer;
    g_ReusedStringBuffer = nullptr;
}

void Internal_qvdll_SetPalette(unsigned char const* paletteData)
{
    if (!APIUsageAssert(paletteData != nullptr, "QV_SetPalette: Invalid 'pPaletteData' parameter.") ||
        !AssertInitialized("SetPalette"))
        return;
    // 256 entries of red, green, blue: the game palette, its 565 inverse
    // lookup (what 8-bit buffer mode converts through) and every other 8-bit
    // table derived from it.
    CBlitType::SetGamePaletteRGB(paletteData);
    // The host's 8-bit pixels all stand for other colours now: the next
    // frame is drawn whole, whatever draw type it asks for.
    CLumaroManager::Instance()->m_PaletteChanged = true;
}

// ---------------------------------------------------------------------------
// Named values, last error, version
// ---------------------------------------------------------------------------

namespace
{
// Makes a copy of text the library's value buffer, which the previous value
// text gave up.
char const* KeepInReusedBuffer(char const* text)
{
    size_t length = std::strlen(text);
    char* buffer = new char[length + 1];
    std::memcpy(buffer, text, length + 1);
    delete[] g_ReusedStringBuffer;
    g_ReusedStringBuffer = buffer;
    return g_ReusedStringBuffer;
}
} // namespace

char const* Internal_qvdll_GetValueAsString(char const* name, char const* defaultValue)
{
    if (!APIUsageAssert(name != nullptr, "QV_GetValueAsString: Invalid 'Name' parameter."))
        return KeepInReusedBuffer("");
    // A missing default stands for the empty text: a missing name then
    // gives an empty value, a stored one its value.
    APIUsageAssert(defaultValue != nullptr, "QV_GetValueAsString: Invalid 'DefaultValue' parameter.");
    // Without the data sets no name is found.
    if (!Manager()->m_IsInitialized)
        return KeepInReusedBuffer(defaultValue ? defaultValue : "");
    CJString value;
    if (CNameValuePairManager::Instance()->QueryNameValuePairList(CJString(name), value))
        return KeepInReusedBuffer(value.GetCharPtr());
    return KeepInReusedBuffer(defaultValue ? defaultValue : "");
}

int Internal_qvdll_GetValueAsInt(char const* name, int defaultValue)
{
    if (!APIUsageAssert(name != nullptr, "QV_GetValueAsInt: Invalid 'Name' parameter.") ||
        !APIUsageAssert(defaultValue != 0, "QV_GetValueAsInt: Invalid 'DefaultValue' parameter."))
        return 0;
    if (!Manager()->m_IsInitialized)
        return defaultValue;
    CJString value;
    if (CNameValuePairManager::Instance()->QueryNameValuePairList(CJString(name), value))
        return value.Atol();
    return defaultValue;
}

float Internal_qvdll_GetValueAsFloat(char const* name, float defaultValue)
{
    if (!APIUsageAssert(name != nullptr, "QV_GetValueAsFloat: Invalid 'Name' parameter.") ||
        !APIUsageAssert(defaultValue != 0.0f, "QV_GetValueAsFloat: Invalid 'DefaultValue' parameter."))
        return 0.0f;
    if (!Manager()->m_IsInitialized)
        return defaultValue;
    CJString value;
    if (CNameValuePairManager::Instance()->QueryNameValuePairList(CJString(name), value))
        return value.Atof(); // the stored number itself, fraction included
    return defaultValue;
}

char const* Internal_qvdll_GetLastErrorInformation()
{
    // Never misuse: a host whose initialisation was refused asks exactly
    // this, before as after any initialisation.
    return g_LastErrorString ? g_LastErrorString : kNoErrorInformationText;
}

char const* Internal_qvdll_GetDLLVersionAsString()
{
    static CJString s_Version;
    CVersion::GetVersionNumerWithProgramNameString(&s_Version);
    return s_Version.GetCharPtr();
}
