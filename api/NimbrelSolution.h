// The engine library's exported interface: nineteen plain C functions whose
// names begin "qvdll_". A host binds them by name with dlsym after loading
// "NimbrelSolution.so"; these declarations give their exact signatures and
// the function-pointer types a host stores them in.
//
// Every other symbol of the library is hidden, so the exports are the whole
// surface a host can reach.
#pragma once

#include <cstdint>

#if defined(NIMBREL_BUILDING_LIBRARY)
#define QVDLL_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define QVDLL_EXPORT extern "C"
#endif

// The one failure code of qvdll_Initialize; success is 0.
const uint16_t QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL = 5;
// The interface version this library serves; hosts built against 5 or less
// are refused.
const int QV_API_VERSION = 6;

// Draw types of qvdll_DrawNextFrameIntoBuffer.
const unsigned short QV_DRAW_TYPE_FULL = 0;
const unsigned short QV_DRAW_TYPE_MINIMAL = 1; // only the changed rectangles

// Buffer modes of qvdll_DrawNextFrameIntoBuffer.
const unsigned short QV_BUFFER_MODE_8_PALETTE = 0;
const unsigned short QV_BUFFER_MODE_15_555 = 1;
const unsigned short QV_BUFFER_MODE_16_565 = 2;
const unsigned short QV_BUFFER_MODE_24 = 3;
const unsigned short QV_BUFFER_MODE_32 = 4;

// One changed rectangle in host buffer coordinates, in the host's rectangle
// layout; right and bottom are exclusive. Returned by value.
struct QVUpdateRect
{
    int16_t top;    // first row
    int16_t left;   // first column
    int16_t bottom; // row after the last
    int16_t right;  // column after the last
};

// qvdll_HandleMacEvent takes the host's plain event record (class code
// 'keyb', 'mous' or 'cmds', kind and parameters) through an untyped pointer,
// so hosts and the library need not share the record's header.
typedef void const* QVEventRef;

QVDLL_EXPORT uint16_t qvdll_Initialize(int applicationID, const char* applicationName, int developerChannelID,
                                       float price, unsigned short builtWithDebugMode, int apiVersion);
QVDLL_EXPORT void qvdll_ShutDown();
QVDLL_EXPORT uint16_t qvdll_EnterMenuSession(unsigned short menuType, int widthInPixels, int heightInPixels);
QVDLL_EXPORT bool qvdll_IsTheMenuSessionComplete();
QVDLL_EXPORT void qvdll_DrawNextFrameIntoBuffer(unsigned char* destinationBuffer, int pitchInBytes,
                                                unsigned short bufferMode, unsigned short drawType,
                                                unsigned char suspendSharedFileUpdates,
                                                unsigned char notifyUserOfFailedUpdate);
QVDLL_EXPORT int qvdll_GetNumberOfRectsToUpdate();
QVDLL_EXPORT QVUpdateRect qvdll_GetUpdateRect(int index);
QVDLL_EXPORT bool qvdll_SetMousePosition(int x, int y);
QVDLL_EXPORT bool qvdll_HandleMacEvent(QVEventRef event);
QVDLL_EXPORT void qvdll_SetPalette(const unsigned char* paletteData);
QVDLL_EXPORT const char* qvdll_GetValueAsString(const char* name, const char* defaultValue);
QVDLL_EXPORT int qvdll_GetValueAsInt(const char* name, int defaultValue);
QVDLL_EXPORT float qvdll_GetValueAsFloat(const char* name, float defaultValue);
QVDLL_EXPORT const char* qvdll_GetLastErrorInformation();
QVDLL_EXPORT void qvdll_SetTrackingMetadata(const char* text);
QVDLL_EXPORT const char* qvdll_GetDLLVersionAsString();
QVDLL_EXPORT int qvdll_GetDLLVersionAsInt();
QVDLL_EXPORT bool qvdll_IsASystemUpdateRequired();
QVDLL_EXPORT void qvdll_EnableWindowsMouseCursor(bool useSystemCursor);

// Pointer types for hosts that bind the exports with dlsym.
typedef uint16_t (*QVPFN_Initialize)(int, const char*, int, float, unsigned short, int);
typedef void (*QVPFN_ShutDown)();
typedef uint16_t (*QVPFN_EnterMenuSession)(unsigned short, int, int);
typedef bool (*QVPFN_IsTheMenuSessionComplete)();
typedef void (*QVPFN_DrawNextFrameIntoBuffer)(unsigned char*, int, unsigned short, unsigned short,
                                              unsigned char, unsigned char);
typedef int (*QVPFN_GetNumberOfRectsToUpdate)();
typedef QVUpdateRect (*QVPFN_GetUpdateRect)(int);
typedef bool (*QVPFN_SetMousePosition)(int, int);
typedef bool (*QVPFN_HandleMacEvent)(QVEventRef);
typedef void (*QVPFN_SetPalette)(const unsigned char*);
typedef const char* (*QVPFN_GetValueAsString)(const char*, const char*);
typedef int (*QVPFN_GetValueAsInt)(const char*, int);
typedef float (*QVPFN_GetValueAsFloat)(const char*, float);
typedef const char* (*QVPFN_GetLastErrorInformation)();
typedef void (*QVPFN_SetTrackingMetadata)(const char*);
typedef const char* (*QVPFN_GetDLLVersionAsString)();
typedef int (*QVPFN_GetDLLVersionAsInt)();
typedef bool (*QVPFN_IsASystemUpdateRequired)();
typedef void (*QVPFN_EnableWindowsMouseCursor)(bool);
