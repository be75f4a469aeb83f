// QXInstaller: copies add-on level sets into the folders where their games
// look for them.
//
// The files opened with the installer are collected first; when launching has
// finished the count is fixed and one worker thread installs them one after
// the other. The worker never touches the user interface: it hands requests
// (show this name, show this kind, set the progress, ask this question) to the
// main thread through a mutex and two condition variables, and for a question
// sleeps until the main thread has stored the answer. The main thread takes
// the requests with WaitRequest (blocking) or TakeRequest (for an event loop
// that is woken by the wake-up function).
//
// Installing never loses an installed set: the copy goes to a temporary file
// beside the destination, every write, the flush and the close are checked,
// and only then is it renamed over the old set.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One kind of level set, found by the file's extension.
struct QXLevelKind
{
    const char* extension;  // matched without regard to case
    const char* kindText;   // shown while the file is installed
    const char* gameFolder; // the game's folder below the user's data folder
    const char* subfolder;  // where that game finds add-on levels
};

// A question for the user: a title, a message and up to three buttons.
struct QXQuestion
{
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // default button first, then alternate, then other
    int safeAnswer = 0; // the button that changes nothing installed, for input that gives no answer
};

// What the worker hands to the main thread.
struct QXRequest
{
    enum Kind
    {
        kShowFileName, // text: the current file's name
        kShowFileType, // text: the current file's kind
        kShowProgress, // percent: 0 to 100
        kAsk,          // question: answer with AnswerQuestion
        kLog,          // text: a line for the log (standard error), kept in order with the rest
        kTerminate     // the worker is done; the main loop ends
    };
    Kind kind = kTerminate;
    std::string text;
    double percent = 0.0;
    QXQuestion question;
};

class QXInstaller
{
public:
    // Results of InstallLevel.
    enum
    {
        kInstalled = 0,
        kError = 1,
        kSkipped = 2
    };
    // Buttons of the "Level Already Installed" question, in their order.
    enum
    {
        kReplaceLevelSet = 0,
        kSkipLevelSet = 1,
        kStopFromExists = 2
    };

    QXInstaller();
    ~QXInstaller(); // joins the worker if it still runs
    QXInstaller(const QXInstaller&) = delete;
    QXInstaller& operator=(const QXInstaller&) = delete;

    // ---- Main thread -----------------------------------------------------
    // A file opened with the installer. Files opened after launching has
    // finished are kept in the list but not installed.
    void OpenFile(const std::string& path);
    // Fixes the number of files and starts the worker.
    void FinishLaunching();
    // The stop control: the installation stops before the next file.
    void StopInstalling();
    // Waits for the worker to end (after the terminate request).
    void Join();
    // For ending the program at once (a second Ctrl-C, from any thread or
    // a signal handler: no lock, no allocation): removes the temporary file
    // of the set being copied, if any, and keeps the worker from installing
    // it or starting another copy. An installed set is never removed: once
    // the worker has taken its copy back for the rename, this does nothing.
    void AbandonCopy();
    // Tests only, set before FinishLaunching: called by the worker after each
    // block written to the temporary file, with the bytes copied so far.
    void SetCopyObserver(std::function<void(size_t copied)> observer);

    // Sets the function that wakes the main thread's event loop whenever a
    // request is queued (called from the worker, without the lock held).
    void SetWakeup(std::function<void()> wakeup);
    // Blocks until a request is queued and takes it.
    QXRequest WaitRequest();
    // Takes a queued request when there is one.
    bool TakeRequest(QXRequest& request);
    // Answers the pending question with the index of the chosen button.
    void AnswerQuestion(int button);

    // ---- Results, for the program's exit status ---------------------------
    int InstalledCount() const;
    int FailedCount() const; // install errors and unknown files

    // ---- The installation itself (the worker; public for tests) ----------
    void DoInstall();
    // Installs one file: kInstalled, kError or kSkipped.
    int InstallLevel(const std::string& path, const std::string& gameFolder, const std::string& subfolder);
    // Creates the folders and returns the game folder's path; empty when the
    // user's data folder cannot be found.
    static std::string BuildInstallDirectory(const std::string& gameFolder, const std::string& subfolder);

    // ---- Helpers --------------------------------------------------------
    // The kind of a file by its extension, or null.
    static const QXLevelKind* KindForPath(const std::string& path);
    // The path's last component (after its last '/').
    static std::string LastPathComponent(const std::string& path);
    // The user's data folder: $XDG_DATA_HOME when it is an absolute path,
    // else the home folder + "/.local/share"; the home folder is $HOME, or
    // the password database's entry when HOME is unset or empty. Empty when
    // neither gives a folder.
    static std::string DataHome();
    static std::string HomeFolder();
    // The buttons of the "Level Already Installed" and "Level Install Error"
    // questions, default button first.
    static const std::vector<std::string>& ExistsButtons();
    static const std::vector<std::string>& ErrorButtons();
    // The summary sentence for a number of installed sets.
    static std::string SummaryText(int installed);

private:
    // Queues a request for the main thread.
    void Post(QXRequest request);
    // Queues a question and waits for its answer.
    int Ask(QXQuestion question);
    // Queues a line for the log, so that it comes after what was shown before it.
    void Log(const std::string& line);
    bool CancelRequested();
    void SetCancel();

    std::thread m_installerThread;       // the worker
    std::vector<std::string> m_fileList; // paths of the opened files, in the order they were opened
    int m_numberOfFiles = 0;             // files to install, fixed when launching has finished
    bool m_cancelInstall = false;        // stop before the next file
    int m_sheetReturnCode = 0;           // the answer to the last question
    bool m_answerReady = false;          // the answer has been stored
    int m_installed = 0;                 // sets installed by the run
    int m_failed = 0;                    // files that failed or were of no known kind

    mutable std::mutex m_mutex;
    std::condition_variable m_toMain;   // a request was queued
    std::condition_variable m_toWorker; // a question was answered
    std::deque<QXRequest> m_requests;   // waiting for the main thread
    std::function<void()> m_wakeup;     // wakes the main thread's event loop

    // The temporary file being written, shared with AbandonCopy: the worker
    // writes m_temporary only while the state is kNoCopy, and hands it over by
    // moving the state to kCopying and takes it back by moving it to kNoCopy;
    // AbandonCopy moves it to kAbandoned for good.
    enum
    {
        kNoCopy = 0,
        kCopying = 1,
        kAbandoned = 2
    };
    static_assert(ATOMIC_INT_LOCK_FREE == 2, "AbandonCopy must be safe in a signal handler");
    std::atomic<int> m_copyState{kNoCopy};
    std::string m_temporary;     // its name in its folder
    int m_temporaryFolder = -1; // that folder, held open by the worker, or by the installer
                                // once the copy is abandoned (AbandonCopy may still use it)
    std::function<void(size_t)> m_copyObserver; // tests only
};
