// A form control that posts the form host's form string to a web server
// while its page is shown. Its invisible window drives the shared web
// client's polled post frame by frame, keeps the client's status text for a
// static control, and reads the server's reply record (CWebReplyRecord): the
// server may reject the form (its message is shown and an action runs) or
// ask for the form to be sent again later (its message is shown and the form
// is posted again after 5 seconds of frame time). A failed post, or a reply
// without a record, runs the failure action.
#pragma once

#include <cstdint>
#include <memory>

#include "forms/controls/CFormControl.h"
#include "forms/web/CJWebTransferWindow.h"
#include "forms/web/CWebReplyRecord.h"

class CCommand;
class CFile;
class CFormAction;

class CJWebPostFormWindow : public CJWebTransferWindow
{
public:
    // Seconds of frame time between a reply that asks to post again and the
    // new post.
    static constexpr float kRepostDelaySeconds = 5.0f;

    explicit CJWebPostFormWindow(CRAzadav const* themeSource);
    ~CJWebPostFormWindow() override;

    // Each command is owned; a null one does nothing.
    void SetServerRejectedCommand(CCommand* command);
    void SetFormPostFailedCommand(CCommand* command);
    void SetRepostMessageChangedCommand(CCommand* command);
    void SetRepostCommand(CCommand* command);

    // Posts formString to path on the server: https when secure, else http;
    // port 0xFFFFFFFF is the scheme's default, any other port goes into the
    // address.
    void InitiateFormPost(CJString const& server, unsigned int port, bool secure, CJString const& path,
                          CJString const& formString);

    void Update(float elapsedSeconds) override;

    CJString const& GetRepostMessage() const { return m_RepostMessage; }
    CJString const& GetRejectMessage() const { return m_RejectMessage; }
    // Seconds left before the form is sent again; -1 when none is waiting.
    float GetRepostCountdown() const { return m_RepostCountdown; }

protected:
    // Stops the running or waiting post without reporting it.
    void CancelTransfer() override;

private:
    // Reads the finished post's reply and reports it.
    void EvaluateReply(bool transferSucceeded);

    CCommand* m_pServerRejectedCommand;            // owned
    CCommand* m_pFormPostFailedCommand;            // owned
    CCommand* m_pRepostMessageChangedCommand;      // owned
    std::unique_ptr<CWebReplyRecord> m_pKeptReply; // a reply asking to post again, while it waits
    float m_RepostCountdown;                       // seconds; -1 when no repost waits
    std::unique_ptr<CFile> m_pReplyFile;           // receives the reply while a post runs
    CCommand* m_pRepostCommand;                    // owned
    CJString m_RejectMessage;                      // the server's words with its rejection
    CJString m_RepostMessage;                      // the server's words before a new post
};

class CFormWebPostFormControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormWebPostFormControl)
public:
    CFormWebPostFormControl();
    ~CFormWebPostFormControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    // The window is invisible and has nothing to show.
    void UpdateControl() override {}

    // Posts the form host's form string; nothing without a window.
    void InitiateFormPost();
    // Shows the reject message (or restores the static's default text), then
    // runs "Server Rejected Action".
    void ServerRejected();
    void ControlStatusMessageChangedCallback();
    void ControlRepostMessageChangedCallback();

    CJWebPostFormWindow* GetWindow() const { return m_pWindow; }

    CJString m_ServerName;          // host name of the server
    uint32_t m_PortNumber;          // 0 to 65535, or 0xFFFFFFFF "Default Port"
    bool m_SendSecurely;            // https instead of http
    CJString m_SubmitToPath;        // the path on the server that receives the form
    CJString m_StatusStaticName;    // static control showing the status
    CJString m_RepostStaticName;    // static control showing the message before a new post
    CFormAction* m_pRejectedAction; // owned: run when the server rejected the form
    CFormAction* m_pFailedAction;   // owned: run when the post failed or held no record
    CJString m_RejectStaticName;    // static control showing the rejection's message

private:
    CJWebPostFormWindow* m_pWindow; // while the page is shown; the window tree owns it
};
