// A stand-in for the engine library with the 19 qvdll_ exports and simple
// behaviour: it lets the launcher's binding, start-up and menu-session view be
// exercised before the real library exists. Its menu session is a plain page
// with one "back" area that ends the session when clicked (or on Escape).
// Every call that matters is written to standard error as "stub engine: ...".
#define NIMBREL_BUILDING_LIBRARY 1
#include "api/NimbrelSolution.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// The library's own declarations check every definition's signature.
#define STUB_EXPORT QVDLL_EXPORT

namespace
{

bool g_Initialized = false;
bool g_InSession = false;
int g_Width = 0, g_Height = 0;
int g_MouseX = -1, g_MouseY = -1;
int g_Frames = 0;
char const* g_LastError = nullptr;
char g_ErrorText[256];
char g_ValueBuffer[256];

// The area that ends the session.
int const kBackLeft = 290, kBackTop = 420, kBackRight = 430, kBackBottom = 460;

void Log(char const* what)
{
    std::fprintf(stderr, "stub engine: %s\n", what);
    std::fflush(stderr);
}

// Whether the file named by the variable fileVariable holds the text named by
// markerVariable (in its first 4 KB): the test's way of telling the stand-in
// which data sets are installed.
bool DataHoldsTheMarker(char const* fileVariable, char const* markerVariable)
{
    char const* file = std::getenv(fileVariable);
    char const* marker = std::getenv(markerVariable);
    if (!file || !marker || !*marker)
        return false;
    std::FILE* f = std::fopen(file, "rb");
    if (!f)
        return false;
    char text[4096];
    size_t const got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = 0;
    return std::strstr(text, marker) != nullptr;
}

} // namespace

STUB_EXPORT char const* qvdll_GetDLLVersionAsString()
{
    Log("qvdll_GetDLLVersionAsString");
    return "Stand-in engine Version 3.0 Build 5";
}

STUB_EXPORT int qvdll_GetDLLVersionAsInt()
{
    Log("qvdll_GetDLLVersionAsInt");
    return 5;
}

STUB_EXPORT uint16_t qvdll_Initialize(int applicationID, char const* applicationName, int channelID,
                                      float price, unsigned short builtWithDebugMode, int apiVersion)
{
    std::fprintf(stderr, "stub engine: qvdll_Initialize %d, %s, %d, %.2f, %d, %d\n", applicationID,
                 applicationName ? applicationName : "(null)", channelID, double(price), builtWithDebugMode,
                 apiVersion);
    g_LastError = nullptr;
    // With PORTERUN_STUB_SIGNAL_AT_INIT (a signal number) the process gets
    // that signal while the library starts, as from outside.
    if (char const* number = std::getenv("PORTERUN_STUB_SIGNAL_AT_INIT"))
        kill(getpid(), std::atoi(number));
    // With PORTERUN_STUB_INIT_ERROR, or PORTERUN_STUB_INIT_ERROR_FILE and
    // PORTERUN_STUB_INIT_ERROR_MARKER while that file holds the marker, the
    // start fails with that text as the last error (or, for the marker, as
    // the real library refuses a data set for its bytes).
    char const* fail = std::getenv("PORTERUN_STUB_INIT_ERROR");
    bool const marked =
        !fail && DataHoldsTheMarker("PORTERUN_STUB_INIT_ERROR_FILE", "PORTERUN_STUB_INIT_ERROR_MARKER");
    if (marked)
        fail = std::getenv("PORTERUN_STUB_INIT_ERROR_MARKER");
    if (fail)
    {
        std::snprintf(g_ErrorText, sizeof g_ErrorText,
                      marked ? QV_LAST_ERROR_DATA_SET_NOT_MOUNTED "it is damaged (%s)" : "%s", fail);
        g_LastError = g_ErrorText;
        return 5;
    }
    if (apiVersion <= 5)
    {
        g_LastError = "Your application is using an old version of the OrvaneLumaro library.";
        return 5;
    }
    g_Initialized = true;
    return 0;
}

