/* NimbrelSolution.h: the engine library's interface, and the whole of what
 * a host needs to know to use it.
 *
 * THE LIBRARY AND ITS FILES
 *
 * The library is the file "NimbrelSolution.so". Its data sets lie in the same
 * folder: "Lumaro.dat" (its own forms, pictures, fonts and settings; needed),
 * "Application.dat" and "Channel.dat" (the game's and the distribution
 * channel's; optional), and patch archives "*.QZD". The program
 * "NimbrelTrial" lies there too: the library starts it to try an update's
 * new data sets before they are installed, and without it no update is ever
 * taken (the package is kept, and the last error says why). The library's folder is
 * the folder of the file the loader opened: a link to the library elsewhere
 * makes the link's folder the library's folder, so the data sets must be
 * beside the name the host loads. It exports the nineteen plain C functions
 * below, whose names begin "qvdll_"; every other symbol is hidden.
 *
 * A host either links against these declarations or loads the library with
 * dlopen and binds each function with dlsym into a pointer of its QVPFN_
 * type (define NIMBREL_SOLUTION_NO_PROTOTYPES before including this header
 * to keep the names qvdll_* free for the host's own pointers). The header is
 * valid C (C99 and later; its layout checks compile from C11) and C++
 * (C++98 and later; its layout checks compile from C++11).
 *
 * A HOST'S LIFE WITH THE LIBRARY
 *
 *   qvdll_Initialize(...)                    0, or QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL
 *   qvdll_EnableWindowsMouseCursor(...)      optional: who shows the pointer
 *   qvdll_SetPalette(palette)                only for 8-bit buffers
 *   qvdll_EnterMenuSession(1, width, height)
 *   while (!qvdll_IsTheMenuSessionComplete()) {
 *       pass each mouse and keyboard event: qvdll_SetMousePosition(x, y)
 *           for moves, qvdll_HandleMacEvent(&event) for buttons, keys, commands
 *       qvdll_DrawNextFrameIntoBuffer(buffer, pitch, mode, QV_DRAW_TYPE_MINIMAL, 0, 0)
 *       for i < qvdll_GetNumberOfRectsToUpdate(): show qvdll_GetUpdateRect(i)
 *       wait for the next frame (the library's own host does 12 a second)
 *   }
 *   if (qvdll_IsASystemUpdateRequired()) { qvdll_ShutDown(); install the staged
 *       sets (see qvdll_IsASystemUpdateRequired); qvdll_Initialize(...); }
 *   qvdll_ShutDown()                         before unloading the library
 *
 * The library may be initialised again after qvdll_ShutDown in the same
 * process, and a new session entered after each completed one.
 *
 * THREADS
 *
 * Calls come from one thread at a time: nothing in the library is locked,
 * and no call may run while another runs (not from another thread, nor from
 * a signal handler). The library's downloads run on a thread of its own,
 * which never calls the host nor touches the host's buffer, and takes no
 * signal: it blocks every one, so a handler of the host's never runs on it
 * (a file-size limit is a failed write there, whatever the host does with
 * SIGXFSZ).
 *
 * THE WORKING FOLDER
 *
 * The library names its files relative to its own folder. The calls that
 * read or write them (qvdll_Initialize, qvdll_ShutDown,
 * qvdll_EnterMenuSession, qvdll_SetPalette and the three qvdll_GetValueAs
 * functions) make the library's folder the process's working folder while
 * they run and put the host's back before they return; a frame
 * (qvdll_DrawNextFrameIntoBuffer) does so only while it does such file work
 * (an update being processed, a file being written), and most frames touch no
 * file that way. Meanwhile another thread of the host that uses a relative
 * name would reach the library's folder: the host does no such work while
 * these calls run. The host's working folder is held open, not by its name,
 * so a folder removed or renamed meanwhile is still the one restored.
 *
 * A folder the host's user may not search cannot be held, nor come back to
 * once left. From such a folder these calls are refused, which is not
 * misuse (nothing is printed, whatever the debug mode): they leave the
 * working folder alone and do no file work; qvdll_Initialize returns
 * QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL (and, as every refused
 * initialisation, leaves the library uninitialised and ends the session that
 * ran), qvdll_ShutDown and qvdll_SetPalette do nothing, the qvdll_GetValueAs
 * functions return the default value given, qvdll_EnterMenuSession starts no
 * session (and ends the one that ran; qvdll_IsTheMenuSessionComplete then
 * answers true), and qvdll_GetLastErrorInformation says why. A frame from
 * there is drawn: the data sets are read by their full names, which need no
 * working folder; only its file work relative to the library's folder fails
 * (an update is not processed, a file not written), and the last error says
 * why.
 *
 * ERRORS, MISUSE AND WHAT THE LIBRARY PRINTS
 *
 * A call the library cannot carry out leaves a text for
 * qvdll_GetLastErrorInformation. Misuse is what each function's description
 * below calls so, and nothing else: an argument the header rules out, and
 * qvdll_ShutDown, qvdll_EnterMenuSession, qvdll_SetPalette and
 * qvdll_DrawNextFrameIntoBuffer while the library is not initialised (before
 * qvdll_Initialize, after a refused one, after qvdll_ShutDown; a frame also
 * outside a session). A call for which the header gives an answer is never
 * misuse, whatever the debug mode, before qvdll_Initialize, after a refused
 * one and after qvdll_ShutDown: qvdll_GetLastErrorInformation,
 * qvdll_IsTheMenuSessionComplete, qvdll_GetNumberOfRectsToUpdate,
 * qvdll_GetUpdateRect without a session, qvdll_HandleMacEvent, the
 * qvdll_GetValueAs functions with a name (and a non-zero default), and the
 * calls that work at any time. Misuse is told twice in the same words: as the line
 * "Error In OrvaneLumaro API Usage: <text>" on standard error, and as the last
 * error ("QV_<function>: <what is wrong>"). With debug mode 0 (the normal
 * case, see qvdll_Initialize) the call then returns the neutral result its
 * description gives; with any other debug mode the library prints
 * "SYSTEM MESSAGE: Error In OrvaneLumaro API Usage ... <text>" on standard
 * output and ends the process with exit status 1.
 *
 * Standard error also receives "DLL call: ..." lines (one before and one
 * after every call but qvdll_EnableWindowsMouseCursor) when the stored debug
 * mode is 4, and "<title>: <text>" when a page cannot do what the player
 * asked (such as "The web page could not be opened: ...", told at a later
 * frame than the click: no frame waits for the browser's opener). Standard
 * output receives only "SYSTEM MESSAGE: <title> ... <text>" lines.
 *
 * DESCRIPTORS, THREADS AND FORKS
 *
 * Every descriptor the library opens itself is closed on exec, and so is
 * every descriptor it keeps open: a program the host starts holds none of
 * the library's files or sockets, but in three moments. The web transfers (a
 * page's download or form post) go through libcurl, which in some versions
 * (7.88 among them) opens some descriptors without close-on-exec, and a
 * program the host starts in such a moment (from another thread, or while a
 * transfer runs) holds them:
 *   - when the library's web client is made, at its first transfer, the
 *     TLS library reads its configuration file (openssl.cnf), open for
 *     that moment only;
 *   - as the first transfer starts, libcurl opens two connected local
 *     stream sockets to wake its transfers; the library marks them
 *     close-on-exec as soon as libcurl has made them, so that only a
 *     program started in that moment holds them;
 *   - while a transfer looks up a server's name (any name but a numeric
 *     address or "localhost"), libcurl's resolver holds two connected
 *     local stream sockets without close-on-exec; the lookup runs on the
 *     library's download thread, also between the library's calls.
 * The library changes no descriptor of the host's: of what libcurl opens it
 * marks only the wake-up pair, which it tells apart by its kind, by its
 * appearing while libcurl makes it, and by the byte a wake-up puts through
 * it, never a descriptor merely new (one another thread of the host opens
 * meanwhile keeps its flags). Where the process's descriptors cannot be
 * listed (no /proc/self/fd) or the system refuses ioctl on the pair, the
 * pair cannot be found and stays without close-on-exec until the library is
 * unloaded. The first transfer works with as few as 8 descriptor numbers
 * free below the process's limit; where the pair takes the last ones, so
 * that it cannot be looked for, that transfer fails, closes the pair, and
 * tells the player and the last error the system's refusal ("The download
 * could not be started: ..."); the next transfer tries again. A download
 * whose file the system does not let be stored (no space, an input/output
 * error, a quota or file-size limit met, a failed sync of the file, a
 * refused rename) fails the same way, the last error saying "The download
 * could not be stored: <the system's reason>", and leaves nothing of its
 * file (a file it would replace stays). A failed sync of the file's folder,
 * which follows the rename, is told the same way at a later frame than the
 * end (the page heard of the end as the file was put in place); that
 * file, whole, stays in place, as the old one is gone. A destination that
 * is a symbolic link is written through to the end of its links (the links
 * stay); what is no regular file there or at the end of the links (a
 * folder, a named pipe, a device) is refused and left as it is, the last
 * error saying "The download could not be started: "<destination>" is
 * <what it is>, not a file" ("leads to" in place of "is" through links), and
 * links that cannot be followed (they go round, or lead through what is no
 * folder) "...: "<destination>" is a symbolic link that cannot be followed:
 * <the system's reason>". What stands there is looked at again as the file
 * is put in place: only the file that stood there as the download started,
 * or nothing, is replaced; what another program put there meanwhile stays,
 * the last error saying "The download could not be stored: "<destination>"
 * is <what it is>, not a file", or "...: another file took the place of
 * "<destination>" during the download". The new file takes the replaced
 * file's permissions, never a set-user-ID or set-group-ID bit.
 *
 * What the library holds: from qvdll_Initialize until it is unloaded (or the
 * process ends), a descriptor of its own folder; from qvdll_Initialize until
 * qvdll_ShutDown, the data sets; from its first web transfer until it is
 * unloaded, libcurl's two wake-up sockets, the connections libcurl keeps for
 * reuse and the thread that runs the downloads. qvdll_ShutDown lets go of
 * the data sets only; unloading the library (dlclose) closes the rest and
 * ends the thread. A host that closes descriptors it did not open (every
 * one above 2, say) after qvdll_ShutDown closes the library's, and the
 * unloading then closes whatever the host has opened since at those
 * numbers: such a host unloads the library first.
 *
 * A forked copy of the host that does not exec may call exit,
 * qvdll_ShutDown or dlclose, during a transfer or after it, and ends at
 * once: it has the library's memory but not its download thread, and leaves
 * what that thread was doing as it was copied (never waiting for it, never
 * freeing it), and a download's file as the parent writes it; the parent's
 * transfers go on and their files arrive. A transfer the copy starts runs on
 * a thread of its own. A host that calls exit during a download without
 * qvdll_ShutDown ends it as qvdll_ShutDown does: its file is removed.
 *
 * No frame and no fork of the host waits for the disk. The download's
 * thread writes its file, puts the whole of it on disk and closes it. The
 * frame that hears of the end puts it in place and tells the page in the
 * same frame, so that a page left, or a library shut down, before that
 * frame finds the destination as it was, and nothing is put there after.
 * That rename frees nothing: the file it replaces, or the file a refused
 * rename leaves, is let go of afterwards, and its blocks freed, on the
 * download's thread, which also syncs the folder. A frame that leaves the
 * page while the disk holds a write up returns at once, as do a fork and
 * qvdll_ShutDown: the thread removes the file once the write returns.
 * Only the unloading of the library (dlclose), which ends that thread, and
 * so an exit that unloads it, waits for a write, sync or release under way.
 *
 * CALLS THAT MAY END THE PROCESS OR TAKE LONG
 *
 * Besides misuse with a non-zero debug mode (exit status 1), the library
 * ends the process only for a fault in its own shipped data: an object that
 * a session needs missing from the data sets or not loading from them
 * ("Fatal Not Found Error": the frames "Purchase_Background" and
 * "BrandingLogoHolder", the font "Lumaro Main 1024", the pointer sequences
 * "MousePointer", "MouseText" and "MouseFinger", the skin theme "Plain",
 * the record "QVManagerData", the version record "Lumaro", the layout form
 * of menu type 1; where a read of it failed, the report names the read's
 * error), a form, picture or font of them that cannot be read, or a listing
 * of the data the system fails (the report names the folder and the
 * error; a picture or pointer sequence whose look or read the system fails
 * is reported under "Fatal System Error", naming the file, the call and its
 * error). It prints "SYSTEM MESSAGE: <title> ... <text>" on standard output
 * and calls exit (status 255, or 1 for a font file that cannot be read), so
 * the host's atexit handlers run. These reports come only from
 * qvdll_EnterMenuSession and from the frames that first show the object;
 * qvdll_Initialize and every other call refuse instead. Nothing that arrives from
 * outside ends the host: a downloaded update package, its members and the
 * data sets it would install are checked and refused with a last error.
 * Running out of memory ends the process as new does.
 *
 * qvdll_Initialize and qvdll_EnterMenuSession read the data sets'
 * directories and lists; the first frames of a session decode the pictures
 * they show. When a page's action processes a downloaded update package,
 * the frame that runs it only opens the package and starts a child process
 * of its own (the program "NimbrelTrial"), which checks the package, merges
 * the new data sets and tries them while the frames go on: each frame only
 * reads, without waiting and within a bound, what the child has reported so
 * far. A package the check refuses is refused with the member named.
 *
 * THE UPDATE'S CHILD PROCESS
 *
 * The library reads the trial's verdict from the trial's own report on a
 * pipe, and ends or reaps the child through a process descriptor; where
 * the system gives none, or refuses signals through it, it waits on or
 * signals the child's process ID only while /proc (or the descriptor)
 * shows that ID still naming its own unreaped child. So the host may
 * ignore SIGCHLD or reap every child itself, call from any thread (the
 * thread that entered the session may end), and fork: a forked copy that
 * calls exit or qvdll_ShutDown leaves the parent's update alone. The pipe's
 * read end is the child's lifeline: the child ends its trial, and removes
 * what it staged, once no process of the host holds that end (the host
 * process ended, or qvdll_ShutDown). Its descriptors are closed on exec.
 * A package is refused and deleted only when its own bytes or records are
 * at fault (a member that does not match its CRC-32, a package with no data
 * set to install, a record, page or action of the new sets that the trial
 * finds at fault), and the last error names it; every deletion sets the
 * last error. A trial that ends any other way (killed from outside, its
 * program missing) and anything the system refuses along the way (no
 * space, a limit on the size of files, on memory, on processes or threads
 * or on descriptors, no permission, a look, listing, poll or read that
 * fails) keep the package for the next session, remove what was staged,
 * and the last error says what was refused and its error; a trial whose
 * report could not be read whole is never judged on how it ended. Memory
 * is judged by the limit that refused it: a limit on memory the host was
 * given, lower than the trial's own bound (4 GB), keeps the package; a
 * record that needs more than that bound refuses it, naming the record. A
 * bound of processor time (120 s, or a lower one the host was given)
 * limits each record or page from its own start, never the whole trial.
 * What of the trial's folder the system would not let it remove is said
 * in the last error too, and the next trial removes it first. The child also backs
 * up the installed sets into "Backup" before it tells the library that the
 * new sets passed: no frame copies the install.
 *
 * One update at a time per install: the library holds an advisory lock
 * (flock) on the file "Update.lock" beside the library file, and hands it
 * to its child, from the frame that takes a package until the update is
 * done (once new sets are staged, until qvdll_ShutDown or a refused
 * qvdll_Initialize). The child lets it go before it gives its verdict, and
 * nothing the child starts holds it: once the library has the verdict,
 * only the library itself holds the lock, and only for sets it staged, so
 * that the next package can be processed at once. The lock is taken through a descriptor that only
 * reads, and the file is made readable by every account (mode 0644,
 * whatever the umask): on an install that several accounts may update (a
 * folder they may all write), each of them can take it. The lock is
 * whatever regular file stands at its name, however many names it has: it
 * is never removed (another process may hold it), and its mode is changed
 * only when the account owns it and it has no other name. Anything else at
 * its name (a link, a folder with all it holds) is removed, never followed
 * nor changed; what cannot be removed leaves the update for a later
 * session, and the last error says what the system refused.
 * A library of another process of the same install, of any account, that
 * finds the lock held leaves that update's package, staged sets and trial
 * alone: its own package stays for a later session, and the last error
 * says so. A forked copy of the host does not hold the lock.
 *
 * The trial touches nothing of the player's: its settings store and data
 * folder are its own and thrown away, it connects to no server and opens no
 * web page or document, and what it prints never reaches the host's standard
 * output or error. It refuses a set in which an action of any form names a
 * form or page that no set holds. */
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
/* The beginnings of the last error of a refused qvdll_Initialize by which
 * the library says that the data sets' own bytes are at fault: a data set
 * the archive reader would end a session for (the reader's report follows
 * the text), or the library's data set "Lumaro.dat" not in its folder or
 * not an archive the library reads (the whole text). A host may compare the
 * last error's beginning with them. The library never gives them for a call
 * the system failed: such a refusal names the file or folder and the
 * system's error. */
