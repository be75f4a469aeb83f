// The nineteen exports. Each is a thin wrapper: the call-log line of debug
// mode 4, the working-folder bracket where the call does file work, the
// internal body, and the finishing log line. Each test of the debug mode
// reads it at its own moment, so a call that changes the mode logs by the
// mode in force at that moment.
#define NIMBREL_BUILDING_LIBRARY 1
#include "api/NimbrelSolution.h"

#include "api/CLumaroManager.h"
#include "api/CLumaroManagerWindow.h"
#include "core/web/CVersion.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <type_traits>

namespace
{
int const kCallLogDebugMode = 4;

bool CallLogOn()
{
    return CLumaroManager::Instance()->m_DebugMode == kCallLogDebugMode;
}

void LogCall(char const* exportName, CJString const* arguments)
{
    if (!CallLogOn())
        return;
    CJString text(exportName);
    if (arguments)
    {
        text += " : ";
        text += *arguments;
    }
    APIReportDllCall(text);
}

void LogFinished(char const* exportName)
{
    if (!CallLogOn())
        return;
    CJString text(exportName);
    text += " - finished.";
    APIReportDllCall(text);
}

// Texts in the log: a missing text is shown, never read.
char const* Shown(char const* text)
{
    return text ? text : "(null)";
}

// Addresses are logged whole: a 64-bit address does not fit eight digits.
uintptr_t Address(void const* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

// The bracket as a scope, so that every way out of a body restores the
// host's working folder. Calls that do no file work run in the host's folder;
// a frame, which seldom touches a file, enters the library's folder only at
// its first file operation.
enum class FileWork
{
    kNone,      // the call touches no file
    kBracketed, // the call runs in the library's folder
    kOnFirstUse // the library's folder is entered when the call first touches a file
};

class CWorkingFolderBracket
{
public:
    explicit CWorkingFolderBracket(FileWork work) : m_Work(work)
    {
        if (m_Work == FileWork::kBracketed)
            m_Entered = DoPreAPICallCode();
        else if (m_Work == FileWork::kOnFirstUse && !ArmAPICallFileWork())
            m_Work = FileWork::kNone;
    }
    ~CWorkingFolderBracket()
    {
        if (m_Work == FileWork::kBracketed)
            DoPostAPICallCode();
        else if (m_Work == FileWork::kOnFirstUse)
            EndAPICallFileWork();
    }
    CWorkingFolderBracket(CWorkingFolderBracket const&) = delete;
    CWorkingFolderBracket& operator=(CWorkingFolderBracket const&) = delete;

    // False when the call must not run: the host's folder cannot be held.
    bool MayRun() const { return m_Entered; }

private:
    FileWork m_Work;
    bool m_Entered = true; // the library's folder is current and the host's held
};

FileWork const kBracketed = FileWork::kBracketed;
FileWork const kNotBracketed = FileWork::kNone;
FileWork const kBracketedOnFileWork = FileWork::kOnFirstUse;

// One export's frame: its call-log line, the bracket when the call has one,
// the internal body, the finishing line. Arguments are the logged argument
// text, or null for an export without arguments. A call the bracket refuses
// runs no body and gives refused.
template <class Body, class Result = std::invoke_result_t<Body>>
Result RunExport(char const* exportName, CJString const* arguments, FileWork bracketed, Body body,
                 std::conditional_t<std::is_void_v<Result>, int, Result> refused = {})
{
    LogCall(exportName, arguments);
    if constexpr (std::is_void_v<Result>)
    {
        (void)refused;
        {
            CWorkingFolderBracket bracket(bracketed);
            if (bracket.MayRun())
                body();
        }
        LogFinished(exportName);
    }
    else
    {
        Result result = refused;
        {
            CWorkingFolderBracket bracket(bracketed);
            if (bracket.MayRun())
                result = body();
        }
        LogFinished(exportName);
        return result;
    }
}

// The argument text of the call log. Most exports run at every frame, so
// the text is made only while the log is on.
CJString Arguments(char const* format, ...) NIMBREL_PRINTF_FORMAT(1, 2);
CJString Arguments(char const* format, ...)
{
    CJString text;
    if (!CallLogOn())
        return text;
    va_list values;
    va_start(values, format);
    text.FormatV(format, values);
    va_end(values);
    return text;
}

} // namespace

QVDLL_EXPORT uint16_t qvdll_Initialize(int applicationID, char const* applicationName, int developerChannelID,
                                       float price, unsigned short builtWithDebugMode, int apiVersion)
{
    // Made whatever the mode: the finishing line repeats the arguments
    // instead of " - finished.", and the call may turn the log on.
    CJString arguments;
    arguments.Format("%d, %s, %d, %f, %d, %d", applicationID, Shown(applicationName), developerChannelID,
                     double(price), int(builtWithDebugMode), apiVersion);
    LogCall("qvdll_Initialize", &arguments);
    uint16_t result;
    {
        CWorkingFolderBracket bracket(kBracketed);
        if (bracket.MayRun())
            result = Internal_qvdll_Initialize(applicationID, applicationName, developerChannelID, price,
                                               builtWithDebugMode, apiVersion);
        else
        {
            RefuseInitializationForTheFolder();
            result = QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL;
        }
    }
    if (CallLogOn())
        APIReportDllCall(CJString("qvdll_Initialize - finished. Parameters were: ") + arguments);
    return result;
}

QVDLL_EXPORT void qvdll_ShutDown()
{
    RunExport("qvdll_ShutDown", nullptr, kBracketed, [] { Internal_qvdll_ShutDown(); });
}

QVDLL_EXPORT uint16_t qvdll_EnterMenuSession(unsigned short menuType, int widthInPixels, int heightInPixels)
{
    CJString const arguments = Arguments("%d, %d, %d", int(menuType), widthInPixels, heightInPixels);
    LogCall("qvdll_EnterMenuSession", &arguments);
    {
        CWorkingFolderBracket bracket(kBracketed);
        if (bracket.MayRun())
            Internal_qvdll_EnterMenuSession(menuType, widthInPixels, heightInPixels);
        else
            EndMenuSessionRefusedForTheFolder();
    }
    LogFinished("qvdll_EnterMenuSession");
    return 0;
}

QVDLL_EXPORT bool qvdll_IsTheMenuSessionComplete()
{
    return RunExport("qvdll_IsTheMenuSessionComplete", nullptr, kNotBracketed,
                     [] { return Internal_qvdll_IsTheMenuSessionComplete(); });
}

QVDLL_EXPORT void qvdll_DrawNextFrameIntoBuffer(unsigned char* destinationBuffer, int pitchInBytes,
                                                unsigned short bufferMode, unsigned short drawType,
                                                unsigned char suspendSharedFileUpdates,
                                                unsigned char notifyUserOfFailedUpdate)
{
    CJString const arguments = Arguments("0x%.8" PRIxPTR ", %d, %d, %d, %d, %d", Address(destinationBuffer),
                                         pitchInBytes, int(bufferMode), int(drawType),
                                         int(suspendSharedFileUpdates), int(notifyUserOfFailedUpdate));
    RunExport("qvdll_DrawNextFrameIntoBuffer", &arguments, kBracketedOnFileWork,
              [&]
              {
                  Internal_qvdll_DrawNextFrameIntoBuffer(destinationBuffer, pitchInBytes, bufferMode,
                                                         drawType, suspendSharedFileUpdates,
                                                         notifyUserOfFailedUpdate);
              });
}

QVDLL_EXPORT int qvdll_GetNumberOfRectsToUpdate()
{
    return RunExport("qvdll_GetNumberOfRectsToUpdate", nullptr, kNotBracketed,
                     [] { return Internal_qvdll_GetNumberOfRectsToUpdate(); });
}

QVDLL_EXPORT QVUpdateRect qvdll_GetUpdateRect(int index)
{
    CJString const arguments = Arguments("%d", index);
    return RunExport("qvdll_GetUpdateRect", &arguments, kNotBracketed,
                     [&] { return Internal_qvdll_GetUpdateRect(index); });
}

QVDLL_EXPORT bool qvdll_SetMousePosition(int x, int y)
{
    CJString const arguments = Arguments("%d, %d", x, y);
    return RunExport("qvdll_SetMousePosition", &arguments, kNotBracketed,
                     [&]
                     {
                         SetMousePosition(x, y);
                         return true;
                     });
}

QVDLL_EXPORT bool qvdll_HandleMacEvent(QVEventRef event)
{
    CJString const arguments = Arguments("0x%.8" PRIxPTR, Address(event));
    return RunExport("qvdll_HandleMacEvent", &arguments, kNotBracketed,
                     [&] { return Internal_qvdll_HandleMacEvent(event); });
}

QVDLL_EXPORT void qvdll_SetPalette(unsigned char const* paletteData)
{
    CJString const arguments = Arguments("0x%.8" PRIxPTR, Address(paletteData));
    RunExport("qvdll_SetPalette", &arguments, kBracketed, [&] { Internal_qvdll_SetPalette(paletteData); });
}

QVDLL_EXPORT char const* qvdll_GetValueAsString(char const* name, char const* defaultValue)
{
    CJString const arguments = Arguments("%s, %s", Shown(name), Shown(defaultValue));
    return RunExport("qvdll_GetValueAsString", &arguments, kBracketed,
                     [&] { return Internal_qvdll_GetValueAsString(name, defaultValue); },
                     defaultValue);
}

QVDLL_EXPORT int qvdll_GetValueAsInt(char const* name, int defaultValue)
{
    CJString const arguments = Arguments("%s, %d", Shown(name), defaultValue);
    return RunExport("qvdll_GetValueAsInt", &arguments, kBracketed,
                     [&] { return Internal_qvdll_GetValueAsInt(name, defaultValue); },
                     defaultValue);
}

QVDLL_EXPORT float qvdll_GetValueAsFloat(char const* name, float defaultValue)
{
    CJString const arguments = Arguments("%s, %f", Shown(name), double(defaultValue));
    return RunExport("qvdll_GetValueAsFloat", &arguments, kBracketed,
                     [&] { return Internal_qvdll_GetValueAsFloat(name, defaultValue); },
                     defaultValue);
}

QVDLL_EXPORT char const* qvdll_GetLastErrorInformation()
{
    return RunExport("qvdll_GetLastErrorInformation", nullptr, kNotBracketed,
                     [] { return Internal_qvdll_GetLastErrorInformation(); });
}

QVDLL_EXPORT void qvdll_SetTrackingMetadata(char const* text)
{
    RunExport("qvdll_SetTrackingMetadata", nullptr, kNotBracketed,
              [&] { CLumaroManagerWindow::SetTrackingMetadataString(text); });
}

QVDLL_EXPORT char const* qvdll_GetDLLVersionAsString()
{
    return RunExport("qvdll_GetDLLVersionAsString", nullptr, kNotBracketed,
                     [] { return Internal_qvdll_GetDLLVersionAsString(); });
}

QVDLL_EXPORT int qvdll_GetDLLVersionAsInt()
{
    return RunExport("qvdll_GetDLLVersionAsInt", nullptr, kNotBracketed,
                     [] { return int(CVersion::GetBuildNumber()); });
}

QVDLL_EXPORT bool qvdll_IsASystemUpdateRequired()
{
    return RunExport("qvdll_IsASystemUpdateRequired", nullptr, kNotBracketed,
                     [] { return CLumaroManager::Instance()->m_SystemUpdateRequired; });
}

QVDLL_EXPORT void qvdll_EnableWindowsMouseCursor(bool useSystemCursor)
{
    // Never logged: hosts call it before and around every session.
    g_UseWindowsCursor = useSystemCursor;
}