STUB_EXPORT void qvdll_ShutDown()
{
    Log("qvdll_ShutDown");
    g_Initialized = false;
    g_InSession = false;
}

// With PORTERUN_STUB_END_FILE and PORTERUN_STUB_END_MARKER a session entered
// while that file holds the marker ends the process as the real library's
// fatal report does (status 255): data that loads alone but not as a whole.
static void EndWhenTheDataHoldsTheMarker()
{
    if (!DataHoldsTheMarker("PORTERUN_STUB_END_FILE", "PORTERUN_STUB_END_MARKER"))
        return;
    std::printf("SYSTEM MESSAGE: Invalid class type ... the stand-in's data ends it\n");
    std::fflush(stdout);
    std::exit(-1);
}

// With PORTERUN_STUB_DIE_FILE, PORTERUN_STUB_DIE_MARKER and
// PORTERUN_STUB_DIE_SIGNAL (a signal number) the first frame of a session
// drawn while that file holds the marker ends the process by that signal,
// which no exit handler sees: data that crashes the library as it draws.
static void DieWhenTheDataHoldsTheMarker()
{
    char const* number = std::getenv("PORTERUN_STUB_DIE_SIGNAL");
    if (!number || !DataHoldsTheMarker("PORTERUN_STUB_DIE_FILE", "PORTERUN_STUB_DIE_MARKER"))
        return;
    int const sig = std::atoi(number);
    std::fprintf(stderr, "stub engine: dying by signal %d\n", sig);
    std::fflush(stderr);
    // No core file is left behind in the test's folder.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(sig, SIG_DFL);
    raise(sig);
    std::_Exit(127); // a signal that does not end the process
}

STUB_EXPORT uint16_t qvdll_EnterMenuSession(unsigned short menuType, int width, int height)
{
    std::fprintf(stderr, "stub engine: qvdll_EnterMenuSession %d, %d, %d\n", menuType, width, height);
    EndWhenTheDataHoldsTheMarker();
    g_InSession = g_Initialized && width > 0 && height > 0;
    g_Width = width;
    g_Height = height;
    g_Frames = 0;
    return 0;
}

STUB_EXPORT bool qvdll_IsTheMenuSessionComplete()
{
    return !g_InSession;
}

STUB_EXPORT void qvdll_DrawNextFrameIntoBuffer(unsigned char* buffer, int pitch, unsigned short mode,
                                               unsigned short drawType, unsigned char, unsigned char notifyFailedUpdate)
{
    if (notifyFailedUpdate)
        Log("the last update failed");
    if (!buffer || mode != 4 || !g_InSession || pitch < g_Width * 4)
        return;
    (void)drawType;
    ++g_Frames;
    if (g_Frames == 1)
        DieWhenTheDataHoldsTheMarker();
    if (std::getenv("PORTERUN_STUB_LOG_FRAMES"))
        std::fprintf(stderr, "stub engine: frame %d\n", g_Frames);
    for (int y = 0; y < g_Height; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(buffer + long(y) * pitch);
        for (int x = 0; x < g_Width; ++x)
        {
            uint32_t r = uint32_t(20 + y * 40 / g_Height), g = uint32_t(40 + y * 60 / g_Height),
                     b = uint32_t(90 + y * 100 / g_Height);
            bool back = x >= kBackLeft && x < kBackRight && y >= kBackTop && y < kBackBottom;
            row[x] = back ? 0xE8C15A : (r << 16) | (g << 8) | b;
        }
    }
}

STUB_EXPORT int qvdll_GetNumberOfRectsToUpdate()
{
    return g_InSession ? 1 : 0;
}

STUB_EXPORT QVUpdateRect qvdll_GetUpdateRect(int)
{
    return QVUpdateRect{0, 0, int16_t(g_Height), int16_t(g_Width)};
}

