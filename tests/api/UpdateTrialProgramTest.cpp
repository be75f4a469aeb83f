// The trial program as the build ships it, started as the library starts it:
// the arguments it refuses, the verdict it gives on the sample's sets, how
// it tells the end of its trial process by a signal from outside from a
// fault of the sets, its bound or the host's hard limit of processor time
// (under which a trial that ends in time keeps its verdict), and that it
// ends its trial and removes the staged sets once the host's end of its
// report is closed.
#include "api/update/UpdateTrial.h"

#include "EndlessPage.h"
#include "LibraryHost.h"

#include "support/TempDir.h"
#include "tests/support/HostSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <spawn.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <string>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string ShippedTrialProgram()
{
    return std::string(NIMBREL_BINARY_DIR) + "/api/NimbrelTrial";
}

// The program folder of a bundle with the sample's sets (or another library
// set), a staged set in "Update" and the trial folder laid out as the
// library lays it out.
struct ProgramScene
{
    LibraryBundle bundle;
    std::string update, trial;

    explicit ProgramScene(std::string const& lumaro = BuiltSampleResources() + "/Lumaro.dat")
    {
        update = bundle.Resources() + "/Update";
        trial = update + "/Trial";
        std::filesystem::create_directories(trial);
        std::filesystem::copy_file(lumaro, trial + "/Lumaro.dat");
        for (char const* set : {"Application.dat", "Channel.dat"})
            std::filesystem::copy_file(BuiltSampleResources() + "/" + set, trial + "/" + set);
        std::filesystem::copy_file(BuiltSampleResources() + "/Channel.dat", update + "/Channel.dat");
    }
};

// The sample's library set without the catalogue's own pages and pictures,
// its layout one empty page, packed at path: good sets whose trial spends a
// small part of a second, so that what a test makes the trial spend is
// nearly all it spends.
void PackSmallGoodLibrarySet(std::string const& path,
                             std::vector<std::pair<std::string, std::string>> const& added = {})
{
    TempDir folder;
    for (auto const& member : added)
        folder.WriteFile(member.first, member.second);
    std::string const stage = BuiltSampleStage("Lumaro");
    for (auto const& entry : std::filesystem::recursive_directory_iterator(stage))
    {
        std::string const name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.rfind("Catalogue", 0) == 0 ||
            name.find(".guiform.txt") != std::string::npos)
            continue;
        std::string const relative = std::filesystem::relative(entry.path(), stage).string();
        folder.WriteFile(relative, TempDir::ReadFile(entry.path().string()));
    }
    folder.WriteFile(
        "Resources/QVReferralLayout.guiform.txt",
        "CForm\r\n{\r\n\tFields=Array\r\n\t{\r\n\t\tItem Count=1\r\n\t\tField=CFormFrameControl\r\n"
        "\t\t{\r\n\t\t\tControl Name=Catalogue\r\n\t\t\tFull Screen=1\r\n\t\t}\r\n\t}\r\n}\r\n");
    LibraryBundle packer;
    packer.AddSampleDataSet("Lumaro.dat", folder.Path());
    std::filesystem::copy_file(packer.Resources() + "/Lumaro.dat", path);
}

// The program started with the report's write end as descriptor 3.
struct RunningProgram
{
    pid_t pid = -1;
    int report = -1; // the read end

