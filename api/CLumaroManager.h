// CLumaroManager: the library's one record of interface and menu-session
// state, and the internal bodies behind the exported qvdll_ functions.
//
// The record is a function-local static made on the first call of Instance
// and destroyed when the library is unloaded; every field keeps the value the
// host's last calls gave it until then, across ShutDown and a new Initialize.
#pragma once

#include "api/NimbrelSolution.h"
#include "core/memory/CArrayBase.h"
#include "core/text/CJString.h"

#include <cstdint>
#include <vector>

class CDirtyRectFrame;
class CScreenWindow;
class CFormAction;
class CZipArchive;
class CFrame;
struct CRect;

class CLumaroManager
{
public:
    static CLumaroManager* Instance();

    ~CLumaroManager();
    CLumaroManager(CLumaroManager const&) = delete;
    CLumaroManager& operator=(CLumaroManager const&) = delete;

    double m_LastPerformanceCount = 0; // performance-counter reading at the last elapsed-time query
    int m_ApplicationID = -1;          // application ID given to qvdll_Initialize
    CJString m_ApplicationName;        // application name given to qvdll_Initialize
    float m_ApplicationPrice = 0;      // price given to qvdll_Initialize, shown by the menu window
    int m_ChannelID = 0;               // distribution channel number
    int m_DeveloperChannelID = 0;      // developer channel given to qvdll_Initialize; default channel
    bool m_BuiltWithDebugMode = true;  // the host says it was built with debug mode on
    int m_DebugMode = 0;               // 0 normal; non-zero: failed usage ends the process; 2 forced
                                       // initialisation failure; 4 call log
    int m_APIVersion = 0;              // interface version the host was built against
    bool m_IsInitialized = false;      // qvdll_Initialize got past its checks
    bool m_IsInMenuSession = false;    // between qvdll_EnterMenuSession and the completion report
    bool m_RectCountAskedSinceLastDraw = false;   // qvdll_GetNumberOfRectsToUpdate called since the last draw
    bool m_IsInitializing = false;                // qvdll_Initialize is running
    bool m_IsSessionRunning = false;              // the session's menu window is up
    int m_MenuWidth = 0;                          // width of the host's menu area in pixels
    int m_MenuHeight = 0;                         // height of the host's menu area in pixels
    float m_Scale = 0;                            // scale of the 720 x 540 design onto the host area
    int m_OffsetY = 0;                            // vertical offset of the scaled design in the host area
    int m_OffsetX = 0;                            // horizontal offset of the scaled design in the host area
    unsigned char* m_pFirstFrameBuffer = nullptr; // host buffer of the session's first frame; null until then
    uint16_t m_MenuType = 0;                      // menu type of the current session
    bool m_ListsNeedBuilding = false;             // the asset lists are to be built at the next session start
    bool m_FirstEventSeen = false;                // a host event arrived in the current session
    bool m_PaletteChanged = false; // qvdll_SetPalette since the last frame the host got whole
    CDirtyRectFrame* m_pDirtyRectFrame = nullptr; // the session's back buffer; owned
    CScreenWindow* m_pScreenWindow = nullptr;     // the session's root window; owned
    CArrayNonPOD<CRect>* m_pLastDirtyRectList =
        nullptr; // rectangles of the last draw; owned by the session's drawing
    std::vector<uint8_t>
        m_PresentedPixels; // the back buffer as last copied to the host (minimal draws compare with it)
    std::vector<uint8_t>
        m_StagedHostRows;               // packed host rows for a pitch that is not a whole number of pixels
    bool m_AlwaysConnected = false;     // the user says the computer is always online
    bool m_LastWebAccessSuccess = true; // the last web access succeeded
    CArrayPOD<CFormAction*> m_QueuedFormActions; // owned; deleted when the session returns to the game
    bool m_SystemUpdateRequired = false;         // an update archive was processed; a system update must run
    bool m_ReturnedAsEntered = false; // the first page returned to the game as the session was entered
    bool m_DoneFirstSharedUpdateAttempt = false; // per-application setting read at initialisation

    // Seconds since the previous call from the performance counter, 0 after
    // the counter wrapped, at most 1 (or the fixed time a test set).
    float GetElapsedTime();
    // Ends the session: the queued actions go, the shown pages run their
    // exit actions and lose their windows, the menu window is marked for
    // closing and the session stops running.
    void ReturnToGame();

private:
    CLumaroManager() = default;
};

// ---------------------------------------------------------------------------
// The shared frame of the exports
// ---------------------------------------------------------------------------

