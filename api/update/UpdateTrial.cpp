#include "api/update/UpdateTrial.h"

#include "api/update/UpdateBackup.h"
#include "api/update/UpdateTrialRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

char const* const kUpdateTrialFolder = "Update/Trial";

namespace
{
// However large the sets, loading them takes seconds; a trial that takes
// this long is stuck in what it loads.
int const kTrialSeconds = 300;

bool IsRegularFile(std::string const& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWithNoCase(std::string const& name, char const* suffix)
{
    size_t const n = std::strlen(suffix);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

// The file under the name it has in the trial folder: a hard link, which
// needs no copy and never leads elsewhere; a link by name where the file
// system has no hard links.
bool LinkIntoTrial(std::string const& file, std::string const& name)
{
    std::string const target = std::string(kUpdateTrialFolder) + "/" + name;
    if (link(file.c_str(), target.c_str()) == 0)
        return true;
    // The link by name is read from inside the trial folder, two levels
    // below the program folder.
    return symlink(("../../" + file).c_str(), target.c_str()) == 0;
}

// The program folder as it will be once the staged sets are installed: each
// set from "Update" where one is staged, else the installed one, and the
// patch archives the library mounts beside "Lumaro".
bool MakeTrialFolder()
{
    RemoveUpdateLeftover(kUpdateTrialFolder);
    if (mkdir(kUpdateTrialFolder, 0700) != 0)
        return false;
    for (char const* set : kUpdateDataSets)
    {
        std::string const name = std::string(set) + ".dat";
        std::string const staged = std::string(kUpdateFolder) + "/" + name;
        if (IsRegularFile(staged))
        {
            if (!LinkIntoTrial(staged, name))
                return false;
        }
        else if (IsRegularFile(name) && !LinkIntoTrial(name, name))
            return false;
    }
    DIR* folder = opendir(".");
    if (!folder)
        return false;
    bool ok = true;
    while (dirent* entry = readdir(folder))
    {
        std::string const name = entry->d_name;
        if (EndsWithNoCase(name, ".qzd") && IsRegularFile(name))
            ok = ok && LinkIntoTrial(name, name);
    }
    closedir(folder);
    return ok;
}

// Reads the child's report until it ends or the time is up.
bool ReadReport(int from, std::string* text)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTrialSeconds);
    char chunk[4096];
    for (;;)
    {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        pollfd p = {from, POLLIN, 0};
        int const ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t const got = read(from, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        text->append(chunk, size_t(got));
        // Only the last record and what follows it are needed.
        size_t const keep = text->rfind("\nR ");
        if (keep != std::string::npos && keep > 0)
            text->erase(0, keep + 1);
    }
}

// The last whole line of the report of that kind, without its kind; false
// when there is none.
bool LastLineOf(std::string const& text, char kind, std::string* line)
{
    bool found = false;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (end >= at + 2 && text[at] == kind && text[at + 1] == ' ')
        {
            *line = text.substr(at + 2, end - at - 2);
            found = true;
        }
    return found;
}
} // namespace

bool StagedDataSetsLoadWhole(std::string* reason)
{
    if (!MakeTrialFolder())
    {
        RemoveUpdateLeftover(kUpdateTrialFolder);
        *reason = "the new data sets cannot be laid out for a trial";
        return false;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        RemoveUpdateLeftover(kUpdateTrialFolder);
        *reason = "the new data sets cannot be tried";
        return false;
    }
    pid_t const parent = getpid();
    pid_t const child = fork();
    if (child == 0)
    {
        // The trial ends with the process that waits for it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(4);
        close(pipeEnds[0]);
        if (chdir(kUpdateTrialFolder) != 0)
            _exit(2);
        RunUpdateTrial(pipeEnds[1]);
    }
    close(pipeEnds[1]);
    std::string text;
    bool const finished = child > 0 && ReadReport(pipeEnds[0], &text);
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0)
    {
        if (!finished)
            kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    RemoveUpdateLeftover(kUpdateTrialFolder);
    if (child < 0)
    {
        *reason = "the new data sets cannot be tried";
        return false;
    }
    std::string record, fatal, done;
    if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0 && LastLineOf(text, 'K', &done))
        return true;

    std::string what;
    if (LastLineOf(text, 'R', &record))
    {
        size_t const tab = record.find('\t');
        what = "the record \"" + record.substr(tab == std::string::npos ? 0 : tab + 1) + "\"";
        if (tab != std::string::npos)
            what += " of the list \"" + record.substr(0, tab) + "\"";
    }
    else
        what = "the new data sets";
    if (!finished)
        *reason = what + " did not load within " + std::to_string(kTrialSeconds) + " seconds";
    else if (LastLineOf(text, 'F', &fatal))
        *reason = what + " does not load as installed: " + fatal;
    else if (WIFSIGNALED(status))
        *reason = what + " ends the library as it loads (signal " + std::to_string(WTERMSIG(status)) + ")";
    else
        *reason = what + " ends the library as it loads (status " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return false;
}
