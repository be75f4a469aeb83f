/*
 * Keeps one window at a time as owner of the shared client's transfer, and guards the commands
 * windows report through. Derived windows claim after starting a transfer, then release it at its
 * end or abort it.
 */
#include "forms/web/CJWebTransferWindow.h"

#include "core/web/CWebIO.h"
#include "forms/inputs/FindFormControl.h"
#include "forms/pages/CFormDisplayControls.h"
#include "windows/input/CCommand.h"

CJWebTransferWindow const* CJWebTransferWindow::s_pOwner = nullptr;

CJWebTransferWindow::CJWebTransferWindow(CRAzadav const* themeSource) : CRAzadav(themeSource, "")
{
    SetSize(0, 0);
}

CJWebTransferWindow::~CJWebTransferWindow()
{
    // Clears the owner, so a later window created at the same address is not mistaken for it.
    ReleaseTransfer();
    delete m_pStatusChangedCommand;
}

void CJWebTransferWindow::ShowStatusIn(CJString const& staticName) const
{
    if (CFormStaticControl* status = FindFormControl<CFormStaticControl>(staticName))
        status->SetText(m_StatusText);
}

void CJWebTransferWindow::SetStatusChangedCommand(CCommand* command)
{
    ReplaceCommand(m_pStatusChangedCommand, command);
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
    // Setting the same command again must not delete it.
    if (slot != command)
        delete slot;
    slot = command;
}

void CJWebTransferWindow::Run(CCommand* command)
{
    // Closing windows stay silent, even if a command is still due.
    if (command && !IsMarkedForClose())
        command->Execute();
}
