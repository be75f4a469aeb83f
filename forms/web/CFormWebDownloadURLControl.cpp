#include "forms/web/CFormWebDownloadURLControl.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/files/CFolderHandle.h"
#include "core/files/FileUtilities.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "core/web/CWebIO.h"
#include "forms/actions/CFormAction.h"
#include "forms/inputs/FindFormControl.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormManagerWindow.h"
#include "os/Platform.h"
#include "windows/input/CCommand.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
CCommand* NewActionCommand(CFormAction* action)
{
    return action ? new CFunctionLParamCommand<CFormAction*>(&CallFormActionExecute, action) : nullptr;
}

// Files of downloads that a forked copy of the process holds of its parent:
// the parent still writes them and puts them in place, so the copy never
// closes them (closing puts a file in place or removes it). Kept reachable,
// so that they are not taken for leaks.
void KeepParentsFile(CFile* file)
{
    static std::vector<CFile*>* const s_Kept = new std::vector<CFile*>();
    s_Kept->push_back(file);
}

// What a kind of file (as st_mode has it) is called, for a refusal.
char const* KindName(unsigned kind)
{
    switch (kind)
    {
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a named pipe";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "something else";
    }
}
} // namespace

// ---------------------------------------------------------------------------
// CJWebDownloadURLWindow

CJWebDownloadURLWindow::CJWebDownloadURLWindow(CRAzadav const* themeSource)
    : CJWebTransferWindow(themeSource), m_pSucceededCommand(nullptr), m_pFailedCommand(nullptr),
      m_pProgressTickCommand(nullptr), m_pDestinationFile(new CFile()), m_FileOpener(0),
      m_LastPercentage(0.0f), m_bStartRefused(false), m_StartRefusal(0)
{
}

CJWebDownloadURLWindow::~CJWebDownloadURLWindow()
{
    CancelTransfer();
    delete m_pSucceededCommand;
    delete m_pFailedCommand;
    delete m_pProgressTickCommand;
}

void CJWebDownloadURLWindow::SetSucceededCommand(CCommand* command)
{
    ReplaceCommand(m_pSucceededCommand, command);
}

void CJWebDownloadURLWindow::SetFailedCommand(CCommand* command)
{
    ReplaceCommand(m_pFailedCommand, command);
}

void CJWebDownloadURLWindow::SetProgressTickCommand(CCommand* command)
{
    ReplaceCommand(m_pProgressTickCommand, command);
}

bool CJWebDownloadURLWindow::OpenDestination(char const* dataFolder, char const* destination, CFile* file,
                                             int* error, std::string* found)
{
    *error = 0;
    if (found)
        found->clear();
    if (!dataFolder || !*dataFolder || !destination || !*destination || !IsNameInsideFolder(destination))
        return false;
    std::string const path(destination);
    size_t const cut = path.find_last_of("/\\");
    std::string const folderPart = cut == std::string::npos ? std::string() : path.substr(0, cut);
    std::string const name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty())
        return false; // a folder, not a file
    // The folders are opened one by one below the data folder and the file
    // is made in the last of them: a link anywhere on the way is refused,
    // and one put there later no longer matters.
    // Past the checks of the name, a step fails either by the system's
    // refusal, whose error number errno then holds, or by what it found
    // there (a link, a folder), with errno cleared before the step: only
    // the step that failed names an error, never a call before it.
    CFolderHandle data, folder;
    errno = 0;
    bool opened = data.Open(dataFolder);
    if (opened)
    {
        errno = 0;
        opened = folder.OpenBelow(data, folderPart.c_str(), true);
    }
    int refusal = errno;
    // Not needed any more: the download starts with one descriptor more to
    // spare.
    data.Close();
    CFileBuf* source = nullptr;
    if (opened)
    {
        // A link the player put at the destination is written through, as
        // every writer of ours does; only a regular file is ever replaced.
        CFolderHandle::CFound what;
        errno = 0;
        source = folder.CreateReplacement(name.c_str(), true, &what);
        refusal = errno;
        if (!source && what.kind && found)
            *found = "\"" + path + "\" " + (what.throughLinks ? "leads to " : "is ") + KindName(what.kind) +
                     ", not a file";
        else if (!source && what.throughLinks && refusal && found)
            *found = "\"" + path + "\" is a symbolic link that cannot be followed: " + std::strerror(refusal);
    }
    opened = source && file->Open(source, FILEMODE_CREATE | FILEMODE_WRITE);
    if (!opened)
        *error = refusal;
    return opened;
}

