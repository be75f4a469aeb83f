/*
 * Posts the form host's string through the shared web client and acts on the server's reply. The
 * control builds its window with commands that point back at it, and InitiateFormPost hands the
 * current fields to the window, which opens a size-limited reply file in memory, starts the post
 * and claims the client. Each Update polls that post; at its end EvaluateReply parses the reply
 * and leads to a rejection, a failure or a countdown that posts again through the control. The
 * stage of a post is told by m_bDone, m_pKeptReply and ownership of the transfer together, so a
 * change to one must respect the others.
 */
#include "forms/web/CFormWebPostFormControl.h"

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "core/web/CWebIO.h"
#include "forms/actions/CFormAction.h"
#include "forms/inputs/FindFormControl.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormManagerWindow.h"
#include "windows/input/CCommand.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// The reply's memory: it takes no more than a reply record can be, so a
// server cannot fill the memory; a longer reply fails the post.
class CReplyBuffer : public CMemFileBuf
{
public:
    // A block is taken whole or refused whole with 0, so the buffer never holds a cut block or
    // grows past the limit.
    unsigned Write(void const* data, unsigned n) override
    {
        // Subtracting from the limit avoids the overflow that adding n to the length could cause.
        // Were the length ever above the limit, an unsigned difference would wrap to a huge
        // number, which the second test catches. With a limit of 100 and 90 bytes held, n = 10
        // passes and n = 11 is refused.
        if (n > CWebReplyRecord::kMaxReplyBytes - GetLength() ||
            GetLength() > CWebReplyRecord::kMaxReplyBytes)
            return 0;
        return CMemFileBuf::Write(data, n);
    }
};
} // namespace

// ---------------------------------------------------------------------------
// CJWebPostFormWindow

CJWebPostFormWindow::CJWebPostFormWindow(CRAzadav const* themeSource)
    : CJWebTransferWindow(themeSource), m_pServerRejectedCommand(nullptr), m_pFormPostFailedCommand(nullptr),
      m_pRepostMessageChangedCommand(nullptr), m_RepostCountdown(-1.0f), m_pRepostCommand(nullptr)
{
}

CJWebPostFormWindow::~CJWebPostFormWindow()
{
    // This has to happen here: the base destructor only gives up ownership and cannot reach this
    // override, so the client would be left writing into a reply file that is destroyed with the
    // members.
    CancelTransfer();
    delete m_pServerRejectedCommand;
    delete m_pFormPostFailedCommand;
    delete m_pRepostMessageChangedCommand;
    delete m_pRepostCommand;
}

void CJWebPostFormWindow::SetServerRejectedCommand(CCommand* command)
{
    ReplaceCommand(m_pServerRejectedCommand, command);
}

void CJWebPostFormWindow::SetFormPostFailedCommand(CCommand* command)
{
    ReplaceCommand(m_pFormPostFailedCommand, command);
}

void CJWebPostFormWindow::SetRepostMessageChangedCommand(CCommand* command)
{
    ReplaceCommand(m_pRepostMessageChangedCommand, command);
}

void CJWebPostFormWindow::SetRepostCommand(CCommand* command)
{
    ReplaceCommand(m_pRepostCommand, command);
}

void CJWebPostFormWindow::InitiateFormPost(CJString const& server, unsigned int port, bool secure,
                                           CJString const& path, CJString const& formString)
{
    // A post of this window still running or waiting gives way to the new one.
    CancelTransfer();
    // CancelTransfer has just set the flag, so it can be cleared only after that call; Update
    // ignores the window while it is set.
    m_bDone = false;
    m_pReplyFile.reset(new CFile());
    m_pReplyFile->Open(new CReplyBuffer(), FILEMODE_CREATE | FILEMODE_WRITE);
    CWebIO::Instance()->WebPostFormDataNonBlocking(server.GetCharPtr(), port, secure, path.GetCharPtr(),
                                                   formString.GetCharPtr(), m_pReplyFile.get(), nullptr);
    // Taking ownership also tells a window whose transfer this start dropped that it has lost it.
    // Without the claim, the next Update would report this post as failed.
    ClaimTransfer();
}

void CJWebPostFormWindow::CancelTransfer()
{
    // The client lets go of the reply file before it goes.
    AbortTransfer();
    m_pReplyFile.reset();
    m_pKeptReply.reset();
    m_RepostCountdown = -1.0f;
    m_bDone = true;
}