    // inChild runs in the program's process just before it starts.
    RunningProgram(std::vector<std::string> const& arguments, std::function<void()> const& inChild = {})
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        for (std::string const& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0)
        {
            dup2(ends[1], 3);
            if (inChild)
                inChild();
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(ends[1]);
        report = ends[0];
    }
    ~RunningProgram()
    {
        if (report >= 0)
            close(report);
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The whole report, read until it ends (at most two minutes).
    std::string ReadAll()
    {
        std::string text;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        char chunk[4096];
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd p = {report, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                continue;
            ssize_t const got = read(report, chunk, sizeof chunk);
            if (got <= 0)
                break;
            text.append(chunk, size_t(got));
        }
        return text;
    }
    // Its exit status once it has ended; one still running a minute on is
    // killed (its status then says so).
    int Status()
    {
        int status = -1;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        pid_t ended;
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            usleep(1000);
        if (ended == 0)
        {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        pid = -1;
        return status;
    }
};

std::vector<std::string> Arguments(std::string const& folder,
                                   std::string const& host = std::to_string(getpid()))
{
    return {ShippedTrialProgram(), folder, "3", host, "4321", "3", "19.5", "Crystal Reef"};
}

// The process whose parent is the one given; -1 when none comes within ten
// seconds.
pid_t ChildOf(pid_t parent)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (auto const& entry : std::filesystem::directory_iterator("/proc"))
        {
            std::string const name = entry.path().filename().string();
            if (name.empty() || name[0] < '0' || name[0] > '9')
                continue;
            // A process that ends meanwhile reads as nothing.
            std::string const stat = TempDir::ReadFile(entry.path().string() + "/stat");
            size_t const close = stat.rfind(')');
            int ppid = 0;
            char state = 0;
            if (close != std::string::npos &&
                std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
                state != 'Z')
                return pid_t(std::stoi(name));
        }
        usleep(1000);
    }
    return -1;
}
} // namespace

TEST(UpdateTrialProgram, ArgumentsItCannotUseAreRefusedWithNothingTouched)
{
    ProgramScene scene;
    struct
    {
        char const* what;
        std::vector<std::string> argv;
    } const table[] = {
        {"too few", {ShippedTrialProgram(), scene.trial, "3"}},
        {"a report descriptor that is no number",
         [&]
         {
             auto a = Arguments(scene.trial);
             a[2] = "three";
             return a;
         }()},
        {"a report descriptor that is not open",
         [&]
         {
             auto a = Arguments(scene.trial);
             a[2] = "9";
             return a;
         }()},
        {"a host that is not its parent", Arguments(scene.trial, "1")},
        {"no trial folder", Arguments(scene.update + "/Missing")},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        RunningProgram program(row.argv);
        ASSERT_GT(program.pid, 0);
        EXPECT_EQ(program.ReadAll(), "");
        int const status = program.Status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kUpdateTrialStatusNotStarted) << status;
        EXPECT_TRUE(std::filesystem::exists(scene.trial + "/Lumaro.dat"));
        EXPECT_TRUE(std::filesystem::exists(scene.update + "/Channel.dat"));
    }
}

TEST(UpdateTrialProgram, TheSampleSetsAreTakenAndOnlyTheTrialFolderGoes)
{
    ProgramScene scene;
    RunningProgram program(Arguments(scene.trial));
    ASSERT_GT(program.pid, 0);
    EXPECT_EQ(program.ReadAll(), "Y \n");
    int const status = program.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(scene.trial));
    EXPECT_TRUE(std::filesystem::exists(scene.update + "/Channel.dat"))
        << "the staged set stays to be installed";
}

namespace
{
// Whether the process has a handler for the signal within ten seconds.
bool CatchesSignal(pid_t process, int signal)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::string const status = TempDir::ReadFile("/proc/" + std::to_string(process) + "/status");
        size_t const at = status.find("SigCgt:\t");
        if (at != std::string::npos &&
            (std::strtoull(status.c_str() + at + 8, nullptr, 16) >> (signal - 1) & 1) != 0)
            return true;
        usleep(1000);
    }
    return false;
}
} // namespace

