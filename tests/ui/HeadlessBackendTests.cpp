// The headless backend as a client sees it: scripted input, timers on the
// fake and the real clock, alerts answered from the script, PNG pictures.
#include "os/HostServices.h"
#include "os/HostWindowHooks.h"
#include "os/SystemClipboardHooks.h"
#include "ui/UIBackend.h"
#include "ui/UIPlatformHooks.h"
#include "ui/UIScript.h"
#include "ui/UITimerQueue.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Runs scripts through the script parser, the timer queue, the PNG writer and the headless
// backend, and compares what a client gets with exact expected values. Headless writes the script
// into a temporary folder and creates a backend on it. The fixture's Start ties that backend to a
// Recorder, and Run then feeds draws, scripted events and idle calls into the recorder until the
// loop is quit. Tests hook into the stream through onEvent, where they present pictures, raise
// alerts or ask for a redraw. Start has to come first, and a test that wants draws or a dump opens
// its window before Run.
struct Recorder : ui::EventSink
{
    // Not owned. It must be set before Run, because a quit command or a window close goes through
    // it without a null check.
    ui::Backend* backend = nullptr;
    std::vector<ui::Event> events;
    // Holds only draws, commands and closes, so a test can compare the whole log without listing
    // mouse and key events. Those are found in events.
    std::vector<std::string> log;
    // When false, a quit command is logged but the loop is not told to stop. A window close still
    // stops it.
    bool quitOnQuit = true;
    // Called last, after the event is recorded and after a possible QuitLoop, so the hook finds
    // the event already at the end of events. May be left empty.
    std::function<void(ui::Event const&)> onEvent;
    int idles = 0;

    void HandleEvent(ui::Event const& e) override
    {
        events.push_back(e);
        if (e.type == ui::EventType::Draw)
            log.push_back("draw");
        else if (e.type == ui::EventType::Command)
        {
            // Unpacks the code from the top byte down, so 0x71756974 reads "quit". The fifth
            // element ends the string.
            char code[5] = {char(e.command >> 24), char(e.command >> 16), char(e.command >> 8),
                            char(e.command), 0};
            log.push_back(std::string("command ") + code);
            if (e.command == ui::kCommandQuit && quitOnQuit)
                backend->QuitLoop();
        }
        else if (e.type == ui::EventType::WindowClose)
        {
            log.push_back("close");
            backend->QuitLoop();
        }
        if (onEvent)
            onEvent(e);
    }
    void Idle() override { ++idles; }
};

// The result may be null. A function that returns a value cannot use ASSERT_TRUE, so a failure is
// only noted here, and the caller must check the pointer before using it.
std::unique_ptr<ui::Backend> Headless(std::string const& script, bool fakeClock, TempDir& dir)
{
    ui::BackendOptions options;
    options.name = "headless";
    options.fakeClock = fakeClock;
    options.scriptPath = dir.WriteFile("script.txt", script);
    std::string error;
    auto backend = ui::CreateBackend(options, error);
    EXPECT_TRUE(backend) << error;
    return backend;
}

// A headless backend on a script in a temporary folder, with a recorder as
// its client: Start() creates it, and the test checks that it exists.
class HeadlessBackend : public testing::Test
{
protected:
    void Start(std::string const& script, bool fakeClock = true)
    {
        backend = Headless(script, fakeClock, dir);
        sink.backend = backend.get();
    }

    // Members are destroyed in reverse order, so the folder holding the script outlives the
    // backend that was given its path.
    TempDir dir;
    std::unique_ptr<ui::Backend> backend;
    Recorder sink;
};

} // namespace

