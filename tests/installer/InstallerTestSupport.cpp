#include "InstallerTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qxtest
{

const char* const kAlreadyInstalled = "Level Already Installed";
const char* const kInstallError = "Level Install Error";
const char* const kSummaryTitle = "Levels Successfully Installed";

namespace
{
void RemoveTree(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
    {
        return;
    }
    if (S_ISDIR(info.st_mode))
    {
        chmod(path.c_str(), 0700);
        for (const std::string& name : ListFolder(path))
        {
            RemoveTree(path + "/" + name);
        }
        rmdir(path.c_str());
    }
    else
    {
        unlink(path.c_str());
    }
}
} // namespace

void InstallerTest::SetUp()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/qxinstaller.XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    m_root = pattern;
    m_home = new EnvVar("HOME", (m_root + "/home").c_str());
    m_xdg = new EnvVar("XDG_DATA_HOME", DataHome().c_str());
    mkdir((m_root + "/home").c_str(), 0700);
    mkdir((m_root + "/src").c_str(), 0700);
}

void InstallerTest::TearDown()
{
    delete m_xdg;
    delete m_home;
    RemoveTree(m_root);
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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
    {
        return names;
    }
    while (struct dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
        {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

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

ChildProgram::~ChildProgram()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        Finish();
    }
}

bool ChildProgram::Start(const std::vector<std::string>& command, bool terminal)
{
    std::vector<std::string> environment;
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
    {
        if (const char* value = std::getenv(name))
        {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    std::vector<std::string> argStrings = command;
    std::vector<char*> argv;
    for (std::string& a : argStrings)
    {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
    {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);

    int childIn = -1;
    int childOut = -1;
    m_terminal = terminal;
    if (terminal)
    {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return false;
        }
        m_toChild = m_fromChild = master;
        childIn = childOut = slave;
    }
    else
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
        {
            ADD_FAILURE() << "pipe";
            return false;
        }
        m_toChild = in[1];
        childIn = in[0];
        m_fromChild = out[0];
        childOut = out[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn, 0);
    posix_spawn_file_actions_adddup2(&actions, childOut, 1);
    posix_spawn_file_actions_adddup2(&actions, childOut, 2);
    int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(childIn);
    if (childOut != childIn)
    {
        close(childOut);
    }
    if (spawned != 0)
    {
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        CloseInput();
        close(m_fromChild);
        m_fromChild = -1;
        return false;
    }
    return true;
}

void ChildProgram::Write(const std::string& input)
{
    if (!input.empty())
    {
        EXPECT_EQ(write(m_toChild, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
}

void ChildProgram::CloseInput()
{
    if (!m_terminal && m_toChild >= 0)
    {
        close(m_toChild);
    }
    m_toChild = -1;
}

bool ChildProgram::ReadSome(int waitMs)
{
    struct pollfd ready = {m_fromChild, POLLIN, 0};
    int polled = poll(&ready, 1, waitMs);
    if (polled <= 0)
    {
        return false;
    }
    char buffer[4096];
    ssize_t got = read(m_fromChild, buffer, sizeof buffer);
    if (got <= 0) // a pseudo-terminal reports EIO once the program has closed it
    {
        return false;
    }
    for (ssize_t i = 0; i < got; ++i)
    {
        if (buffer[i] != '\r')
        {
            m_output.push_back(buffer[i]);
        }
    }
    return true;
}

bool ChildProgram::ReadUntil(const std::string& text)
{
    // A generous bound, only so that a broken program cannot hang the tests.
    while (m_output.find(text) == std::string::npos)
    {
        if (!ReadSome(60000))
        {
            return false;
        }
    }
    return true;
}

ProgramRun ChildProgram::Finish()
{
    ProgramRun run;
    CloseInput();
    if (m_fromChild >= 0)
    {
        while (ReadSome(60000))
        {
        }
        close(m_fromChild);
        m_fromChild = -1;
    }
    if (m_pid > 0)
    {
        int status = 0;
        EXPECT_EQ(waitpid(m_pid, &status, 0), m_pid);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    if (m_terminal && m_toChild >= 0)
    {
        m_toChild = -1; // the same descriptor as the output, closed above
    }
    run.output = m_output;
    return run;
}

ProgramRun RunCommand(const std::vector<std::string>& command, const std::string& input, bool terminal)
{
    ChildProgram child;
    if (!child.Start(command, terminal))
    {
        return ProgramRun();
    }
    child.Write(input);
    return child.Finish();
}

} // namespace qxtest