#define QV_LAST_ERROR_DATA_SET_NOT_MOUNTED "A data set could not be mounted: "
#define QV_LAST_ERROR_NO_LIBRARY_DATA_SET                                                                   \
    "The library's data set \"Lumaro.dat\" is missing from the library's folder or is not an archive the "   \
    "library reads."
/* The interface version this library serves: the apiVersion a host passes
 * to qvdll_Initialize. Hosts built against 5 or less are refused; a higher
 * number is accepted as well. */
#define QV_API_VERSION 6

/* Draw types of qvdll_DrawNextFrameIntoBuffer. */
#define QV_DRAW_TYPE_FULL 0    /* the whole host area is written */
#define QV_DRAW_TYPE_MINIMAL 1 /* only the changed rectangles are written */

/* Buffer modes of qvdll_DrawNextFrameIntoBuffer: the pixel format written
 * into the host's buffer. Pixels lie left to right in each row, rows top to
 * bottom, pitch bytes apart; multi-byte values are in the machine's byte
 * order (little-endian on x86-64), as the host reads them with a uint16_t or
 * uint32_t. Each row holds as many whole pixels as fit in the pitch. */
#define QV_BUFFER_MODE_8_PALETTE 0 /* 1 byte: an index into the palette of qvdll_SetPalette */
#define QV_BUFFER_MODE_15_555 1    /* 2 bytes: a 16-bit value 0RRRRRGGGGGBBBBB */
#define QV_BUFFER_MODE_16_565 2    /* 2 bytes: a 16-bit value RRRRRGGGGGGBBBBB */
#define QV_BUFFER_MODE_24 3        /* 3 bytes: blue, green, red */
#define QV_BUFFER_MODE_32 4        /* 4 bytes: blue, green, red, 255; the uint32_t 0xFFRRGGBB */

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

