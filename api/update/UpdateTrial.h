// Trying merged data sets as the game will use them, before any is put in
// place: a checked member can still name a class, a font, a picture or a
// form that the whole install does not have, and the loader's fatal report
// would then end the host at every start or every session.
//
// The trial runs in a program of its own, "NimbrelTrial", shipped beside the
// library file and started afresh for each trial (never a copy of the host's
// process, whose threads, locks and handlers it would carry). It tries the
// staged sets in a folder laid out as the install will be, bounded by the
// processor time and memory it may spend rather than by a clock, and tells
// the host what it loads on a pipe. The host never waits for it: it asks,
// between frames, whether the trial has ended.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>

// The folder the trial runs in, relative to the program folder: links to the
// data sets as they will stand once installed. Made and removed by the
// trial; a killed run's folder goes with the next trial or with the
// host's clean-up of "Update".
extern char const* const kUpdateTrialFolder;

// The trial program's file name, in the folder of the library file.
extern char const* const kUpdateTrialProgram;

// The descriptor the trial program writes its report to.
int const kUpdateTrialReportDescriptor = 3;

// What the trial may spend: a trial that goes past either has run away.
// Loading the largest sets takes a small part of them on any machine.
rlim_t const kUpdateTrialCpuSeconds = 600;
rlim_t const kUpdateTrialMemoryBytes = rlim_t(4) << 30;

// How the trial program ends besides the statuses of the trial itself: it
// was started wrongly (no trial folder, no report descriptor), or an
// allocation failed within its memory bound.
int const kUpdateTrialStatusNotStarted = 4;
int const kUpdateTrialStatusOutOfMemory = 5;

class CUpdateTrial
{
public:
    enum class EState
    {
        Idle,    // nothing started, or the result taken
        Running, // the program runs
        Passed,  // every record loaded
        Refused, // the sets do not load: the reason says which record and why
        Failed,  // the trial could not be carried out: no fault of the sets
    };

    CUpdateTrial() = default;
    ~CUpdateTrial();
    CUpdateTrial(CUpdateTrial const&) = delete;
    CUpdateTrial& operator=(CUpdateTrial const&) = delete;

    // Lays out the trial folder in the program folder (the working folder)
    // and starts the trial program on it. False, with the state Failed and
    // the reason, when it cannot start; nothing is then left running or laid
    // out.
    bool Start();

    // Never blocks: reads what the program has reported so far and whether
    // it has ended. Once it has, its folder is gone and the state stays
    // Passed, Refused or Failed until Reset.
    EState Poll();

    // Ends a running trial: the program is killed and reaped, its folder
    // removed. The state is Idle afterwards.
    void Cancel();
    // Forgets an ended trial's result.
    void Reset();

    EState GetState() const { return m_State; }
    bool IsRunning() const { return m_State == EState::Running; }
    std::string const& GetReason() const { return m_Reason; }
    // The program folder the trial was started in, with no trailing '/'.
    std::string const& GetProgramFolder() const { return m_ProgramFolder; }

    // The trial program beside the library file; empty when the library's
    // own file cannot be found.
    static std::string ProgramPath();

private:
    void ReadReport();
    void Finish(int status, rusage const& usage);
    void CloseReport();
    std::string TrialFolder() const;

    EState m_State = EState::Idle;
    std::string m_Reason;
    std::string m_ProgramFolder;
    std::string m_Report; // the report from its last "R" line on
    pid_t m_Child = -1;
    int m_ReportFrom = -1;
};