TEST(UIScript, StepsAndTheirEvents)
{
    std::vector<ui::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(
        ui::ParseScript("move 10 20\nclick 5 6 # press and release\n\ndown 1 2 2\nkey ctrl+c\n"
                        "command ok\nclose; command quit\nwait 0.5\nanswer 1\ndump out.png\nsignal TERM\n"
                        "wheel -3\ntext ab\n",
                        steps, error))
        << error;
    // One script word can give several steps: click, key and each letter of text take two (a press
    // and a release), the others one. That makes 1 + 2 + 1 + 2 for the first four lines, then
    // command, close, command, wait, answer, dump, signal and wheel for 8 more, and 4 for "ab":
    // 18.
    ASSERT_EQ(steps.size(), 18u);
    EXPECT_EQ(steps[0].event.type, ui::EventType::MouseMove);
    EXPECT_EQ(steps[0].event.x, 10);
    EXPECT_EQ(steps[0].event.y, 20);
    EXPECT_EQ(steps[1].event.type, ui::EventType::MouseDown);
    EXPECT_EQ(steps[2].event.type, ui::EventType::MouseUp);
    // The release belongs to the turn of its press, so the loop does not stop between the two
    // halves of a click.
    EXPECT_TRUE(steps[2].sameTurn);
    EXPECT_EQ(steps[3].event.button, 2);
    // The character stays the plain letter and Control is carried in the modifiers. It is not
    // turned into control code 3.
    EXPECT_EQ(steps[4].event.character, 'c');
    EXPECT_EQ(steps[4].event.modifiers, ui::kModControl);
    EXPECT_EQ(steps[5].event.type, ui::EventType::KeyUp);
    EXPECT_EQ(steps[6].event.command, ui::kCommandOK);
    EXPECT_EQ(steps[7].event.type, ui::EventType::WindowClose);
    EXPECT_EQ(steps[8].event.command, ui::kCommandQuit);
    // The semicolon joins this step to the close before it, while the close itself begins a new
    // turn because it starts a line.
    EXPECT_TRUE(steps[8].sameTurn);
    EXPECT_FALSE(steps[7].sameTurn);
    EXPECT_EQ(steps[9].kind, ui::ScriptStep::Kind::Wait);
    EXPECT_DOUBLE_EQ(steps[9].seconds, 0.5);
    EXPECT_EQ(steps[10].number, 1);
    EXPECT_EQ(steps[11].text[0], '/') << "dump paths are made absolute when read";
    EXPECT_EQ(steps[12].number, SIGTERM);
    EXPECT_EQ(steps[13].event.wheel, -3);
    // Letters of a text step are two steps apart, 'a' at 14 and 'b' at 16, with the second step of
    // each in between.
    EXPECT_EQ(steps[14].event.character, 'a');
    EXPECT_EQ(steps[16].event.character, 'b');
}

// Blanks inside the name are kept, blanks around it are dropped, and a semicolon ends an unquoted
// name. Quotes are taken off.
TEST(UIScript, DumpTakesTheRestOfTheStepOrAQuotedName)
{
    // A folder with a blank in its name used to fail as "dump needs a file
    // name" (the step took one word).
    struct Case
    {
        char const* script;
        char const* path;
    } const cases[] = {
        {"dump /tmp/my clone/start screen.png\n", "/tmp/my clone/start screen.png"},
        {"dump \"/tmp/my clone/a.png\"\n", "/tmp/my clone/a.png"},
        {"dump   /tmp/x.png   \n", "/tmp/x.png"},
        {"dump /tmp/a b.png; command quit\n", "/tmp/a b.png"},
    };
    for (Case const& c : cases)
    {
        std::vector<ui::ScriptStep> steps;
        std::string error;
        ASSERT_TRUE(ui::ParseScript(c.script, steps, error)) << c.script << error;
        // Not exactly one, since the case with a semicolon also gives a quit command as its second
        // step.
        ASSERT_GE(steps.size(), 1u);
        EXPECT_EQ(steps[0].kind, ui::ScriptStep::Kind::Dump);
        EXPECT_EQ(steps[0].text, c.path) << c.script;
    }
}

