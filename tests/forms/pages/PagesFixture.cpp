/*
 * Builds form texts, reads them into forms and puts a real screen and host window under the page
 * tests. Actions written into a page text append their tags to one global log, which a test
 * compares as a single joined string. The picture and animation lists are filled once per process
 * and shared by later fixtures, while the log starts empty with each fixture. One fixture should
 * live at a time, since both its constructor and destructor clear that log.
 */
#include "PagesFixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObjectStream.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "forms/CForm.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "graphics/sequences/CSequenceList.h"
#include "os/Platform.h"
#include "windows/screen/CScreenWindow.h"

std::vector<std::string> g_Log;
bool g_LogDeletions = false;

std::string JoinedLog()
{
    std::string text;
    // The separator depends on the text so far, not on the position: "A enter" and "A exit" give
    // "A enter, A exit", but an empty first entry leaves no comma behind.
    for (std::string const& entry : g_Log)
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_CLASS(CTestLogAction, CFormAction, 1.0f)

CTestLogAction::CTestLogAction() : m_Result(true)
{
    InitProperties();
}

CTestLogAction::~CTestLogAction()
{
    if (g_LogDeletions)
        g_Log.push_back("deleted " + std::string(m_Tag.GetCharPtr()));
    FreeProperties();
}

void CTestLogAction::AddProperties()
{
    typedef CTestLogAction C;
    AddProperty(new CJStringProperty("Tag", NIMBREL_OFFSET(C, m_Tag), NIMBREL_SIZE(C, m_Tag), nullptr, 1, "",
                                     nullptr));
    // The default of true lets page texts leave Result out, as PageText does.
    AddProperty(new CBoolProperty("Result", NIMBREL_OFFSET(C, m_Result), NIMBREL_SIZE(C, m_Result), nullptr,
                                  1, true, nullptr));
}

bool CTestLogAction::Execute()
{
    // Logged before the result is returned, so a run that reports false still shows up.
    g_Log.push_back(m_Tag.GetCharPtr());
    return m_Result;
}

// ---------------------------------------------------------------------------

std::string PageText(std::string const& name, bool modal, std::string const& more)
{
    std::string text = "Field=CFormFrameControl\n{\nControl Name=" + name + "\n";
    if (modal)
        text += "Is Modal Window=1\n";
    for (char const* kind : {"Enter", "Exit", "Escape Key"})
    {
        // For a page named Main the three tags become "Main enter", "Main exit" and "Main escape".
        std::string tag = std::string(kind) == "Escape Key" ? "escape" : kind;
        tag[0] = static_cast<char>(tolower(tag[0]));
        text += std::string(kind) + " Action=CTestLogAction\n{\nTag=" + name + " " + tag + "\n}\n";
    }
    // The extra text lands inside the page's block, before its closing brace, so it must end with
    // a line break of its own.
    return text + more + "}\n";
}

std::string WriteObject(CObject const& object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object.WriteAscii(&stream, true);
    // The bytes are copied into the string while the stream is still alive; the explicit length
    // keeps any zero bytes.
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}

CForm* ReadForm(std::string const& text)
{
    CForm* form = new CForm();
    if (!ReadObject(form, text))
    {
        // ADD_FAILURE marks the test failed but lets it run on, so callers must handle the null.
        ADD_FAILURE() << "the form does not read:\n" << text;
        delete form;
        return nullptr;
    }
    return form;
}

void AddListForm(char const* name, std::string const& text)
{
    if (CForm* form = ReadForm(text))
        FormList.AddObjectToList(form, name);
}

namespace
{
struct Lists
{
    Lists()
    {
        CFrame* first = new CFrame();
        first->Initialize(4, 4, 32);
        DefaultFrameList.AddObjectToList(first, "(first)");
        CFrame* box = new CFrame();
        box->Initialize(40, 30, 24);
        box->Fill(CColor(200, 40, 40, 255));
        // The offset is the hot spot negated: 5, 3 is set as -5, -3.
        box->SetUpperLeftOffset(-5, -3);
        DefaultFrameList.AddObjectToList(box, "Picture/Box");
        CFrame* wide = new CFrame();
        wide->Initialize(64, 16, 32);
        DefaultFrameList.AddObjectToList(wide, "Picture/Wide");
        // An item with no file to load it from: a picture that is not there.
        DefaultFrameList.AddObjectToList(nullptr, "Picture/Unloadable");

        CSequence* spinner = new CSequence();
        spinner->SetFPS(12.0f);
        for (int i = 0; i < 2; ++i)
        {
            CFrame* frame = new CFrame();
            frame->Initialize(20, 12, 32);
            spinner->AddFrame(frame, false, false);
        }
        DefaultSequenceList.AddObjectToList(spinner, "Spinner");
    }
};
} // namespace

void EnsureLists()
{
    // A function's static is constructed on the first call only, so further fixtures do not add
    // the same names again.
    static Lists lists;
}

// ---------------------------------------------------------------------------

HostFixture::HostFixture(float scale)
{
    EnsureLists();
    CRAzadav::ForgetSessionResources();
    back.SetNumBuffers(1);
    back.Initialize(720, 540, 16);
    screen = new CScreenWindow(&back, &font);
    // The windows made on the screen take its font.
    screen->SetFont(&font);
    host = new CFormManagerWindow(screen, 720, 540, scale);
    screen->AddChild(host, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    g_Log.clear();
}

HostFixture::~HostFixture()
{
    // The screen was given pointers to the members back and font, so it has to go here, before
    // they are destroyed.
    delete screen; // and the host with it
    CRAzadav::ForgetSessionResources();
    // Cleared after the screen is deleted, which drops any "deleted" entries from the teardown; a
    // test must read the log while the fixture lives.
    g_Log.clear();
    g_LogDeletions = false;
}

void HostFixture::Draw()
{
    screen->Draw();
}

void HostFixture::Update()
{
    host->Update(0.01f);
}

std::vector<CRAzadav*> HostFixture::ShownPageWindows() const
{
    std::vector<CRAzadav*> shown;
    // A marked window stays among the children until an update closes it, hence the filter.
    for (CRAzadav* child = host->GetFirstChild(); child; child = child->GetNextSibling())
        if (!child->IsMarkedForClose())
            shown.push_back(child);
    return shown;
}
