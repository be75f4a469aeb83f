// Helpers of the installer's tests: a temporary user data folder with the
// environment pointed at it, small file helpers, and a run of the installer
// through its scripted face.
#pragma once

#include "installer/QXInstaller.h"
#include "installer/QXTextUI.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qxtest
{

// Sets or unsets an environment variable for one scope.
using EnvVar = ScopedEnv;

// A fresh temporary folder, removed with all it holds (including folders
// made read-only) at the end of the test; HOME and XDG_DATA_HOME point into
// it meanwhile.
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
    std::unique_ptr<TempDir> m_dir;
    std::string m_root;
    std::unique_ptr<EnvVar> m_home;
    std::unique_ptr<EnvVar> m_xdg;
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
class ChildProgram : public ChildConversation
{
public:
    bool Start(const std::vector<std::string>& command, bool terminal);
    pid_t Pid() const { return ChildConversation::Pid(); }
    // Ends the input, reads the rest and waits for the program.
    ProgramRun Finish();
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
