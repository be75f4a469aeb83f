/* The engine library's interface: nineteen plain C functions whose names
 * begin "qvdll_". A host loads "NimbrelSolution.so" and either links against
 * these declarations or binds the functions by name with dlsym into pointers
 * of the QVPFN_ types; both come from the same function types (QVFN_), so a
 * binding table cannot drift from the library.
 *
 * Valid C (C99 and later) and C++. A host that only binds with dlsym may
 * define NIMBREL_SOLUTION_NO_PROTOTYPES before including it, leaving the
 * names qvdll_* free for its own pointers.
 *
 * Every other symbol of the library is hidden, so these functions are the
 * whole surface a host can reach. */
#ifndef NIMBREL_SOLUTION_H
#define NIMBREL_SOLUTION_H

#include <stdbool.h>
#include <stdint.h>

#if defined(NIMBREL_BUILDING_LIBRARY)
#define NIMBREL_API __attribute__((visibility("default")))
#else
#define NIMBREL_API
#endif

/* For the library's definitions of the functions. */
#ifdef __cplusplus
#define QVDLL_EXPORT extern "C" NIMBREL_API
#else
#define QVDLL_EXPORT NIMBREL_API
#endif

#ifdef __cplusplus
extern "C"
{
#endif

/* The one failure code of qvdll_Initialize; success is 0. */
#define QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL 5
/* The interface version this library serves; hosts built against 5 or less
 * are refused. */
#define QV_API_VERSION 6

/* Draw types of qvdll_DrawNextFrameIntoBuffer. */
#define QV_DRAW_TYPE_FULL 0
#define QV_DRAW_TYPE_MINIMAL 1 /* only the changed rectangles */

/* Buffer modes of qvdll_DrawNextFrameIntoBuffer. */
#define QV_BUFFER_MODE_8_PALETTE 0
#define QV_BUFFER_MODE_15_555 1
#define QV_BUFFER_MODE_16_565 2
#define QV_BUFFER_MODE_24 3
#define QV_BUFFER_MODE_32 4

    /* One changed rectangle in host buffer coordinates, in the host's rectangle
     * layout; right and bottom are exclusive. Returned by value. */
    typedef struct QVUpdateRect
    {
        int16_t top;    /* first row */
        int16_t left;   /* first column */
        int16_t bottom; /* row after the last */
        int16_t right;  /* column after the last */
    } QVUpdateRect;

    /* qvdll_HandleMacEvent takes the host's plain event record (class code
     * 'keyb', 'mous' or 'cmds', kind and parameters) through an untyped pointer,
     * so hosts and the library need not share the record's header. */
    typedef void const* QVEventRef;

    /* The function types. */
    typedef uint16_t QVFN_Initialize(int applicationID, char const* applicationName, int developerChannelID,
                                     float price, unsigned short builtWithDebugMode, int apiVersion);
    typedef void QVFN_ShutDown(void);
    typedef uint16_t QVFN_EnterMenuSession(unsigned short menuType, int widthInPixels, int heightInPixels);
    typedef bool QVFN_IsTheMenuSessionComplete(void);
    typedef void QVFN_DrawNextFrameIntoBuffer(unsigned char* destinationBuffer, int pitchInBytes,
                                              unsigned short bufferMode, unsigned short drawType,
                                              unsigned char suspendSharedFileUpdates,
                                              unsigned char notifyUserOfFailedUpdate);
    typedef int QVFN_GetNumberOfRectsToUpdate(void);
    typedef QVUpdateRect QVFN_GetUpdateRect(int index);
    typedef bool QVFN_SetMousePosition(int x, int y);
    typedef bool QVFN_HandleMacEvent(QVEventRef event);
    typedef void QVFN_SetPalette(unsigned char const* paletteData);
    typedef char const* QVFN_GetValueAsString(char const* name, char const* defaultValue);
    typedef int QVFN_GetValueAsInt(char const* name, int defaultValue);
    typedef float QVFN_GetValueAsFloat(char const* name, float defaultValue);
    typedef char const* QVFN_GetLastErrorInformation(void);
    typedef void QVFN_SetTrackingMetadata(char const* text);
    typedef char const* QVFN_GetDLLVersionAsString(void);
    typedef int QVFN_GetDLLVersionAsInt(void);
    typedef bool QVFN_IsASystemUpdateRequired(void);
    typedef void QVFN_EnableWindowsMouseCursor(bool useSystemCursor);

    /* Pointer types for hosts that bind the functions with dlsym. */
    typedef QVFN_Initialize* QVPFN_Initialize;
    typedef QVFN_ShutDown* QVPFN_ShutDown;
    typedef QVFN_EnterMenuSession* QVPFN_EnterMenuSession;
    typedef QVFN_IsTheMenuSessionComplete* QVPFN_IsTheMenuSessionComplete;
    typedef QVFN_DrawNextFrameIntoBuffer* QVPFN_DrawNextFrameIntoBuffer;
    typedef QVFN_GetNumberOfRectsToUpdate* QVPFN_GetNumberOfRectsToUpdate;
    typedef QVFN_GetUpdateRect* QVPFN_GetUpdateRect;
    typedef QVFN_SetMousePosition* QVPFN_SetMousePosition;
    typedef QVFN_HandleMacEvent* QVPFN_HandleMacEvent;
    typedef QVFN_SetPalette* QVPFN_SetPalette;
    typedef QVFN_GetValueAsString* QVPFN_GetValueAsString;
    typedef QVFN_GetValueAsInt* QVPFN_GetValueAsInt;
    typedef QVFN_GetValueAsFloat* QVPFN_GetValueAsFloat;
    typedef QVFN_GetLastErrorInformation* QVPFN_GetLastErrorInformation;
    typedef QVFN_SetTrackingMetadata* QVPFN_SetTrackingMetadata;
    typedef QVFN_GetDLLVersionAsString* QVPFN_GetDLLVersionAsString;
    typedef QVFN_GetDLLVersionAsInt* QVPFN_GetDLLVersionAsInt;
    typedef QVFN_IsASystemUpdateRequired* QVPFN_IsASystemUpdateRequired;
    typedef QVFN_EnableWindowsMouseCursor* QVPFN_EnableWindowsMouseCursor;

#ifndef NIMBREL_SOLUTION_NO_PROTOTYPES
    NIMBREL_API QVFN_Initialize qvdll_Initialize;
    NIMBREL_API QVFN_ShutDown qvdll_ShutDown;
    NIMBREL_API QVFN_EnterMenuSession qvdll_EnterMenuSession;
    NIMBREL_API QVFN_IsTheMenuSessionComplete qvdll_IsTheMenuSessionComplete;
    NIMBREL_API QVFN_DrawNextFrameIntoBuffer qvdll_DrawNextFrameIntoBuffer;
    NIMBREL_API QVFN_GetNumberOfRectsToUpdate qvdll_GetNumberOfRectsToUpdate;
    NIMBREL_API QVFN_GetUpdateRect qvdll_GetUpdateRect;
    NIMBREL_API QVFN_SetMousePosition qvdll_SetMousePosition;
    NIMBREL_API QVFN_HandleMacEvent qvdll_HandleMacEvent;
    NIMBREL_API QVFN_SetPalette qvdll_SetPalette;
    NIMBREL_API QVFN_GetValueAsString qvdll_GetValueAsString;
    NIMBREL_API QVFN_GetValueAsInt qvdll_GetValueAsInt;
    NIMBREL_API QVFN_GetValueAsFloat qvdll_GetValueAsFloat;
    NIMBREL_API QVFN_GetLastErrorInformation qvdll_GetLastErrorInformation;
    NIMBREL_API QVFN_SetTrackingMetadata qvdll_SetTrackingMetadata;
    NIMBREL_API QVFN_GetDLLVersionAsString qvdll_GetDLLVersionAsString;
    NIMBREL_API QVFN_GetDLLVersionAsInt qvdll_GetDLLVersionAsInt;
    NIMBREL_API QVFN_IsASystemUpdateRequired qvdll_IsASystemUpdateRequired;
    NIMBREL_API QVFN_EnableWindowsMouseCursor qvdll_EnableWindowsMouseCursor;
#endif

#ifdef __cplusplus
}
#endif

#endif