TEST(UpdateTrialProgram, ItsVerdictOnATrialEndedByASignalSaysWhoseFaultItIs)
{
    // Only the trial's own bound of processor time for a step, or a fault
    // of the sets, is the sets' fault; whatever another process sends ends
    // the trial from outside, SIGXCPU too, sent or queued, while the trial
    // catches it, and a kill under a hard limit the trial never reached.
    struct
    {
        char const* what;
        int signal;
        bool queued;
        rlim_t hard;
        char const* verdict; // the start of the line
        char const* says;
    } const table[] = {
        {"killed from outside", SIGKILL, false, RLIM_INFINITY,
         "L the trial was ended from outside (signal 9) while it tried ", ""},
        {"killed from outside under a hard limit", SIGKILL, false, 600,
         "L the trial was ended from outside (signal 9) while it tried ", ""},
        {"a fault of the sets", SIGABRT, false, RLIM_INFINITY, "N ",
         " ends the library as it loads (signal 6)\n"},
        {"SIGXCPU from outside", SIGXCPU, false, RLIM_INFINITY,
         "L the trial was ended from outside (signal 24) while it tried ", ""},
        {"SIGXCPU queued from outside under a hard limit", SIGXCPU, true, 600,
         "L the trial was ended from outside (signal 24) while it tried ", ""},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        ProgramScene scene;
        RunningProgram program(Arguments(scene.trial),
                               [&]
                               {
                                   rlimit const cpu = {row.hard, row.hard};
                                   if (setrlimit(RLIMIT_CPU, &cpu) != 0)
                                       _exit(126);
                               });
        ASSERT_GT(program.pid, 0);
        pid_t const trial = ChildOf(program.pid);
        ASSERT_GT(trial, 0);
        // A trial ended by a bound or a fault leaves no core file.
        rlimit core = {1, 1};
        ASSERT_EQ(prlimit(trial, RLIMIT_CORE, nullptr, &core), 0);
        EXPECT_EQ(core.rlim_cur, 0u);
        EXPECT_EQ(core.rlim_max, 0u);
        if (row.signal == SIGXCPU)
            ASSERT_TRUE(CatchesSignal(trial, SIGXCPU));
        if (row.queued)
        {
            ASSERT_EQ(sigqueue(trial, row.signal, sigval{}), 0);
        }
        else
        {
            ASSERT_EQ(kill(trial, row.signal), 0);
        }
        std::string const report = program.ReadAll();
        EXPECT_EQ(report.rfind(row.verdict, 0), 0u) << report;
        EXPECT_NE(report.find(row.says), std::string::npos) << report;
        EXPECT_EQ(report.find('\n'), report.size() - 1) << "one verdict line";
        int const status = program.Status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(std::filesystem::exists(scene.update)) << "the staged sets and their folder go";
    }
}

namespace
{
// In the program's process before it starts: the call nr made with its
// argument `which` equal to value and its argument `given` not null fails
// with EPERM from then on (the process and all it starts), as a sandbox
// refuses it. Ends the process when the filter cannot be put in force.
void RefuseCallGiven(int nr, int which, unsigned value, int given)
{
    auto const low = [](int argument) { return __u32(offsetof(seccomp_data, args) + 8 * argument); };
    sock_filter const filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(which)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // Not null: either half of the pointer is not 0.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(given)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(given) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog const program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                const_cast<sock_filter*>(filter)};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(126);
}
} // namespace

namespace
{
std::string TrialSpendsLibrary()
{
    return std::string(NIMBREL_BINARY_DIR) + "/tests/api_trial_spends.so";
}

// In the program's process before it starts: every call nr fails with EPERM
// from then on, as a sandbox refuses it. Ends the process when the filter
// cannot be put in force.
void RefuseCall(int nr)
{
    int const calls[] = {nr};
    if (RefuseSystemCalls(calls, 1) != 0)
        _exit(126);
}
} // namespace

