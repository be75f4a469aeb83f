// The tools that build a file under a name the user gives (qvimage build -o,
// qvseq, qzip create) write it where the name leads, as a user runs them;
// and every program of ours tells an output it could not write.
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputNames.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::string Build(std::string const& relative)
{
    return std::string(NIMBREL_BINARY_DIR) + "/" + relative;
}

// Checks one tool: argv(name) is its command line writing to name; what it
// writes to a new name is the reference for every other name.
void ExpectToolOutputWhereItsNameLeads(
    std::function<std::vector<std::string>(std::string const&)> const& argv,
    std::function<std::string(std::string const&)> const& printed, bool seeks)
{
    TempDir reference;
    std::string const made = reference.Path("made");
    ChildResult const r = RunProgram(argv(made));
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    std::string const expected = TempDir::ReadFile(made);
    ASSERT_FALSE(expected.empty());
    ExpectAnOutputWrittenAsItsNameMeans(
        [&](std::string const& name, std::string const& outputFile)
        {
            return outputFile.empty() ? RunProgram(argv(name), "", 20)
                                      : RunProgramWithOutputIn(argv(name), outputFile, 20);
        },
        expected, printed, seeks);
}
} // namespace

TEST(UserNamedOutput, QvseqWritesItsCacheWhereTheNameLeads)
{
    std::string const tool = Build("tools/qvseq/qvseq");
    std::string const source = Build("sample/pointers/source/-MouseText");
    if (access(tool.c_str(), X_OK) != 0 || access(source.c_str(), R_OK) != 0)
        GTEST_SKIP() << "qvseq or its sample source is not built";
    ExpectToolOutputWhereItsNameLeads(
        [&](std::string const& name) {
            return std::vector<std::string>{tool, source, name};
        },
        [](std::string const& name) { return name + ": 1 frame\n"; }, false);
}

TEST(UserNamedOutput, QvimageBuildWritesItsImageWhereTheNameLeads)
{
    std::string const tool = Build("tools/qvimage/qvimage");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvimage is not built";
    TempDir dir;
    // A 2 x 2 32-bit TGA, rows top first, and its build settings.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, char(0x28)};
    for (int i = 0; i < 4; ++i)
        tga += {char(10 + i), char(60 + i), char(110 + i), char(255)};
    std::string const source = dir.WriteFile("Art/Tile.tga", tga);
    dir.WriteFile("Art/Tile.txt", "CStandAloneFrame\r\n{\r\n\tCrop Color 0=1\r\n\tChange Bit Depth=0\r\n"
                                  "\tBlended With Black=0\r\n\tLoss Less 2=1\r\n}\r\n");
    ExpectToolOutputWhereItsNameLeads(
        [&](std::string const& name) {
            return std::vector<std::string>{tool, "build", source, "-o", name};
        },
        [](std::string const&) { return std::string(); }, false);
}

TEST(UserNamedOutput, QzipCreateWritesItsArchiveWhereTheNameLeads)
{
    std::string const tool = Build("tools/qzip");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qzip is not built";
    TempDir dir;
    dir.WriteFile("src/a.txt", "first member\n");
    dir.WriteFile("src/b/c.txt", "second member\n");
    // The archive's bytes hold no time of their own making, or the
    // reference would differ from the later runs.
    ExpectToolOutputWhereItsNameLeads(
        [&](std::string const& name) {
            return std::vector<std::string>{tool, "create", name, dir.Path("src")};
        },
        [](std::string const& name) { return "2 members written to " + name + "\n"; }, true);
}

