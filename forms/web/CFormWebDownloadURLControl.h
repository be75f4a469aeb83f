// A form control that downloads a file from the web while its page is shown.
// The control holds what to fetch, where to put it and the actions to run;
// its invisible window drives the shared web client's polled transfer frame
// by frame, ticks the progress action once for every whole percent, keeps the
// status text for a static control, and reports the end of its own download
// once.
//
// Downloads land only inside the application's per-user data folder: the
// destination is a relative path without ".." parts and without symbolic
// links on the way, and its folder is held open from the start, so a link
// put on the way later redirects nothing. The data goes to a temporary file
// beside the destination, which replaces the destination only when the whole
// transfer succeeded and is removed otherwise.
#pragma once

#include "core/files/CFile.h"
#include "core/files/CFolderHandle.h"
#include "forms/controls/CFormControl.h"
#include "forms/web/CJWebTransferWindow.h"

#include <memory>
#include <string>
#include <sys/types.h>

class CCommand;
class CFormAction;
class CWebIO;

class CJWebDownloadURLWindow : public CJWebTransferWindow
{
public:
    explicit CJWebDownloadURLWindow(CRAzadav const* themeSource);
    ~CJWebDownloadURLWindow() override;

    // Each command is owned; a null one does nothing.
    void SetSucceededCommand(CCommand* command);
    void SetFailedCommand(CCommand* command);
    void SetProgressTickCommand(CCommand* command);

    // Starts fetching sourceURL (after the form host's substitutions) into
    // destinationPath below the per-user data folder. False when the
    // destination is refused or cannot be opened: no transfer starts, and
    // the next frame reports the download as failed.
    bool InitiateDownload(CJString const& sourceURL, CJString const& destinationPath);

    void Update(float elapsedSeconds) override;

    // Opens file on a replacement of destination, a file below dataFolder
    // (missing folders are made): a destination that is a symbolic link is
    // written through to the end of its links, the links kept. False when
    // the destination would leave the folder, passes a symbolic link on its
    // way, is empty, when it (or the end of its links) is no regular file,
    // or when the system refuses a call on the way. *error is then the
    // error number of that refusal, or 0 when no call failed; *found (when
    // given) then names the destination and what stands there, where that
    // was refused ("" otherwise).
    static bool OpenDestination(char const* dataFolder, char const* destination, CFile* file, int* error,
                                std::string* found = nullptr);

protected:
    // Stops the running download without reporting it; its temporary file goes.
    void CancelTransfer() override;

private:
    // Ticks for the whole percents reached since the last frame and shows
    // the client's status with the percentage.
    void ShowProgress(CWebIO* web);
    // Puts the file in place or removes it, and runs the outcome's command.
    void ReportEnd(bool succeeded);
    // Tells the player, and the last error, what the system refused the
    // download: what, followed by the error's text (error: its error
    // number; 0: nothing).
    void ReportFailure(char const* what, int error);
    // The same with the reason's text.
    void ReportFailure(char const* what, std::string const& why);
    // Puts the temporary file in place (true once it is there) or removes
    // it; in a forked copy of the process that opened it, lets go of it
    // untouched. *storeError (when given): the error number of the call the
    // system refused as the file was written or put in place; 0 when none.
    // *refusal (when given): what stands at the destination, named, when
    // that was not replaced; "" otherwise.
    bool EndFile(bool putInPlace, int* storeError, std::string* refusal);
    // Tells a failed sync of the folder the last file was put in place in,
    // once the download's thread has made it.
    void TellFolderSync();

    CCommand* m_pSucceededCommand;             // owned
    CCommand* m_pFailedCommand;                // owned
    CCommand* m_pProgressTickCommand;          // owned
    std::unique_ptr<CFile> m_pDestinationFile; // receives the transfer (a temporary file until it ends)
    pid_t m_FileOpener;                        // the process that opened m_pDestinationFile
    float m_LastPercentage;                    // progress at the previous frame
    bool m_bStartRefused;                      // the last start opened no file: report a failure
    int m_StartRefusal;                        // then the error number of the system's refusal; 0: none
    std::string m_StartRefusalFound;           // or what stood at the destination, named; "": none
    std::string m_Destination;                 // the destination as the form names it
    CFolderHandle::CFolderSync m_FolderSync;   // the sync of the folder the last file was put in place in
};

class CFormWebDownloadURLControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormWebDownloadURLControl)
public:
    CFormWebDownloadURLControl();
    ~CFormWebDownloadURLControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    // The window is invisible and has nothing to show.
    void UpdateControl() override {}

    // Shows the window's status text in the named static control.
    void ControlStatusMessageChangedCallback();
    // False without a window, or when the download cannot start.
    bool InitiateDownload();

    CJWebDownloadURLWindow* GetWindow() const { return m_pWindow; }

    CJString m_SourceURL;               // substituted when the download starts
    CJString m_DestinationFilePath;     // relative to the per-user data folder
    CJString m_StatusStaticName;        // static control showing the status; empty: none
    CFormAction* m_pSucceededAction;    // owned: run once when the download succeeded
    CFormAction* m_pFailedAction;       // owned: run once when it did not
    CFormAction* m_pProgressTickAction; // owned: run once per whole percent

private:
    CJWebDownloadURLWindow* m_pWindow; // while the page is shown; the window tree owns it
};