TEST(UpdateTrialProgram,
     ATrialThatEndsWithinTheHostsHardLimitKeepsItsVerdictOneTheSystemEndsThereIsToldAsThatLimit)
{
    // The trial spends, by its own work, what each row asks, on the clock
    // the system holds the limit against (tests/api/TrialSpends.c): a
    // little less than the hard limit, then its verdict, or without end
    // from its first step on. Nearing the limit stops nothing: a trial
    // that ends within it keeps its own verdict. One the system ends at the
    // limit is told as the host's limit; the sets, no fault of theirs, are
    // not taken. Where the trial cannot keep the soft limit from coming
    // first, the system's SIGXCPU there is let pass; where the system will
    // not say how much a trial it ended spent, the end is told as either.
    TempDir sets;
    std::string const small = sets.Path("Lumaro.dat");
    PackSmallGoodLibrarySet(small);
    struct Row
    {
        std::string what;
        rlim_t soft, hard;
        char const* spends; // NIMBREL_TEST_TRIAL_SPENDS
        std::function<void()> inChild;
        std::string verdict; // the whole report
    };
    auto const reached = [](rlim_t hard)
    {
        return "L the trial reached the processor-time limit the host set (" + std::to_string(hard) +
               " s) while it tried the new data sets as the library started on them\n";
    };
    auto const blocked = []
    {
        sigset_t sign;
        sigemptyset(&sign);
        sigaddset(&sign, SIGXCPU);
        sigprocmask(SIG_BLOCK, &sign, nullptr);
    };
    std::vector<Row> const table = {
        {"1 s, 0.3 s spent", 1, 1, "0.3", [] {}, "Y \n"},
        {"2 s, 1.3 s spent", 2, 2, "1.3", [] {}, "Y \n"},
        {"3 s, 2.3 s spent", 3, 3, "2.3", [] {}, "Y \n"},
        {"1 s, never done", 1, 1, "forever", [] {}, reached(1)},
        {"2 s, never done", 2, 2, "forever", [] {}, reached(2)},
        {"3 s, never done", 3, 3, "forever", [] {}, reached(3)},
        {"2 s, 1.3 s spent, the signal blocked as the program starts", 2, 2, "1.3", blocked, "Y \n"},
        {"2 s, 1.3 s spent, the signal ignored as the program starts", 2, 2, "1.3",
         [] { signal(SIGXCPU, SIG_IGN); }, "Y \n"},
        // The soft limit a second below the hard one stays: the system's
        // SIGXCPU comes at 1 s.
        {"1 s soft, 3 s hard, 1.3 s spent, the soft limit kept", 1, 3, "1.3",
         [] { RefuseCallGiven(SYS_prlimit64, 1, RLIMIT_CPU, 2); }, "Y \n"},
        {"2 s, 1.3 s spent, the signal's handler refused", 2, 2, "1.3",
         [] { RefuseCallGiven(SYS_rt_sigaction, 0, SIGXCPU, 1); }, "Y \n"},
        {"2 s, never done, the signal's handler refused", 2, 2, "forever",
         [] { RefuseCallGiven(SYS_rt_sigaction, 0, SIGXCPU, 1); }, reached(2)},
        {"2 s, never done, the signal blocked and letting it through refused", 2, 2, "forever",
         [&]
         {
             blocked();
             RefuseCallGiven(SYS_rt_sigprocmask, 0, SIG_UNBLOCK, 1);
         },
         reached(2)},
        {"2 s, never done, the clocks refused", 2, 2, "forever", [] { RefuseCall(SYS_clock_gettime); },
         "L the trial was ended (signal 9) from outside or at the processor-time limit the host set (2 s) "
         "while it tried the new data sets as the library started on them\n"},
    };
    // The rows run side by side: each spends its own processor time.
    std::vector<std::unique_ptr<ProgramScene>> scenes;
    std::vector<std::unique_ptr<RunningProgram>> programs;
    for (Row const& row : table)
    {
        scenes.push_back(std::make_unique<ProgramScene>(small));
        programs.push_back(
            std::make_unique<RunningProgram>(Arguments(scenes.back()->trial),
                                             [&]
                                             {
                                                 rlimit const cpu = {row.soft, row.hard};
                                                 if (setrlimit(RLIMIT_CPU, &cpu) != 0 ||
                                                     setenv("LD_PRELOAD", TrialSpendsLibrary().c_str(), 1) ||
                                                     setenv("NIMBREL_TEST_TRIAL_SPENDS", row.spends, 1))
                                                     _exit(126);
                                                 row.inChild();
                                             }));
    }
    for (size_t i = 0; i < table.size(); ++i)
    {
        Row const& row = table[i];
        SCOPED_TRACE(row.what);
        RunningProgram& program = *programs[i];
        ASSERT_GT(program.pid, 0);
        EXPECT_EQ(program.ReadAll(), row.verdict);
        int const status = program.Status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(std::filesystem::exists(scenes[i]->trial)) << "the trial folder goes";
        EXPECT_EQ(std::filesystem::exists(scenes[i]->update + "/Channel.dat"), row.verdict == "Y \n")
            << "only sets that passed stay staged";
    }
}