#if defined(__cplusplus) && __cplusplus >= 201103L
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

    /* THE FUNCTIONS
     *
     * qvdll_Initialize(applicationID, applicationName, developerChannelID,
     *                  price, builtWithDebugMode, apiVersion)
     *   Reads the library's settings and mounts its data sets. applicationID:
     *   the game's number (it names the game's per-user data folder);
     *   applicationName: the name the menus show (not null: a null name is
     *   misuse, and the library stays uninitialised); developerChannelID:
     *   the distribution channel, unless one is stored for the game; price:
     *   the price the menus show; builtWithDebugMode: non-zero when the host is
     *   a debug build (misuse then ends the process, see above); apiVersion:
     *   QV_API_VERSION (a higher number is accepted too). Returns 0, or
     *   QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL with the reason as the last
     *   error: apiVersion 5 or less (also printed as a "Bad Lib Version"
     *   system message), the library's data set "Lumaro.dat" missing from its
     *   folder or not a readable archive (QV_LAST_ERROR_NO_LIBRARY_DATA_SET),
     *   an open or read of it, of a "Lumaro.ZIP" beside it or of a patch
     *   archive that the system fails ("The data set <path> could not be
     *   read: <the system's error>"), the library's folder that the system
     *   lets be entered neither through a descriptor nor by its name ("The
     *   library's folder <path> could not be entered: <the system's
     *   error>."), that folder's name that the system does not give ("The
     *   name of the program folder <path> could not be looked at: <the
     *   system's error>"), a listing of the library's folder
     *   or of its data folder "Lumaro" (its fonts in "Lumaro/Resources" too)
     *   that the system fails ("The data
     *   folder <path> could not be listed: <the system's error>"; a link that
     *   leads nowhere, dangling or going round, is no entry and fails
     *   nothing), a patch archive's file name of 78 characters or more, an
     *   archive below the data folder that does not open, a data set or patch
     *   the archive reader would end a session for (a compressed member:
     *   QV_LAST_ERROR_DATA_SET_NOT_MOUNTED with the reader's report), the
     *   host's working folder not one it may search, a null applicationName
     *   (misuse), the library file's
     *   full path (its folder and name, as the loader opened it) of 1024 bytes
     *   or more ("An internal call to GetModuleFileName failed."), or the
     *   forced failure of a stored debug mode 2. The library is then not
     *   initialised, whatever an initialisation before it gave: the calls that
     *   need an initialisation are misuse again. After the forced failure it
     *   is initialised, for tests, but reads no data set: qvdll_ShutDown and
     *   the other calls work, and qvdll_EnterMenuSession is refused (not
     *   misuse). Initialising again without qvdll_ShutDown ends a running
     *   session, refused or not (a refused initialisation ends it as a
     *   refused qvdll_EnterMenuSession does: qvdll_IsTheMenuSessionComplete
     *   then answers true), and a good one reads the data sets anew. A
     *   refused one also ends what the initialisation before it started, as
     *   qvdll_ShutDown does, since the host can no longer shut it down: an
     *   update being tried ends (its child process ended and reaped, what it
     *   staged removed, the package kept), the lock on updates is let go,
     *   no web page's opener is left a child of the library, and the data
     *   sets are unloaded.
     *   A call the start can do without refuses nothing: a settings value
     *   the system does not let be read counts as not stored, the channel's
     *   number kept per user and the copy of the channel's "Channel.dat"
     *   from the shared folder are skipped where the system fails them, and
     *   one way into a folder that fails while the other works is no
     *   failure. "Application.dat" or "Channel.dat" that is there but that
     *   the system does not let be opened or read (another account's file,
     *   a socket) is left out: qvdll_Initialize returns 0, and the last
     *   error then says so ("The data set <path> could not be read: <the
     *   system's error>; the library runs without it."); an update that
     *   would merge into that set is refused naming it, its package kept.
     *   A stored debug mode together with builtWithDebugMode ends the process.
     *
     * qvdll_ShutDown()
     *   Unloads what the data sets gave, frees the string of
     *   qvdll_GetValueAsString and leaves the library uninitialised; a
     *   session that ran ends. Call it before unloading the library, and
     *   before initialising again after a system update; whichever draw
     *   types and rectangle calls the sessions used. Before qvdll_Initialize
     *   (or after a refused one) it is misuse and does nothing.
     *
     * qvdll_EnterMenuSession(menuType, widthInPixels, heightInPixels)
     *   Starts a session of the menu type in a host area of width x height
     *   pixels. Menu type 1 shows the catalogue (the data set's layout form
     *   "QVReferralLayout"); 0 and 2 show the background and pointer only.
     *   The player ends a session of menu type 1 (its pages return to the
     *   game); a session of menu type 0 or 2 has no page, and nothing the
     *   player does ends it (Escape, other keys and clicks are taken and do
     *   nothing): it runs until the host ends it with another
     *   qvdll_EnterMenuSession, qvdll_Initialize or qvdll_ShutDown. The
     *   720 x 540 design is scaled to fit the area and centred: an area wider
     *   than 4:3 gets bars left and right, a narrower one above and below.
     *   Always returns 0. It is refused as misuse (told as above) for a menu
     *   type of 3 or more, a width or height below 1, an area of more than
     *   32767 pixels a side or 33554432 in all, and before qvdll_Initialize;
     *   from a folder the host may not search it is refused too, which is not
     *   misuse (see THE WORKING FOLDER), and so it is after the forced failure
     *   of a stored debug mode 2, which read no data set (see
     *   qvdll_Initialize). A refused entry starts no
     *   session and ends the one that ran: qvdll_IsTheMenuSessionComplete
     *   then answers true at once, frames draw nothing, and the last error
     *   says why. An entry while a session runs ends that session as a
     *   refused entry does and starts the new one in its place: one session
     *   runs at a time, and one return to the game ends it. Entering a new
     *   session of the same size keeps the library's picture; another size
     *   makes it anew.
     *
     * qvdll_IsTheMenuSessionComplete()
     *   False while the session runs; true once it has ended (the player went
     *   back to the game, or an update was processed), and true whenever no
     *   session runs: never entered, refused, before qvdll_Initialize or
     *   after qvdll_ShutDown; never misuse. When
     *   it answers true the library stops drawing its pointer and the host's
     *   own pointer is to be shown again.
     *
     * qvdll_DrawNextFrameIntoBuffer(destinationBuffer, pitchInBytes, bufferMode,
     *                               drawType, suspendSharedFileUpdates,
     *                               notifyUserOfFailedUpdate)
     *   Advances the session by the time since the last frame (at most one
     *   second), applies the input given since, and draws the frame into the
     *   host's buffer. destinationBuffer: the host's pixels, pitchInBytes
     *   bytes a row, heightInPixels rows (the size given to
     *   qvdll_EnterMenuSession); bufferMode: QV_BUFFER_MODE_..., the format
     *   written; drawType: QV_DRAW_TYPE_FULL or QV_DRAW_TYPE_MINIMAL.
     *   suspendSharedFileUpdates: accepted and not read.
     *   notifyUserOfFailedUpdate: non-zero shows the page "LastUpdateFailed"
     *   (the host tells the player that an update it ran failed).
     *
     *   The library owns pitch x height bytes of the buffer during the call,
     *   row padding included, and writes nothing outside them: a full draw
     *   clears them all to zero and then draws the picture (the bars beside
     *   a scaled design stay zero), so a host that shows the menu in part of
     *   a larger surface gives the library a buffer of its own and copies it.
     *   A minimal draw writes only the rectangles it reports and relies on
     *   the buffer still holding what the frames before wrote; after the host
     *   changed the buffer, or when it gives another one, it asks for a full
     *   draw. The first frame of every session is a full draw whatever
     *   drawType says. The frame in which the session ends writes nothing.
     *   A buffer mode of 5 or more, a draw type of 2 or more, a null buffer,
     *   a pitch of 0 or below, a call before qvdll_Initialize or outside a
     *   session are misuse; such a call writes nothing and reports no
     *   rectangle.
     *
     * qvdll_GetNumberOfRectsToUpdate()
     * qvdll_GetUpdateRect(index)
     *   The rectangles the last frame wrote, in the host area's pixels (the
     *   bars' offsets applied): one covering the whole area after a full
     *   draw, the changed parts after a minimal one, none when nothing
     *   changed or no session runs. They are valid from the frame's return
     *   until the next qvdll_DrawNextFrameIntoBuffer. The count is never
     *   misuse. Without a running session (also before qvdll_Initialize)
     *   qvdll_GetUpdateRect gives top 0, left 0, bottom 1, right 1 for any
     *   index, and that is not misuse; in a running session it needs the
     *   count asked after the last frame and an index below it (misuse
     *   otherwise, which gives the empty rectangle 0, 0, 0, 0).
     *
     * qvdll_SetMousePosition(x, y)
     *   The pointer's position in the host area's pixels (0, 0 at its top
     *   left; positions outside it are allowed). Always returns true. The
     *   library reads pointer positions only from here.
     *
     * qvdll_HandleMacEvent(event)
     *   Passes a button, key or command: event points to a QVHostEvent,
     *   which the library copies and never keeps. Returns true when the event
     *   was the library's and it took it; false for another class or kind,
     *   an unknown command, no running session, or during qvdll_Initialize;
     *   the host then handles the event itself. A null event is none of the
     *   library's: false, and not misuse. A key with the command or a
     *   control key held is taken and does nothing. Events take effect at
     *   the next frame.
     *
     * qvdll_SetPalette(paletteData)
     *   The palette of QV_BUFFER_MODE_8_PALETTE: 768 bytes, red, green, blue
     *   for each of the 256 indices in turn; the library keeps a copy and
     *   draws each pixel as the nearest index. Until it is set the palette is
     *   a 6 x 6 x 6 colour cube (indices 0 to 215) and 40 greys. Set during a
     *   session, it makes the next frame a full draw whatever draw type that
     *   frame asks for: its rectangle covers the whole area. A null
     *   paletteData is misuse and leaves the palette as it was.
     *
     * qvdll_GetValueAsString(name, defaultValue)
     * qvdll_GetValueAsInt(name, defaultValue)
     * qvdll_GetValueAsFloat(name, defaultValue)
     *   A named value of the data sets (the game's over the channel's over
     *   the library's; names in any letter case), or defaultValue when the
     *   name is not there or the library is not initialised. The string is
     *   the library's copy, valid until the next qvdll_GetValueAsString or
     *   qvdll_ShutDown (and never after unloading); the host copies what it
     *   keeps. A value read as a number is read as far as it is one, in the
     *   way of strtol (base 10, the result limited to the int range) and
     *   atof (in the host's LC_NUMERIC locale): "12 apples" gives 12, a value
     *   that does not start with a number gives 0, "2.75" read as an int
     *   gives 2. A null name is misuse and gives "", 0 or 0.0; so is a
     *   default value of 0 or 0.0 for the number functions (which give 0),
     *   and a null default of qvdll_GetValueAsString (taken as "").
     *
     * qvdll_GetLastErrorInformation()
     *   The text of the last error or misuse, or "Extended error information
     *   is not available for the last error." when there is none. Asking is
     *   never misuse and keeps it, before qvdll_Initialize, after a refused
     *   one (it says why), after a good one that left a data set out (it
     *   says which) and after qvdll_ShutDown alike;
     *   qvdll_Initialize and qvdll_EnterMenuSession clear it as they start.
     *   The text belongs to the library and stays readable while it is
     *   loaded; a later error may change it.
     *
     * qvdll_SetTrackingMetadata(text)
     *   A text (its first 50 bytes are kept; null clears it) that the
     *   library adds, URL-encoded, to the addresses of its pages. It may be
     *   set at any time, also before qvdll_Initialize.
     *
     * qvdll_GetDLLVersionAsString(), qvdll_GetDLLVersionAsInt()
     *   "Orvane Lumaro DLL Version 3.0 Build 5" and the build number 5; the
     *   string stays valid while the library is loaded. Both work at any time.
     *
     * qvdll_IsASystemUpdateRequired()
     *   True after a session that an update ended: the new data sets have
     *   passed their trial and are staged in the folder "Update" beside the
     *   library file ("Update/Lumaro.dat", "Update/Application.dat",
     *   "Update/Channel.dat", whichever the package changes), and the
     *   installed ones are copied to "Backup". The host then calls
     *   qvdll_ShutDown, renames each staged set over the installed set of
     *   the same name (putting the copies of "Backup" back should any rename
     *   fail), deletes the package "Update/Update.qzd" in the game's
     *   per-user data folder ("$XDG_DATA_HOME/NimbrelSolution/Data/
     *   <applicationID>/", $XDG_DATA_HOME being "$HOME/.local/share" when
     *   unset) and the folder "Update" beside the library, and calls qvdll_Initialize again to read
     *   the new sets. Until then the package stays, so a host that stops
     *   meanwhile takes the same update the next time. A package whose sets
     *   were staged so is not tried again while the library stays loaded
     *   and the same file stands at its name (the host did not put the sets
     *   in place): the last error says it is kept for the next start. The
     *   next qvdll_EnterMenuSession clears it.
     *
     * qvdll_EnableWindowsMouseCursor(useSystemCursor)
     *   True: the host shows its own pointer over the menus and the library
     *   draws none; false (as the library starts): the library draws its
     *   pointer into the frames. Each session reads it as it is entered, so a
     *   call during a session takes effect at the next session; only once a
     *   host event (qvdll_HandleMacEvent) has reached the running session do
     *   its frames follow a change at once. */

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
