// QXInterruptWatch: Ctrl-C for the text faces.
//
// It works like the window's Stop control: the set being copied is finished
// and the run stops before the next file. A second Ctrl-C ends the program at
// once with exit status 130, after removing the temporary file of the set
// being copied (the installed set stays as it was). The signal is blocked in
// every thread and taken by the watch's own thread with sigwait, so that no
// handler runs inside a copy.
#pragma once

#include "installer/QXInstaller.h"

#include <atomic>
#include <csignal>
#include <thread>

class QXInterruptWatch
{
public:
    // Before any other thread starts: they inherit the blocked signal.
    explicit QXInterruptWatch(QXInstaller& installer);
    ~QXInterruptWatch();
    QXInterruptWatch(const QXInterruptWatch&) = delete;
    QXInterruptWatch& operator=(const QXInterruptWatch&) = delete;

    // Becomes readable at the first Ctrl-C, for a face waiting for an answer.
    int InterruptedDescriptor() const { return m_pipe[0]; }

private:
    void Watch();

    QXInstaller& m_installer;
    sigset_t m_signals;
    std::atomic<bool> m_done{false};
    int m_pipe[2] = {-1, -1};
    std::thread m_thread;
};