STUB_EXPORT bool qvdll_SetMousePosition(int x, int y)
{
    g_MouseX = x;
    g_MouseY = y;
    if (g_InSession)
        std::fprintf(stderr, "stub engine: position %d, %d\n", x, y);
    return true;
}

STUB_EXPORT bool qvdll_HandleMacEvent(void const* event)
{
    if (!event)
        return false;
    QVHostEvent e;
    std::memcpy(&e, event, sizeof e);
    if (e.eventClass == QV_EVENT_CLASS_COMMAND)
    {
        char code[5] = {char(e.command >> 24), char(e.command >> 16), char(e.command >> 8), char(e.command),
                        0};
        std::fprintf(stderr, "stub engine: command '%s'\n", code);
        return g_InSession;
    }
    if (e.eventClass == QV_EVENT_CLASS_WINDOW)
    {
        std::fprintf(stderr, "stub engine: window event %u\n", e.eventKind);
        return false;
    }
    if (!g_InSession)
        return false;
    if (e.eventClass == QV_EVENT_CLASS_MOUSE)
        std::fprintf(stderr, "stub engine: mouse event %u\n", e.eventKind);
    if (e.eventClass == QV_EVENT_CLASS_MOUSE && e.eventKind == 2 && g_MouseX >= kBackLeft &&
        g_MouseX < kBackRight && g_MouseY >= kBackTop && g_MouseY < kBackBottom)
    {
        Log("session complete");
        g_InSession = false;
        return true;
    }
    if (e.eventClass == QV_EVENT_CLASS_KEYBOARD && e.eventKind == 1 && e.character == 27)
    {
        Log("session complete");
        g_InSession = false;
        return true;
    }
    return e.eventClass == QV_EVENT_CLASS_MOUSE || e.eventClass == QV_EVENT_CLASS_KEYBOARD;
}

STUB_EXPORT void qvdll_SetPalette(unsigned char const*) {}

STUB_EXPORT char const* qvdll_GetValueAsString(char const* name, char const* defaultValue)
{
    std::snprintf(g_ValueBuffer, sizeof g_ValueBuffer, "%s", defaultValue ? defaultValue : (name ? "" : ""));
    return g_ValueBuffer;
}

STUB_EXPORT int qvdll_GetValueAsInt(char const*, int defaultValue)
{
    return defaultValue;
}

STUB_EXPORT float qvdll_GetValueAsFloat(char const*, float defaultValue)
{
    return defaultValue;
}

// With PORTERUN_STUB_UPDATE_AFTER_FRAMES=n the library asks once, after its
// n-th frame, for the system update (shut down, initialise again, re-enter).
// With PORTERUN_STUB_STAGE_FROM and PORTERUN_STUB_STAGE_TO it stages its new
// sets first, as the real library does in the frame that asks: the first
// folder is renamed to the second.
STUB_EXPORT bool qvdll_IsASystemUpdateRequired()
{
    static bool asked = false;
    char const* after = std::getenv("PORTERUN_STUB_UPDATE_AFTER_FRAMES");
    if (asked || !after || g_Frames < std::atoi(after))
        return false;
    asked = true;
    const char* stageFrom = std::getenv("PORTERUN_STUB_STAGE_FROM");
    const char* stageTo = std::getenv("PORTERUN_STUB_STAGE_TO");
    if (stageFrom && stageTo && std::rename(stageFrom, stageTo) != 0)
        Log("cannot stage the update");
    Log("system update required");
    return true;
}

STUB_EXPORT char const* qvdll_GetLastErrorInformation()
{
    return g_LastError ? g_LastError : "Extended error information is not available for the last error.";
}

STUB_EXPORT void qvdll_EnableWindowsMouseCursor(bool) {}

#ifndef STUB_WITHOUT_TRACKING_METADATA
STUB_EXPORT void qvdll_SetTrackingMetadata(char const*) {}
#endif
