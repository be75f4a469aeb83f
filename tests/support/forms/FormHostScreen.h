// A session-like stage for form tests: form texts built from pieces, and a
// 720 x 540 screen window with a form host on it, a font of exact widths and
// the toolkit tests' fake clock. Show puts a form into the form list under a
// fresh name and shows its first page (or the named one) in place of what
// was shown.
//
// Header-only: the test programs that use it link the forms library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObjectStream.h"
#include "forms/CForm.h"
#include "forms/pages/CFormManagerWindow.h"
#include "support/windows/ToolkitScreen.h"

namespace forms_test
{
// A full-screen page called name holding the given child control blocks;
// `more` holds further property lines of the page.
inline std::string Page(std::string const& name, std::vector<std::string> const& children,
                        std::string const& more = std::string())
{
    std::string text = "Field=CFormFrameControl\n{\nControl Name=" + name + "\nFull Screen=1\n" + more;
    text += "Child Controls=Array\n{\nItem Count=" + std::to_string(children.size()) + "\n";
    for (std::string const& child : children)
        text += "Child Control=" + child;
    return text + "}\n}\n";
}

// A form of the given page blocks.
inline std::string Form(std::vector<std::string> const& pages)
{
    std::string text = "CForm\n{\nFields=Array\n{\nItem Count=" + std::to_string(pages.size()) + "\n";
    for (std::string const& page : pages)
        text += page;
    return text + "}\n}\n";
}

// Reads an object's text form into it.
inline bool ReadObject(CObject* object, std::string const& text)
{
    // The stream owns the memory source, and the source its block.
    unsigned char* block = new unsigned char[text.size() + 1];
    std::copy(text.begin(), text.end(), block);
    CObjectStream stream;
    stream.Open(new CMemFileBuf(block, text.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    return object->ReadAscii(&stream);
}

class FormHostScreen
{
public:
    explicit FormHostScreen(float scale = 1.0f)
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
    }

    ~FormHostScreen()
    {
        // The controls of list forms outlive the windows: they must let go
        // of them before the tree goes, as a session does when it ends.
        host->DestroyExistingWindowControls();
        delete screen;
        Mouse.SetButtons(0);
        CRAzadav::ForgetSessionResources();
        SetMicrosecondSource(nullptr);
    }

    FormHostScreen(FormHostScreen const&) = delete;
    FormHostScreen& operator=(FormHostScreen const&) = delete;

    bool Show(std::string const& formText, std::string const& page = std::string())
    {
        static int count = 0;
        std::string const name = "Test Form " + std::to_string(++count);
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

    CFormControl* Find(char const* name) { return host->FindControl(CJString(name)); }

    // One frame of the session: the clock moves on by elapsed seconds, the
    // windows are updated by them and drawn.
    void Frame(float elapsed = 0.01f)
    {
        toolkit_test::FakeMicros() += static_cast<uint64_t>(std::llround(elapsed * 1e6));
        screen->Update(elapsed);
        screen->Draw();
    }

    toolkit_test::CFixedFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    CFormManagerWindow* host = nullptr;
};
} // namespace forms_test
