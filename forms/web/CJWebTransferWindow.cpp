#include "forms/web/CJWebTransferWindow.h"

#include "core/web/CWebIO.h"
#include "windows/input/CCommand.h"

CJWebTransferWindow const* CJWebTransferWindow::s_pOwner = nullptr;

CJWebTransferWindow::CJWebTransferWindow(CRAzadav const* themeSource) : CRAzadav(themeSource, "")
{
    SetSize(0, 0);
}

CJWebTransferWindow::~CJWebTransferWindow()
{
    ReleaseTransfer();
}

void CJWebTransferWindow::Draw(COffsetClippedProxyFrame* frame)
{
    CRAzadav::Draw(frame);
}

void CJWebTransferWindow::MarkForClose()
{
    CancelTransfer();
    CRAzadav::MarkForClose();
}

void CJWebTransferWindow::ReleaseTransfer()
{
    if (OwnsTransfer())
        s_pOwner = nullptr;
}

void CJWebTransferWindow::AbortTransfer()
{
    if (!OwnsTransfer())
        return;
    s_pOwner = nullptr;
    CWebIO::Instance()->AbortNonBlockingOperation();
}

void CJWebTransferWindow::ReplaceCommand(CCommand*& slot, CCommand* command)
{
    if (slot != command)
        delete slot;
    slot = command;
}

void CJWebTransferWindow::Run(CCommand* command)
{
    if (command && !IsMarkedForClose())
        command->Execute();
}
