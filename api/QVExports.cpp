// The nineteen exports. Each is a thin wrapper: the call-log line of debug
// mode 4, the working-folder bracket where the call does file work, the
// internal body, and the finishing log line. Each test of the debug mode
// reads it at its own moment, so a call that changes the mode logs by the
// mode in force at that moment.
#define NIMBREL_BUILDING_LIBRARY 1
#include "api/QVInterface.h"

#include "api/CLumaroManager.h"
#include "api/CLumaroManagerWindow.h"
#include "core/web/CVersion.h"

#include <cinttypes>
#include <cstdint>

namespace
{
const int kCallLogDebugMode = 4;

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
// host's working folder.
class CWorkingFolderBracket
{
public:
    CWorkingFolderBracket() { DoPreAPICallCode(); }
    ~CWorkingFolderBracket() { DoPostAPICallCode(); }
    CWorkingFolderBracket(CWorkingFolderBracket const&) = delete;
    CWorkingFolderBracket& operator=(CWorkingFolderBracket const&) = delete;
};
} // namespace

QVDLL_EXPORT uint16_t qvdll_Initialize(int applicationID, const char* applicationName, int developerChannelID,
                                       float price, unsigned short builtWithDebugMode, int apiVersion)
{
    CJString arguments;
    arguments.Format("%d, %s, %d, %f, %d, %d", applicationID, Shown(applicationName), developerChannelID,
                     double(price), int(builtWithDebugMode), apiVersion);
    LogCall("qvdll_Initialize", &arguments);
    uint16_t result;
    {
        CWorkingFolderBracket bracket;
        result = Internal_qvdll_Initialize(applicationID, applicationName, developerChannelID, price,
                                           builtWithDebugMode, apiVersion);
    }
    if (CallLogOn())
        APIReportDllCall(CJString("qvdll_Initialize - finished. Parameters were: ") + arguments);
    return result;
}

QVDLL_EXPORT void qvdll_ShutDown()
{
    LogCall("qvdll_ShutDown", nullptr);
    {
        CWorkingFolderBracket bracket;
        Internal_qvdll_ShutDown();
    }
    LogFinished("qvdll_ShutDown");
}

QVDLL_EXPORT uint16_t qvdll_EnterMenuSession(unsigned short menuType, int widthInPixels, int heightInPixels)
{
    CJString arguments;
    arguments.Format("%d, %d, %d", int(menuType), widthInPixels, heightInPixels);
    LogCall("qvdll_EnterMenuSession", &arguments);
    uint16_t result;
    {
        CWorkingFolderBracket bracket;
        result = Internal_qvdll_EnterMenuSession(menuType, widthInPixels, heightInPixels);
    }
    LogFinished("qvdll_EnterMenuSession");
    return result;
}

QVDLL_EXPORT bool qvdll_IsTheMenuSessionComplete()
{
    LogCall("qvdll_IsTheMenuSessionComplete", nullptr);
    bool result = Internal_qvdll_IsTheMenuSessionComplete();
    LogFinished("qvdll_IsTheMenuSessionComplete");
    return result;
}

QVDLL_EXPORT void qvdll_DrawNextFrameIntoBuffer(unsigned char* destinationBuffer, int pitchInBytes,
                                                unsigned short bufferMode, unsigned short drawType,
                                                unsigned char suspendSharedFileUpdates,
                                                unsigned char notifyUserOfFailedUpdate)
{
    CJString arguments;
    arguments.Format("0x%.8" PRIxPTR ", %d, %d, %d, %d, %d", Address(destinationBuffer), pitchInBytes,
                     int(bufferMode), int(drawType), int(suspendSharedFileUpdates),
                     int(notifyUserOfFailedUpdate));
    LogCall("qvdll_DrawNextFrameIntoBuffer", &arguments);
    {
        CWorkingFolderBracket bracket;
        Internal_qvdll_DrawNextFrameIntoBuffer(destinationBuffer, pitchInBytes, bufferMode, drawType,
                                               suspendSharedFileUpdates, notifyUserOfFailedUpdate);
    }
    LogFinished("qvdll_DrawNextFrameIntoBuffer");
}

QVDLL_EXPORT int qvdll_GetNumberOfRectsToUpdate()
{
    LogCall("qvdll_GetNumberOfRectsToUpdate", nullptr);
    int result = Internal_qvdll_GetNumberOfRectsToUpdate();
    LogFinished("qvdll_GetNumberOfRectsToUpdate");
    return result;
}

