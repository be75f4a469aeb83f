// Helpers of the installer's tests: a temporary user data folder with the
// environment pointed at it, small file helpers, and a run of the installer
// through its scripted face.
#pragma once

#include "installer/QXInstaller.h"
#include "installer/QXTextUI.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace qxtest
{

// Sets or unsets an environment variable for one scope.
using EnvVar = ScopedEnv;

// A fresh folder under the system's temporary folder, removed with all it
// holds (including folders made read-only) at the end of the test; HOME and
// XDG_DATA_HOME point into it meanwhile.
class InstallerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Root() const { return m_root; }
    std::string DataHome() const { return m_root + "/data"; }
    // Where a Tidewhorl level set of that name is installed.
    std::string LevelPath(const std::string& name) const { return DataHome() + "/Tidewhorl/Levels/" + name; }
    // A source file in the test's own folder.
    std::string Source(const std::string& name, const std::string& content);

private:
    std::string m_root;
    EnvVar* m_home = nullptr;
    EnvVar* m_xdg = nullptr;
};

struct Outcome
{
    std::vector<std::string> transcript; // the lines the scripted face wrote
    std::vector<double> progress;        // the progress values shown, in order
    int installed = 0;
    int failed = 0;

    bool Shows(const std::string& line) const;
    int Count(const std::string& line) const;
    // The lines appear one right after the other, in this order.
    bool Follows(const std::vector<std::string>& lines) const;
};

// Opens the files with the installer, answers its questions from the list and
// waits until it has terminated.
Outcome RunScripted(const std::vector<std::string>& files, const std::vector<std::string>& answers);

struct ProgramRun
{
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string output;

    bool Says(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Runs a program (its path first) with the environment's HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and PATH and no display. The input goes through a pipe, or
// through a pseudo-terminal that is then also the program's output.
ProgramRun RunCommand(const std::vector<std::string>& command, const std::string& input, bool terminal);

// The same, step by step, for a conversation with the program.
class ChildProgram
{
public:
    ChildProgram() = default;
    ~ChildProgram(); // kills a program still running
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Start(const std::vector<std::string>& command, bool terminal);
    pid_t Pid() const { return m_pid; }
    void Write(const std::string& input);
    void CloseInput(); // the end of the input (pipes only)
    // Reads until the output holds the text; false when the program ended
    // (or was silent for a minute) first.
    bool ReadUntil(const std::string& text);
    const std::string& Output() const { return m_output; }
    // Ends the input, reads the rest and waits for the program.
    ProgramRun Finish();

private:
    bool ReadSome(int waitMs);

    pid_t m_pid = -1;
    bool m_terminal = false;
    int m_toChild = -1;   // the program's input
    int m_fromChild = -1; // its output and errors
    std::string m_output; // read so far, without carriage returns
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);
std::string Bytes(size_t count, unsigned seed); // reproducible binary content

extern const char* const kAlreadyInstalled; // title of the replace question
extern const char* const kInstallError;     // title of the error question
extern const char* const kSummaryTitle;     // title of the summary

} // namespace qxtest
