// What a trial of new data sets does, in the process that runs it: the sets
// as they will be installed (the working folder is the trial folder), the
// library started on them as an initialisation starts it, every record of
// every list loaded and checked by itself, every name an action of any form
// refers to (a form to load, a page to show or start on) resolved, then a
// menu session entered at
// the launcher's size and every page of every form shown and drawn, as the
// player will see them. It writes its report to the given descriptor, a line
// each (cut to the report's bound, see UpdateReport.h), every line written
// before the step it names is taken:
//   "R <list>\t<item>"  the record about to be loaded and checked by itself
//                       (every picture, pointer and animation decoded whole),
//                       or the form whose actions' names are about to be
//                       resolved
//   "S <step>"          a step about to run: "prepare" (the package
//                       checked, its sets copied out, merged and read
//                       back), "lay out" (the trial folder laid out), both
//                       by the trial program before the trial proper,
//                       "start" (the library started on the new sets),
//                       "enter" (the session entered at the launcher's
//                       size, its menu window made and its layout form's
//                       first page built) or "frame" (a frame drawn while
//                       the session shows no page)
//   "P <form>\t<page>"  the page of the form about to be shown and drawn,
//                       or shown by the session as it was entered and about
//                       to be drawn
//   "F <text>"          why the trial refuses the sets: a fatal report of
//                       the loaders, a record that does not load as its
//                       list needs, or a name no set holds (naming the form,
//                       the control and the action); it ends the trial
//   "C <call>\t<why>"   the first call of the system that failed (a read,
//                       a seek, the length of a file, the listing of a
//                       folder), written as it fails, within the step it
//                       failed in: whatever the loaders made of it and
//                       however the trial then ends, no verdict on the
//                       sets; why names the error. The trial ends at the
//                       end of that record or page at the latest
//   "O <text>"          a line the trial printed on its standard output or
//                       error, which it takes over as it starts (each line
//                       cut at 1 KiB, the whole at 64 KiB); all of them come
//                       before "F" or "K"
//   "K "                every record loaded and every page drawn
// and ends the process: status 0 after "K", 2 after "F" or "C", 3 when the report
// cannot be written. A signal that ends the process ends it after the last
// line that names what was being worked on.
//
// The records checked by themselves are released once checked (those that
// were loaded before stay), so the trial holds at most the largest record
// at a time besides what the session shows.
#pragma once

[[noreturn]] void RunUpdateTrial(int reportTo);

// From now on the first call of the system that fails in this process is
// told to the report as it fails ("C", above), and one that failed before
// is told at once. RunUpdateTrial does it first; the trial program does it
// before it prepares the sets.
void TellFailedCallsTo(int reportTo);

// Bounds the processor time each step of the trial may spend from its own
// start: a record, page or other step the report names ("R", "P", "S")
// that spends more than the seconds given ends the process with the status
// kUpdateTrialStatusStepBound (UpdateTrial.h). From then on a SIGXCPU of
// the system's near a limit of processor time is no stop, and one another
// process sends ends the process by that signal. False, with errno, when
// the system refuses the timer.
bool BoundEachTrialStep(long seconds);

// What the process runs once as the trial ends with its verdict ("K" or
// "F"), just before it exits: the program of the trial removes there what
// it made for itself. Null runs nothing.
void SetUpdateTrialEndAction(void (*action)());

// True in the process of a trial once it has started. The pages the trial
// shows run their actions as the player's would; an action that processes
// an update package does nothing there: the trial is part of processing one.
bool IsInsideUpdateTrial();
