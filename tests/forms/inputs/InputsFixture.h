// What the input control tests share: an action that logs its runs, a font
// of fixed glyph widths, form texts built from pieces, and a session-sized
// screen with a form host on it that shows a form of its own.
#pragma once

#include <string>
#include <vector>

#include "forms/actions/CFormAction.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "support/windows/ToolkitScreen.h"

class CForm;
class CFormControl;
class CFormManagerWindow;
class CScreenWindow;

// Each run appends its tag to the log and answers its result.
extern std::vector<std::string> g_Runs;
std::string Runs();

class CInputsLogAction : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CInputsLogAction)
public:
    CInputsLogAction();
    ~CInputsLogAction() override;
    bool Execute() override;

    CJString m_Tag;
    bool m_Result;
};

// "<property>=CInputsLogAction" with its block.
std::string LogAction(std::string const& property, std::string const& tag, bool result = true);

// A page called name holding the given child control blocks.
std::string Page(std::string const& name, std::vector<std::string> const& children,
                 std::string const& more = std::string());
// A form of the given page blocks.
std::string Form(std::vector<std::string> const& pages);

bool ReadObject(CObject* object, std::string const& text);
std::string WriteObject(CObject const& object);

// The frames list holds "Inputs/Hover" (48 x 20) and "Inputs/Press" (30 x 30).
void AddInputPictures();

// A 720 x 540 screen with a host at the given scale, a font of exact widths
// and the toolkit tests' fake clock; Show puts a form into
// the form list under a fresh name and shows its first page (or the named
// one) in place of what was shown.
class InputsHost
{
public:
    explicit InputsHost(float scale = 1.0f);
    ~InputsHost();
    InputsHost(InputsHost const&) = delete;
    InputsHost& operator=(InputsHost const&) = delete;

    bool Show(std::string const& formText, std::string const& page = std::string());
    CFormControl* Find(char const* name);
    // One frame of the session, 10 ms after the last: input polled, windows
    // updated and drawn.
    void Frame();
    // Types the characters through the keyboard, one frame each.
    void Type(std::string const& keys);
    // A left click at the screen point: down in one frame, up in the next;
    // a second passes after it, so two clicks are never a double click.
    void Click(int x, int y);

    toolkit_test::CFixedFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    CFormManagerWindow* host = nullptr;
};
