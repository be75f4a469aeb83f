// The terminal and scripted faces, the command line, and the program itself
// driven through a pipe and through a pseudo-terminal.
#include "InstallerTestSupport.h"

#include "installer/QXOptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxtest;

namespace
{

const std::vector<std::string> kReplaceButtons = {"Replace Level Set", "Skip Level Set", "Stop"};

// Runs the installer with the test's HOME and XDG_DATA_HOME.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input, bool terminal)
{
    std::vector<std::string> command = {QXINSTALLER_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, input, terminal);
}

} // namespace

// ---- Answers -----------------------------------------------------------------------

TEST(QXTextAnswers, MatchButton)
{
    struct Case
    {
        const char* answer;
        int button;
    };
    const Case cases[] = {
        {"1", 0},
        {"2", 1},
        {"3", 2},
        {"4", -1},
        {"0", -1},
        {"replace", 0},
        {"REPLACE", 0},
        {" skip \r", 1},
        {"Skip Level Set", 1},
        {"stop", 2},
        {"level", -1},
        {"rep", -1},
        {"", -1},
        {"99999999999", -1},
        {"continue", -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QXTextUI::MatchButton(c.answer, kReplaceButtons), c.button) << '"' << c.answer << '"';
    }
    EXPECT_EQ(QXTextUI::MatchButton("continue", {"Continue", "Stop"}), 0);
    EXPECT_EQ(QXTextUI::MatchButton("ok", {"OK"}), 0);
}

TEST(QXTextAnswers, ControlCharactersAreEscaped)
{
    struct Case
    {
        std::string raw, shown;
    };
    const Case cases[] = {
        {"plain name.twhl", "plain name.twhl"},
        {"a\nb", "a\\nb"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"tab\there\r", "tab\\there\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"\u201cquoted\u201d \u00e9", "\u201cquoted\u201d \u00e9"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QXTextUI::Escaped(c.raw), c.shown);
    }
}

TEST(QXTextAnswers, ParseAnswerLists)
{
    EXPECT_EQ(QXScriptedUI::ParseAnswers("replace,skip,,continue"),
              (std::vector<std::string>{"replace", "skip", "continue"}));
    EXPECT_EQ(QXScriptedUI::ParseAnswers("replace\nskip\r\n stop \n"),
              (std::vector<std::string>{"replace", "skip", "stop"}));
    EXPECT_TRUE(QXScriptedUI::ParseAnswers("").empty());
}

// ---- Command line ------------------------------------------------------------------------

TEST(QXCommandLine, ParseAndChooseTheFace)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool terminal; // standard input is a terminal
        bool display;
        QXOptions::Face face;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"a.twhl"}, false, true, QXOptions::kWindow, {"a.twhl"}},
        {{"a.twhl"}, true, true, QXOptions::kTerminal, {"a.twhl"}},
        {{"a.twhl"}, false, false, QXOptions::kScripted, {"a.twhl"}},
        {{"--text", "a.twhl"}, false, true, QXOptions::kTerminal, {"a.twhl"}},
        {{"--window", "a.twhl"}, true, true, QXOptions::kWindow, {"a.twhl"}},
        {{"--answers", "skip", "a.twhl"}, true, true, QXOptions::kScripted, {"a.twhl"}},
        {{"--", "--text", "-"}, false, true, QXOptions::kWindow, {"--text", "-"}},
        {{"x.twhl", "--text", "y.vextaraf"}, false, false, QXOptions::kTerminal, {"x.twhl", "y.vextaraf"}},
    };
    for (const Case& c : cases)
    {
        QXOptions options;
        std::string error;
        ASSERT_TRUE(options.Parse(c.arguments, error)) << error;
        EXPECT_EQ(options.Choose(c.terminal, c.display), c.face) << c.arguments[0];
        EXPECT_EQ(options.files, c.files);
    }

    QXOptions answers;
    std::string error;
    ASSERT_TRUE(answers.Parse({"--answers", "replace,skip", "--answers", "stop,Continue,3"}, error)) << error;
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"replace", "skip", "stop", "Continue", "3"}));

    // An answer that names no button of any question is a bad command line,
    // not a silent "skip".
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--bogus"},
             {"--answers"},
             {"a.twhl", "--answers-file"},
             {"--text", "--window"},
             {"--answers", "bogus", "a.twhl"},
             {"--answers", "replace,4"},
             {"--answers", "skip", "--answers", "0"},
             {"--answers", "ok"}})
    {
        QXOptions options;
        EXPECT_FALSE(options.Parse(bad, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

// ---- Terminal face in the same process, through a pipe -------------------------------------

using QXTerminalFace = InstallerTest;

TEST_F(QXTerminalFace, TypedAnswersThroughAPipe)
{
    struct Case
    {
        const char* typed;
        bool replaced;
        const char* note; // a line the face must have written
    };
    const Case cases[] = {
        {"\n", true, "> Replace Level Set"},                                  // Return: the default
        {"2\n", false, "> Skip Level Set"},                                   // by number
        {"what?\nskip\n", false, "Please answer with a number from 1 to 3."}, // asked again
        {"", false, "> Skip Level Set"},                                      // end of input: keep the set
        {"replace", true, "> Replace Level Set"},                             // last line without its end
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        TearDown();
        SetUp();
        RunScripted({Source("Castle.twhl", "old")}, {});
        std::string fresh = Source("Castle.twhl", "new");

        int in[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(write(in[1], c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));
        close(in[1]);
        QXInstaller installer;
        installer.OpenFile(fresh);
        QXTerminalUI ui(in[0], nullptr);
        installer.FinishLaunching();
        ui.Run(installer);
        installer.Join();
        close(in[0]);

        EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), c.replaced ? "new" : "old");
        const std::vector<std::string>& lines = ui.Transcript();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.note), lines.end());
        // The summary is shown without waiting for an answer.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "1 level set was installed successfully.") !=
                      lines.end(),
                  c.replaced);
    }
}

