// What the web control tests share: an action that logs its runs, form texts
// built from pieces, the loopback server, and a session-sized screen with a
// form host on it whose frames take a given (fake) frame time. Every host
// lives in a temporary home, so the per-user data folder is a fresh one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/actions/CFormAction.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/windows/ToolkitScreen.h"

class CFormControl;
class CFormManagerWindow;
class CScreenWindow;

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
// A page holding the given child control blocks.
std::string Page(std::string const& name, std::vector<std::string> const& children);
// A form of the given page blocks.
std::string Form(std::vector<std::string> const& pages);

// The test server, started on first use and stopped at exit.
CLoopbackServer& Server();
// A path of the server: its port only, for posts.
unsigned int ServerPort();

class WebHost
{
public:
    WebHost();
    ~WebHost();
    WebHost(WebHost const&) = delete;
    WebHost& operator=(WebHost const&) = delete;

    bool Show(std::string const& formText, std::string const& page = std::string());
    CFormControl* Find(char const* name);
    // The shown text of a static control ("<none>" when there is none).
    std::string StaticText(char const* name);
    // One frame of the session: windows updated by elapsed seconds, drawn.
    void Frame(float elapsed = 0.01f);
    // Frames until done() answers true, at most `seconds` of real time;
    // true when it did.
    bool FramesUntil(std::function<bool()> const& done, int seconds = 20);

    // The per-user data folder (ends with '/').
    std::string DataFolder() const;

    TempHome home; // first made, last gone: the data folder lives in it
    toolkit_test::CFixedFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    CFormManagerWindow* host = nullptr;
};

// A key of the test server's gates and reply sequences that no earlier use
// in this process shares (the server keeps them while it runs).
std::string FreshKey(std::string const& base);
// Asks the test server's gate of key to let its transfer go on.
void OpenGate(std::string const& key);