TEST(UpdateTrialProgram, APageThatNeverFinishesComingUpIsRefusedByTheStepsOwnBoundAndNoOtherSignal)
{
    // The host's soft limit of one second bounds each step. The step's own
    // timer refuses the sets, naming the page; where the trial cannot catch
    // SIGXCPU, the signal that ends it may be another process's as well,
    // and the sets are not refused for it; a timer the system will not set
    // is a failed call, told at once.
    TempDir sets;
    std::string const endless = sets.Path("Lumaro.dat");
    PackSmallGoodLibrarySet(endless, FormsOfAnEndlessPage());
    struct Row
    {
        char const* what;
        std::function<void()> inChild;
        std::string verdict; // the whole report
    };
    Row const table[] = {
        {"its own bound", [] {},
         "N the page \"Endless\" of the form \"Nest0\" did not load within the trial's bound of processor "
         "time "
         "for one record or page (1 s)\n"},
        {"the signal's handler refused", [] { RefuseCallGiven(SYS_rt_sigaction, 0, SIGXCPU, 1); },
         "L the trial was ended from outside (signal 24) while it tried the page \"Endless\" of the form "
         "\"Nest0\"\n"},
        {"the timer's setting refused", [] { RefuseCall(SYS_timer_settime); },
         "L the system failed the setting of a timer as the trial tried the new data sets as the library "
         "started on them (no permission: " +
             std::string(std::strerror(EPERM)) + ")\n"},
    };
    std::vector<std::unique_ptr<ProgramScene>> scenes;
    std::vector<std::unique_ptr<RunningProgram>> programs;
    for (Row const& row : table)
    {
        scenes.push_back(std::make_unique<ProgramScene>(endless));
        programs.push_back(std::make_unique<RunningProgram>(Arguments(scenes.back()->trial),
                                                            [&]
                                                            {
                                                                rlimit const cpu = {1, RLIM_INFINITY};
                                                                if (setrlimit(RLIMIT_CPU, &cpu) != 0)
                                                                    _exit(126);
                                                                row.inChild();
                                                            }));
    }
    for (size_t i = 0; i < programs.size(); ++i)
    {
        SCOPED_TRACE(table[i].what);
        ASSERT_GT(programs[i]->pid, 0);
        EXPECT_EQ(programs[i]->ReadAll(), table[i].verdict);
        int const status = programs[i]->Status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(std::filesystem::exists(scenes[i]->update)) << "the staged sets and their folder go";
    }
}

TEST(UpdateTrialProgram, OnceTheHostsEndOfTheReportIsClosedTheTrialEndsAndTheStagedSetsGo)
{
    ProgramScene scene;
    RunningProgram program(Arguments(scene.trial));
    ASSERT_GT(program.pid, 0);
    pid_t const trial = ChildOf(program.pid);
    ASSERT_GT(trial, 0);
    close(program.report);
    program.report = -1;
    int const status = program.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(kill(trial, 0), 0) << "the trial's process is gone with it";
    EXPECT_FALSE(std::filesystem::exists(scene.update));
}

namespace
{
// The error the next look at the signals a spawned program starts with
// default handling fails with; 0: none, the system's own call is made.
std::atomic<int> s_SignalDefaultsFail{0};
} // namespace

// The test program's own, found before the system's by the library code
// linked into it: it fails once when told to, as the system may.
extern "C" int posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, sigset_t const* signals)
{
    if (int const error = s_SignalDefaultsFail.exchange(0))
        return error;
    typedef int (*Real)(posix_spawnattr_t*, sigset_t const*);
    static Real const real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_spawnattr_setsigdefault"));
    return real ? real(attributes, signals) : ENOSYS;
}

TEST(UpdateTrialProgram, AProgramThatCannotBePreparedToStartNamesTheCallsError)
{
    // Preparing how the program starts fails with an error of its own: the
    // reason names that error, not another, and nothing is left laid out.
    TempDir folder;
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    s_SignalDefaultsFail = EINVAL;
    CUpdateTrial trial;
    bool const started = trial.Start("Update.qzd");
    std::string const reason = trial.GetReason();
    s_SignalDefaultsFail = 0;
    trial.Cancel(true);
    EXPECT_EQ(chdir(here), 0);
    std::free(here);
    EXPECT_FALSE(started);
    EXPECT_NE(reason.find("cannot be started (a call to the system failed: " +
                          std::string(std::strerror(EINVAL)) + ")"),
              std::string::npos)
        << reason;
    EXPECT_FALSE(std::filesystem::exists(folder.Path("Update/Trial")));
}
