/*
 * Gives the installer tests a private user folder, a scripted in-process run of the installer, and
 * runs of real programs as child processes. The fixture points HOME and XDG_DATA_HOME into a
 * temporary folder, and both kinds of run depend on that environment being set first. RunScripted
 * gathers what the installer showed and counted into an Outcome, while RunCommand drives a
 * ChildProgram through start, input and finish. The file helpers mostly forward to TempDir.
 */
#include "InstallerTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace qxtest
{

const char* const kAlreadyInstalled = "Level Already Installed";
const char* const kInstallError = "Level Install Error";
const char* const kSummaryTitle = "Levels Successfully Installed";

// The root path must be known before the variables are set, since DataHome is built from it. The
// data folder itself is not created here, so a test that needs it beforehand makes it.
void InstallerTest::SetUp()
{
    m_dir = std::make_unique<TempDir>();
    m_root = m_dir->Path();
    m_home = std::make_unique<EnvVar>("HOME", (m_root + "/home").c_str());
    m_xdg = std::make_unique<EnvVar>("XDG_DATA_HOME", DataHome().c_str());
    mkdir((m_root + "/home").c_str(), 0700);
    mkdir((m_root + "/src").c_str(), 0700);
}

// Undoes SetUp in reverse, so the environment no longer points into the folder when that is
// removed. Some tests call TearDown and SetUp in a loop to give each case a fresh folder, so the
// pair must stay repeatable.
void InstallerTest::TearDown()
{
    m_xdg.reset();
    m_home.reset();
    m_dir.reset();
}

std::string InstallerTest::Source(const std::string& name, const std::string& content)
{
    std::string path = m_root + "/src/" + name;
    WriteFile(path, content);
    return path;
}

bool Outcome::Shows(const std::string& line) const
{
    return Count(line) > 0;
}

int Outcome::Count(const std::string& line) const
{
    return static_cast<int>(std::count(transcript.begin(), transcript.end(), line));
}

// An empty list of lines counts as found, except in an empty transcript, where the search result
// equals the end.
bool Outcome::Follows(const std::vector<std::string>& lines) const
{
    return std::search(transcript.begin(), transcript.end(), lines.begin(), lines.end()) != transcript.end();
}

Outcome RunScripted(const std::vector<std::string>& files, const std::vector<std::string>& answers)
{
    QXInstaller installer;
    for (const std::string& file : files)
    {
        installer.OpenFile(file);
    }
    QXScriptedUI ui(answers, nullptr);
    // Files must be opened before this call, as one opened after launching is not installed. The
    // counts are read only after Join, when the worker has ended.
    installer.FinishLaunching();
    ui.Run(installer);
    installer.Join();
    Outcome outcome;
    outcome.transcript = ui.Transcript();
    outcome.progress = ui.ProgressValues();
    outcome.installed = installer.InstalledCount();
    outcome.failed = installer.FailedCount();
    return outcome;
}

std::string ReadFile(const std::string& path)
{
    return TempDir::ReadFile(path);
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing first flushes the buffer, so a write that fails only then is still caught. The
    // assertion leaves just this function; the calling test carries on.
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

bool Exists(const std::string& path)
{
    return TempDir::Exists(path);
}

std::vector<std::string> ListFolder(const std::string& path)
{
    return TempDir::List(path);
}

// A linear congruential generator with 32-bit wraparound, so equal arguments give equal bytes. The
// top byte is used because the low bits of such a generator repeat quickly. With seed 0 the state
// goes from 1 to 1015568748, and the first byte is 0x3C.
std::string Bytes(size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes)
    {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool ChildProgram::Start(const std::vector<std::string>& command, bool terminal)
{
    std::vector<std::string> environment;
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
    {
        // Unset variables are left out rather than passed as empty, so the child can tell the two
        // apart.
        if (const char* value = std::getenv(name))
        {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    bool started = StartProgram(command, terminal, &environment);
    EXPECT_TRUE(started) << "cannot start " << (command.empty() ? "" : command[0]);
    return started;
}

ProgramRun ChildProgram::Finish()
{
    ChildResult result = ChildConversation::Finish();
    ProgramRun run;
    run.status = result.exited ? result.exitCode : -1;
    run.output = result.out;
    return run;
}

ProgramRun RunCommand(const std::vector<std::string>& command, const std::string& input, bool terminal)
{
    ChildProgram child;
    if (!child.Start(command, terminal))
    {
        // Start has already recorded the test failure; the caller gets status -1 and no output.
        return ProgramRun();
    }
    child.Write(input);
    return child.Finish();
}

} // namespace qxtest
