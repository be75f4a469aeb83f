// A system call filter whose calls another process of the test answers, as
// a failing disk or a signal would: the filter is put in force in the
// process the test runs (and all it starts) with a listener, the listener
// goes over a Unix socket to the process that answers, and that one takes
// each call and lets it go on or fails it.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <functional>
#include <sys/types.h>
#include <vector>

// Sends the descriptor over the Unix socket (SCM_RIGHTS); false when it
// cannot.
bool SendDescriptor(int socket, int descriptor);
// The descriptor sent over the Unix socket, close-on-exec here; -1 when none
// came.
int ReceiveDescriptor(int socket);

// Puts the filter in force for this process and all it starts, the calls it
// answers with SECCOMP_RET_USER_NOTIF handed to a new listener, sends the
// listener over the socket and closes it here; false when it cannot.
bool HandCallsOver(int socket, std::vector<sock_filter> filter);

// The filter that hands each call of the numbers to its listener and lets
// every other go on.
std::vector<sock_filter> FilterHandingOver(std::vector<int> const& numbers);

// The next call the listener holds; false when none could be taken.
bool TakeCall(int listener, seccomp_notif& call);
// Answers the call: it fails with the error number, or goes on when error
// is 0.
void AnswerCall(int listener, seccomp_notif const& call, int error);

// What an answer function gives for a call left unanswered: the process
// making it stays held in the call (until it dies there).
int const kLeaveUnanswered = -1;

// Takes each call the listener (received over the socket) is handed and
// answers it as answer says (an error number, 0 to let it go on, or
// kLeaveUnanswered), until no process holds the filter any more, or the
// program has ended and ten seconds more have passed for what it started;
// returns the program's wait status (the program must be this process's
// child).
int AnswerCallsUntilTheProgramEnds(int socket, pid_t program,
                                   std::function<int(seccomp_notif const&)> const& answer);

// Ends this process as the wait status says: by the same signal, or with
// the same exit status (1 for any other).
[[noreturn]] void EndAs(int status);
