/*
 * Turns SIGINT into calls on the installer from a thread of its own, which waits for the signal
 * twice: the first wait leads to a stop, the second to the program's end. The destructor sends the
 * same signal to release the thread.
 */
#include "installer/QXInterruptWatch.h"
#include "installer/QXOutput.h"

#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

QXInterruptWatch::QXInterruptWatch(QXInstaller& installer) : m_installer(installer)
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    if (pipe2(m_pipe, O_CLOEXEC) != 0)
    {
        m_pipe[0] = m_pipe[1] = -1;
    }
    m_thread = std::thread(&QXInterruptWatch::Watch, this);
}

QXInterruptWatch::~QXInterruptWatch()
{
    // Set before the signal is sent, so the woken thread returns instead of taking it for a
    // Ctrl-C.
    m_done = true;
    pthread_kill(m_thread.native_handle(), SIGINT);
    m_thread.join();
    for (int fd : m_pipe)
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }
}

void QXInterruptWatch::Watch()
{
    int signal = 0;
    if (sigwait(&m_signals, &signal) != 0 || m_done)
    {
        return;
    }
    m_installer.StopInstalling();
    if (m_pipe[1] >= 0)
    {
        char stop = 1;
        (void)write(m_pipe[1], &stop, 1);
    }
    QXOutput::Write(stderr, "\nQXInstaller: stopping after the current file (Ctrl-C again ends it at once)\n");
    if (sigwait(&m_signals, &signal) != 0 || m_done)
    {
        return;
    }
    m_installer.AbandonCopy();
    _exit(130);
}