TEST(UIScript, MistakesNameTheirLine)
{
    struct Case
    {
        char const* script;
        char const* error;
    } const cases[] = {
        {"move 1\n", "line 1: move needs X Y"},
        {"\nclick a b\n", "line 2: bad coordinates"},
        {"wait -1\n", "line 1: wait needs seconds (0 to 3600)"},
        {"wait 1e9\n", "line 1: wait needs seconds (0 to 3600)"},
        {"jump 1 2\n", "line 1: unknown step 'jump'"},
        {"command toolong\n", "line 1: command needs a code of up to four characters"},
        {"key nosuchkey\n", "line 1: unknown key nosuchkey"},
        {"down 1 2 9\n", "line 1: bad button"},
        {"signal KILL\n", "line 1: unknown signal KILL"},
        {"move 99999999999 1\n", "line 1: bad coordinates"},
        {"dump\n", "line 1: dump needs a file name"},
        {"dump \"half quoted.png\n", "line 1: dump: unbalanced quote in the file name"},
    };
    for (Case const& c : cases)
    {
        std::vector<ui::ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(ui::ParseScript(c.script, steps, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

TEST(UITimerQueue, FiresInTimeOrderAndKeepsPeriods)
{
    ui::TimerQueue timers;
    std::vector<std::string> fired;
    timers.Add(0, 0.5, [&] { fired.push_back("slow"); });
    int fast = timers.Add(0, 0.2, [&] { fired.push_back("fast"); });
    // Periods are given in seconds and due times in microseconds, so the earlier of 0.5 s and 0.2
    // s is reported as 200000.
    EXPECT_EQ(timers.NextDue(), 200000u);
    timers.FireDue(199999);
    EXPECT_TRUE(fired.empty()) << "the first firing is one period after installation";
    // One call makes up for all firings missed since the last one, in order of due time. The fast
    // timer is due at 0.2, 0.4, 0.6, 0.8 and 1.0 s and the slow one at 0.5 and 1.0 s. At the tie
    // on 1.0 s the slow timer, installed first, goes first.
    timers.FireDue(1000000);
    EXPECT_EQ(fired, (std::vector<std::string>{"fast", "fast", "slow", "fast", "fast", "slow", "fast"}));
    timers.Remove(fast);
    fired.clear();
    // The slow timer is due once more, at 1.5 s. Had the fast one survived its removal, it would
    // have fired at 1.2 and 1.4 s.
    timers.FireDue(1500000);
    EXPECT_EQ(fired, (std::vector<std::string>{"slow"}));
    EXPECT_EQ(timers.Add(0, 0, [] {}), 0) << "a period of 0 is refused";
}

TEST_F(HeadlessBackend, FakeClockMovesOnlyThroughWaits)
{
    Start("wait 1.0\ncommand quit\n");
    ASSERT_TRUE(backend);
    std::vector<uint64_t> ticks;
    // The callback reads the clock while it runs. Exact values can be expected because the fake
    // clock stands at each timer's due time when it fires, not at the end of the wait.
    backend->AddTimer(0.5, [&] { ticks.push_back(backend->NowMicroseconds()); });
    // Its due times (83000, 166000, ... 996000) fall between those of the other timer, so the
    // clock has to stop at many points without shifting the 0.5 s ticks. The tick due exactly when
    // the wait ends still comes before the quit.
    backend->AddTimer(0.083, [&] {});
    EXPECT_EQ(backend->NowMicroseconds(), 0u);
    backend->Run(sink);
    EXPECT_EQ(ticks, (std::vector<uint64_t>{500000, 1000000}));
    EXPECT_EQ(backend->NowMicroseconds(), 1000000u);
}

// The close already calls QuitLoop, yet the command after the semicolon still arrives before Run
// returns, because both belong to one turn. The opened window gets its draw before the first step
// of the script.
TEST_F(HeadlessBackend, StepsOfOneLineAreDeliveredTogetherEvenAfterQuit)
{
    Start("close; command quit\nmove 1 1\n");
    ASSERT_TRUE(backend);
    ASSERT_TRUE(backend->OpenWindow("t", 4, 4));
    backend->Run(sink);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"draw", "close", "command quit"}));
    // The loop may be run again; the script goes on where it stopped, and its
    // end is a quit.
    sink.log.clear();
    backend->Run(sink);
    ASSERT_GE(sink.events.size(), 4u);
    // Only the log was cleared. The first run left draw, close and command at 0 to 2, so index 3
    // is the first event of the second run.
    EXPECT_EQ(sink.events[3].type, ui::EventType::MouseMove);
    EXPECT_EQ(sink.log.back(), "command quit");
}

// The end of the script sends a quit command. If the client does not act on it, it is sent once
// more and Run then returns by itself, so a script cannot leave a program hanging.
TEST_F(HeadlessBackend, AClientThatIgnoresQuitIsLeftAfterTheScript)
{
    Start("");
    ASSERT_TRUE(backend);
    sink.quitOnQuit = false;
    backend->Run(sink);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"command quit", "command quit"}));
}