// Writes "Error In OrvaneLumaro API Usage: <text>" to standard error when the
// condition fails, and makes the text the last error; with a non-zero debug
// mode also shows the system message and ends the process with exit code 1.
// Returns the condition so that a caller can give its neutral result after a
// failed check.
bool APIUsageAssert(bool condition, CJString const& text);
// The same for a fixed text, made into a string only when the check fails:
// the exports check their arguments at every call.
inline bool APIUsageAssert(bool condition, char const* text)
{
    return condition || APIUsageAssert(false, CJString(text));
}
// One call-log line: "DLL call: <text>".
void APIReportDllCall(CJString const& text);
// The working-folder bracket around the heavier calls: the host's working
// folder is held and the library's folder made current, then the host's
// restored. False, with the reason as the last error, when the host's folder
// cannot be held: the folder is left alone and the call must not run, since
// nothing could bring the host back to it. Every first half is followed by
// the second.
bool DoPreAPICallCode();
void DoPostAPICallCode();
// The same bracket for a call that seldom touches a file (a frame): the
// first half is armed, and runs at the call's first file operation, if it
// has one; a call that touches no file costs the host no system call. When
// the host's folder cannot be held then, the call's file operations fail and
// the last error says why. False for a call made inside another's bracket,
// which is not armed again. EndAPICallFileWork ends every armed call.
bool ArmAPICallFileWork();
void EndAPICallFileWork();
// "QV_<name>: Must call QV_Initialize before calling this function." when
// the library is not initialised; answers whether it is.
bool APIAssertInitialized(char const* exportNameWithoutPrefix);
// The library's own folder becomes the working folder. False when the
// library's folder is not known, or the system failed every way in (error,
// when given, is the last way's error).
bool SetCurrentDirectoryToLibraryDirectory(int* error = nullptr);

// The last error: a static text, the library's copy of the last misuse's
// text, or null.
extern char const* g_LastErrorString;
// The last result of qvdll_GetValueAsString; owned by the library.
extern char* g_ReusedStringBuffer;
extern bool g_bWorkingFolderCalledCheck;
extern bool g_UseWindowsCursor;

// ---------------------------------------------------------------------------
// Internal bodies of the exports
// ---------------------------------------------------------------------------

uint16_t Internal_qvdll_Initialize(int applicationID, char const* applicationName, int developerChannelID,
                                   float price, unsigned short builtWithDebugMode, int apiVersion);
void Internal_qvdll_ShutDown();
uint16_t Internal_qvdll_EnterMenuSession(unsigned short menuType, int width, int height);
// A refused entry starts no session and ends the one that runs: the host
// goes on drawing into a buffer of the size it gave the refused entry, or
// none, but never a session of another size.
void EndRefusedMenuSession();
// The same for an entry refused for the host's working folder: the session
// ends without file work (which that folder does not allow).
void EndMenuSessionRefusedForTheFolder();
// An initialisation refused for the host's working folder: the session that
// ran ends as above, and the library is left uninitialised, as after every
// refused initialisation.
void RefuseInitializationForTheFolder();
bool Internal_qvdll_IsTheMenuSessionComplete();
void Internal_qvdll_DrawNextFrameIntoBuffer(unsigned char* buffer, int pitch, unsigned short bufferMode,
                                            unsigned short drawType, unsigned char suspendSharedFileUpdates,
                                            unsigned char notifyUserOfFailedUpdate);
int Internal_qvdll_GetNumberOfRectsToUpdate();
QVUpdateRect Internal_qvdll_GetUpdateRect(int index);
void SetMousePosition(int x, int y);
// The session's branding picture: "Branding.jpg" of the archive, its alpha
// taken from "BrandingMask.jpg" when the archive holds one. A picture or
// mask whose header gives more than maxPixels pixels is not decoded (a
// larger mask is left out). False when there is no picture to show.
bool LoadBrandingPicture(CZipArchive& archive, uint64_t maxPixels, CFrame* branding);
// Closes the session's windows and frees its back buffer before the lists
// whose objects they show are unloaded; a session that was running ends.
// The next session makes them anew.
void ReleaseSessionWindows();
// Builds the session's frame, font, sequence and skin theme lists over the
// mounted data sets (enumerated, nothing loaded); ends the process, as a
// session would, when two animations share a file name.
void BuildSessionObjectLists();
// Presses or releases the key by the modifier bit: only a change of state
// reaches the keyboard.
void SetModiferKeyStateByBit(uint32_t modifiers, uint32_t bit, unsigned int key);
bool Internal_qvdll_HandleMacEvent(QVEventRef event);
// For tests only: every frame advances by this many seconds (at most 1)
// instead of the real time between frames; a negative value goes back to the
// real time. Hidden in the shipped library, as every test hook is.
void SetFixedFrameTimeForTesting(float seconds);
// For tests only: the next frame draws its whole picture again from the
// window tree, straight into the back buffer, recording nothing: the picture
// that frames drawn from the recording are held against.
void ForgetSessionPictureForTesting();
// The key translation: the engine key code a host character code puts into
// the typed-character queue, or -1 when the character is ignored. Codes 128
// to 255 stand for themselves.
int TranslateHostKeyCode(uint8_t character);
void Internal_qvdll_SetPalette(unsigned char const* paletteData);
char const* Internal_qvdll_GetValueAsString(char const* name, char const* defaultValue);
int Internal_qvdll_GetValueAsInt(char const* name, int defaultValue);
float Internal_qvdll_GetValueAsFloat(char const* name, float defaultValue);
char const* Internal_qvdll_GetLastErrorInformation();
char const* Internal_qvdll_GetDLLVersionAsString();
