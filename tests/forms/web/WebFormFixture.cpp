/*
 * Gives web form tests their form text, a log of what ran, and a way to wait. LogAction writes a
 * block naming CWebLogAction; when such an action executes, it appends its tag to g_WebRuns, which
 * WebRuns and CountRuns read back. The log is global to the process, so WebHost empties it when
 * built and when destroyed.
 */
#include "WebFormFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/properties/CJStringProperty.h"
#include "core/web/CWebIO.h"
#include "forms/pages/CFormDisplayControls.h"
#include "os/Platform.h"

std::vector<std::string> g_WebRuns;

std::string WebRuns()
{
    std::string text;
    // The separator is chosen before the append, so "failed" then "rejected" gives "failed
    // rejected", and an empty log gives "".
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
    // Binds the Tag line of the form text to m_Tag by offset and size; Execute logs that member.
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
    // One counter serves all bases: "again" then "small" give "again1" and "small2".
    return base + std::to_string(++count);
}

void OpenGate(std::string const& key)
{
    // A blocking request of its own: the gate's transfer is the polled one.
    CMemFileBuf* memory = new CMemFileBuf();
    CFile answer;
    answer.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE);
    std::string const url = Server().Url("/open?key=" + key);
    // A failed request marks the test as failed but still returns to the caller.
    EXPECT_TRUE(CWebIO::Instance()->DownloadUrl(url.c_str(), &answer, true, nullptr));
}

// ---------------------------------------------------------------------------

WebHost::WebHost()
{
    g_WebRuns.clear();
}

WebHost::~WebHost()
{
    g_WebRuns.clear();
}

std::string WebHost::StaticText(char const* name)
{
    CFormStaticControl* control = TemplateSafeCast<CFormStaticControl>(Find(name));
    return control ? control->GetText().GetCharPtr() : "<none>";
}

bool WebHost::FramesUntil(std::function<bool()> const& done, int seconds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        // done() is asked first, so a condition already met costs no frame.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Frame();
        // Frame time is fake; the sleep lets real time pass for the server to answer.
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
