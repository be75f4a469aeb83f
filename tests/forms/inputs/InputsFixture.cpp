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
    AddProperty(new CJStringProperty("Tag", NIMBREL_OFFSET(C, m_Tag), NIMBREL_SIZE(C, m_Tag), nullptr, 1, "",
                                     nullptr));
    AddProperty(new CBoolProperty("Result", NIMBREL_OFFSET(C, m_Result), NIMBREL_SIZE(C, m_Result), nullptr,
                                  1, true, nullptr));
}

bool CInputsLogAction::Execute()
{
    g_Runs.push_back(m_Tag.GetCharPtr());
    return m_Result;
}

std::string LogAction(std::string const& property, std::string const& tag, bool result)
{
    return property + "=CInputsLogAction\n{\nTag=" + tag + "\nResult=" + (result ? "1" : "0") + "\n}\n";
}

std::string Page(std::string const& name, std::vector<std::string> const& children, std::string const& more)
{
    std::string text = "Field=CFormFrameControl\n{\nControl Name=" + name + "\nFull Screen=1\n" + more;
    text += "Child Controls=Array\n{\nItem Count=" + std::to_string(children.size()) + "\n";
    for (std::string const& child : children)
        text += "Child Control=" + child;
    return text + "}\n}\n";
}

std::string Form(std::vector<std::string> const& pages)
{
    std::string text = "CForm\n{\nFields=Array\n{\nItem Count=" + std::to_string(pages.size()) + "\n";
    for (std::string const& page : pages)
        text += page;
    return text + "}\n}\n";
}

bool ReadObject(CObject* object, std::string const& text)
{
    // The stream owns the memory source, and the source its block.
    unsigned char* block = new unsigned char[text.size() + 1];
    std::copy(text.begin(), text.end(), block);
    CObjectStream stream;
    stream.Open(new CMemFileBuf(block, text.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    return object->ReadAscii(&stream);
}

std::string WriteObject(CObject const& object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object.WriteAscii(&stream, true);
    EXPECT_FALSE(stream.HasFailed());
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}

void AddInputPictures()
{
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

InputsHost::InputsHost(float scale)
{
    toolkit_test::FakeMicros() = 1000000;
    SetMicrosecondSource(&toolkit_test::FakeClock);
    CRAzadav::ForgetSessionResources();
    Mouse.SetButtons(0);
    Mouse.SetPositionOnly(0, 0);
    CKeyboard::Instance()->ClearAsciiCharBuffer(CKeyboard::FLUSH_ONLY);
    back.SetNumBuffers(1);
    back.Initialize(720, 540, 16);
    // New windows take the system font, the screen included.
    CRAzadav::pGlobalSystemFont = &font;
    screen = new CScreenWindow(&back, &font);
    host = new CFormManagerWindow(screen, 720, 540, scale);
    screen->AddChild(host, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    g_Runs.clear();
}

InputsHost::~InputsHost()
{
    // The controls of list forms outlive the windows: they must let go of
    // them before the tree goes, as a session does when it ends.
    host->DestroyExistingWindowControls();
    delete screen;
    Mouse.SetButtons(0);
    CRAzadav::ForgetSessionResources();
    SetMicrosecondSource(nullptr);
    g_Runs.clear();
}

bool InputsHost::Show(std::string const& formText, std::string const& page)
{
    static int count = 0;
    std::string const name = "Inputs Test Form " + std::to_string(++count);
    CForm* form = new CForm();
    if (!ReadObject(form, formText))
    {
        ADD_FAILURE() << "the form does not read:\n" << formText;
        delete form;
        return false;
    }
    FormList.AddObjectToList(form, name.c_str());
    host->DestroyExistingWindowControls();
    bool const shown = host->LoadNewForm(CJString(name.c_str()), CJString(page.c_str()));
    Frame();
    return shown;
}

CFormControl* InputsHost::Find(char const* name)
{
    return host->FindControl(CJString(name));
}

void InputsHost::Frame()
{
    toolkit_test::FakeMicros() += 10000;
    screen->Update(0.01f);
    screen->Draw();
}

void InputsHost::Type(std::string const& keys)
{
    for (char key : keys)
    {
        CKeyboard::Instance()->PutInAsciiBuffer(static_cast<unsigned char>(key));
        Frame();
    }
}

void InputsHost::Click(int x, int y)
{
    Mouse.SetPositionOnly(x, y);
    Frame();
    Mouse.SetButtons(1);
    Frame();
    Mouse.SetButtons(0);
    Frame();
    toolkit_test::FakeMicros() += 1000000;
}
