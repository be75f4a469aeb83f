// Trying merged data sets as the game will use them, before any is put in
// place: a checked member can still name a class, a font, a picture or a
// form that the whole install does not have, and the loader's fatal report
// would then end the host at every start or every session.
//
// The trial runs in a program of its own, "NimbrelTrial", shipped beside the
// library file and started afresh for each trial (never a copy of the host's
// process, whose threads, locks and handlers it would carry). The program
// runs the trial in a process of its own below it, on a folder laid out as
// the install will be, bounds what each record and each page may cost, and
// gives its verdict as the last line of its report. No frame waits for it,
// and its process's status says nothing: the host asks, between frames,
// whether the report has ended, and reaps the program once it has ended.
//
// The report the host reads, a line each (kind letter, a space, the text,
// within the bound of UpdateReport.h):
//   "Y "        the new sets load: every record loaded, every page drawn
//   "N <why>"   the sets are at fault: why names the record, page or action,
//               and the bound that applied when one did
//   "L <why>"   the trial could not be carried out (ended from outside or
//               by the hard limit of processor time the host was given, its
//               program broken, the host gone): no fault of the sets; why
//               ends with the last line the trial printed, if any
//   "D <text>"  the package given to prepare goes without a refusal; text is
//               the whole last error, empty for none
// Any other line is ignored. A report that ends without a verdict is a trial
// lost. The program removes the staged sets and its folder before it gives
// any verdict but "Y", and its folder before "Y".
#pragma once

#include "api/update/UpdateReport.h"
#include "os/ProcessDescriptor.h"

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// The folder the trial runs in, relative to the program folder: links to the
// data sets as they will stand once installed. Laid out as the trial starts
// (by the host, or, given a package, by the program once it has merged the
// package's sets), removed by the trial program before its verdict; what a
// killed run leaves goes with the next trial or when the host finds the
// report ended without a verdict.
extern char const* const kUpdateTrialFolder;

// The trial program's file name, in the folder of the library file.
extern char const* const kUpdateTrialProgram;

// The descriptor the trial program writes its report to.
int const kUpdateTrialReportDescriptor = 3;
// The descriptor the trial program holds the install's lock on updates by,
// when the host hands it over (see UpdateBackup.h).
int const kUpdateTrialLockDescriptor = 4;

// What one record or one page of the trial may spend: a step that goes past
// either has run away. Loading the largest record takes a small part of
// them on any machine; a bound lower than these that the host was given
// applies instead.
rlim_t const kUpdateTrialStepCpuSeconds = 120;
rlim_t const kUpdateTrialMemoryBytes = rlim_t(4) << 30;

// How the trial's own process ends besides the statuses of the trial
// itself: it was started wrongly (no trial folder, no report descriptor),
// an allocation failed within its memory bound, or a record, page or other
// step spent its whole bound of processor time.
int const kUpdateTrialStatusNotStarted = 4;
int const kUpdateTrialStatusOutOfMemory = 5;
int const kUpdateTrialStatusStepBound = 6;

// The most of the report one look reads: a report that floods costs each
// frame at most this much (and the host's memory never grows with it: a
// line is kept to the report's bound).
size_t const kUpdateTrialReadPerPoll = 64 * 1024;

// Lays out the trial folder in the program folder (the working folder):
// links to the staged sets and to the installed ones beside them. False,
// with errno the error of the call that failed, when it cannot.
bool MakeUpdateTrialFolder();

class CUpdateTrial
{
public:
    enum class EState
    {
        Idle,      // nothing started, or the result taken
        Running,   // the program runs
        Passed,    // every record loaded
        Refused,   // the sets do not load: the reason says which record and why
        Failed,    // the trial could not be carried out: no fault of the sets
        Discarded, // the package given to prepare goes: the reason is the last error, if any
    };

    CUpdateTrial() = default;
    ~CUpdateTrial();
    CUpdateTrial(CUpdateTrial const&) = delete;
    CUpdateTrial& operator=(CUpdateTrial const&) = delete;

    // Lays out the trial folder in the program folder (the working folder)
    // and starts the trial program on it. False, with the state Failed and
    // the reason, when it cannot start; nothing is then left running or laid
    // out. Given a package (the name it is read by), the program first
    // checks it, copies its update sets out and merges them into the sets
    // staged in "Update", then lays out the trial folder itself: the host
    // only starts it. A package refused by the check is a "N" verdict.
    // lock, when given, is the install's lock on updates: the program holds
    // it too until it gives its verdict, and lets it go just before. Never waits for the program of an earlier trial.
    bool Start(std::string const& package = std::string(), int lock = -1);

    // Never blocks: reads at most kUpdateTrialReadPerPoll bytes of the
    // report. Once it holds a verdict or has ended, the state stays Passed,
    // Refused or Failed until Reset. A read of the report the system fails
    // (but for one that would block or was interrupted) leaves the report
    // not whole: the program is ended as Cancel ends it, the state is
    // Failed and the reason names the read and its error. Each look,
    // whatever the state, reaps the programs that have ended.
    EState Poll();

    // Ends a running trial: its report is closed first (the program's
    // lifeline: the program then ends the trial, removes what it staged and
    // ends itself), the program is killed where the system allows (as
    // os::CChildProcess signals a child), and the programs that have ended
    // are reaped. A frame never waits for another process: a
    // program that has not ended yet (a large one takes a while to die, and
    // a sandbox may refuse the signal) is reaped by a later look. With wait
    // (shut-down, unloading), waits for the programs not yet reaped, every
    // one of them told to end by then, and reaps them: it never waits for a
    // trial. The trial folder is removed once no program of the trial is
    // left to work in it. The state is Idle afterwards.
    void Cancel(bool wait);
    // Whether a program started here has not been reaped yet: it may still
    // be removing what its trial staged.
    bool HasProgramsLeft() const { return !m_Programs.empty(); }
    // Whether the program's whole report, verdict and all, was read.
    bool VerdictWasRead() const { return m_Verdict != 0 && m_ReadError == 0; }
    // Forgets an ended trial's result; a program not yet reaped is reaped by
    // a later look.
    void Reset();
    // In a copy of the process that started the trial (a host that forks):
    // whether this copy may act on the trial. A copy only forgets it.
    bool IsOwnedHere() const;
    // Drops the trial without touching its program or its files.
    void Forget();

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
    void TakeLine(std::string const& line);
    void CloseReport();
    // Reaps the programs that have ended; with wait, waits for each first.
    void Reap(bool wait);
    void CloseAll();
    std::string TrialFolder() const;

    EState m_State = EState::Idle;
    std::string m_Reason;
    std::string m_ProgramFolder;
    CUpdateReportReader m_Lines;
    char m_Verdict = 0; // 'Y', 'N', 'L' or 'D' once read
    int m_ReadError = 0; // the error of a read of the report that failed
    pid_t m_Owner = -1; // the process that started the trial
    // The programs not yet reaped, the running one last while the state is
    // Running; those before it ended their trials.
    std::vector<os::CChildProcess> m_Programs;
    int m_ReportFrom = -1;
};
