// Porterun: the program the player starts. It checks the data archives, asks
// once for the agreement, initialises the engine library, shows the branded
// start screen and runs the event loop until the one-time shutdown.
#include "Porterun/PRUtil.h"
#include "Porterun/PRWindowAlerts.h"
#include "Porterun/PorterunEULAEvent.h"
#include "Porterun/PorterunEvent.h"
#include "Porterun/PorterunView.h"
#include "Porterun/lib/QV_APIFunctions.h"
#include "ui/UIPlatformHooks.h"
#include "os/Platform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

void PrintUsage(FILE* to)
{
    std::fprintf(to, "Usage: Porterun [options]\n"
                     "Starts the game's launcher.\n"
                     "\n"
                     "Options:\n"
                     "  --headless              run without a window (also when there is no display)\n"
                     "  --backend=sdl|headless  choose the window layer (default: sdl when a display exists)\n"
                     "  --script FILE           play the input script FILE (headless runs and tests)\n"
                     "  --fake-clock            headless: time moves only with the script's waits\n"
                     "  --help                  show this help and exit\n");
}

} // namespace

int main(int argc, char** argv)
{
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--script") == 0)
            ++i; // its file may be named anything
    }
    ui::BackendOptions options;
    std::string error;
    if (!ui::ParseBackendOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "Porterun: %s\n", error.c_str());
        PrintUsage(stderr);
        return 2;
    }
    // The launcher takes nothing beyond the window layer's options.
    if (argc > 1)
    {
        std::fprintf(stderr, "Porterun: unknown option '%s'\n", argv[1]);
        PrintUsage(stderr);
        return 2;
    }
    std::unique_ptr<ui::Backend> backend = ui::CreateBackend(options, error);
    if (!backend && options.name.empty())
    {
        // No usable display: the headless backend still runs the launcher.
        std::fprintf(stderr, "Porterun: %s; running headless\n", error.c_str());
        options.name = "headless";
        backend = ui::CreateBackend(options, error);
    }
    if (!backend)
    {
        std::fprintf(stderr, "Porterun: %s\n", error.c_str());
        return 2;
    }
    g_UI = backend.get();
    ui::InstallPlatformHooks(g_UI);
    // Alerts no message box can show appear in the launcher's window.
    static PRWindowAlerts s_WindowAlerts;
    g_UI->SetAlertFallback(&s_WindowAlerts);
    if (std::string(backend->Name()) == "headless" && options.scriptPath.empty())
        std::fprintf(stderr,
                     "Porterun: no display and no input script (--script FILE): the launcher starts and "
                     "quits at once\n");

    // The window is opened (hidden) before anything is checked: a notice
    // that no message box can show is drawn in it, on every start.
    if (!g_UI->OpenWindow("", kPRWindowWidth, kPRWindowHeight))
    {
        std::fprintf(stderr, "Porterun: the window cannot be opened\n");
        return 2;
    }
    g_UI->SetMenuBar(PRBuildMenuBar());
    PorterunView* view = PorterunView::GetInstance();

    std::string programPath = PRGetProgramPath();
    if (!TestBasicFunctionality(programPath.c_str()))
    {
        PRShowNoticesBeforeExit();
        PorterunView::DestroyInstance();
        return -1;
    }

    PRData* config = view->GetConfigurationData();
    if (!config)
    {
        // Without its configuration the launcher cannot name the game to the
        // library: it stops as an initialisation failure does.
        std::fprintf(stderr, "Porterun: QVW_002.wdt could not be read\n");
        PRAlertBeforeExit(ui::AlertKind::Stop, "The game cannot run due to an internal error",
                          "Initialize Failed with: the game's configuration QVW_002.wdt could not be read.");
        PorterunView::DestroyInstance();
        return -1;
    }

    // The agreement and the start screen show in a window named after the
    // game.
    g_UI->SetTitle(config->GetAppName().c_str());

    if (PorterunEULAEvent_NeedsShowEula())
    {
        std::string failure;
        PorterunEULAEvent_main(&failure);
        if (!failure.empty())
        {
            std::fprintf(stderr, "Porterun: %s\n", failure.c_str());
            PRAlertBeforeExit(ui::AlertKind::Stop, "The game cannot run due to an internal error",
                              "Initialize Failed with: " + failure + ".");
            PorterunView::DestroyInstance();
            return -1;
        }
        PRPref* pref = view->GetGamePref();
        if (!g_EulaAcceptedThisRun && !(pref && pref->GetEulaAgreed()))
        {
            PorterunView::DestroyInstance();
            return backend->WroteEveryPicture() ? 0 : 1;
        }
    }

    float price = config->GetAppPrice();
    int channel = config->GetChannelID();
    std::string name = config->GetAppName();
    int appID = config->GetAppID();
    // From the library's start on, a request to end (SIGTERM, SIGINT, SIGHUP)
    // waits for the loop's normal shutdown: the start may be putting an
    // interrupted update's backup back, and no file may be left half done.
    InstallTerminationHandler();
    uint16_t result = QV_Initialize(appID, name.c_str(), channel, price, 1);
    if (result != 0)
    {
        std::fprintf(stderr, "QV_Initialize failed with error %d, %s\n", result,
                     QV_GetLastErrorInformation());
        std::fflush(stderr);
        std::string message = std::string("Initialize Failed with: ") + QV_GetLastErrorInformation();
        PRAlertBeforeExit(ui::AlertKind::Stop, "The game cannot run due to an internal error", message);
        QV_ShutDown();
        PorterunView::DestroyInstance();
        return -1;
    }

    int status = view->CreateViews();
    if (status != 0)
        return status;
    MainAppEventHandler handler;
    PRSetCursorToType(kPRCursorArrow);
    g_UI->Show();
    g_UI->Raise();
    g_UI->Run(handler);
    InitiateSystemShutdown(0);
    ui::InstallPlatformHooks(nullptr);
    g_UI = nullptr;
    // A picture the script asked for that could not be written fails the
    // run, as it does the tools'.
    return backend->WroteEveryPicture() ? 0 : 1;
}