TEST_F(HeadlessBackend, AlertsAreAnsweredFromTheScript)
{
    Start("answer 1\nmove 1 1\nmove 2 2\nanswer 5\nmove 3 3\n");
    ASSERT_TRUE(backend);
    std::vector<int> answers;
    sink.onEvent = [&](ui::Event const& e)
    {
        // The alert is raised inside the event handler, so the answer step must stand before the
        // move that triggers it. One answer serves one alert: the second move finds the queue
        // empty. The valid buttons are 0 to 2, which puts 5 out of range.
        if (e.type == ui::EventType::MouseMove)
            answers.push_back(backend->Alert(ui::AlertKind::Stop, "Title", "Text", {"A", "B", "C"}, 2));
    };
    testing::internal::CaptureStderr();
    backend->Run(sink);
    std::string err = testing::internal::GetCapturedStderr();
    // The queued answer, then the default, then an answer out of range: the default.
    EXPECT_EQ(answers, (std::vector<int>{1, 2, 2}));
    // The time is 0.000 because the fake clock advances only through waits and this script has
    // none, which makes the text comparable.
    EXPECT_NE(err.find("ALERT (stop) at 0.000 s: Title -- Text\nALERT answered: 1\n"), std::string::npos)
        << err;
}

// Records the alerts handed to it and answers with the last button.
struct AlertRecorder : ui::AlertService
{
    std::vector<std::string> alerts;
    int Alert(ui::AlertKind kind, const std::string& title, const std::string& message,
              const std::vector<std::string>& buttons, int) override
    {
        alerts.push_back(std::string(ui::AlertKindName(kind)) + " " + title + ": " + message);
        // An empty list gives 0, where size minus one would give -1, which is no button index.
        return buttons.empty() ? 0 : int(buttons.size()) - 1;
    }
};

TEST_F(HeadlessBackend, AnAlertNoMessageBoxCanShowGoesToTheFallback)
{
    // Two alerts that no message box can show: the first with a fallback,
    // the second without one; then one answered as usual.
    Start("answer none\nmove 1 1\nanswer none\nmove 2 2\nmove 3 3\n");
    ASSERT_TRUE(backend);
    AlertRecorder fallback;
    backend->SetAlertFallback(&fallback);
    std::vector<int> answers;
    sink.onEvent = [&](ui::Event const& e)
    {
        if (e.type != ui::EventType::MouseMove)
            return;
        answers.push_back(backend->Alert(ui::AlertKind::Caution, "Title", "Text", {"A", "B", "C"}, 1));
        // Removed after the first alert, so the second "answer none" finds no fallback and gets
        // the default button 1. The third has no queued answer and gets the default in the usual
        // way. The fallback is a local that dies before the fixture's backend, so the backend must
        // not keep the pointer.
        backend->SetAlertFallback(nullptr);
    };
    testing::internal::CaptureStderr();
    backend->Run(sink);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answers, (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(fallback.alerts, (std::vector<std::string>{"caution Title: Text"}));
    EXPECT_NE(err.find("ALERT (caution) at 0.000 s: Title -- Text\nALERT not shown\nTitle: Text\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ALERT (caution) at 0.000 s: Title -- Text\nALERT answered: 1\n"), std::string::npos)
        << err;
}

TEST_F(HeadlessBackend, DumpWritesThePresentedPictureAsPNG)
{
    std::string file = dir.Path("shot.png");
    Start("dump " + file + "\n");
    ASSERT_TRUE(backend);
    ASSERT_TRUE(backend->OpenWindow("t", 3, 2));
    // Bytes blue, green, red, unused; a pitch wider than the rows.
    const uint8_t pixels[] = {0x30, 0x20, 0x10, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 9, 9, 9, 9,
                              0xFF, 0,    0,    0, 1, 2, 3,    0, 4, 5,    6, 0, 9, 9, 9, 9};
    sink.onEvent = [&](ui::Event const& e)
    {
        // The draw comes before the script's dump, so the picture is in place when it is written.
        // Three pixels take 12 bytes, and the pitch of 16 leaves four bytes of 9 after each row.
        // None of them may show up in the file.
        if (e.type == ui::EventType::Draw)
            backend->Present(pixels, 3, 2, 16);
    };
    backend->Run(sink);
    png_image image;
    // The simplified libpng interface expects a zeroed structure with its version set before
    // reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    // The format is chosen between the two read calls, and PNG_IMAGE_SIZE depends on it: 3 x 2
    // pixels at 3 bytes make 18. The row stride of 0 below means tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    // Each pixel comes out with red and blue swapped against the source: 0x30 0x20 0x10 turns into
    // 0x10 0x20 0x30. The unused fourth byte is gone.
    EXPECT_EQ(rgb,
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 3, 2, 1, 6, 5, 4}));
}