// ---- The program -----------------------------------------------------------------------

using QXInstallerProgram = InstallerTest;

TEST_F(QXInstallerProgram, TextFaceWithPipedInput)
{
    RunScripted({Source("Castle.twhl", "old")}, {});
    ProgramRun run = RunProgram({"--text", Source("Castle.twhl", "new"), Source("Extra.vextaraf", "x")},
                                "perhaps\nreplace\n", false);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Says("File: Castle.twhl\nKind: Tidewhorl level set\n")) << run.output;
    EXPECT_TRUE(
        run.Says("Level Already Installed\nThe level set \u201c"
                 "Castle\u201d is already installed.  "
                 "Do you want to replace it?\n  1) Replace Level Set\n  2) Skip Level Set\n  3) Stop\n"))
        << run.output;
    EXPECT_TRUE(run.Says("Please answer with a number from 1 to 3."));
    EXPECT_TRUE(run.Says("> Replace Level Set"));
    EXPECT_TRUE(run.Says("Progress: 50%\n"));
    EXPECT_TRUE(run.Says("Levels Successfully Installed\n2 level sets were installed successfully.\n"));
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "new");
    EXPECT_EQ(ReadFile(DataHome() + "/Vextara/Rounds/Extra.vextaraf"), "x");
}

TEST_F(QXInstallerProgram, TerminalIsChosenForATerminalOnStandardInput)
{
    RunScripted({Source("Castle.twhl", "old")}, {});
    ProgramRun run = RunProgram({Source("Castle.twhl", "new")}, "2\n", true);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Says("Choose 1-3 [1]: ")) << run.output;
    EXPECT_TRUE(run.Says("> Skip Level Set")) << run.output;
    EXPECT_FALSE(run.Says("Levels Successfully Installed"));
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "old");
}

