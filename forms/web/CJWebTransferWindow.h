// What the web download and web post windows share: an invisible window
// (0 x 0, nothing drawn of its own) that runs one transfer of the shared web
// client, keeps whether the transfer's end was handled and the client's
// status text, owns the commands it reports through (the status command
// among them), and ends its transfer unreported when it leaves with its
// page.
//
// The client runs one polled transfer at a time, and starting a transfer
// silently drops the one pending. The windows note here which of them started
// the pending transfer, so that each reports an end only for a transfer of
// its own: a window whose transfer was dropped by another's start sees that
// it no longer owns it.
#pragma once

#include "core/text/CJString.h"
#include "windows/CRAzadav.h"

class CCommand;

class CJWebTransferWindow : public CRAzadav
{
public:
    explicit CJWebTransferWindow(CRAzadav const* themeSource);
    ~CJWebTransferWindow() override;

    using CRAzadav::Draw;
    // The base's drawing only: the window shows nothing.
    void Draw(COffsetClippedProxyFrame* frame) override;
    // A window leaving with its page ends its transfer unreported.
    void MarkForClose() override;

    // Owned; runs whenever the status text changes. A null one does nothing.
    void SetStatusChangedCommand(CCommand* command);
    CJString const& GetStatusText() const { return m_StatusText; }
    // True while no transfer of this window is running or waiting to be
    // reported.
    bool IsDone() const { return m_bDone; }
    // Shows the status text in the form's static control of that name (the
    // controls' status command); nothing when there is none.
    void ShowStatusIn(CJString const& staticName) const;

protected:
    // Stops this window's running transfer without reporting it; called by
    // MarkForClose and by the concrete window's destructor.
    virtual void CancelTransfer() = 0;

    // This window has just started the client's pending transfer.
    void ClaimTransfer() { s_pOwner = this; }
    bool OwnsTransfer() const { return s_pOwner == this; }
    // This window's transfer has ended.
    void ReleaseTransfer();
    // Ends this window's transfer at once, so that the client no longer
    // writes into the window's file; nothing when another window's runs.
    void AbortTransfer();

    // Replaces an owned command.
    static void ReplaceCommand(CCommand*& slot, CCommand* command);
    // Runs a command unless it is null or the window is leaving.
    void Run(CCommand* command);
    // Runs the status command.
    void StatusChanged() { Run(m_pStatusChangedCommand); }

    bool m_bDone = true;  // the end of the current transfer has been handled
    CJString m_StatusText; // the client's status text (a download adds its percentage)

private:
    CCommand* m_pStatusChangedCommand = nullptr; // owned
    static CJWebTransferWindow const* s_pOwner; // the window whose transfer is pending, or null
};
