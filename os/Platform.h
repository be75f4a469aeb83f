// The engine's operating-system services: clock, program folder, working
// folder, fatal reports, opening web pages and documents, and the Win32-style
// shims the portable code calls. This is the bottom layer: it uses no engine
// type, only plain character buffers.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

// Milliseconds since an arbitrary start (the monotonic clock), rounded to the
// nearest millisecond; wraps at 2^32.
uint32_t GetSystemTickCount();
// The tick count masked to 24 bits so that it converts to a float exactly;
// wraps every 16,777,216 ms (about 4.66 hours).
uint32_t GetSystemTickCountSafeForFPS();
// Microseconds of the monotonic clock; wraps at 2^32.
uint32_t GetPerformanceCounter();
// Performance-counter units per second: 1,000,000.
uint32_t GetPerformanceFrequency();

// The tick count for a microsecond reading: (micros + 500) / 1000, truncated
// to 32 bits. Exposed so that the rounding can be checked exactly.
uint32_t TickCountFromMicroseconds(uint64_t micros);

// Replaces the monotonic clock as the source of every counter above (a
// headless run's fake clock); null restores the real clock. The source
// answers microseconds.
typedef uint64_t (*MicrosecondSource)();
void SetMicrosecondSource(MicrosecondSource source);
// The current microsecond reading of the active source.
uint64_t GetMicroseconds();

// ---------------------------------------------------------------------------
// Program location and working folder
// ---------------------------------------------------------------------------

// Path buffers of the shims hold this many bytes.
const int kPlatformPathSize = 1024;

// The folder that holds the product's resources: for a program inside a
// bundle ("<Game>.app/Contents/MacOS/<program>") its "Contents/Resources"
// folder, otherwise the program's own folder. No trailing '/'. Fixed by the
// first success for the rest of the process. Returns 1 with the path in the
// buffer, 0 when the program's path is unknown or the path does not fit
// (the buffer then holds the empty text).
int GetProgramPath(char* buffer, unsigned int size);

// Changes the working folder to the program path. Returns 0 on success,
// non-zero when the path is unknown or the change fails.
int SetCurrentDirectoryToProgramDirectory();

// The first call of every program of ours: a write that a file-size limit
// (ulimit -f) refuses then fails with EFBIG, and one into a pipe whose
// reader left with EPIPE; each is reported and cleaned up as a failed write,
// instead of the kernel's SIGXFSZ or SIGPIPE ending the program with a
// temporary file left behind and the rest of its work undone. A program it
// starts gets both back at their default (os::StartWithEverySignalAtItsDefault).
// A library never calls it: the host's signals are the host's.
void TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();

// The second call of every program of ours: however it ends (a return from
// main or exit() anywhere, the engine's fatal report too), its standard
// output and error are flushed and checked, and closing them is tried on
// copies (a network file system tells a lost write only there). A write
// either lost is said on standard error as "<program>: cannot write
// standard output: <error>" (while that one still takes it), the error
// being that of the first write the system failed, and a run that would
// have ended with 0 ends with 1; any other status is kept. For this the
// program's stdout and stderr become streams of this module over
// descriptors 1 and 2 (an interrupted write is made again, a short one
// goes on). A library never calls it: the host's streams are the host's.
void CheckStandardOutputsAsTheProgramEnds();

// Remembers the program's file name (at most kPlatformPathSize - 1 bytes;
// a longer name is refused and false returned).
bool SetProgramFileName(char const* name);
char const* GetProgramFileName();

// A loaded module: any address inside it (a function or object of it).
// A null module stands for the main program.
typedef void const* HMODULE;

// The file path of the module. Returns 1 on success, 0 when the module has no
// file or the path does not fit (the buffer then holds the empty text).
int GetModuleFileName(HMODULE module, char* buffer, int size);

// chdir: 0 on success, 1 on failure.
int SetCurrentDirectory(char const* path);
// With a null buffer: the length of the working folder's path plus one.
// Otherwise writes the path and returns its length; 0 when it does not fit
// (the buffer then holds the empty text) or cannot be read.
int32_t GetCurrentDirectory(int32_t size, char* buffer);

// The running application's per-user data folder, created (mode 0700) with
// every missing level: "$XDG_DATA_HOME/NimbrelSolution/Data/<application
// ID>/" (XDG_DATA_HOME defaults to "$HOME/.local/share"). Returns the buffer,
// or null when the path does not fit in it or no home folder is known (the
// buffer then holds the empty text when size > 0).
char* Mac_BuildSafeDataDirectory(char* buffer, int size);