// Ctrl-D at the prompt keeps the installed set, and what follows starts on a
// line of its own, also after a typed word that Ctrl-D sent without a line end.
TEST_F(QXInstallerProgram, EndOfInputOnATerminalEndsThePromptLine)
{
    struct Case
    {
        const char* typed;
        const char* shown; // what the terminal shows from the prompt on
        const char* kept;
    };
    const Case cases[] = {
        {"\x04", "Choose 1-3 [1]: \n> Skip Level Set\n", "old"},
        {"skip\x04\x04", "Choose 1-3 [1]: skip\n> Skip Level Set\n", "old"},
        {"replace\x04\x04", "Choose 1-3 [1]: replace\n> Replace Level Set\n", "new"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        TearDown();
        SetUp();
        RunScripted({Source("Castle.twhl", "old")}, {});
        ChildProgram program;
        ASSERT_TRUE(program.Start({QXINSTALLER_PATH, "--text", Source("Castle.twhl", "new")}, true));
        ASSERT_TRUE(program.ReadUntil("Choose 1-3 [1]: ")) << program.Output();
        program.Write(c.typed);
        ProgramRun run = program.Finish();
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.Says(c.shown)) << run.output;
        EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), c.kept);
    }
}

TEST_F(QXInstallerProgram, ExitStatusAndScriptedAnswers)
{
    // No files: a bad command line (it used to end silently with status 0).
    ProgramRun none = RunProgram({}, "", false);
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.Says("no level set files given")) << none.output;
    EXPECT_TRUE(none.Says("Usage: QXInstaller")) << none.output;
    EXPECT_FALSE(none.Says("File: "));

    // No display and no terminal: installs without asking, keeps installed sets.
    RunScripted({Source("Castle.twhl", "old")}, {});
    ProgramRun quiet = RunProgram({Source("Castle.twhl", "new"), Source("New.twhl", "n")}, "", false);
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_TRUE(quiet.Says("no display and no terminal"));
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "old");
    EXPECT_EQ(ReadFile(LevelPath("New.twhl")), "n");

    // Answers from a file; an unknown file makes the exit status 1.
    WriteFile(Root() + "/answers.txt", "replace\n");
    ProgramRun scripted = RunProgram({"--answers-file", Root() + "/answers.txt",
                                      Source("Castle.twhl", "newer"), Source("readme.txt", "r")},
                                     "", false);
    EXPECT_EQ(scripted.status, 1) << scripted.output;
    // The log line (standard error) comes after the file it is about.
    EXPECT_TRUE(scripted.Says("File: readme.txt\nUnknown type: " + Root() +
                              "/src/readme.txt: the name ends in none of .vextaraf, .twhl\n"
                              "Kind: Unknown file type\n"))
        << scripted.output;
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "newer");

    // A wrong answer word, on the command line or in the file: usage, exit
    // status 2, nothing installed.
    WriteFile(Root() + "/bogus.txt", "replace\nbogus\n");
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"--answers", "bogus"}, {"--answers", "replace,skip,5"}, {"--answers-file", Root() + "/bogus.txt"}})
    {
        SCOPED_TRACE(wrong.back());
        std::vector<std::string> arguments = wrong;
        arguments.push_back(Source("Fresh.twhl", "f"));
        ProgramRun run = RunProgram(arguments, "", false);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_TRUE(run.Says("Usage: QXInstaller")) << run.output;
        EXPECT_FALSE(run.Says("File: Fresh.twhl"));
        EXPECT_FALSE(Exists(LevelPath("Fresh.twhl")));
    }
    ProgramRun bad = RunProgram({"--frobnicate"}, "", false);
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.Says("Usage: QXInstaller"));
}

