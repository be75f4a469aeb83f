#include "WebFormFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/objects/CObjectStream.h"
#include "core/properties/CJStringProperty.h"
#include "core/web/CWebIO.h"
#include "forms/CForm.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/frames/CFrame.h"
#include "os/Platform.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"

std::vector<std::string> g_WebRuns;

std::string WebRuns()
{
    std::string text;
    for (std::string const& run : g_WebRuns)
        text += (text.empty() ? "" : " ") + run;
    return text;
}

int CountRuns(std::string const& tag)
{
    return static_cast<int>(std::count(g_WebRuns.begin(), g_WebRuns.end(), tag));
}

NIMBREL_IMPLEMENT_CLASS(CWebLogAction, CFormAction, 1.0f)

CWebLogAction::CWebLogAction()
{
    InitProperties();
}

CWebLogAction::~CWebLogAction()
{
    FreeProperties();
}

void CWebLogAction::AddProperties()
{
    AddProperty(new CJStringProperty("Tag", NIMBREL_OFFSET(CWebLogAction, m_Tag),
                                     NIMBREL_SIZE(CWebLogAction, m_Tag), nullptr, 1, "", nullptr));
}

bool CWebLogAction::Execute()
{
    g_WebRuns.push_back(m_Tag.GetCharPtr());
    return true;
}

std::string LogAction(std::string const& property, std::string const& tag)
{
    return property + "=CWebLogAction\n{\nTag=" + tag + "\n}\n";
}

std::string Static(std::string const& name, std::string const& text)
{
    return "CFormStaticControl\n{\nControl Name=" + name + "\nText=" + text + "\n}\n";
}

std::string Page(std::string const& name, std::vector<std::string> const& children)
{
    std::string text = "Field=CFormFrameControl\n{\nControl Name=" + name + "\nFull Screen=1\n";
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

CLoopbackServer& Server()
{
    static CLoopbackServer server;
    return server;
}

unsigned int ServerPort()
{
    return static_cast<unsigned int>(Server().GetPort());
}

std::string FreshKey(std::string const& base)
{
    static int count = 0;
    return base + std::to_string(++count);
}

void OpenGate(std::string const& key)
{
    // A blocking request of its own: the gate's transfer is the polled one.
    CMemFileBuf* memory = new CMemFileBuf();
    CFile answer;
    answer.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE);
    std::string const url = Server().Url("/open?key=" + key);
    EXPECT_TRUE(CWebIO::Instance()->DownloadUrl(url.c_str(), &answer, true, nullptr));
}

// ---------------------------------------------------------------------------

WebHost::WebHost()
{
    toolkit_test::FakeMicros() = 1000000;
    SetMicrosecondSource(&toolkit_test::FakeClock);
    CRAzadav::ForgetSessionResources();
    Mouse.SetButtons(0);
    Mouse.SetPositionOnly(0, 0);
    CKeyboard::Instance()->ClearAsciiCharBuffer(CKeyboard::FLUSH_ONLY);
    back.SetNumBuffers(1);
    back.Initialize(720, 540, 16);
    CRAzadav::pGlobalSystemFont = &font;
    screen = new CScreenWindow(&back, &font);
    host = new CFormManagerWindow(screen, 720, 540, 1.0f);
    screen->AddChild(host, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    g_WebRuns.clear();
}

WebHost::~WebHost()
{
    host->DestroyExistingWindowControls();
    delete screen;
    CRAzadav::ForgetSessionResources();
    SetMicrosecondSource(nullptr);
    g_WebRuns.clear();
}

bool WebHost::Show(std::string const& formText, std::string const& page)
{
    static int count = 0;
    std::string const name = "Web Test Form " + std::to_string(++count);
    CForm* form = new CForm();
    unsigned char* block = new unsigned char[formText.size() + 1];
    std::copy(formText.begin(), formText.end(), block);
    CObjectStream stream;
    stream.Open(new CMemFileBuf(block, formText.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    if (!form->ReadAscii(&stream))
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

CFormControl* WebHost::Find(char const* name)
{
    return host->FindControl(CJString(name));
}

std::string WebHost::StaticText(char const* name)
{
    CFormStaticControl* control = TemplateSafeCast<CFormStaticControl>(Find(name));
    return control ? control->GetText().GetCharPtr() : "<none>";
}

void WebHost::Frame(float elapsed)
{
    toolkit_test::FakeMicros() += static_cast<uint64_t>(elapsed * 1e6f);
    screen->Update(elapsed);
    screen->Draw();
}

bool WebHost::FramesUntil(std::function<bool()> const& done, int seconds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string WebHost::DataFolder() const
{
    char folder[1024];
    if (!Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)))
        return std::string();
    return folder;
}