bool CJWebDownloadURLWindow::InitiateDownload(CJString const& sourceURL, CJString const& destinationPath)
{
    // A download of this window still running gives way to the new one.
    CancelTransfer();
    m_bDone = false;
    m_LastPercentage = 0.0f;
    m_bStartRefused = false;
    m_StartRefusal = 0;
    m_StartRefusalFound.clear();

    char folder[FILE_PATH_MAX];
    if (!Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)) ||
        !OpenDestination(folder, destinationPath.GetCharPtr(), m_pDestinationFile.get(), &m_StartRefusal,
                         &m_StartRefusalFound))
    {
        m_bStartRefused = true;
        return false;
    }
    m_FileOpener = getpid();
    m_Destination = destinationPath.GetCharPtr();

    CJString url(sourceURL);
    if (CFormManagerWindow* host = CFormManagerWindow::Instance())
        host->ApplyStringSubstitutionToAString(url);

    CWebIO::Instance()->DownloadUrlNonBlocking(url.GetCharPtr(), m_pDestinationFile.get(), true, nullptr);
    ClaimTransfer();
    return true;
}

void CJWebDownloadURLWindow::CancelTransfer()
{
    AbortTransfer();
    EndFile(false, nullptr, nullptr);
    m_bDone = true;
    m_bStartRefused = false;
}

void CJWebDownloadURLWindow::ReportEnd(bool succeeded)
{
    m_bDone = true;
    m_bStartRefused = false;
    ReleaseTransfer();
    int storeError = 0;
    std::string refusal;
    succeeded = EndFile(succeeded, &storeError, &refusal);
    if (!refusal.empty())
        ReportFailure("The download could not be stored: ", refusal);
    else if (storeError != 0)
        ReportFailure("The download could not be stored: ", storeError);
    Run(succeeded ? m_pSucceededCommand : m_pFailedCommand);
}

void CJWebDownloadURLWindow::ReportFailure(char const* what, int error)
{
    if (error != 0)
        ReportFailure(what, std::string(std::strerror(error)));
}

void CJWebDownloadURLWindow::ReportFailure(char const* what, std::string const& why)
{
    CFormManagerWindow* const host = CFormManagerWindow::Instance();
    if (why.empty() || !host)
        return;
    CJString text(what);
    text += why.c_str();
    host->ReportFailure(CJString("The file could not be downloaded"), text);
}

bool CJWebDownloadURLWindow::EndFile(bool putInPlace, int* storeError, std::string* refusal)
{
    if (!m_pDestinationFile->IsOpen())
        return false;
    if (m_FileOpener != getpid())
    {
        // A forked copy of the process that started the download: the
        // download and its file go on there.
        KeepParentsFile(m_pDestinationFile.release());
        m_pDestinationFile.reset(new CFile());
        return false;
    }
    // The download's thread has put a whole body on disk. It is put in
    // place here, in the frame that tells the page, so that a page left, or
    // a library shut down, before this frame finds nothing changed at the
    // destination. The rename frees nothing here: the file it replaces,
    // the folder's sync and a file not put in place go to the download's
    // thread, and a failed sync is told at a later frame.
    CFolderHandle::CFound met;
    bool placed =
        putInPlace && CFolderHandle::PutInPlace(m_pDestinationFile->GetSource(), &met, &m_FolderSync);
    if (putInPlace && !placed && refusal && (met.kind || met.another))
        *refusal = met.another
                       ? "another file took the place of \"" + m_Destination + "\" during the download"
                       : "\"" + m_Destination + "\" " + (met.throughLinks ? "leads to " : "is ") +
                             KindName(met.kind) + ", not a file";
    // A write, sync or rename the system refused on the way is told by the
    // file.
    placed = putInPlace && m_pDestinationFile->Close() && placed;
    if (storeError)
        *storeError = m_pDestinationFile->GetSystemError();
    if (!placed)
        m_pDestinationFile->Discard();
    return placed;
}

void CJWebDownloadURLWindow::TellFolderSync()
{
    int const synced = m_FolderSync ? m_FolderSync->load() : 0;
    if (!m_FolderSync || synced == CFolderHandle::kFolderSyncPending)
        return;
    m_FolderSync.reset();
    // The file, whole, stays in place: the old one is gone.
    ReportFailure("The download could not be stored: ", synced);
}

void CJWebDownloadURLWindow::ShowProgress(CWebIO* web)
{
    int const size = web->GetDownloadSize();
    int const progress = web->GetDownloadProgress();
    float percentage = 0.0f;
    if (size > 0)
    {
        // A server that sends more than it announced gets no more than
        // 100 ticks.
        percentage = static_cast<float>(static_cast<double>(progress) / size * 100.0);
        if (percentage > 100.0f)
            percentage = 100.0f;
        if (percentage < 0.0f)
            percentage = 0.0f;
    }
    int ticks = static_cast<int>(percentage) - static_cast<int>(m_LastPercentage);
    m_LastPercentage = percentage;
    // A tick action may leave the page; the window then stops at once.
    for (; ticks > 0 && m_pProgressTickCommand && !IsMarkedForClose(); --ticks)
        m_pProgressTickCommand->Execute();

    web->GetTransferingStatus(&m_StatusText);
    m_StatusText.AppendFormat(" %4f", static_cast<double>(percentage));
    StatusChanged();
}

