// Shared pieces of the page and form host tests: a screen window over a
// back buffer with a font of fixed glyph widths, an action that records its
// runs, and helpers that build form texts and put forms, pictures and
// animations into the global lists.
#pragma once

#include <string>
#include <vector>

#include "core/objects/CObject.h"
#include "forms/actions/CFormAction.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "support/forms/FormHostScreen.h"
#include "support/windows/ToolkitScreen.h"

class CForm;
class CRAzadav;
class CFormManagerWindow;
class CScreenWindow;

// Every run of a CTestLogAction appends its tag; with g_LogDeletions set,
// every deletion appends "deleted <tag>".
extern std::vector<std::string> g_Log;
extern bool g_LogDeletions;
std::string JoinedLog();

class CTestLogAction : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CTestLogAction)
public:
    CTestLogAction();
    ~CTestLogAction() override;
    bool Execute() override;

    CJString m_Tag;
    bool m_Result;
};

// A page of a form text: "Field=CFormFrameControl" and its block, with
// actions that log "<name> enter", "<name> exit" and "<name> escape".
std::string PageText(std::string const& name, bool modal, std::string const& more = std::string());
// Whole form texts (forms_test::Form) and reading an object from its text
// come from the form tests' shared stage.
using forms_test::ReadObject;
// A form read from text; null (after a failed test) when it does not read.
CForm* ReadForm(std::string const& text);
std::string WriteObject(CObject const& object);
// Adds the form to the form list under a name no other test uses.
void AddListForm(char const* name, std::string const& text);

// The frames list holds "(first)", "Picture/Box" (40 x 30, hot spot 5, 3)
// and "Picture/Wide" (64 x 16); the sequence list "Spinner" (two frames of
// 20 x 12, 12 frames a second).
void EnsureLists();

// A 720 x 540 session screen with a host of the given scale on it.
class HostFixture
{
public:
    explicit HostFixture(float scale = 1.0f);
    ~HostFixture();
    HostFixture(HostFixture const&) = delete;
    HostFixture& operator=(HostFixture const&) = delete;

    // Draws the screen once (the host counts its draws).
    void Draw();
    // Runs the toolkit's update: marked windows close, queued forms go.
    void Update();
    // The host's child windows that are not marked for closing, front first.
    std::vector<CRAzadav*> ShownPageWindows() const;

    toolkit_test::CFixedFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    CFormManagerWindow* host = nullptr;
};
