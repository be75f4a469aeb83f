#include "Porterun/PorterunEvent.h"

#include "Porterun/PRUtil.h"
#include "Porterun/PorterunView.h"
#include "Porterun/lib/QVHostEventFromUI.h"
#include "Porterun/lib/QV_APIFunctions.h"
#include "os/FileNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

volatile std::sig_atomic_t g_TerminationRequested = 0;

namespace
{

bool s_ShutdownHasRun = false;

extern "C" void OnTerminationSignal(int)
{
    g_TerminationRequested = 1;
}

} // namespace

bool TestFileExists(const char* folder, const char* file)
{
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s", folder, file);
    // Taken only as a regular file, opened without blocking: a pipe in its
    // place would otherwise hold the start for ever.
    struct stat found;
    int const fd = os::OpenRegularFile(path, O_RDONLY, &found);
    if (fd >= 0)
    {
        close(fd);
        return true;
    }
    // Why it cannot be taken: the failed open's error, or what stands there.
    int const error = errno;
    std::string const reason = error                          ? std::strerror(error)
                               : S_ISDIR(found.st_mode) ? std::strerror(EISDIR)
                                                        : "it is not a regular file";
    PRAlert(ui::AlertKind::Plain, "Game File Missing", std::string(path) + ": " + reason);
    std::fprintf(stderr, "%s GameFile Not present: %s: %s\n", folder, file, reason.c_str());
    std::fflush(stderr);
    return false;
}

bool TestBasicFunctionality(const char* programPath)
{
    std::string contents = GetContentsPath(programPath);
    bool ok = TestFileExists(contents.c_str(), "Resources/Lumaro.dat");
    ok = TestFileExists(contents.c_str(), "Resources/Channel.dat") && ok;
    ok = TestFileExists(contents.c_str(), "Resources/Application.dat") && ok;
    return ok;
}

ui::MenuBar PRBuildMenuBar()
{
    ui::MenuBar bar;
    bar.SetItems({
        {"Game", "Quit", ui::kCommandQuit, 'q'},
        {"Edit", "Cut", ui::FourCC('c', 'u', 't', ' '), 'x'},
        {"Edit", "Copy", ui::FourCC('c', 'o', 'p', 'y'), 'c'},
        {"Edit", "Paste", ui::FourCC('p', 'a', 's', 't'), 'v'},
        {"Edit", "Clear", ui::FourCC('c', 'l', 'e', 'a'), 0},
        {"Edit", "Select All", ui::FourCC('s', 'a', 'l', 'l'), 'a'},
    });
    return bar;
}

void InstallTerminationHandler()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    // An interrupt from the terminal or a hang-up ends the launcher the same
    // way, so that the game is never left behind without its launcher.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void InitiateSystemShutdown(int)
{
    if (s_ShutdownHasRun)
        return;
    // Recorded first: nothing below may start the shutdown a second time.
    s_ShutdownHasRun = true;
    std::fprintf(stderr, "Porterun: shutting down\n");
    std::fflush(stderr);
    PorterunView* view = PorterunView::GetInstanceIfExists();
    if (view)
    {
        view->m_ShutdownInitiated = true;
        if (PRTask* task = view->GetGameTask())
            task->CloseAndCleanUp();
    }
    QV_ShutDown();
    if (g_UI)
        g_UI->QuitLoop();
    PorterunView::DestroyInstance();
}

void MainAppEventHandler::Idle()
{
    if (g_TerminationRequested)
        InitiateSystemShutdown(SIGTERM);
}

void MainAppEventHandler::HandleEvent(const ui::Event& event)
{
    // After the shutdown the view is gone; events still queued go nowhere.
    if (s_ShutdownHasRun)
        return;
    // A request to end that came in since the loop last looked wins over
    // whatever event comes first: a frame after the library asked for an
    // update would put the new sets in place before the loop quits.
    if (g_TerminationRequested)
    {
        InitiateSystemShutdown(SIGTERM);
        return;
    }
    PorterunView* view = PorterunView::GetInstance();
    // A notice over the window takes the next press or key, which puts it
    // away and goes no further (nor does that press's release).
    if (view->HasNotice() && (event.type == ui::EventType::MouseDown || event.type == ui::EventType::KeyDown))
    {
        view->DismissNotice();
        view->m_NoticeReleasePending = event.type == ui::EventType::MouseDown;
        return;
    }
    if (event.type == ui::EventType::MouseUp && view->m_NoticeReleasePending)
    {
        view->m_NoticeReleasePending = false;
        return;
    }
    QVHostEvent host = ToHostEvent(event);
    switch (event.type)
    {
    case ui::EventType::Command:
        if (event.command == ui::kCommandQuit)
            InitiateSystemShutdown(0);
        else if (event.command != ui::kCommandOK && event.command != ui::kCommandNot)
            QV_HandleMacEvent(&host);
        return;
    case ui::EventType::WindowClose:
        InitiateSystemShutdown(0);
        return;
    case ui::EventType::Draw:
        // Window events other than the close box go to the library as well.
        QV_HandleMacEvent(&host);
        view->Draw();
        return;
    case ui::EventType::MouseDown:
    case ui::EventType::MouseUp:
    {
        // The session view and the main view both start at the window's
        // top-left corner: window and view coordinates are the same.
        int x = event.x, y = event.y;
        if (!view->m_InSession)
        {
            if (event.type == ui::EventType::MouseDown)
                view->MainButtonsMouseDown(x, y);
            else
                view->MainButtonsMouseUp(x, y);
        }
        else
        {
            // The library reads the buttons once a frame: a release in the
            // same tick as its press would hide the press, so the frame that
            // sees the press is drawn first.
            if (event.type == ui::EventType::MouseUp && view->m_SessionPressUndrawn)
                view->DrawNimbrelView();
            QV_SetMousePosition(x, y);
            QV_HandleMacEvent(&host);
            if (event.type == ui::EventType::MouseDown)
                view->m_SessionPressUndrawn = true;
        }
        return;
    }
    case ui::EventType::MouseMove:
    case ui::EventType::MouseDrag:
        if (!view->m_InSession)
            view->MainButtonsMouseMove(event.x, event.y);
        else
            QV_SetMousePosition(event.x, event.y);
        return;
    default:
        QV_HandleMacEvent(&host);
        return;
    }
}
