/*
 * Passes the worker's requests one at a time to the virtual calls of the face in use. Run ends
 * when Handle returns false, and an answer goes back to the worker before the next request is
 * taken.
 */
#include "installer/QXInstallerUI.h"
#include "installer/QXOutput.h"

#include <cstdio>

void QXInstallerUI::Run(QXInstaller& installer)
{
    while (Handle(installer, installer.WaitRequest()))
    {
    }
}

void QXInstallerUI::Log(const std::string& line)
{
    QXOutput::Write(stderr, line + "\n");
}

bool QXInstallerUI::Handle(QXInstaller& installer, const QXRequest& request)
{
    switch (request.kind)
    {
    case QXRequest::kShowFileName:
        ShowFileName(request.text);
        return true;
    case QXRequest::kShowFileType:
        ShowFileType(request.text);
        return true;
    case QXRequest::kShowProgress:
        ShowProgress(request.percent);
        return true;
    case QXRequest::kLog:
        Log(request.text);
        return true;
    case QXRequest::kAsk:
        // The worker sleeps until this call stores the answer.
        installer.AnswerQuestion(Ask(request.question));
        return true;
    case QXRequest::kTerminate:
        break;
    }
    return false;
}
