// A system call filter whose calls another process of the test answers, as
// a failing disk or a signal would: the filter is put in force in the
// process the test runs (and all it starts) with a listener, the listener
// goes over a Unix socket to the process that answers, and that one takes
// each call and lets it go on or fails it.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>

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

// The next call the listener holds; false when none could be taken.
bool TakeCall(int listener, seccomp_notif& call);
// Answers the call: it fails with the error number, or goes on when error
// is 0.
void AnswerCall(int listener, seccomp_notif const& call, int error);
