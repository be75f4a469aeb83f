/* The engine library's interface: nineteen plain C functions whose names
 * begin "qvdll_". A host loads "NimbrelSolution.so" and either links against
 * these declarations or binds the functions by name with dlsym into pointers
 * of the QVPFN_ types; both come from the same function types (QVFN_), so a
 * binding table cannot drift from the library.
 *
 * Valid C (C99 and later; its layout checks compile from C11) and C++. A host that only binds with dlsym may
 * define NIMBREL_SOLUTION_NO_PROTOTYPES before including it, leaving the
 * names qvdll_* free for its own pointers.
 *
 * Every other symbol of the library is hidden, so these functions are the
 * whole surface a host can reach.
 *
 * The working folder. The library finds its own folder where the loader
 * found its file, whatever folder the host is in afterwards. The calls that
 * read the library's files (qvdll_Initialize, qvdll_ShutDown,
 * qvdll_EnterMenuSession, qvdll_SetPalette and the three qvdll_GetValueAs
 * functions) run in the library's folder and put the host back in its own
 * working folder before they return. When the library cannot hold the
 * host's working folder (a folder the host's user may not search), such a
 * call is refused: it leaves the working folder alone and does nothing;
 * qvdll_Initialize returns QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL, the
 * qvdll_GetValueAs functions return the default value given,
 * qvdll_EnterMenuSession starts no session (qvdll_IsTheMenuSessionComplete
 * then answers true), and qvdll_GetLastErrorInformation says why.
 * qvdll_DrawNextFrameIntoBuffer, called at every frame, seldom touches a
 * file: a frame goes to the library's folder only when it does (an update
 * being processed, a file being written), and comes back before it returns;
 * a frame that touches no file leaves the working folder alone. When such a
 * frame cannot hold the host's working folder, its file work fails (an
 * update is not processed, a file not written), the frame is drawn, and
 * qvdll_GetLastErrorInformation says why. */
#ifndef NIMBREL_SOLUTION_H
#define NIMBREL_SOLUTION_H

#include <stdbool.h>
#include <stddef.h>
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

/* A four-character code as the event record holds it: the first character
 * in the high byte. */
#define QV_FOUR_CHAR_CODE(a, b, c, d)                                                                        \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 |             \
     (uint32_t)(uint8_t)(d))

/* Event classes of QVHostEvent. */
#define QV_EVENT_CLASS_KEYBOARD QV_FOUR_CHAR_CODE('k', 'e', 'y', 'b')
#define QV_EVENT_CLASS_MOUSE QV_FOUR_CHAR_CODE('m', 'o', 'u', 's')
#define QV_EVENT_CLASS_COMMAND QV_FOUR_CHAR_CODE('c', 'm', 'd', 's')
#define QV_EVENT_CLASS_WINDOW QV_FOUR_CHAR_CODE('w', 'i', 'n', 'd') /* not the library's */

/* Modifier bits of QVHostEvent.modifiers. */
#define QV_MODIFIER_COMMAND 0x0100u
#define QV_MODIFIER_SHIFT 0x0200u
#define QV_MODIFIER_OPTION 0x0800u
#define QV_MODIFIER_CONTROL 0x1000u
#define QV_MODIFIER_RIGHT_SHIFT 0x2000u
#define QV_MODIFIER_RIGHT_CONTROL 0x8000u

/* Command IDs of QV_EVENT_CLASS_COMMAND events. */
#define QV_COMMAND_CUT QV_FOUR_CHAR_CODE('c', 'u', 't', ' ')
#define QV_COMMAND_COPY QV_FOUR_CHAR_CODE('c', 'o', 'p', 'y')
#define QV_COMMAND_PASTE QV_FOUR_CHAR_CODE('p', 'a', 's', 't')
#define QV_COMMAND_CLEAR QV_FOUR_CHAR_CODE('c', 'l', 'e', 'a')
#define QV_COMMAND_SELECT_ALL QV_FOUR_CHAR_CODE('s', 'a', 'l', 'l')

    /* The host's plain event record that qvdll_HandleMacEvent reads: the
     * classic class codes and kinds, and the parameters the library reads.
     * 36 bytes in native byte order; the library never writes it. */
    typedef struct QVHostEvent
    {
        uint32_t eventClass;  /* QV_EVENT_CLASS_...; other classes are not the library's */
        uint32_t eventKind;   /* keyboard: 1 down, 2 repeat, 3 up, 4 modifiers changed; mouse: 1 down,
                                 2 up (5 moved, 6 dragged, 10 wheel are not read); command: 1 */
        uint32_t modifiers;   /* QV_MODIFIER_... bits held */
        uint8_t character;    /* the character typed, an unsigned code */
        uint8_t reserved[3];  /* zero */
        uint16_t mouseButton; /* 1 primary, 2 secondary, anything else another button */
        uint16_t reserved2;   /* zero */
        uint32_t command;     /* QV_COMMAND_... of a command event */
        int32_t x;            /* the pointer's position in the host's view; positions reach the */
        int32_t y;            /* library through qvdll_SetMousePosition, so these are not read */
        int32_t wheelDelta;   /* wheel lines; not read */
    } QVHostEvent;

#if defined(__cplusplus)
#define QV_LAYOUT_CHECK(condition, text) static_assert(condition, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QV_LAYOUT_CHECK(condition, text) _Static_assert(condition, text)
#endif
#ifdef QV_LAYOUT_CHECK
    QV_LAYOUT_CHECK(sizeof(QVHostEvent) == 36, "the event record is 36 bytes");
    QV_LAYOUT_CHECK(offsetof(QVHostEvent, eventKind) == 4, "the event record's layout");
    QV_LAYOUT_CHECK(offsetof(QVHostEvent, modifiers) == 8, "the event record's layout");
    QV_LAYOUT_CHECK(offsetof(QVHostEvent, character) == 12, "the event record's layout");
    QV_LAYOUT_CHECK(offsetof(QVHostEvent, mouseButton) == 16, "the event record's layout");
    QV_LAYOUT_CHECK(offsetof(QVHostEvent, command) == 20, "the event record's layout");
    QV_LAYOUT_CHECK(offsetof(QVHostEvent, x) == 24, "the event record's layout");
    QV_LAYOUT_CHECK(offsetof(QVHostEvent, wheelDelta) == 32, "the event record's layout");
    QV_LAYOUT_CHECK(sizeof(QVUpdateRect) == 8, "the update rectangle is 8 bytes");
#undef QV_LAYOUT_CHECK
#endif

    /* qvdll_HandleMacEvent takes a QVHostEvent through an untyped pointer
     * (the record is copied, so it needs no alignment of its own). */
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
