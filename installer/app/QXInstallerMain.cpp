// QXInstaller: installs the level set files it is opened with.
//
// Exit status: 0 when every file was installed or passed over by the user,
// 1 when a file could not be installed or was of no known kind, or when the
// program's output or errors could not be written, 2 for a bad command line.
#include "installer/QXInstaller.h"
#include "installer/QXInterruptWatch.h"
#include "installer/QXOptions.h"
#include "installer/QXOutput.h"
#include "installer/QXTextUI.h"
#include "installer/QXWindowUI.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace
{
bool DisplayAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}
} // namespace

int main(int argc, char** argv)
{
    QXOutput::HoldStandardDescriptors();
    // Output to a closed pipe, or a copy past the file-size limit, must not
    // end the process in the middle of a copy: the write fails instead, and
    // the copy is reported and its temporary file removed like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    QXOptions options;
    std::string error;
    if (!options.Parse(std::vector<std::string>(argv + 1, argv + argc), error))
    {
        QXOutput::Write(stderr, "QXInstaller: " + error + "\n" + QXOptions::Usage());
        return QXOutput::End(2);
    }
    if (options.help)
    {
        QXOutput::Write(stdout, QXOptions::Usage());
        return QXOutput::End(0);
    }
    if (options.files.empty())
    {
        QXOutput::Write(stderr, std::string("QXInstaller: no level set files given\n") + QXOptions::Usage());
        return QXOutput::End(2);
    }
    if (!options.answersFile.empty() && !QXScriptedUI::LoadAnswers(options.answersFile, options.answers, error))
    {
        QXOutput::Write(stderr, "QXInstaller: cannot read the answers file " + options.answersFile + ": " + error +
                                    "\n");
        return QXOutput::End(2);
    }
    if (!options.answersFile.empty() && !QXOptions::CheckAnswers(options.answers, error))
    {
        QXOutput::Write(stderr, "QXInstaller: " + options.answersFile + ": " + error + "\n" + QXOptions::Usage());
        return QXOutput::End(2);
    }

    QXInstaller installer;
    for (const std::string& file : options.files)
    {
        installer.OpenFile(file);
    }

    bool inputIsTerminal = isatty(STDIN_FILENO) == 1;
    QXOptions::Face face = options.Choose(inputIsTerminal, DisplayAvailable());
    std::unique_ptr<QXInstallerUI> ui;
    if (face == QXOptions::kWindow)
    {
        std::string reason;
        ui = QXWindowUI::Create(reason);
        if (!ui)
        {
            face = inputIsTerminal ? QXOptions::kTerminal : QXOptions::kScripted;
            QXOutput::Write(stderr, "QXInstaller: no window could be opened (" + reason + ")\n");
        }
    }
    // The window takes Ctrl-C itself (SDL turns it into a quit event, which
    // stops the run); the text faces get the watch.
    std::unique_ptr<QXInterruptWatch> interrupts;
    if (face != QXOptions::kWindow)
    {
        interrupts.reset(new QXInterruptWatch(installer));
    }
    if (face == QXOptions::kTerminal)
    {
        ui.reset(new QXTerminalUI(STDIN_FILENO, stdout, interrupts->InterruptedDescriptor()));
    }
    else if (face == QXOptions::kScripted)
    {
        if (!options.scripted && !options.files.empty())
        {
            QXOutput::Write(stderr, "QXInstaller: no display and no terminal: installing without questions; "
                                    "installed level sets are kept and failed ones passed over\n");
        }
        ui.reset(new QXScriptedUI(options.answers, stdout));
    }

    installer.FinishLaunching();
    ui->Run(installer);
    installer.Join();
    interrupts.reset();
    ui.reset();
    return QXOutput::End(installer.FailedCount() > 0 ? 1 : 0);
}