// Reads a PNG dump as RGB rows.
std::vector<uint8_t> ReadRGB(std::string const& file, unsigned& width, unsigned& height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // On failure the result is empty and width and height keep what the caller put there, so
    // callers set them to 0 first.
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    width = image.width;
    height = image.height;
    return rgb;
}

TEST(UIScript, PicturesWrittenToOneNameByTwoCopiesAtOnceAreBothWritten)
{
    // Two copies of a program dumping to the same name (two launchers or
    // hosts run side by side by one script) each write their picture whole;
    // what a killed writer left beside the name stops neither. The picture
    // that stands is one of the two, read back by libpng.
    TempDir dir;
    std::string const file = dir.Path("shot.png");
    // A directory under this name cannot be opened for writing, so a writer relying on that one
    // fixed temporary name would fail in every round.
    ASSERT_EQ(mkdir((file + ".tmp").c_str(), 0700), 0) << "what a killed writer left in the way";
    int const kWriters = 4, kRounds = 60;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w)
    {
        pid_t const pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            uint8_t pixels[2 * 2 * 4];
            // Every byte of a writer's picture has the same value (40, 80, 120 or 160), so a file
            // mixed from two writers would show two values.
            std::memset(pixels, 40 * (w + 1), sizeof pixels);
            int failed = 0;
            for (int r = 0; r < kRounds; ++r)
            {
                std::string error;
                if (!ui::WritePNG(file, pixels, 2, 2, 8, error))
                    ++failed;
            }
            // The child must leave here. Returning would carry it on into the parent's loop and
            // checks, and _exit also skips the exit handlers and buffered output inherited through
            // fork.
            _exit(failed == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    // All writers are waited for before the file is read, so the picture and the folder no longer
    // change during the checks below.
    for (pid_t pid : writers)
    {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's picture was not written";
    }
    unsigned width = 0, height = 0;
    std::vector<uint8_t> const rgb = ReadRGB(file, width, height);
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(rgb[0] % 40, 0) << "one writer's picture, whole";
    // All 12 bytes (2 x 2 pixels, 3 bytes each) equal the first one, which rules out a mixture.
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), rgb[0]), 12);
    // Nothing of the writers is left beside the picture but what was there.
    std::vector<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"shot.png", "shot.png.tmp"}));
}

TEST_F(HeadlessBackend, AFrameDrawnIntoTheLentBufferIsThePictureOncePresented)
{
    std::string drawn = dir.Path("drawn.png"), copied = dir.Path("copied.png");
    Start("dump " + drawn + "\nmove 1 1\ndump " + copied + "\n");
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->DrawingBuffer(2, 2), nullptr) << "nothing is lent before the window is open";
    ASSERT_TRUE(backend->OpenWindow("t", 2, 2));
    EXPECT_EQ(backend->DrawingBuffer(3, 2), nullptr) << "nor at another size than the window's";
    EXPECT_EQ(backend->DrawingBuffer(2, 1), nullptr);
    uint8_t* lent = backend->DrawingBuffer(2, 2);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(backend->DrawingBuffer(2, 2), lent) << "one buffer for every frame";
    // Bytes blue, green, red, unused.
    const uint8_t first[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    const uint8_t second[] = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0x80, 0x80, 0x80, 0};
    int draws = 0;
    sink.onEvent = [&](ui::Event const& e)
    {
        // Without this request no second draw would come before the second dump, and both files
        // would show the first frame.
        if (e.type == ui::EventType::MouseMove)
            backend->Invalidate();
        if (e.type != ui::EventType::Draw)
            return;
        if (draws++ == 0)
        {
            // Drawn where the window keeps its picture, then presented from there.
            std::memcpy(lent, first, sizeof first);
            // Presenting the lent buffer itself passes its own address back, with packed rows of 2
            // x 4 = 8 bytes. The picture must come through unchanged although source and
            // destination are the same memory.
            backend->Present(lent, 2, 2, 8);
        }
        else
            backend->Present(second, 2, 2, 8); // a buffer of the client's own is copied in
    };
    backend->Run(sink);
    EXPECT_EQ(draws, 2);
    unsigned w = 0, h = 0;
    EXPECT_EQ(ReadRGB(drawn, w, h), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(ReadRGB(copied, w, h),
              (std::vector<uint8_t>{0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0x80, 0x80, 0x80}));
    EXPECT_EQ(std::memcmp(lent, second, sizeof second), 0) << "the copy lands in the lent buffer";
}