namespace
{
// Where a program's output goes, as a shell leaves it.
enum class Sink
{
    ClosedPipe,    // a pipe whose reader is gone ("| true" once it ended)
    Full,          // /dev/full
    Closed,        // no descriptor at all (">&-")
    File,          // a plain file
    PipeReadWhole, // a pipe read to its end
    ReaderLeaves,  // a pipe whose reader leaves after 10 bytes ("| head -c 10")
};

struct OutputRun
{
    bool exited = false;
    int status = -1;
    int signal = 0;
    bool timedOut = false;
    std::string output; // what reached the sink (File, PipeReadWhole, ReaderLeaves)
    std::string other;  // the other of standard output and error, kept in a file
};

// Runs argv with its descriptor `stream` (1 or 2) going to the sink and the
// other of the two into a file, SIGPIPE at its default as a shell leaves it;
// killed after timeoutSeconds.
OutputRun RunWithOutputTo(std::vector<std::string> const& argv, int stream, Sink sink,
                          int timeoutSeconds = 120)
{
    TempDir dir;
    OutputRun run;
    std::unique_ptr<FifoReader> reader;
    int target = -1;
    switch (sink)
    {
    case Sink::ClosedPipe:
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return run;
        close(ends[0]);
        target = ends[1];
        break;
    }
    case Sink::Full:
        target = open("/dev/full", O_WRONLY | O_CLOEXEC);
        break;
    case Sink::Closed:
        break;
    case Sink::File:
        target = open(dir.Path("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        break;
    case Sink::PipeReadWhole:
    case Sink::ReaderLeaves:
        reader = std::make_unique<FifoReader>(dir.Path("fifo"), sink == Sink::ReaderLeaves ? 10 : 0);
        if (!reader->Ready())
            return run;
        target = open(dir.Path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
        break;
    }
    if (sink != Sink::Closed && target < 0)
        return run;
    int const other = open(dir.Path("other").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char*> args;
    for (std::string const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    pid_t const child = fork();
    if (child == 0)
    {
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(other, 3 - stream) < 0)
            _exit(126);
        if (target >= 0 ? dup2(target, stream) < 0 : close(stream) != 0)
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    if (target >= 0)
        close(target);
    close(other);
    if (child < 0)
        return run;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        run.timedOut = true;
    }
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.output = reader ? reader->Finish() : TempDir::ReadFile(dir.Path("output"));
    run.other = TempDir::ReadFile(dir.Path("other"));
    return run;
}

std::string Describe(OutputRun const& run)
{
    if (run.timedOut)
        return "timed out";
    return run.exited ? "status " + std::to_string(run.status) : "signal " + std::to_string(run.signal);
}
} // namespace

TEST(ProgramOutput, AnOutputThatCannotBeWrittenIsSaidAndTheRunEndsNonZero)
{
    // Each program's output went into a pipe whose reader left, /dev/full
    // or no descriptor at all with status 0 and not a word; the sample game
    // was ended by SIGPIPE.
    TempHome home;
    TempDir dir;
    std::string const qvhost = Build("tools/qvhost/qvhost");
    std::string const bundle = Build("sample/Bundle/CrystalReef.app");
    std::vector<std::string> needed = {qvhost,
                                       Build("tools/qvdata"),
                                       Build("tools/qvimage/qvimage"),
                                       Build("tools/qvseq/qvseq"),
                                       Build("tools/qzip"),
                                       Build("tools/stringdemo"),
                                       bundle + "/Contents/MacOS/Porterun",
                                       Build("sample/Bundle/.Game/CrystalReef"),
                                       Build("Porterun/StubEngine.so"),
                                       Build("sample/pointers/source/-MouseText")};
    for (std::string const& file : needed)
        if (access(file.c_str(), R_OK) != 0)
            GTEST_SKIP() << file << " is not built";

    // A session the stand-in library completes on a click over its back area.
    std::string const script = dir.WriteFile("session.txt", "click 300 440\n");
    // A 2 x 2 32-bit TGA, rows top first.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, char(0x28)};
    for (int i = 0; i < 4; ++i)
        tga += {char(10 + i), char(60 + i), char(110 + i), char(255)};
    std::string const picture = dir.WriteFile("Tile.tga", tga);
    ::mkdir(dir.Path("objects").c_str(), 0700);
    // An archive of 200 members by Python's zipfile: its list is larger than
    // a pipe's page, so that a reader leaving early is met mid-list.
    std::string const archive = dir.Path("members.zip");
    ChildResult const made = RunProgram(
        {PythonProgram(), "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
         "    for i in range(200):\n"
         "        z.writestr(zipfile.ZipInfo('member-%03d.txt' % i, (2020, 1, 2, 3, 4, 6)), 'x')\n",
         archive});
    ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.err;

    struct Program
    {
        char const* what;
        std::vector<std::string> argv;
        int stream;        // the descriptor its output goes to
        std::string first; // how the whole output begins
        std::string last;  // and ends
    } const programs[] = {
        {"qvhost --session",
         {qvhost, "--session", "720x540", "--script", script, Build("Porterun/StubEngine.so")},
         1,
         "initialize: 0\nframe 1: 0,0,720,540\n",
         "session complete\n"},
        {"qvdata",
         {Build("tools/qvdata"), dir.Path("objects")},
         1,
         "0 object files checked",
         "0 object files checked, 0 failed\n"},
        {"qvimage info",
         {Build("tools/qvimage/qvimage"), "info", picture},
         1,
         "TGA: 2 x 2, 32 bits",
         "hot spot (0, 0)\n"},
        {"qvseq",
         {Build("tools/qvseq/qvseq"), Build("sample/pointers/source/-MouseText"), dir.Path("made.seq")},
         1,
         dir.Path("made.seq") + ": 1 frame\n",
         ": 1 frame\n"},
        {"qzip list",
         {Build("tools/qzip"), "list", archive},
         1,
         "         1  2020-01-02 03:04  member-000.txt\n",
         "  member-199.txt\n"},
        {"stringdemo",
         {Build("tools/stringdemo")},
         1,
         "Library version:",
         "with a one-entry table:     Bonjour\n"},
        {"Porterun --help",
         {bundle + "/Contents/MacOS/Porterun", "--help"},
         1,
         "Usage: Porterun [options]\n",
         "  --help                  show this help and exit\n"},
        // The game's own lines go to standard error (its standard output
        // is the launcher's).
        {"the sample game",
         {Build("sample/Bundle/.Game/CrystalReef"), "--no-window", "--seconds", "0.05"},
         2,
         "Crystal Reef is running (pid ",
         " s of the monotonic clock\n"},
    };
    struct
    {
        char const* what;
        Sink sink;
        int error; // 0: written whole
    } const sinks[] = {
        {"a plain file", Sink::File, 0},
        {"a pipe read to its end", Sink::PipeReadWhole, 0},
        {"a pipe whose reader is gone", Sink::ClosedPipe, EPIPE},
        {"a pipe whose reader leaves after 10 bytes", Sink::ReaderLeaves, EPIPE},
        {"/dev/full", Sink::Full, ENOSPC},
        {"a closed descriptor", Sink::Closed, EBADF},
    };
    for (Program const& program : programs)
    {
        SCOPED_TRACE(program.what);
        std::string whole;
        for (auto const& row : sinks)
        {
            SCOPED_TRACE(row.what);
            if (row.sink == Sink::ReaderLeaves && whole.size() <= 4096 + 10)
                continue; // the pipe's page takes the whole output before the reader leaves
            OutputRun const run = RunWithOutputTo(program.argv, program.stream, row.sink);
            std::string const stream = program.stream == 1 ? "standard output" : "standard error";
            if (row.error != 0)
            {
                EXPECT_TRUE(run.exited && run.status != 0) << Describe(run) << "\n" << run.other;
                // Said on standard error; the game's own standard error is
                // the output lost, and nothing is heard of it.
                if (program.stream == 1)
                    EXPECT_NE(
                        run.other.find(": cannot write " + stream + ": " + std::strerror(row.error) + "\n"),
                        std::string::npos)
                        << run.other;
                if (row.sink == Sink::ReaderLeaves)
                    EXPECT_EQ(run.output.size(), 10u);
                continue;
            }
            EXPECT_TRUE(run.exited && run.status == 0) << Describe(run) << "\n" << run.other;
            EXPECT_EQ(run.other.find("cannot write"), std::string::npos) << run.other;
            EXPECT_EQ(run.output.rfind(program.first, 0), 0u) << run.output;
            EXPECT_TRUE(run.output.size() >= program.last.size() &&
                        run.output.compare(run.output.size() - program.last.size(), std::string::npos,
                                           program.last) == 0)
                << run.output;
            if (row.sink == Sink::File)
                whole = run.output;
            else if (program.stream == 1)
                EXPECT_EQ(run.output, whole) << "the pipe's reader gets what the file holds";
        }
    }
}

TEST(UserNamedOutput, ANameThroughAStandardDescriptorTheProgramStartedWithoutIsRefusedAndNamed)
{
    // Such a descriptor was /dev/null: a program started without standard
    // output and told to write /dev/stdout wrote into /dev/null and said
    // nothing of it (qvimage, the launcher and the game ended with 0).
    // qvdata is not here: it writes back only a file it has read whole.
    TempHome home;
    TempDir dir;
    std::string const qvhost = Build("tools/qvhost/qvhost");
    std::string const launcher = Build("sample/Bundle/CrystalReef.app/Contents/MacOS/Porterun");
    std::string const game = Build("sample/Bundle/.Game/CrystalReef");
    std::string const pointer = Build("sample/pointers/source/-MouseText");
    for (std::string const& file :
         {qvhost, Build("tools/qvimage/qvimage"), Build("tools/qvseq/qvseq"), Build("tools/qzip"), launcher,
          game, pointer, Build("Porterun/StubEngine.so")})
        if (access(file.c_str(), R_OK) != 0)
            GTEST_SKIP() << file << " is not built";
    // A 2 x 2 32-bit TGA, rows top first, and its build settings.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, char(0x28)};
    for (int i = 0; i < 4; ++i)
        tga += {char(10 + i), char(60 + i), char(110 + i), char(255)};
    std::string const picture = dir.WriteFile("Art/Tile.tga", tga);
    dir.WriteFile("Art/Tile.txt", "CStandAloneFrame\r\n{\r\n\tCrop Color 0=1\r\n\tChange Bit Depth=0\r\n"
                                  "\tBlended With Black=0\r\n\tLoss Less 2=1\r\n}\r\n");
    dir.WriteFile("src/a.txt", "first member\n");
    int scripts = 0;
    auto script = [&](std::string const& text)
    { return dir.WriteFile(std::to_string(++scripts) + ".txt", text); };
    struct Program
    {
        char const* what;
        std::function<std::vector<std::string>(std::string const& name)> argv;
        bool same; // it writes the same bytes at every run (not the game: its process's id)
    } const programs[] = {
        {"qvimage png",
         [&](std::string const& name) {
             return std::vector<std::string>{Build("tools/qvimage/qvimage"), "png", picture, name};
         },
         true},
        {"qvimage build",
         [&](std::string const& name) {
             return std::vector<std::string>{Build("tools/qvimage/qvimage"), "build", picture, "-o", name};
         },
         true},
        {"qvseq",
         [&](std::string const& name) {
             return std::vector<std::string>{Build("tools/qvseq/qvseq"), pointer, name};
         },
         true},
        {"qzip create",
         [&](std::string const& name) {
             return std::vector<std::string>{Build("tools/qzip"), "create", name, dir.Path("src")};
         },
         true},
        {"qvhost --session, its dump",
         [&](std::string const& name)
         {
             return std::vector<std::string>{qvhost,
                                             "--session",
                                             "720x540",
                                             "--script",
                                             script("dump " + name + "\nclick 300 440\n"),
                                             Build("Porterun/StubEngine.so")};
         },
         true},
        {"the launcher's dump",
         [&](std::string const& name)
         {
             return std::vector<std::string>{launcher, "--headless", "--script",
                                             script("dump " + name + "\ncommand quit\n")};
         },
         true},
        {"the game's process-id file",
         [&](std::string const& name)
         { return std::vector<std::string>{game, "--no-window", "--seconds", "0.05", "--pid-file", name}; },
         false},
    };
    struct
    {
        int stream;       // 1 or 2
        bool open;        // into a file, else closed
        char const* name; // the name the program is told to write
    } const rows[] = {
        {1, false, "/dev/stdout"},
        {1, false, "/proc/self/fd/1"},
        {2, false, "/dev/stderr"},
        {2, false, "/proc/self/fd/2"},
        // Open, the descriptor takes what is written through the name.
        {1, true, "/dev/stdout"},
        {2, true, "/dev/stderr"},
    };
    for (Program const& program : programs)
    {
        SCOPED_TRACE(program.what);
        // What it writes to a new name.
        std::string const made = dir.Path("made");
        std::remove(made.c_str());
        ChildResult const reference = RunProgram(program.argv(made), "", 60);
        ASSERT_EQ(reference.exitCode, 0) << reference.Describe() << reference.err;
        std::string const written = program.same ? TempDir::ReadFile(made) : " 0\n";
        ASSERT_FALSE(written.empty());
        for (auto const& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (row.open ? ", open" : ", closed"));
            OutputRun const run =
                RunWithOutputTo(program.argv(row.name), row.stream, row.open ? Sink::File : Sink::Closed, 60);
            // A writer that renamed over the name it was given replaced the
            // system's own link, run as root: it is put back at once.
            for (int stream : {1, 2})
            {
                std::string const link = stream == 1 ? "/dev/stdout" : "/dev/stderr";
                struct stat info;
                bool const kept = lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
                EXPECT_TRUE(kept) << link << ", the system's own link, was replaced";
                if (!kept && unlink(link.c_str()) == 0)
                {
                    EXPECT_EQ(symlink(("/proc/self/fd/" + std::to_string(stream)).c_str(), link.c_str()), 0);
                }
            }
            if (row.open)
            {
                EXPECT_TRUE(run.exited && run.status == 0) << Describe(run) << "\n" << run.other;
                EXPECT_NE(run.output.find(written), std::string::npos) << run.output.size() << " bytes";
                continue;
            }
            EXPECT_TRUE(run.exited && run.status != 0) << Describe(run) << "\n" << run.other;
            if (program.same)
                EXPECT_EQ(run.other.find(written), std::string::npos) << "written to the other output";
            if (row.stream != 1)
                continue; // what is said is lost with standard error
            // Said on standard error: the name, and the error of a write to the descriptor.
            bool named = false;
            std::istringstream lines(run.other);
            for (std::string line; std::getline(lines, line);)
                named = named || (line.find(row.name) != std::string::npos &&
                                  line.find(std::strerror(EBADF)) != std::string::npos &&
                                  line.find("standard output") == std::string::npos);
            EXPECT_TRUE(named) << run.other;
        }
    }
}

namespace
{
// Runs argv with its standard input the file input, or closed when input is
// empty; its outputs collected.
ChildResult RunWithStandardInput(std::vector<std::string> const& argv, std::string const& input)
{
    std::vector<char*> const arguments = ArgumentVector(argv);
    return RunInChild(
        [&]
        {
            int const fd = input.empty() ? -1 : open(input.c_str(), O_RDONLY | O_CLOEXEC);
            if (input.empty() ? close(0) != 0 : fd < 0 || dup2(fd, 0) != 0)
                _exit(125);
            execv(arguments[0], arguments.data());
            _exit(127);
        },
        60);
}
} // namespace

TEST(UserNamedOutput, AScriptNamedThroughStandardInputTheProgramStartedWithoutIsRefusedAndNamed)
{
    // Standard input it was started without reads as a folder: qvhost and
    // the launcher took it, as any folder named, for an empty script and
    // ran without one.
    TempHome home;
    TempDir dir;
    std::string const qvhost = Build("tools/qvhost/qvhost");
    std::string const launcher = Build("sample/Bundle/CrystalReef.app/Contents/MacOS/Porterun");
    for (std::string const& file : {qvhost, launcher, Build("Porterun/StubEngine.so")})
        if (access(file.c_str(), R_OK) != 0)
            GTEST_SKIP() << file << " is not built";
    ::mkdir(dir.Path("folder").c_str(), 0700);
    struct
    {
        char const* what;
        std::vector<std::string> argv; // the script's name last but the library
        std::string script;            // what a script that runs whole holds
        std::string ran;               // what such a run says on its standard output or error
    } const programs[] = {
        {"qvhost --session",
         {qvhost, "--session", "720x540", "--script", "", Build("Porterun/StubEngine.so")},
         "click 300 440\n",
         "session complete\n"},
        {"the launcher", {launcher, "--headless", "--script", ""}, "command quit\n", "window shown"},
    };
    struct
    {
        char const* name;
        bool input; // standard input is a file holding the script, else closed
    } const rows[] = {
        {"/dev/stdin", false},
        {"/proc/self/fd/0", false},
        {"folder", false},
        {"/dev/stdin", true},
    };
    for (auto const& program : programs)
    {
        SCOPED_TRACE(program.what);
        std::string const script = dir.WriteFile("script.txt", program.script);
        for (auto const& row : rows)
        {
            std::string const name = std::string(row.name) == "folder" ? dir.Path("folder") : row.name;
            SCOPED_TRACE(name + (row.input ? ", standard input the script" : ", no standard input"));
            std::vector<std::string> argv = program.argv;
            *std::find(argv.begin(), argv.end(), std::string()) = name;
            ChildResult const r = RunWithStandardInput(argv, row.input ? script : "");
            if (row.input)
            {
                EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
                EXPECT_NE((r.out + r.err).find(program.ran), std::string::npos) << r.out << r.err;
                continue;
            }
            EXPECT_TRUE(r.exited && r.exitCode == 2) << r.Describe() << r.err;
            EXPECT_NE(r.err.find("cannot read script " + name + "\n"), std::string::npos) << r.err;
        }
    }
}

TEST(UserNamedOutput, AFolderNamedThroughStandardInputTheProgramStartedWithoutIsRefused)
{
    // Standard input it was started without was the root folder for a
    // moment: qvdata checked every file below it and qzip archived them.
    TempDir dir;
    std::string const qvdata = Build("tools/qvdata"), qzip = Build("tools/qzip");
    std::string const qvseq = Build("tools/qvseq/qvseq");
    for (std::string const& file : {qvdata, qzip, qvseq})
        if (access(file.c_str(), X_OK) != 0)
            GTEST_SKIP() << file << " is not built";
    std::string const made = dir.Path("made");
    struct
    {
        char const* what;
        std::vector<std::string> argv;
    } const programs[] = {
        {"qvdata", {qvdata, "/dev/stdin"}},
        {"qzip create", {qzip, "create", made, "/proc/self/fd/0"}},
        {"qvseq", {qvseq, "/dev/stdin", made}},
    };
    for (auto const& program : programs)
    {
        SCOPED_TRACE(program.what);
        ChildResult const r = RunWithStandardInput(program.argv, "");
        EXPECT_TRUE(r.exited && r.exitCode != 0) << r.Describe() << r.err;
        EXPECT_NE(r.err.find(program.argv[program.argv.size() - (program.argv.back() == made ? 2 : 1)]),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(TempDir::List(dir.Path()), std::vector<std::string>()) << "nothing made";
    }
}

TEST(ProgramOutput, ASessionsFatalReportStandardOutputLosesReachesStandardError)
{
    // Lost with standard output, the report left only "cannot write
    // standard output" of why the session ended. The library of the sample
    // bundle, its Lumaro set one that holds none of the records a session
    // needs.
    namespace fs = std::filesystem;
    TempHome home;
    TempDir dir;
    std::string const qvhost = Build("tools/qvhost/qvhost");
    std::string const sample = Build("sample/Bundle/CrystalReef.app/Contents/Resources");
    if (access(qvhost.c_str(), X_OK) != 0 || access((sample + "/NimbrelSolution.so").c_str(), R_OK) != 0)
        GTEST_SKIP() << "qvhost or the sample bundle is not built";
    std::string const resources = dir.Path("Resources");
    fs::create_directories(resources);
    for (auto const& entry : fs::directory_iterator(sample))
        if (entry.path().filename() != "Lumaro.dat")
            fs::create_symlink(entry.path(), resources + "/" + entry.path().filename().string());
    ChildResult const made = RunProgram({PythonProgram(), "-c",
                                         "import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                         "    z.writestr('Resources/ReadMe.txt', 'no records')\n",
                                         resources + "/Lumaro.dat"});
    ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.err;
    std::string const script = dir.WriteFile("session.txt", "key escape\n");
    std::vector<std::string> const argv = {qvhost, "--session", "720x540", "--script", script, resources};
    std::string const report = "SYSTEM MESSAGE: Fatal Not Found Error ... ";
    struct
    {
        char const* what;
        Sink sink;
        int error; // 0: written whole
    } const sinks[] = {
        {"a pipe whose reader is gone", Sink::ClosedPipe, EPIPE},
        {"/dev/full", Sink::Full, ENOSPC},
        {"a closed descriptor", Sink::Closed, EBADF},
        {"a plain file", Sink::File, 0},
    };
    for (auto const& row : sinks)
    {
        SCOPED_TRACE(row.what);
        OutputRun const run = RunWithOutputTo(argv, 1, row.sink, 120);
        EXPECT_TRUE(run.exited && run.status == 255) << Describe(run) << "\n" << run.other;
        if (row.error == 0)
        {
            EXPECT_NE(run.output.find("\n" + report), std::string::npos) << run.output;
            EXPECT_EQ(run.other.find(report), std::string::npos) << run.other;
            continue;
        }
        EXPECT_EQ(run.other.rfind(report, 0), 0u) << run.other;
        EXPECT_NE(run.other.find("Lumaro Main 1024"), std::string::npos) << run.other;
        EXPECT_NE(
            run.other.find("qvhost: cannot write standard output: " + std::string(std::strerror(row.error))),
            std::string::npos)
            << run.other;
    }
}

TEST(UserNamedOutput, QzipCreateNamesTheErrorOfAWriteTheSystemFailed)
{
    // A write that failed while a member went in was told as "cannot add
    // big.bin (unsafe or duplicate name, or the archive is full)".
    std::string const tool = Build("tools/qzip");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qzip is not built";
    TempDir dir;
    // A member larger than what the writer holds before it writes.
    dir.WriteFile("src/big.bin", std::string(1 << 20, 'x'));
    struct
    {
        char const* what;
        std::string name;
        bool readerLeaves; // a FIFO whose reader leaves after 10 bytes
        bool sizeLimit;    // under a file-size limit of 64 bytes
        int error;
    } const table[] = {
        {"a FIFO whose reader leaves after 10 bytes", dir.Path("leaving"), true, false, EPIPE},
        {"/dev/full", "/dev/full", false, false, ENOSPC},
        {"a file-size limit", dir.Path("limited.zip"), false, true, EFBIG},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::unique_ptr<FifoReader> reader;
        if (row.readerLeaves)
        {
            reader = std::make_unique<FifoReader>(row.name, 10);
            ASSERT_TRUE(reader->Ready());
        }
        std::vector<std::string> const argv = {tool, "create", row.name, dir.Path("src")};
        ChildResult const r =
            row.sizeLimit ? RunProgramUnderFileSizeLimit(argv, 64) : RunProgram(argv, "", 60);
        if (reader)
            EXPECT_EQ(reader->Finish().size(), 10u);
        EXPECT_TRUE(r.exited && r.exitCode == 1) << r.Describe() << r.err;
        EXPECT_EQ(r.err, "qzip: cannot write " + row.name + ": " + std::strerror(row.error) + "\n");
    }
    EXPECT_EQ(TempDir::List(dir.Path()), (std::vector<std::string>{"leaving", "src"})) << "no temporary left";
}
