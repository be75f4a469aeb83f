// What the web control tests share: an action that logs its runs, static
// controls, the loopback server, and the shared form stage, whose frames take
// a given (fake) frame time. Every host lives in a temporary home, so the
// per-user data folder is a fresh one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/actions/CFormAction.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/forms/FormHostScreen.h"

// Each run appends its tag to the log.
extern std::vector<std::string> g_WebRuns;
std::string WebRuns();
int CountRuns(std::string const& tag);

class CWebLogAction : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CWebLogAction)
public:
    CWebLogAction();
    ~CWebLogAction() override;
    bool Execute() override;

    CJString m_Tag;
};

// "<property>=CWebLogAction" with its block.
std::string LogAction(std::string const& property, std::string const& tag);
// A static text control with a default text.
std::string Static(std::string const& name, std::string const& text = std::string());
using forms_test::Form;
using forms_test::Page;

// The test server, started on first use and stopped at exit.
CLoopbackServer& Server();
// A path of the server: its port only, for posts.
unsigned int ServerPort();

// The temporary home comes first and goes last: the data folder lives in it.
struct WebHome
{
    TempHome home;
};

class WebHost : private WebHome, public forms_test::FormHostScreen
{
public:
    WebHost();
    ~WebHost();

    // The shown text of a static control ("<none>" when there is none).
    std::string StaticText(char const* name);
    // Frames until done() answers true, at most `seconds` of real time;
    // true when it did.
    bool FramesUntil(std::function<bool()> const& done, int seconds = 20);
    // The per-user data folder (ends with '/').
    std::string DataFolder() const;
    using WebHome::home;
};

// A key of the test server's gates and reply sequences that no earlier use
// in this process shares (the server keeps them while it runs).
std::string FreshKey(std::string const& base);
// Asks the test server's gate of key to let its transfer go on.
void OpenGate(std::string const& key);
