/*
 * Support for tests of form input controls. An action class appends its tag to a global log when
 * executed, and helpers build the form text for such an action, write an object back as text and
 * join the log into one string. The host clears that log when it is built and destroyed, and turns
 * typing and clicks into input state followed by frames.
 */
#include "InputsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObjectStream.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "forms/CForm.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"

std::vector<std::string> g_Runs;

// Tags are joined by single spaces, so runs "a" then "b" give "a b".
std::string Runs()
{
    std::string text;
    for (std::string const& run : g_Runs)
        text += (text.empty() ? "" : " ") + run;
    return text;
}

NIMBREL_IMPLEMENT_CLASS(CInputsLogAction, CFormAction, 1.0f)

CInputsLogAction::CInputsLogAction() : m_Result(true)
{
    InitProperties();
}

CInputsLogAction::~CInputsLogAction()
{
    FreeProperties();
}

void CInputsLogAction::AddProperties()
{
    typedef CInputsLogAction C;
    // LogAction writes these property names as text, so a rename must be made in both places.
    AddProperty(new CJStringProperty("Tag", NIMBREL_OFFSET(C, m_Tag), NIMBREL_SIZE(C, m_Tag), nullptr, 1, "",
                                     nullptr));
    AddProperty(new CBoolProperty("Result", NIMBREL_OFFSET(C, m_Result), NIMBREL_SIZE(C, m_Result), nullptr,
                                  1, true, nullptr));
}

bool CInputsLogAction::Execute()
{
    // Logged before the result is returned, so a run that answers false still shows up. The log
    // holds its own copy of the tag and can outlive the action.
    g_Runs.push_back(m_Tag.GetCharPtr());
    return m_Result;
}

std::string LogAction(std::string const& property, std::string const& tag, bool result)
{
    return property + "=CInputsLogAction\n{\nTag=" + tag + "\nResult=" + (result ? "1" : "0") + "\n}\n";
}

std::string WriteObject(CObject const& object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object.WriteAscii(&stream, true);
    EXPECT_FALSE(stream.HasFailed());
    // The length is passed explicitly, so the copy does not depend on a terminating zero.
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}

void AddInputPictures()
{
    // The flag lasts for the whole process, so later calls do not add the pictures a second time.
    static bool added = false;
    if (added)
        return;
    added = true;
    struct
    {
        char const* name;
        unsigned width, height;
    } const pictures[] = {
        // Index 0 counts as "no picture" for the controls that name pictures.
        {"(none)", 4, 4},
        {"Inputs/Hover", 48, 20},
        {"Inputs/Press", 30, 30},
    };
    for (auto const& picture : pictures)
    {
        CFrame* frame = new CFrame();
        frame->Initialize(picture.width, picture.height, 32);
        frame->Fill(CColor(40, 120, 200, 255));
        DefaultFrameList.AddObjectToList(frame, picture.name);
    }
}

// ---------------------------------------------------------------------------

InputsHost::InputsHost(float scale) : FormHostScreen(scale)
{
    g_Runs.clear();
}

InputsHost::~InputsHost()
{
    g_Runs.clear();
}

void InputsHost::Type(std::string const& keys)
{
    for (char key : keys)
    {
        // The cast keeps characters above 127 from turning negative where char is signed.
        CKeyboard::Instance()->PutInAsciiBuffer(static_cast<unsigned char>(key));
        Frame();
    }
}

void InputsHost::Click(int x, int y)
{
    // The pointer gets a frame at the point before the button goes down.
    Mouse.SetPositionOnly(x, y);
    Frame();
    Mouse.SetButtons(1);
    Frame();
    Mouse.SetButtons(0);
    Frame();
    toolkit_test::FakeMicros() += 1000000;
}
