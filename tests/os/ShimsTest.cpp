// Win32-style shims, the mutex, the application identity and the window hooks.
#include "os/ApplicationIdentity.h"
#include "os/CMutex.h"
#include "os/HostWindowHooks.h"
#include "os/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

TEST(Itoa, DigitsInEveryRadix)
{
    struct
    {
        int value;
        int radix;
        char const* text;
    } const cases[] = {
        {0, 10, "0"},       {7, 10, "7"},
        {1234, 10, "1234"}, {INT_MAX, 10, "2147483647"},
        {-42, 10, "-42"},   {INT_MIN, 10, "-2147483648"},
        {255, 16, "ff"},    {5, 2, "101"},
        {35, 36, "z"},      {-1, 16, "ffffffff"}, // other radices read the bits as unsigned
        {0, 2, "0"},        {10, 1, ""},
        {10, 37, ""},       {10, 0, ""},
    };
    for (auto const& c : cases)
    {
        char buffer[40];
        // The filler exposes a missing terminator, and a refused radix that leaves the buffer
        // alone: radix 37 must write an empty string, not leave X's.
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(itoa(c.value, buffer, c.radix), buffer);
        EXPECT_STREQ(buffer, c.text) << c.value << " radix " << c.radix;
    }
}

TEST(Stubs, GiveTheirFixedAnswers)
{
    EXPECT_EQ(LaunchProgram("/bin/true", ""), 0);
    EXPECT_FALSE(IsLaunchedProgramStillRunning(1));
    EXPECT_FALSE(HalIsBadPointer(nullptr));
    GlobalShowWarningMessage("ignored");
    ProcessSystemEvents();
    MinimizeGameWindow();
}

TEST(Mutex, ExcludesASecondThreadUntilUnlocked)
{
    CMutex mutex;
    std::atomic<bool> entered{false};
    mutex.Lock();
    std::thread other(
        [&]
        {
            CMutexLock lock(mutex);
            entered = true;
        });
    // Gives the other thread time to reach the lock. A slow start can only let the check below
    // pass, not make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load()) << "the second thread got in while the lock was held";
    // Must come before join(): the other thread waits for this lock, so joining first would hang
    // the test.
    mutex.UnLock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(Mutex, SerialisesConcurrentUpdates)
{
    // Each round gives the processor up inside the lock, which a busy machine
    // makes costly; without the lock a few hundred rounds already lose updates.
    CMutex mutex;
    long counter = 0;
    auto work = [&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            CMutexLock lock(mutex);
            long value = counter;
            // Yielding between the read and the write invites a lost update: without the lock both
            // threads could read 10 and both store 11.
            std::this_thread::yield();
            counter = value + 1;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
}

TEST(ApplicationIdentity, RecordsTheHostsID)
{
    int32_t saved = GetApplicationID();
    SetApplicationID(1234);
    EXPECT_EQ(GetApplicationID(), 1234);
    SetApplicationID(saved);
}

namespace
{
int g_Raised = 0;
void* g_RaisedWindow = nullptr;
int g_KeyWindow = 0;

bool CursorAt(int32_t* x, int32_t* y)
{
    *x = 320;
    *y = -15;
    return true;
}
// Leaves the coordinates unwritten, so zeros seen by the caller come from GetCursorPos itself.
bool CursorUnknown(int32_t*, int32_t*)
{
    return false;
}
void Raise(void* window)
{
    ++g_Raised;
    g_RaisedWindow = window;
}
void* KeyWindow()
{
    return &g_KeyWindow;
}

struct HooksScope
{
    explicit HooksScope(SHostWindowHooks const& hooks) { SetHostWindowHooks(&hooks); }
    ~HooksScope()
    {
        // Runs on every way out of the test. The window is cleared too, because a test registers
        // the address of a local variable.
        SetHostWindowHooks(nullptr);
        CWindowsInfo::Instance()->SetWindow(nullptr);
    }
};
} // namespace

TEST(HostWindow, WithoutAWindowLayerThereIsNoWindow)
{
    SetHostWindowHooks(nullptr);
    // Starts at non-zero values, so the zeros below prove that the failing call wrote the point.
    POINT point{7, 7};
    EXPECT_EQ(GetCursorPos(&point), 0);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);
    EXPECT_EQ(GetCursorPos(nullptr), 0);
    EXPECT_EQ(GetKeyWindowOSX(), nullptr);
    CWindowsInfo::Instance()->BringWindowToForeground(); // nothing to raise, no crash
    EXPECT_EQ(CWindowsInfo::Instance(), CWindowsInfo::Instance());
}

TEST(HostWindow, HooksAnswerWhenInstalled)
{
    g_Raised = 0;
    HooksScope scope({CursorAt, Raise, KeyWindow});
    POINT point{};
    EXPECT_EQ(GetCursorPos(&point), 1);
    EXPECT_EQ(point.x, 320);
    EXPECT_EQ(point.y, -15);
    EXPECT_EQ(GetKeyWindowOSX(), &g_KeyWindow);

    // Raising needs the host's window to be known.
    CWindowsInfo::Instance()->BringWindowToForeground();
    // Raise is installed but no window has been set yet, so the hook must not be called.
    EXPECT_EQ(g_Raised, 0);
    int window = 0;
    CWindowsInfo::Instance()->SetWindow(&window);
    CWindowsInfo::Instance()->BringWindowToForeground();
    EXPECT_EQ(g_Raised, 1);
    EXPECT_EQ(g_RaisedWindow, &window);
}

TEST(HostWindow, AHookWithoutAnAnswerGivesTheNoWindowResult)
{
    HooksScope scope({CursorUnknown, nullptr, nullptr});
    POINT point{9, 9};
    EXPECT_EQ(GetCursorPos(&point), 0);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);
    EXPECT_EQ(GetKeyWindowOSX(), nullptr);
}