// The recorder has no hook here, so the draw is received but answered with no picture. The dump
// still has the window's full size, 300 x 200 x 3 zero bytes.
TEST_F(HeadlessBackend, AWindowNeverPresentedIsBlack)
{
    std::string file = dir.Path("black.png");
    Start("dump " + file + "\n");
    ASSERT_TRUE(backend);
    ASSERT_TRUE(backend->OpenWindow("t", 300, 200));
    backend->Run(sink);
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb = ReadRGB(file, w, h);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 200u);
    EXPECT_EQ(rgb, std::vector<uint8_t>(300 * 200 * 3, 0));
}

TEST_F(HeadlessBackend, RealClockWaitsLastAtLeastTheirTime)
{
    Start("wait 0.2\n", false);
    ASSERT_TRUE(backend);
    uint64_t start = ui::MonotonicMicroseconds();
    backend->Run(sink);
    EXPECT_GE(ui::MonotonicMicroseconds() - start, 200000u) << "a wait never ends early";
    EXPECT_GE(sink.idles, 1);
}

TEST_F(HeadlessBackend, RealClockWaitsLetTimersAndIdleRun)
{
    // The third tick ends the loop; the script's long wait is only a deadline,
    // so a busy machine makes the test slower, never wrong.
    Start("wait 60\n", false);
    ASSERT_TRUE(backend);
    int ticks = 0;
    // Starts at -1, so the check for at least one idle call also fails if the timer never fires.
    int idlesAtFirstTick = -1;
    uint64_t start = ui::MonotonicMicroseconds();
    backend->AddTimer(0.05,
                      [&]
                      {
                          if (++ticks == 1)
                              idlesAtFirstTick = sink.idles;
                          // Three periods of 0.05 s give the lower bound of 150000 microseconds.
                          // The count of exactly 3 also shows that the timer does not fire again
                          // once the loop was told to stop.
                          if (ticks == 3)
                              backend->QuitLoop();
                      });
    backend->Run(sink);
    uint64_t took = ui::MonotonicMicroseconds() - start;
    EXPECT_EQ(ticks, 3);
    EXPECT_GE(took, 150000u) << "a timer never fires before its period";
    EXPECT_LT(took, 60000000u) << "the loop ended on the third tick, not at the end of the wait";
    EXPECT_GE(idlesAtFirstTick, 1) << "idle comes while waiting for a timer";
    EXPECT_GT(sink.idles, idlesAtFirstTick);
}

// With a condition the number of seconds is the deadline, not the length of the wait. The file
// condition needs exactly one word as its name, so unlike dump it refuses an unquoted name with a
// blank.
TEST(UIScript, WaitsWithAConditionAndTheirErrors)
{
    std::vector<ui::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(ui::ParseScript(
        "wait 30 until shown\nwait 5 until hidden\nwait 9 until file /tmp/x\nwait 2\n", steps, error))
        << error;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].until, ui::ScriptStep::Until::Shown);
    EXPECT_EQ(steps[0].seconds, 30.0);
    EXPECT_EQ(steps[1].until, ui::ScriptStep::Until::Hidden);
    EXPECT_EQ(steps[2].until, ui::ScriptStep::Until::File);
    EXPECT_EQ(steps[2].text, "/tmp/x");
    EXPECT_EQ(steps[3].until, ui::ScriptStep::Until::Nothing);
    for (char const* bad : {"wait 3 until\n", "wait 3 until dawn\n", "wait 3 until file\n", "wait 3 4\n",
                            "wait 3 until file /tmp/x y\n"})
    {
        EXPECT_FALSE(ui::ParseScript(bad, steps, error)) << bad;
        EXPECT_NE(error.find("line 1: wait"), std::string::npos) << error;
    }
}

TEST_F(HeadlessBackend, AConditionalWaitEndsWhenItsFileAppears)
{
    std::string flag = dir.Path("flag");
    Start("wait 60 until file " + flag + "\n", false);
    ASSERT_TRUE(backend);
    int ticks = 0;
    backend->AddTimer(0.05,
                      [&]
                      {
                          // The first tick does nothing, so the wait is seen to go on while the
                          // file is absent. The second, about 0.1 s in, creates it. More ticks may
                          // pass before the loop notices, hence the check for at least 2.
                          if (++ticks == 2)
                              dir.WriteFile("flag", "");
                      });
    uint64_t start = ui::MonotonicMicroseconds();
    backend->Run(sink);
    EXPECT_LT(ui::MonotonicMicroseconds() - start, 60000000u)
        << "the wait ended with the file, not its deadline";
    EXPECT_GE(ticks, 2);
}