namespace
{
// Feeds a FIFO as a shell's "echo replace > FIFO &" does: it opens the FIFO
// once a reader has (for at most the bound), writes the text and closes it;
// one that holds it keeps it open, without ending it, until it is destroyed.
class FifoWriter
{
public:
    FifoWriter(const std::string& path, const std::string& text, bool holds = false)
        : m_Thread(
              [path, text, holds, this]
              {
                  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                  int fd = -1;
                  while (!m_Stop && (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
                         errno == ENXIO && std::chrono::steady_clock::now() < deadline)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  if (fd < 0)
                      return;
                  m_Written = write(fd, text.data(), text.size()) == ssize_t(text.size());
                  std::unique_lock<std::mutex> lock(m_Mutex);
                  m_Opened = true;
                  m_Changed.notify_all();
                  m_Changed.wait(lock, [&] { return !holds || m_Stop; });
                  close(fd);
              })
    {
    }
    // Waits (at most the bound) until the writer has opened the FIFO and
    // written: a reader must hold it open meanwhile.
    bool AwaitOpened()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Opened; });
    }
    ~FifoWriter()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    bool Written() const { return m_Written; }

private:
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Written{false};
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Opened = false;
    std::thread m_Thread;
};
} // namespace

// A FIFO given as the answers file that has not ended by the bound says
// whether a writer ever opened it: none ever did, or one holds it open with
// or without writing. A writer that ends it gives its answers. (A bound of
// one second where it is met; the program's own is in the next test.)
TEST_F(QXInstallerProgram, AnAnswersFifoThatDoesNotEndSaysWhetherAnyWriterOpenedIt)
{
    struct Case
    {
        const char* what;
        bool writer;        // a writer opens the FIFO
        const char* fed;    // what it writes
        bool holds;         // and keeps it open: it has opened it before the answers are read
        const char* reason; // null: the answers are taken
    };
    const Case cases[] = {
        {"no writer", false, "", false, "no writer opened it within 1 second"},
        {"a writer that writes nothing", true, "", true, "it did not end within 1 second"},
        {"a writer that does not end", true, "replace\n", true, "it did not end within 1 second"},
        {"a writer that ends", true, "replace\nskip\n", false, nullptr},
        {"a writer that ends at once", true, "", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string fifo = Root() + "/answers-fifo";
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // A writer that holds the FIFO opens it first, through a read end of
        // the test's own; one that ends it opens it once the answers are
        // being read, as a shell's writer does, and the bound is not met.
        int held = c.holds ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_EQ(held >= 0, c.holds);
        std::unique_ptr<FifoWriter> writer(c.writer ? new FifoWriter(fifo, c.fed, c.holds) : nullptr);
        if (c.holds)
        {
            ASSERT_TRUE(writer->AwaitOpened());
        }
        std::vector<std::string> answers;
        std::string reason;
        const bool taken = QXScriptedUI::LoadAnswers(fifo, answers, reason, c.reason != nullptr ? 1 : 60);
        writer.reset();
        if (held >= 0)
        {
            close(held);
        }
        if (c.reason != nullptr)
        {
            EXPECT_FALSE(taken);
            EXPECT_EQ(reason, c.reason);
            EXPECT_TRUE(answers.empty());
        }
        else
        {
            EXPECT_TRUE(taken) << reason;
            EXPECT_EQ(answers, QXScriptedUI::ParseAnswers(c.fed));
        }
    }
}

// An answers file is read as a command line reads a file it names: a regular
// file, a pipe or a device, to its end, within a bound of size and of time;
// one that cannot be read whole is a bad command line naming the reason,
// never an empty list (which skips every replacement and exits 0).
TEST_F(QXInstallerProgram, AnAnswersFileIsReadToItsEndWithinItsBoundsOrIsABadCommandLine)
{
    mkdir((Root() + "/folder").c_str(), 0700);
    ASSERT_EQ(mkfifo((Root() + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((Root() + "/fed-fifo").c_str(), 0600), 0);
    // A regular file that opens but fails its first read: the memory of the
    // reading process at address 0, which is never mapped.
    ASSERT_EQ(symlink("/proc/self/mem", (Root() + "/unreadable").c_str()), 0);
    std::string many;
    while (many.size() <= 1024 * 1024)
        many += "replace\n";
    WriteFile(Root() + "/long.txt", many);
    WriteFile(Root() + "/long-enough.txt", many.substr(0, 1024 * 1024)); // as long as may be
    WriteFile(Root() + "/answers.txt", "replace\n");
    RunScripted({Source("Castle.twhl", "old")}, {});

    struct Case
    {
        std::string path;
        const char* reason;      // null: the file is taken
        std::string input;       // on the installer's standard input (a pipe)
        const char* fed = nullptr; // what a writer puts into the FIFO at path
    };
    const Case cases[] = {
        {Root() + "/nothing.txt", "No such file or directory", ""},
        {Root() + "/folder", "Is a directory", ""},
        {Root() + "/unreadable", "Input/output error", ""},
        {Root() + "/long.txt", "it is longer than 1048576 bytes", ""},
        {"/dev/zero", "it is longer than 1048576 bytes", ""},
        // No writer ever comes: the run ends at the bound.
        {Root() + "/fifo", "no writer opened it within 10 seconds", ""},
        {Root() + "/answers.txt", nullptr, ""},
        {Root() + "/long-enough.txt", nullptr, ""},
        // A pipe, as "--answers-file <(echo replace)" and "... | QXInstaller
        // --answers-file /dev/stdin" give one.
        {"/dev/stdin", nullptr, "replace\n"},
        {Root() + "/fed-fifo", nullptr, "", "replace\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        WriteFile(LevelPath("Castle.twhl"), "old");
        std::unique_ptr<FifoWriter> writer(c.fed ? new FifoWriter(c.path, c.fed) : nullptr);
        ChildResult run =
            ::RunProgram({QXINSTALLER_PATH, "--answers-file", c.path, Source("Castle.twhl", "new")}, c.input);
        writer.reset();
        ASSERT_TRUE(run.exited) << run.Describe();
        if (c.reason != nullptr)
        {
            EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
            EXPECT_EQ(run.err, "QXInstaller: cannot read the answers file " + c.path + ": " + c.reason + "\n");
            EXPECT_EQ(run.out.find("File: "), std::string::npos) << run.out;
            EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "old");
        }
        else
        {
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "new");
        }
    }
}

TEST_F(QXInstallerProgram, InterruptAtAQuestionStopsWithoutWaitingForAnAnswer)
{
    // Ctrl-C at a question answers it with Stop at once: before, the prompt
    // kept waiting, and the Enter that followed picked Replace.
    for (bool terminal : {false, true})
    {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        TearDown();
        SetUp();
        RunScripted({Source("Castle.twhl", "old")}, {});
        ChildProgram program;
        ASSERT_TRUE(program.Start(
            {QXINSTALLER_PATH, "--text", Source("Castle.twhl", "new"), Source("Next.twhl", "n")}, terminal));
        ASSERT_TRUE(program.ReadUntil("Choose 1-3 [1]: ")) << program.Output();
        ASSERT_EQ(kill(program.Pid(), SIGINT), 0);
        ASSERT_TRUE(program.ReadUntil("> Stop")) << program.Output();
        program.Write("\n");
        ProgramRun run = program.Finish();
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.Says("stopping after the current file")) << run.output;
        EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "old");
        EXPECT_FALSE(Exists(LevelPath("Next.twhl")));
        EXPECT_FALSE(run.Says("File: Next.twhl"));
        EXPECT_FALSE(run.Says("Levels Successfully Installed")) << run.output;
    }
}