// Leads to one of three outcomes: a record that asks for a new post starts the countdown, any
// other record is a rejection, and a failed transfer or unreadable reply is a failure. There is no
// success outcome here.
void CJWebPostFormWindow::EvaluateReply(bool transferSucceeded)
{
    // Ownership and the reply file are given up before any command runs, because a command may
    // start a new post that claims the client and fills m_pReplyFile again.
    ReleaseTransfer();
    std::unique_ptr<CFile> reply = std::move(m_pReplyFile);
    std::unique_ptr<CWebReplyRecord> record(new CWebReplyRecord());
    bool hasRecord = false;
    if (transferSucceeded && reply)
    {
        // The cast relies on InitiateFormPost having opened the file on a CReplyBuffer. Parse
        // reads the buffer's own block, so the file may go only afterwards.
        CMemFileBuf const* buffer = static_cast<CMemFileBuf const*>(reply->GetSource());
        hasRecord = buffer && record->Parse(buffer->GetBlock(), buffer->GetLength());
    }
    reply.reset();

    if (hasRecord && record->m_NavigationMode == CWebReplyRecord::kNavigationPostAgain)
    {
        // The done flag stays clear: the post goes on after the countdown.
        m_RepostCountdown = kRepostDelaySeconds;
        m_RepostMessage = record->m_Message;
        m_pKeptReply = std::move(record);
        Run(m_pRepostMessageChangedCommand);
    }
    else if (hasRecord)
    {
        m_RejectMessage = record->m_Message;
        // Set before the command runs: a command that starts a new post clears the flag, and
        // setting it afterwards would stop that post from being polled.
        m_bDone = true;
        Run(m_pServerRejectedCommand);
    }
    else
    {
        m_bDone = true;
        Run(m_pFormPostFailedCommand);
    }
}

void CJWebPostFormWindow::Update(float elapsedSeconds)
{
    if (!m_bDone && !IsMarkedForClose())
    {
        // The kept reply is tested before ownership because a waiting post owns no transfer and
        // would otherwise be reported as failed. The countdown first moves in the frame after the
        // reply: with frames of 2 seconds it goes 5, 3, 1, and the third frame posts, since 2 >=
        // 1.
        if (m_pKeptReply)
        {
            // Waiting to post again, counted in frame time.
            if (elapsedSeconds >= m_RepostCountdown)
            {
                // The waiting state is cleared before the command runs. If the command starts no
                // post, the window is neither done nor owner, so the next frame reports a failure.
                m_RepostCountdown = -1.0f;
                m_pKeptReply.reset();
                Run(m_pRepostCommand);
            }
            else
                m_RepostCountdown -= elapsedSeconds;
        }
        else if (!OwnsTransfer())
        {
            // Another transfer's start dropped this post.
            m_pReplyFile.reset();
            m_bDone = true;
            Run(m_pFormPostFailedCommand);
        }
        else
        {
            CWebIO* const web = CWebIO::Instance();
            // The call moves the post on.
            if (!web->IsFinishedTransferingData())
            {
                web->GetTransferingStatus(&m_StatusText);
                StatusChanged();
            }
            else
                EvaluateReply(web->GetReturnValueFromLastNonBlockingTransferingData());
        }
    }
    CRAzadav::Update(elapsedSeconds); // closes (deletes) the window when it is marked
}

// ---------------------------------------------------------------------------
// CFormWebPostFormControl

NIMBREL_IMPLEMENT_CLASS(CFormWebPostFormControl, CFormControl, 1.0f)

CFormWebPostFormControl::CFormWebPostFormControl()
    : m_PortNumber(0xFFFFFFFFu), m_SendSecurely(false), m_pRejectedAction(nullptr), m_pFailedAction(nullptr),
      m_pWindow(nullptr)
{
    InitProperties();
}

CFormWebPostFormControl::~CFormWebPostFormControl()
{
    FreeProperties();
}