TEST_F(HeadlessBackend, ChosenByNameOrWhenThereIsNoDisplay)
{
    std::string error;
    ui::BackendOptions options;
    options.name = "nonesuch";
    EXPECT_FALSE(ui::CreateBackend(options, error));
    EXPECT_EQ(error, "unknown window backend 'nonesuch' (sdl, headless)");

    // Writable arrays, because argv holds pointers to non-const characters. The list ends in null
    // as it does for main.
    char a0[] = "prog", a1[] = "--headless", a2[] = "--script", a3[] = "s.txt", a4[] = "--fake-clock",
         a5[] = "keep";
    char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
    int argc = 6;
    ui::BackendOptions parsed;
    ASSERT_TRUE(ui::ParseBackendOptions(argc, argv, parsed, error));
    // The parser removes the arguments it understands, with their values, and closes the gaps. Of
    // the six, the program name and "keep" remain, in their order.
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "keep");
    EXPECT_EQ(parsed.name, "headless");
    EXPECT_EQ(parsed.scriptPath, "s.txt");
    EXPECT_TRUE(parsed.fakeClock);

    ScopedEnv noDisplay("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
    // With both display variables unset and the options left at their defaults, the choice falls
    // on the headless backend without an error.
    auto backend = ui::CreateBackend(ui::BackendOptions{}, error);
    ASSERT_TRUE(backend) << error;
    EXPECT_STREQ(backend->Name(), "headless");
}

TEST(UIMenu, KeyEquivalentsBecomeCommands)
{
    ui::MenuBar bar;
    bar.SetItems({{"Game", "Quit", ui::kCommandQuit, 'q'},
                  {"Edit", "Copy", ui::FourCC('c', 'o', 'p', 'y'), 'c'},
                  {"Edit", "Clear", ui::FourCC('c', 'l', 'e', 'a'), 0}});
    struct Case
    {
        uint8_t character;
        uint32_t modifiers;
        // 0 means that the key is no menu command and stays ordinary input.
        uint32_t command;
    } const cases[] = {
        {'q', ui::kModControl, ui::kCommandQuit},
        {'Q', ui::kModControl | ui::kModShift, ui::kCommandQuit},
        {17, ui::kModControl, ui::kCommandQuit}, // Control-Q as its control code
        {'c', ui::kModCommand, ui::FourCC('c', 'o', 'p', 'y')},
        {'c', ui::kModRightControl, ui::FourCC('c', 'o', 'p', 'y')},
        {'c', 0, 0}, // typing a letter stays typing
        {'c', ui::kModShift, 0},
        {'x', ui::kModControl, 0}, // no item has it
        {0, ui::kModControl, 0},
    };
    // Letters match in either case, and Control-Q may also come as code 17, Q being the 17th
    // letter. A shortcut needs Control or Command, Shift alone is not enough. The Clear item has
    // key 0, meaning no shortcut, so character 0 must not find it.
    for (Case const& c : cases)
        EXPECT_EQ(bar.CommandForKey(c.character, c.modifiers), c.command) << int(c.character);

    TempDir dir;
    auto backend = Headless("key ctrl+q\n", true, dir);
    ASSERT_TRUE(backend);
    backend->SetMenuBar(bar);
    Recorder sink;
    sink.backend = backend.get();
    backend->Run(sink);
    // The key press reaches the client as the menu's command, not as a key event. No window was
    // opened, so there is no draw either, and the command ends the loop.
    ASSERT_EQ(sink.events.size(), 1u) << "the key's release goes nowhere";
    EXPECT_EQ(sink.events[0].type, ui::EventType::Command);
    EXPECT_EQ(sink.events[0].command, ui::kCommandQuit);
}