TEST_F(QXInstallerProgram, ControlCharactersInNamesAreShownEscaped)
{
    std::string name = std::string("a\x1b[2J\x07" "b\nc\td.twhl");
    ProgramRun run = RunProgram({"--text", Source(name, "x")}, "", false);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Says("File: a\\x1b[2J\\x07b\\nc\\td.twhl\n")) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x07'), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(LevelPath(name)), "x");
}

// Every way the program ends checks its output and its errors: a write lost
// to a pipe whose reader left, to a device with no space or to a closed
// descriptor is said (on standard error, for standard output) with its error,
// and the status is not 0; what was installed stays installed, whole. A
// stream the run writes nothing to loses nothing.
TEST_F(QXInstallerProgram, ALostOutputIsSaidAndIsNoSuccess)
{
    enum class Broken
    {
        None,
        FullDevice,
        ReaderGone,
        Closed
    };
    struct Way
    {
        const char* what;
        std::vector<std::string> arguments;
        int status;                // with both streams whole
        bool writesOut, writesErr; // what the run writes to
        const char* installed;     // the set it installs, or null
    };
    const Way ways[] = {
        {"help", {"--help"}, 0, true, false, nullptr},
        // Without answers, display or terminal: a notice on standard error.
        {"success", {Source("New.twhl", Bytes(9000, 5))}, 0, true, true, "New.twhl"},
        {"failure", {"--answers", "continue", Root() + "/src/missing.twhl"}, 1, true, true, nullptr},
        {"a bad command line", {}, 2, false, true, nullptr},
    };
    struct Breakage
    {
        const char* what;
        Broken how;
        int error;
    };
    const Breakage breakages[] = {
        {"whole", Broken::None, 0},
        {"a device with no space", Broken::FullDevice, ENOSPC},
        {"a pipe whose reader left", Broken::ReaderGone, EPIPE},
        {"a closed descriptor", Broken::Closed, EBADF},
    };
    for (const Way& way : ways)
    {
        for (const Breakage& breakage : breakages)
        {
            for (int stream : {STDOUT_FILENO, STDERR_FILENO})
            {
                if (breakage.how == Broken::None && stream == STDERR_FILENO)
                    continue;
                SCOPED_TRACE(std::string(way.what) + ", " + (stream == STDOUT_FILENO ? "output" : "errors") +
                             " to " + breakage.what);
                if (way.installed != nullptr)
                    unlink(LevelPath(way.installed).c_str());
                std::vector<std::string> command = {QXINSTALLER_PATH};
                command.insert(command.end(), way.arguments.begin(), way.arguments.end());
                std::vector<char*> argv;
                for (std::string& argument : command)
                    argv.push_back(&argument[0]);
                argv.push_back(nullptr);
                ChildResult r = RunInChild(
                    [&]
                    {
                        unsetenv("DISPLAY");
                        unsetenv("WAYLAND_DISPLAY");
                        if (breakage.how == Broken::FullDevice)
                        {
                            int full = open("/dev/full", O_WRONLY);
                            if (full < 0 || dup2(full, stream) != stream)
                                _exit(120);
                        }
                        else if (breakage.how == Broken::ReaderGone)
                        {
                            int ends[2];
                            if (pipe(ends) != 0 || dup2(ends[1], stream) != stream)
                                _exit(120);
                            close(ends[0]);
                        }
                        else if (breakage.how == Broken::Closed)
                        {
                            close(stream);
                        }
                        execv(argv[0], argv.data());
                        _exit(121);
                    });
                ASSERT_TRUE(r.exited) << r.Describe();
                ASSERT_NE(r.exitCode, 120) << "the stream could not be broken";
                const bool lost = breakage.how != Broken::None && (stream == STDOUT_FILENO ? way.writesOut
                                                                                             : way.writesErr);
                if (lost)
                {
                    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
                }
                else
                {
                    EXPECT_EQ(r.exitCode, way.status) << r.out << r.err;
                }
                if (way.status != 0)
                {
                    EXPECT_EQ(r.exitCode, way.status) << "the status keeps its reason";
                }
                const std::string said =
                    std::string("QXInstaller: cannot write to standard output: ") + std::strerror(breakage.error);
                if (lost && stream == STDOUT_FILENO)
                {
                    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
                }
                else
                {
                    EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
                }
                if (way.installed != nullptr)
                {
                    EXPECT_EQ(ReadFile(LevelPath(way.installed)), Bytes(9000, 5));
                }
            }
        }
    }
}