void CFormWebPostFormControl::AddProperties()
{
    typedef CFormWebPostFormControl C;
    CClassInfo* const actionClass = CFormAction::SGetClassInfo();
    AddProperty(new CJStringProperty("Server Name", OFS(C, m_ServerName), SZ(C, m_ServerName), nullptr, 1, "",
                                     nullptr));
    // The default, 0xFFFFFFFF, lies outside the range 0 to 65535 and is therefore registered as a
    // named special value; it must stay equal to the constructor's value.
    CUintProperty* port = new CUintProperty("Port Number", OFS(C, m_PortNumber), SZ(C, m_PortNumber), nullptr,
                                            1, 0xFFFFFFFFu, nullptr, 0, 65535);
    port->AddNamedSpecialValue(0xFFFFFFFFu, "Default Port");
    port->SetDescription("The port on the server that the form is sent to.");
    AddProperty(port);
    CBoolProperty* secure = new CBoolProperty("Send Securely", OFS(C, m_SendSecurely), SZ(C, m_SendSecurely),
                                              nullptr, 1, false, nullptr);
    secure->SetDescription("This is used primarily to select the \"Default Port\".");
    AddProperty(secure);
    AddProperty(new CJStringProperty("Submit To Path", OFS(C, m_SubmitToPath), SZ(C, m_SubmitToPath), nullptr,
                                     1, "", nullptr));
    AddProperty(new CJStringProperty("Name Of Status Form Static Control", OFS(C, m_StatusStaticName),
                                     SZ(C, m_StatusStaticName), nullptr, 1, "", nullptr));
    AddProperty(new CJStringProperty("Name Of Repost Message Form Static Control", OFS(C, m_RepostStaticName),
                                     SZ(C, m_RepostStaticName), nullptr, 1, "", nullptr));
    AddProperty(new CPObjectProperty("Server Rejected Action", OFS(C, m_pRejectedAction),
                                     SZ(C, m_pRejectedAction), nullptr, actionClass, 1, nullptr, nullptr));
    AddProperty(new CPObjectProperty("Form Post Failed Action", OFS(C, m_pFailedAction),
                                     SZ(C, m_pFailedAction), nullptr, actionClass, 1, nullptr, nullptr));
    AddProperty(new CJStringProperty("Name Of Reject Error Display Static Control",
                                     OFS(C, m_RejectStaticName), SZ(C, m_RejectStaticName), nullptr, 1, "",
                                     nullptr));
}

// Only builds and wires the window; no post starts here. The commands keep plain pointers to this
// control and its failure action, so both must outlive the window's use of them.
CRAzadav* CFormWebPostFormControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    typedef CObjectFunctionCommand<CFormWebPostFormControl> Command;
    m_pWindow = new CJWebPostFormWindow(themeSource);
    // A repost goes through the control, so it sends the form string and fields as they are by
    // then, not those of the first post.
    m_pWindow->SetRepostCommand(new Command(this, &CFormWebPostFormControl::InitiateFormPost));
    m_pWindow->SetServerRejectedCommand(new Command(this, &CFormWebPostFormControl::ServerRejected));
    if (m_pFailedAction)
        m_pWindow->SetFormPostFailedCommand(
            new CFunctionLParamCommand<CFormAction*>(&CallFormActionExecute, m_pFailedAction));
    m_pWindow->SetStatusChangedCommand(
        new Command(this, &CFormWebPostFormControl::ControlStatusMessageChangedCallback));
    m_pWindow->SetRepostMessageChangedCommand(
        new Command(this, &CFormWebPostFormControl::ControlRepostMessageChangedCallback));
    parent->AddChild(m_pWindow, CRAzadav::WP_TOP_LEFT_2, nullptr, 0, 0, CRAzadav::STYLE_PIXEL_OFFSETS);
    return m_pWindow;
}

void CFormWebPostFormControl::DestroyWindowControl()
{
    CloseControlWindow(m_pWindow);
}

CRAzadav* CFormWebPostFormControl::GetRAzadav()
{
    return m_pWindow;
}

// Replaces the token in the fields themselves, so later posts and reposts use the substituted
// server name and path.
void CFormWebPostFormControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    m_ServerName.ReplaceAllStrings(token, value);
    m_SubmitToPath.ReplaceAllStrings(token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

void CFormWebPostFormControl::InitiateFormPost()
{
    if (!m_pWindow)
        return;
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    // Without a form host the post still goes out, with an empty form string.
    CJString const formString = host ? host->m_FormString : CJString();
    m_pWindow->InitiateFormPost(m_ServerName, m_PortNumber, m_SendSecurely, m_SubmitToPath, formString);
}

void CFormWebPostFormControl::ServerRejected()
{
    if (m_pWindow)
        if (CFormStaticControl* display = FindFormControl<CFormStaticControl>(m_RejectStaticName))
        {
            CJString const& message = m_pWindow->GetRejectMessage();
            // An empty message brings back the default text, so the words of an earlier rejection
            // do not stay on the page.
            if (!message.IsEmpty())
                display->SetText(message);
            else
                display->RestoreDefaultText();
        }
    if (m_pRejectedAction)
        m_pRejectedAction->Execute();
}

void CFormWebPostFormControl::ControlStatusMessageChangedCallback()
{
    if (m_pWindow)
        m_pWindow->ShowStatusIn(m_StatusStaticName);
}

void CFormWebPostFormControl::ControlRepostMessageChangedCallback()
{
    if (!m_pWindow)
        return;
    if (CFormStaticControl* repost = FindFormControl<CFormStaticControl>(m_RepostStaticName))
        repost->SetText(m_pWindow->GetRepostMessage());
}
