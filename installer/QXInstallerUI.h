// QXInstallerUI: what the installer shows and asks, behind one small interface
// with three faces (a window, a terminal, scripted answers).
//
// Every call is made on the main thread, by Run, which takes the worker's
// requests until the worker is done.
#pragma once

#include "installer/QXInstaller.h"

#include <string>

class QXInstallerUI
{
public:
    virtual ~QXInstallerUI() = default;

    virtual void ShowFileName(const std::string& name) = 0;
    virtual void ShowFileType(const std::string& kind) = 0;
    virtual void ShowProgress(double percent) = 0;
    // Shows the question and returns the index of the chosen button.
    virtual int Ask(const QXQuestion& question) = 0;
    // Writes a line of the installer's log (standard error by default).
    virtual void Log(const std::string& line);

    // The main thread's loop: hands each request of the installer to the
    // calls above and answers questions, until the worker terminates. The
    // default blocks on the installer's queue; a face with an event loop of
    // its own overrides it.
    virtual void Run(QXInstaller& installer);

protected:
    // Carries out one request; false when it was the terminate request.
    bool Handle(QXInstaller& installer, const QXRequest& request);
};