void CJWebDownloadURLWindow::Update(float elapsedSeconds)
{
    TellFolderSync();
    CWebIO* const web = CWebIO::Instance();
    // The call moves the pending transfer on, whoever started it.
    bool const finished = web->IsFinishedTransferingData();
    // The progress of whatever transfer is pending: with one client there
    // is one, and the form shows it.
    if (!finished)
        ShowProgress(web);

    if (!m_bDone && !IsMarkedForClose())
    {
        if (m_bStartRefused)
        {
            if (m_StartRefusalFound.empty())
                ReportFailure("The download could not be started: ", m_StartRefusal);
            else
                ReportFailure("The download could not be started: ", m_StartRefusalFound);
            ReportEnd(false);
        }
        else if (!OwnsTransfer())
            ReportEnd(false); // another transfer's start dropped this one
        else if (finished)
        {
            // The bytes that arrived with the end are progress too: a
            // finished download shows its last status and percentage, and
            // a whole one has ticked 100 times.
            ShowProgress(web);
            if (!IsMarkedForClose())
            {
                bool const succeeded = web->GetReturnValueFromLastNonBlockingTransferingData();
                if (!succeeded)
                    ReportFailure("The download could not be started: ", web->GetLastStartRefusal());
                ReportEnd(succeeded);
            }
        }
    }

    CRAzadav::Update(elapsedSeconds); // closes (deletes) the window when it is marked
}

// ---------------------------------------------------------------------------
// CFormWebDownloadURLControl

NIMBREL_IMPLEMENT_CLASS(CFormWebDownloadURLControl, CFormControl, 1.0f)

CFormWebDownloadURLControl::CFormWebDownloadURLControl()
    : m_pSucceededAction(nullptr), m_pFailedAction(nullptr), m_pProgressTickAction(nullptr),
      m_pWindow(nullptr)
{
    InitProperties();
}

CFormWebDownloadURLControl::~CFormWebDownloadURLControl()
{
    FreeProperties();
}

void CFormWebDownloadURLControl::AddProperties()
{
    typedef CFormWebDownloadURLControl C;
    CClassInfo* const actionClass = CFormAction::SGetClassInfo();
    AddProperty(
        new CJStringProperty("Source URL", OFS(C, m_SourceURL), SZ(C, m_SourceURL), nullptr, 1, "", nullptr));
    AddProperty(new CJStringProperty("Destination File Path", OFS(C, m_DestinationFilePath),
                                     SZ(C, m_DestinationFilePath), nullptr, 1, "", nullptr));
    AddProperty(new CJStringProperty("Name Of Status Form Static Control", OFS(C, m_StatusStaticName),
                                     SZ(C, m_StatusStaticName), nullptr, 1, "", nullptr));
    AddProperty(new CPObjectProperty("Transfer Succeeded Action", OFS(C, m_pSucceededAction),
                                     SZ(C, m_pSucceededAction), nullptr, actionClass, 1, nullptr, nullptr));
    AddProperty(new CPObjectProperty("Transfer Failed Action", OFS(C, m_pFailedAction),
                                     SZ(C, m_pFailedAction), nullptr, actionClass, 1, nullptr, nullptr));
    AddProperty(new CPObjectProperty("Progress Tick Action", OFS(C, m_pProgressTickAction),
                                     SZ(C, m_pProgressTickAction), nullptr, actionClass, 1, nullptr,
                                     nullptr));
}

CRAzadav* CFormWebDownloadURLControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    m_pWindow = new CJWebDownloadURLWindow(themeSource);
    m_pWindow->SetSucceededCommand(NewActionCommand(m_pSucceededAction));
    m_pWindow->SetFailedCommand(NewActionCommand(m_pFailedAction));
    m_pWindow->SetProgressTickCommand(NewActionCommand(m_pProgressTickAction));
    m_pWindow->SetStatusChangedCommand(new CObjectFunctionCommand<CFormWebDownloadURLControl>(
        this, &CFormWebDownloadURLControl::ControlStatusMessageChangedCallback));
    parent->AddChild(m_pWindow, CRAzadav::WP_TOP_LEFT_2, nullptr, 0, 0, CRAzadav::STYLE_PIXEL_OFFSETS);
    return m_pWindow;
}

void CFormWebDownloadURLControl::DestroyWindowControl()
{
    CloseControlWindow(m_pWindow);
}

CRAzadav* CFormWebDownloadURLControl::GetRAzadav()
{
    return m_pWindow;
}

void CFormWebDownloadURLControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    m_DestinationFilePath.ReplaceAllStrings(token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

void CFormWebDownloadURLControl::ControlStatusMessageChangedCallback()
{
    if (m_pWindow)
        m_pWindow->ShowStatusIn(m_StatusStaticName);
}

bool CFormWebDownloadURLControl::InitiateDownload()
{
    return m_pWindow && m_pWindow->InitiateDownload(m_SourceURL, m_DestinationFilePath);
}