// ---------------------------------------------------------------------------
// Messages and events
// ---------------------------------------------------------------------------

// Writes "SYSTEM MESSAGE: <title> ... <text>\n" to the standard output and
// flushes it; where standard output does not take it, the same line goes to
// standard error. Callers reporting a fatal error end the process with
// exit(-1) right after.
void ShowSystemMessage(char const* title, char const* text);
// Nothing to do on this platform.
void GlobalShowWarningMessage(char const* text);
void ProcessSystemEvents();

// ---------------------------------------------------------------------------
// Opening and launching
// ---------------------------------------------------------------------------

// Opening web pages and documents in the user's applications: xdg-open,
// started without a shell, with the URL or path as its one argument. The
// call returns at once and nothing ever waits for the opener (it may run as
// long as the browser it starts): its verdict is asked for later, at each
// frame, with GetOpenerVerdict. Starting returns a watch number (1 or more),
// or 0 when nothing was started: the address is refused or no opener can be
// found or started.
//
// Opens an http or https URL in the user's web browser; any other URL is
// refused.
unsigned StartOpeningURL(char const* url);
// Opens a document with its default application. A relative path is made
// absolute first, so it can never pass for an option or a URL.
unsigned StartOpeningDocument(char const* path);

enum class EOpenerVerdict
{
    kWaiting, // the opener is young and still runs
    kOpened,  // it exited with success, or still ran after ten seconds
    kFailed,  // it exited with an error or a signal before (no browser, or one that refuses)
};
// The verdict on a watch, without waiting. Once it is kOpened or kFailed the
// watch is over; a number no longer watched answers kOpened. The verdict is
// read from the watch's own pipe and process descriptor, never by waiting
// for a process id, so whatever the host does with SIGCHLD (ignores it, or
// reaps every child) an opener that ran is never told as failed.
EOpenerVerdict GetOpenerVerdict(unsigned watch);
// Stops watching: the opener goes on, and its verdict is never asked.
void ForgetOpener(unsigned watch);
// Ends every watch at once, for a library that shuts down or is unloaded:
// nothing of it is left, neither a child (killed and reaped, never waited
// for) nor a descriptor. The openers themselves go on and end on their own.
// Done as well when the module is unloaded or the process exits.
void EndOpeners();
// From now on this process opens nothing: StartOpeningURL and
// StartOpeningDocument refuse every address and document. For a process
// whose pages no one sees (the trial of an update's data sets), where an
// opener would show the player what the data asked for without the player
// having asked.
void RefuseOpeners();
// Not used on this platform: the launcher starts the game itself.
int LaunchProgram(char const* path, char const* arguments);
bool IsLaunchedProgramStillRunning(uint32_t id);
void MinimizeGameWindow();
// Every pointer counts as valid.
bool HalIsBadPointer(void const* pointer);

// ---------------------------------------------------------------------------
// Win32-style shims
// ---------------------------------------------------------------------------

// The digits of value in radix (2-36), most significant first, lower-case
// letters above 9; a negative value in radix 10 gets a '-', in other radices
// it is taken as unsigned. A radix outside 2-36 gives the empty text. The
// buffer needs room for 34 bytes. Returns the buffer.
char* itoa(int value, char* buffer, int radix);

// A screen position.
struct POINT
{
    int32_t x;
    int32_t y;
};

// The host's window and the questions only a window layer can answer. Without
// a window layer (see HostWindowHooks.h) there is no window: the cursor is at
// (0, 0) and there is no key window.
class CWindowsInfo
{
public:
    static CWindowsInfo* Instance();

    // The engine's own module (the library when it is loaded as one).
    static HMODULE GetHandleToModule();

    void SetWindow(void* window) { m_Window = window; }
    void* GetWindow() const { return m_Window; }

    // Raises and shows the host window; nothing without one.
    void BringWindowToForeground();

private:
    CWindowsInfo() = default;

    void* m_Window = nullptr; // the host's game window; null until the host sets it
};

// The mouse position in screen coordinates. Returns 1 when a window layer
// answered, 0 otherwise (the point is then (0, 0)).
int GetCursorPos(POINT* point);
// The window that has the keyboard focus, or null.
void* GetKeyWindowOSX();