TEST_F(HeadlessBackend, AnswersThePlatformsWindowAndClipboardQuestions)
{
    Start("move 120 45\n");
    ASSERT_TRUE(backend);
    ASSERT_TRUE(backend->OpenWindow("t", 8, 8));
    ui::InstallPlatformHooks(backend.get());
    // The hooks are copied after the installation. A copy taken earlier would not hold the
    // functions installed for this backend.
    SHostWindowHooks window = GetHostWindowHooks();
    SSystemClipboardHooks clipboard = GetSystemClipboardHooks();
    ASSERT_TRUE(window.GetCursorPosition && window.GetKeyWindow && window.BringToForeground);
    ASSERT_TRUE(clipboard.SetText && clipboard.GetText && clipboard.Clear);
    int32_t x = -1, y = -1;
    EXPECT_FALSE(window.GetCursorPosition(&x, &y)) << "no pointer position before any mouse input";
    EXPECT_EQ(window.GetKeyWindow(), nullptr) << "a hidden window has no focus";
    backend->Run(sink);
    EXPECT_TRUE(window.GetCursorPosition(&x, &y));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 45);
    // The window stays hidden after opening and gains visibility and focus only through this call,
    // which is why the key window was null above.
    window.BringToForeground(nullptr);
    EXPECT_TRUE(backend->IsVisible());
    EXPECT_NE(window.GetKeyWindow(), nullptr);

    std::string text;
    // An empty clipboard is reported by the return value, both before the first text and after
    // Clear. The two bytes of the UTF-8 letter in between must come back unchanged.
    EXPECT_FALSE(clipboard.GetText(text));
    EXPECT_TRUE(clipboard.SetText("caf\xC3\xA9"));
    EXPECT_TRUE(clipboard.GetText(text));
    EXPECT_EQ(text, "caf\xC3\xA9");
    clipboard.Clear();
    EXPECT_FALSE(clipboard.GetText(text));

    EXPECT_NE(GetHostServices().SetCursorShape, nullptr);
    EXPECT_NE(GetHostServices().ShowAlert, nullptr);

    // The hooks are reached through global getters, so they are taken out before the fixture
    // destroys the backend they were given.
    ui::InstallPlatformHooks(nullptr);
    EXPECT_EQ(GetHostWindowHooks().GetCursorPosition, nullptr);
    EXPECT_EQ(GetSystemClipboardHooks().SetText, nullptr);
    EXPECT_EQ(GetHostServices().SetCursorShape, nullptr);
}

// The engine library loaded into this program finds its services through
// the dynamic loader, as GetHostServices looks them up.
TEST(HostServices, TheLoadedLibraryFindsThePointerAndTheAlertsOfThisProgram)
{
    struct Served : ui::CursorService, ui::AlertService
    {
        void SetCursor(ui::CursorKind kind) override { cursors.push_back(kind); }
        int Alert(ui::AlertKind kind, const std::string& title, const std::string& message,
                  const std::vector<std::string>&, int defaultButton) override
        {
            alerts.push_back(std::string(ui::AlertKindName(kind)) + " " + title + ": " + message);
            return defaultButton;
        }
        std::vector<ui::CursorKind> cursors;
        std::vector<std::string> alerts;
    } served;
    // Holds only if tests run earlier in the same process have taken their services out again.
    EXPECT_EQ(GetHostServices().SetCursorShape, nullptr);
    ui::InstallHostServices(&served, &served);
    SHostServices const services = GetHostServices();
    ASSERT_TRUE(services.SetCursorShape && services.ShowAlert);
    // 0 arrow, 1 I-beam, 2 pointing hand, 3 wait; anything else the arrow.
    for (unsigned shape : {2u, 1u, 3u, 0u, 9u})
        services.SetCursorShape(shape);
    services.ShowAlert("Web page", "No browser");
    EXPECT_EQ(served.cursors,
              (std::vector<ui::CursorKind>{ui::CursorKind::PointingHand, ui::CursorKind::TextEdit,
                                           ui::CursorKind::Wait, ui::CursorKind::Arrow, ui::CursorKind::Arrow}));
    ASSERT_EQ(served.alerts.size(), 1u);
    // Searches for the title and text only, because the kind that ShowAlert puts in front is not
    // part of this check.
    EXPECT_NE(served.alerts[0].find("Web page: No browser"), std::string::npos) << served.alerts[0];
    // The served object is local to this test, so its pointers are withdrawn before it goes out of
    // scope.
    ui::InstallHostServices(nullptr, nullptr);
    EXPECT_EQ(GetHostServices().SetCursorShape, nullptr);
    EXPECT_EQ(GetHostServices().ShowAlert, nullptr);
}
