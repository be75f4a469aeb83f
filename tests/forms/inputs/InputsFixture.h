// What the input control tests share: an action that logs its runs, object
// texts written back, pictures for image buttons, and the shared form stage
// with typing and clicks.
#pragma once

#include <string>
#include <vector>

#include "forms/actions/CFormAction.h"
#include "support/forms/FormHostScreen.h"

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

using forms_test::Form;
using forms_test::Page;
using forms_test::ReadObject;
std::string WriteObject(CObject const& object);

// The frames list holds "Inputs/Hover" (48 x 20) and "Inputs/Press" (30 x 30).
void AddInputPictures();

// The shared form stage with a host at the given scale; frames are 10 ms
// apart, and the log of runs is empty while a stage lives.
class InputsHost : public forms_test::FormHostScreen
{
public:
    explicit InputsHost(float scale = 1.0f);
    ~InputsHost();

    // One frame of the session, 10 ms after the last: input polled, windows
    // updated and drawn.
    void Frame() { FormHostScreen::Frame(0.01f); }
    // Types the characters through the keyboard, one frame each.
    void Type(std::string const& keys);
    // A left click at the screen point: down in one frame, up in the next;
    // a second passes after it, so two clicks are never a double click.
    void Click(int x, int y);
};