QVDLL_EXPORT QVUpdateRect qvdll_GetUpdateRect(int index)
{
    CJString arguments;
    arguments.Format("%d", index);
    LogCall("qvdll_GetUpdateRect", &arguments);
    QVUpdateRect result = Internal_qvdll_GetUpdateRect(index);
    LogFinished("qvdll_GetUpdateRect");
    return result;
}

QVDLL_EXPORT bool qvdll_SetMousePosition(int x, int y)
{
    CJString arguments;
    arguments.Format("%d, %d", x, y);
    LogCall("qvdll_SetMousePosition", &arguments);
    SetMousePosition(x, y);
    LogFinished("qvdll_SetMousePosition");
    return true;
}

QVDLL_EXPORT bool qvdll_HandleMacEvent(QVEventRef event)
{
    CJString arguments;
    arguments.Format("0x%.8" PRIxPTR, Address(event));
    LogCall("qvdll_HandleMacEvent", &arguments);
    bool result = Internal_qvdll_HandleMacEvent(event);
    LogFinished("qvdll_HandleMacEvent");
    return result;
}

QVDLL_EXPORT void qvdll_SetPalette(const unsigned char* paletteData)
{
    CJString arguments;
    arguments.Format("0x%.8" PRIxPTR, Address(paletteData));
    LogCall("qvdll_SetPalette", &arguments);
    {
        CWorkingFolderBracket bracket;
        Internal_qvdll_SetPalette(paletteData);
    }
    LogFinished("qvdll_SetPalette");
}

QVDLL_EXPORT const char* qvdll_GetValueAsString(const char* name, const char* defaultValue)
{
    CJString arguments;
    arguments.Format("%s, %s", Shown(name), Shown(defaultValue));
    LogCall("qvdll_GetValueAsString", &arguments);
    const char* result;
    {
        CWorkingFolderBracket bracket;
        result = Internal_qvdll_GetValueAsString(name, defaultValue);
    }
    LogFinished("qvdll_GetValueAsString");
    return result;
}

QVDLL_EXPORT int qvdll_GetValueAsInt(const char* name, int defaultValue)
{
    CJString arguments;
    arguments.Format("%s, %d", Shown(name), defaultValue);
    LogCall("qvdll_GetValueAsInt", &arguments);
    int result;
    {
        CWorkingFolderBracket bracket;
        result = Internal_qvdll_GetValueAsInt(name, defaultValue);
    }
    LogFinished("qvdll_GetValueAsInt");
    return result;
}

QVDLL_EXPORT float qvdll_GetValueAsFloat(const char* name, float defaultValue)
{
    CJString arguments;
    arguments.Format("%s, %f", Shown(name), double(defaultValue));
    LogCall("qvdll_GetValueAsFloat", &arguments);
    float result;
    {
        CWorkingFolderBracket bracket;
        result = Internal_qvdll_GetValueAsFloat(name, defaultValue);
    }
    LogFinished("qvdll_GetValueAsFloat");
    return result;
}

QVDLL_EXPORT const char* qvdll_GetLastErrorInformation()
{
    LogCall("qvdll_GetLastErrorInformation", nullptr);
    const char* result = Internal_qvdll_GetLastErrorInformation();
    LogFinished("qvdll_GetLastErrorInformation");
    return result;
}

QVDLL_EXPORT void qvdll_SetTrackingMetadata(const char* text)
{
    LogCall("qvdll_SetTrackingMetadata", nullptr);
    CLumaroManagerWindow::SetTrackingMetadataString(text);
    LogFinished("qvdll_SetTrackingMetadata");
}

QVDLL_EXPORT const char* qvdll_GetDLLVersionAsString()
{
    LogCall("qvdll_GetDLLVersionAsString", nullptr);
    const char* result = Internal_qvdll_GetDLLVersionAsString();
    LogFinished("qvdll_GetDLLVersionAsString");
    return result;
}

QVDLL_EXPORT int qvdll_GetDLLVersionAsInt()
{
    LogCall("qvdll_GetDLLVersionAsInt", nullptr);
    int result = CVersion::GetBuildNumber();
    LogFinished("qvdll_GetDLLVersionAsInt");
    return result;
}

QVDLL_EXPORT bool qvdll_IsASystemUpdateRequired()
{
    LogCall("qvdll_IsASystemUpdateRequired", nullptr);
    bool result = CLumaroManager::Instance()->m_SystemUpdateRequired;
    LogFinished("qvdll_IsASystemUpdateRequired");
    return result;
}

QVDLL_EXPORT void qvdll_EnableWindowsMouseCursor(bool useSystemCursor)
{
    // Never logged: hosts call it before and around every session.
    g_UseWindowsCursor = useSystemCursor;
}
