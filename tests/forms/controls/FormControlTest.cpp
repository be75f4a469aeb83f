// The form control base: the control tree, the position methods, escape
// decoding; and forms and the form list built on it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/files/CFile.h"
#include "core/objects/CFileListList.h"
#include "core/memory/CMemoryPool.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "forms/CForm.h"
#include "forms/actions/CFormActionCombinators.h"
#include "forms/controls/CFormControl.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tests/support/HostSandbox.h"
#include "os/FatalReport.h"
#include "os/Platform.h"
#include "windows/CRAzadav.h"

namespace
{
std::vector<std::string> g_Log;

// A concrete control with a window of a fixed design size and one text.
class CTestBoxControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CTestBoxControl)
public:
    CTestBoxControl() : m_Width(0), m_Height(0), m_FullScreen(false), m_pAction(nullptr), m_pWindow(nullptr)
    {
        InitProperties();
    }
    ~CTestBoxControl() override { FreeProperties(); }

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override
    {
        g_Log.push_back("create " + std::string(m_Name.GetCharPtr()));
        m_pThemeSource = themeSource;
        m_pWindow = new CRAzadav(themeSource, m_Name.GetCharPtr());
        parent->AddChild(m_pWindow, CRAzadav::WP_TOP_LEFT_2, nullptr, m_Position.x, m_Position.y, 2);
        UpdateControl();
        return m_pWindow;
    }
    void DestroyWindowControl() override
    {
        g_Log.push_back("destroy " + std::string(m_Name.GetCharPtr()));
        if (m_pWindow)
            m_pWindow->MarkForClose();
        m_pWindow = nullptr;
    }
    CRAzadav* GetRAzadav() override { return m_pWindow; }
    void SubstituteStringRecursive(CJString& token, CJString& value) override
    {
        m_Label.ReplaceAllStrings(token, value);
        if (m_pAction)
            m_pAction->SubstituteStrings(token, value);
        CFormControl::SubstituteStringRecursive(token, value);
    }
    void UpdateControl() override
    {
        if (!m_pWindow)
            return;
        m_pWindow->SetSize(static_cast<int>(m_Width * m_Scale), static_cast<int>(m_Height * m_Scale));
        int x = static_cast<int>(m_Position.x * m_Scale);
        int y = static_cast<int>(m_Position.y * m_Scale);
        AdjustPositionBasedOnPositionMethod(m_pWindow, m_PositionMethod, x, y);
        m_pWindow->SetXYPos(x, y);
    }

    int32_t m_Width;
    int32_t m_Height;
    bool m_FullScreen;
    CJString m_Label;
    CFormAction* m_pAction;
    CRAzadav* m_pWindow;
    CRAzadav const* m_pThemeSource = nullptr;
};

NIMBREL_IMPLEMENT_CLASS(CTestBoxControl, CFormControl, 1.0f)
void CTestBoxControl::AddProperties()
{
    typedef CTestBoxControl C;
    AddProperty(new CIntProperty("Box Width", NIMBREL_OFFSET(C, m_Width), NIMBREL_SIZE(C, m_Width), nullptr,
                                 1, 0, nullptr, 0, 0));
    AddProperty(new CIntProperty("Box Height", NIMBREL_OFFSET(C, m_Height), NIMBREL_SIZE(C, m_Height),
                                 nullptr, 1, 0, nullptr, 0, 0));
    AddProperty(new CBoolProperty("Full Screen", NIMBREL_OFFSET(C, m_FullScreen),
                                  NIMBREL_SIZE(C, m_FullScreen), nullptr, 1, false, nullptr));
    AddProperty(new CJStringProperty("Label", NIMBREL_OFFSET(C, m_Label), NIMBREL_SIZE(C, m_Label), nullptr,
                                     1, "", nullptr));
    AddProperty(new CPObjectProperty("Action", NIMBREL_OFFSET(C, m_pAction), NIMBREL_SIZE(C, m_pAction),
                                     nullptr, CFormAction::SGetClassInfo(), 1, nullptr, nullptr));
}

CTestBoxControl* Box(char const* name, std::vector<CTestBoxControl*> const& children = {})
{
    CTestBoxControl* box = new CTestBoxControl();
    box->m_Name = name;
    // The storage the array property frees: a pool piece of the capacity's size.
    box->m_ChildControls = static_cast<CFormControl**>(
        CMemoryPoolArray::Instance().Allocate(static_cast<uint32_t>(children.size() * sizeof(CFormControl*))));
    for (size_t i = 0; i < children.size(); ++i)
        box->m_ChildControls[i] = children[i];
    box->m_ChildCount = static_cast<uint32_t>(children.size());
    box->m_ChildCapacity = box->m_ChildCount;
    return box;
}

std::string Joined()
{
    std::string text;
    for (std::string const& entry : g_Log)
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

// A page "Main" with two children, the second holding a grandchild; a
// second "main" deeper down and two children named "Twin".
std::unique_ptr<CTestBoxControl> Tree()
{
    return std::unique_ptr<CTestBoxControl>(
        Box("Main", {Box("Twin", {Box("main")}), Box("Panel", {Box("Twin"), Box("Leaf")})}));
}
} // namespace

TEST(FormControl, FindsByNameDepthFirstIgnoringCase)
{
    std::unique_ptr<CTestBoxControl> page = Tree();
    CFormControl* panel = page->GetChildControl(1);
    struct Case
    {
        char const* name;
        CFormControl* expected;
    } const cases[] = {
        {"main", page.get()}, // the page before its same-named grandchild
        {"MAIN", page.get()},
        {"twin", page->GetChildControl(0)}, // the first in depth-first order
        {"Leaf", panel->GetChildControl(1)},
        {"panel", panel},
        {"", nullptr},
        {"Missing", nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.expected, page->FindControlRecursive(CJString(c.name))) << c.name;

    // Null children are skipped.
    delete panel->m_ChildControls[0];
    panel->m_ChildControls[0] = nullptr;
    EXPECT_EQ(panel->GetChildControl(1), page->FindControlRecursive(CJString("Leaf")));
    CTestBoxControl nameless;
    EXPECT_EQ(nullptr, nameless.FindControlRecursive(CJString("")));
}

TEST(FormControl, SubstitutionsReachEveryDescendant)
{
    std::unique_ptr<CTestBoxControl> page = Tree();
    CFormControl* panel = page->GetChildControl(1);
    CTestBoxControl* leaf = static_cast<CTestBoxControl*>(panel->GetChildControl(1));
    CTestBoxControl* grandchild = static_cast<CTestBoxControl*>(page->GetChildControl(0)->GetChildControl(0));
    leaf->m_Label = "Play <%Game%> now, <%Game%>!";
    grandchild->m_Label = "<%game%> stays: tokens are case-sensitive";
    delete panel->m_ChildControls[0];
    panel->m_ChildControls[0] = nullptr;

    CJString token("<%Game%>"), value("Chess");
    // Through the base class, as the host calls it.
    static_cast<CFormControl*>(page.get())->CFormControl::SubstituteStringRecursive(token, value);
    EXPECT_EQ(CJString("Play Chess now, Chess!"), leaf->m_Label);
    EXPECT_EQ(CJString("<%game%> stays: tokens are case-sensitive"), grandchild->m_Label);
    EXPECT_EQ(CJString("<%Game%>"), token);
    EXPECT_EQ(CJString("Chess"), value);
}

TEST(FormControl, WindowsAreMadeParentFirstAndDestroyedInTreeOrder)
{
    g_Log.clear();
    std::unique_ptr<CTestBoxControl> page = Tree();
    CRAzadav host(nullptr, "host");
    page->CreateWindowControlsRecursive(&host, &host, 0.5f);
    EXPECT_EQ("create Main, create Twin, create main, create Panel, create Twin, create Leaf", Joined());
    CFormControl* panel = page->GetChildControl(1);
    EXPECT_EQ(&host, page->GetRAzadav()->GetParent());
    EXPECT_EQ(page->GetRAzadav(), panel->GetRAzadav()->GetParent());
    EXPECT_EQ(panel->GetRAzadav(), panel->GetChildControl(1)->GetRAzadav()->GetParent());
    EXPECT_EQ(0.5f, panel->GetChildControl(1)->GetScale());
    // Without a theme of their own every control takes the host's.
    EXPECT_EQ(&host, static_cast<CTestBoxControl*>(panel->GetChildControl(1))->m_pThemeSource);

    g_Log.clear();
    page->DestroyWindowControlsRecursive();
    EXPECT_EQ("destroy Main, destroy Twin, destroy main, destroy Panel, destroy Twin, destroy Leaf",
              Joined());
    EXPECT_EQ(nullptr, page->GetRAzadav());
}

TEST(FormControl, PositionMethodsAndScaling)
{
    // Window 7 x 5 (odd, so that halves truncate) placed at 100, 50.
    struct Case
    {
        unsigned method;
        int x, y;
    } const cases[] = {
        {0, 100, 50}, {1, 97, 48}, {2, 93, 50}, {3, 97, 50}, {4, 100, 50}, {0xFFFFFFFFu, 100, 50},
    };
    CRAzadav window(nullptr, "w");
    window.SetSize(7, 5);
    for (Case const& c : cases)
    {
        int x = 100, y = 50;
        AdjustPositionBasedOnPositionMethod(&window, c.method, x, y);
        EXPECT_EQ(c.x, x) << c.method;
        EXPECT_EQ(c.y, y) << c.method;
    }
    // Negative sizes divide toward zero too.
    CRAzadav inverted(nullptr, "i");
    inverted.SetSize(-7, -5);
    int x = 0, y = 0;
    AdjustPositionBasedOnPositionMethod(&inverted, 1, x, y);
    EXPECT_EQ(3, x);
    EXPECT_EQ(2, y);

    // A control at 10, 10 with a 30 x 11 box, centred, at three scales;
    // every scaled value is truncated toward zero.
    struct Scaled
    {
        float scale;
        int left, top, width, height;
    } const scaled[] = {
        {1.0f, 10 - 15, 10 - 5, 30, 11},
        {0.75f, 7 - 11, 7 - 4, 22, 8},
        {0.5f, 5 - 7, 5 - 2, 15, 5},
    };
    for (Scaled const& s : scaled)
    {
        CRAzadav host(nullptr, "host");
        host.SetSize(400, 300);
        CTestBoxControl box;
        box.m_Name = "Box";
        box.m_Position = CPoint{10, 10};
        box.m_PositionMethod = kPositionCenter;
        box.m_Width = 30;
        box.m_Height = 11;
        box.CreateWindowControlsRecursive(&host, &host, s.scale);
        CRAzadav* window = box.GetRAzadav();
        EXPECT_EQ(s.width, window->GetWidth()) << s.scale;
        EXPECT_EQ(s.height, window->GetHeight()) << s.scale;
        EXPECT_EQ(s.left, window->GetPos()->left) << s.scale;
        EXPECT_EQ(s.top, window->GetPos()->top) << s.scale;
    }
}

TEST(FormControl, EscapesBecomeControlCharacters)
{
    struct Case
    {
        char const* text;
        char const* expected;
    } const cases[] = {
        {"one\\ntwo", "one\ntwo"},
        {"a\\tb\\rc\\bd\\fe", "a\tb\rc\bd\fe"},
        {"\\n\\n", "\n\n"},
        {"no escapes", "no escapes"},
        {"\\x stays", "\\x stays"},
        {"trailing\\", "trailing\\"},
        // A doubled backslash is no escape of its own.
        {"c:\\\\new", "c:\\\new"},
    };
    for (Case const& c : cases)
    {
        CJString text(c.text);
        DecodeEscapeCharacters(text);
        EXPECT_EQ(CJString(c.expected), text) << c.text;
    }
}

TEST(FormControl, PositionMethodListNamesTheFourMethods)
{
    char const* const names[] = {"Position Top Left", "Position Center", "Position Top Right",
                                 "Position Top Center"};
    ASSERT_EQ(4u, FormControlPositionMethodList.GetNumItems());
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_STREQ(names[i], FormControlPositionMethodList.GetString(i));
}

// ---------------------------------------------------------------------------
// Forms

namespace
{
// One full-screen page holding one box whose action is a sequence.
std::string const kFormText = "CForm\r\n"
                              "{\r\n"
                              "\tFields=Array\r\n"
                              "\t{\r\n"
                              "\t\tItem Count=2\r\n"
                              "\t\tField=CTestBoxControl\r\n"
                              "\t\t{\r\n"
                              "\t\t\tControl Name=Start\r\n"
                              "\t\t\tFull Screen=1\r\n"
                              "\t\t\tChild Controls=Array\r\n"
                              "\t\t\t{\r\n"
                              "\t\t\t\tItem Count=1\r\n"
                              "\t\t\t\tChild Control=CTestBoxControl\r\n"
                              "\t\t\t\t{\r\n"
                              "\t\t\t\t\tControl Name=Go\r\n"
                              "\t\t\t\t\tControl Position=120,240\r\n"
                              "\t\t\t\t\tPosition Method=Position Top Center\r\n"
                              "\t\t\t\t\tLabel=Play <%Game%>\r\n"
                              "\t\t\t\t\tAction=CMultipleActionsFormAction\r\n"
                              "\t\t\t\t\t{\r\n"
                              "\t\t\t\t\t\tExit As Soon As An Action Returns False=1\r\n"
                              "\t\t\t\t\t}\r\n"
                              "\t\t\t\t}\r\n"
                              "\t\t\t}\r\n"
                              "\t\t}\r\n"
                              "\t\tField=CTestBoxControl\r\n"
                              "\t\t{\r\n"
                              "\t\t\tControl Name=Second\r\n"
                              "\t\t}\r\n"
                              "\t}\r\n"
                              "}\r\n";
} // namespace

TEST(Form, ReadsWritesAndReadsBackByteIdentically)
{
    TempDir dir;
    std::string const source = dir.WriteFile("Menu.guiform.txt", kFormText);
    CForm form;
    ASSERT_TRUE(form.ReadAscii(source.c_str(), FILEMODE_NAME_UNCHANGED));
    ASSERT_EQ(2u, form.GetNumControls());
    CTestBoxControl* page = static_cast<CTestBoxControl*>(form.GetControl(0));
    EXPECT_EQ(CJString("Start"), page->m_Name);
    EXPECT_TRUE(page->m_FullScreen);
    ASSERT_EQ(1u, page->GetNumChildControls());
    CTestBoxControl* go = static_cast<CTestBoxControl*>(page->GetChildControl(0));
    EXPECT_EQ(120, go->m_Position.x);
    EXPECT_EQ(240, go->m_Position.y);
    EXPECT_EQ(static_cast<uint32_t>(kPositionTopCenter), go->m_PositionMethod);
    EXPECT_EQ(0u, go->m_Theme);
    ASSERT_NE(nullptr, go->m_pAction);
    EXPECT_TRUE(go->m_pAction->IsA(CMultipleActionsFormAction::SGetClassInfo()));
    EXPECT_EQ(nullptr, form.GetControl(2));

    std::string const first = dir.Path("first.guiform.txt");
    std::string const second = dir.Path("second.guiform.txt");
    ASSERT_TRUE(form.WriteAscii(first.c_str(), FILEMODE_NAME_UNCHANGED));
    CForm reread;
    ASSERT_TRUE(reread.ReadAscii(first.c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_TRUE(reread.IsSame(&form));
    ASSERT_TRUE(reread.WriteAscii(second.c_str(), FILEMODE_NAME_UNCHANGED));
    std::string const written = TempDir::ReadFile(first);
    EXPECT_EQ(written, TempDir::ReadFile(second));
    EXPECT_NE(std::string::npos, written.find("\t\t\t\t\tLabel=Play <%Game%>\r\n")) << written;
}

TEST(Form, AFormWithNoFieldsLoads)
{
    TempDir dir;
    std::string const empty = dir.WriteFile("Empty.guiform.txt", "CForm\r\n{\r\n\tFields=Array\r\n\t{\r\n"
                                                                 "\t\tItem Count=0\r\n\t}\r\n}\r\n");
    CForm form;
    ASSERT_TRUE(form.ReadAscii(empty.c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(0u, form.GetNumControls());
}

TEST(Form, CreatesAndDestroysTheWindowsOfOneTopLevelControl)
{
    TempDir dir;
    std::string const source = dir.WriteFile("Menu.guiform.txt", kFormText);
    CForm form;
    ASSERT_TRUE(form.ReadAscii(source.c_str(), FILEMODE_NAME_UNCHANGED));
    CRAzadav host(nullptr, "host");
    g_Log.clear();
    form.CreateWindowControls(0, &host, &host, 1.0f);
    form.DestroyWindowControls(0);
    form.CreateWindowControls(1, &host, &host, 1.0f);
    EXPECT_EQ("create Start, create Go, destroy Start, destroy Go, create Second", Joined());
}

TEST(FormList, FindsFormFilesBelowResourcesAndReportsMissingNames)
{
    // The lists are process-wide, so each run is a child process.
    TempDir data;
    data.WriteFile("Resources/GUI Forms/Menu.guiform.txt", kFormText);
    data.WriteFile("Resources/GUI Forms/Sub/Options.guiform.txt", "CForm\r\n{\r\n}\r\n");
    data.WriteFile("Resources/GUI Forms/Notes.txt", "not a form");
    auto const prepare = [&]
    {
        snprintf(pDataDir, 1024, "%s/", data.Path().c_str());
        CFileListList::Instance().TellEachListToBuildItselfNowIfItHasAnAutoBuildFromPathSet();
    };
    ChildResult found = RunInChild(
        [&]
        {
            prepare();
            printf("items %u\n", FormList.GetNumItems());
            CForm* menu = FormList.GetObject("menu");
            CForm* again = FormList.GetObject("Menu");
            printf("menu %u controls, %s\n", menu ? menu->GetNumControls() : 0u,
                   menu == again ? "shared" : "two");
            CForm* options = FormList.GetObject("Options");
            printf("options %s\n", options ? "found" : "missing");
        });
    EXPECT_EQ(0, found.exitCode) << found.Describe() << found.out << found.err;
    EXPECT_NE(std::string::npos, found.out.find("items 2\n")) << found.out;
    EXPECT_NE(std::string::npos, found.out.find("menu 2 controls, shared\n")) << found.out;
    EXPECT_NE(std::string::npos, found.out.find("options found\n")) << found.out;

    ChildResult missing = RunInChild(
        [&]
        {
            prepare();
            (void)FormList.GetObject("Nowhere");
            printf("returned\n");
        });
    EXPECT_TRUE(missing.exited) << missing.Describe();
    EXPECT_EQ(255, missing.exitCode) << missing.Describe();
    EXPECT_NE(std::string::npos, missing.out.find("SYSTEM MESSAGE: Fatal Not Found Error")) << missing.out;
    EXPECT_EQ(std::string::npos, missing.out.find("returned")) << missing.out;
}

TEST(DataFolderForm, TheFirstLineMustNameTheClass)
{
    TempDir dir;
    struct Case
    {
        char const* what;
        char const* text; // null: no file
        bool expected;
    } const cases[] = {
        {"the class", "CForm\r\n{\r\n}\r\n", true},
        {"after blank lines, other case", "\r\n\r\ncform\r\n{\r\n}\r\n", true},
        {"a longer class name that begins with it", "CFormAction\r\n{\r\n}\r\n", true},
        {"a shorter name", "CFor\r\n", false},
        {"another class", "CTestBoxControl\r\n{\r\n}\r\n", false},
        {"empty", "", false},
        {"only blank lines", "\r\n\r\n", false},
        {"no file", nullptr, false},
    };
    int n = 0;
    for (Case const& c : cases)
    {
        std::string const name = "f" + std::to_string(n++) + ".txt";
        std::string const path = c.text ? dir.WriteFile(name, c.text) : dir.Path(name);
        EXPECT_EQ(c.expected, VerifyFileIsAValidPropertyFile(CJString(path.c_str()), CForm::SGetClassInfo()))
            << c.what;
    }
}

TEST(DataFolderForm, OverridesOnlyWithASafeNameAndAReadableFile)
{
    std::string const kTooLong(244, 'B');
    TempHome home;
    char buffer[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(buffer, static_cast<int>(sizeof buffer)));
    std::string const folder = buffer; // ends with '/'
    auto const write = [](std::string const& path, std::string const& text)
    {
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, file) << path;
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    };
    write(folder + "Menu.guiform.txt", kFormText);
    write(folder + "Broken.guiform.txt", "CTestBoxControl\r\n{\r\n}\r\n");
    // Reachable only by leaving the data folder.
    write(folder + "../Outside.guiform.txt", kFormText);
    write(folder + "Sub.guiform.txt", kFormText);

    struct Case
    {
        char const* name;
        char const* failure; // what the refusal of the copy says after its path
        bool loaded;
    } const cases[] = {
        {"Menu", "", true},
        {"Missing", "", false},
        {"Broken", "\" does not read as a form", false},
        {"../Outside", "", false},
        {"..", "", false},
        {"x/../Menu", "", false},
        {"./Menu", "", false},
        {".\\Menu", "", false},
        {"Sub", "", true},
        // With its extension longer than any file name: no such file.
        {kTooLong.c_str(), "", false},
    };
    for (Case const& c : cases)
    {
        CJString failure("(not set)");
        std::unique_ptr<CForm> form(LoadDataFolderForm(CJString(c.name), &failure));
        std::string const expected =
            *c.failure ? "\"" + folder + c.name + ".guiform.txt" + c.failure : std::string();
        EXPECT_EQ(expected, failure.GetCharPtr()) << c.name;
        EXPECT_EQ(c.loaded, form != nullptr) << c.name;
        if (form)
        {
            EXPECT_EQ(2u, form->GetNumControls()) << c.name;
        }
    }
}

TEST(DataFolderForm, ACallTheSystemFailsOnTheCopyIsNoMissingCopyAndIsNamed)
{
    // The copy's open, the look at the open file, or a read failed by the
    // system (not an answer about the name): the copy may be there, so it
    // is not taken for absent; it does not load, and the refusal names the
    // file and the error.
    TempHome home;
    char buffer[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(buffer, static_cast<int>(sizeof buffer)));
    std::string const path = std::string(buffer) + "Menu.guiform.txt";
    std::ofstream(path, std::ios::binary) << kFormText;
    struct Row
    {
        char const* what;
        std::vector<int> calls;
    } const table[] = {
        {"the open", {SYS_open, SYS_openat}},
        {"the look at the open file", {SYS_fstat, SYS_newfstatat, SYS_statx}},
        {"the read", {SYS_read, SYS_readv, SYS_pread64}},
    };
    for (Row const& row : table)
        for (int const error : {EIO, EACCES, ENOMEM})
        {
            SCOPED_TRACE(std::string(row.what) + ": " + std::strerror(error));
            ChildResult r = RunInChild(
                [&row, error]
                {
                    if (FilterSystemCalls(row.calls.data(), int(row.calls.size()),
                                          SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)) != 0)
                        std::exit(4);
                    CJString failure;
                    CForm* form = LoadDataFolderForm(CJString("Menu"), &failure);
                    std::string const said =
                        std::string("form ") + (form ? "1 " : "0 ") + failure.GetCharPtr() + "\n";
                    delete form;
                    // Straight to the pipe: the filter may fail what a
                    // buffered stream would ask first.
                    if (write(1, said.data(), said.size()) != ssize_t(said.size()))
                        std::exit(5);
                },
                20);
            ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
            EXPECT_EQ(r.out, "form 0 \"" + path + "\" could not be read: " + std::strerror(error) + "\n");
        }
}

namespace
{
// The bytes this process has read so far, as the system counts them.
long long BytesReadByThisProcess()
{
    std::ifstream counts("/proc/self/io");
    std::string word;
    long long bytes = -1;
    while (counts >> word)
        if (word == "rchar:" && (counts >> bytes))
            break;
    return bytes;
}
} // namespace

TEST(DataFolderForm, ACopysFirstLineIsTheOneTheFormReaderReads)
{
    // Whatever a copy's length, its first line that is not blank decides,
    // as the form reader reads lines: CR, LF or CR LF ends a line, a NUL
    // ends the line's text (blanks, a NUL and more are a blank line), blank
    // is tabs and spaces, a byte at 0x80 or above is neither blank nor a
    // letter of a class. Copies of 512 KiB, their rest blank lines, which
    // the reader passes over.
    TempHome home;
    char buffer[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(buffer, static_cast<int>(sizeof buffer)));
    std::string const folder = buffer;
    size_t const kLength = 512 * 1024;
    using namespace std::string_literals;
    struct Row
    {
        char const* name;
        std::string head; // the copy begins with it
        bool taken;       // taken as the form, else refused as no form
    } const table[] = {
        {"BlanksNulText", "     \0text\r\n"s + kFormText, true},
        {"TabsNulText", "\t\t\t\t\t\t\0This is no form.\n"s + kFormText, true},
        {"ALineOfNuls", std::string(100 * 1024, '\0') + "\n" + kFormText, true},
        {"BlankLinesFirst", std::string(100 * 1024, '\n') + kFormText, true},
        {"CarriageReturnsOnly", "\r\rcform\r{\r}\r", true},
        {"FormFirst", kFormText, true},
        // Beside them, first lines that are no form's.
        {"TheClassBehindANul", "     \0CForm\r\nThis is no form.\r\n"s + kFormText, false},
        {"AHighByte", "     \xA0\r\n"s + kFormText, false},
        {"BlanksBeforeTheClass", "  " + kFormText, false},
        {"AnotherClass", "CWindow\r\n" + kFormText.substr(7), false},
        {"NoClassAtAll", "\t  \r\n\r\nThis is no form.\n" + kFormText, false},
        {"ALongLineFirst", std::string(100 * 1024, 'x') + "\n" + kFormText, false},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.name);
        std::string const path = folder + row.name + ".guiform.txt";
        {
            std::ofstream out(path, std::ios::binary);
            out << row.head << std::string(kLength - row.head.size(), '\n');
            ASSERT_TRUE(out.good());
        }
        CJString failure;
        std::unique_ptr<CForm> form(LoadDataFolderForm(CJString(row.name), &failure));
        EXPECT_EQ(form != nullptr, row.taken);
        EXPECT_EQ(std::string(failure.GetCharPtr()),
                  row.taken ? std::string() : "\"" + path + "\" does not read as a form");
    }
}

namespace
{
// What a CTestWhileReadAction does as the reader makes it; nothing when empty.
std::function<void()> g_WhileACopyIsRead;

// An action that does its test's step as a form's reader makes it, so the
// step runs while the copy is being read.
class CTestWhileReadAction : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CTestWhileReadAction)
public:
    CTestWhileReadAction()
    {
        InitProperties();
        if (g_WhileACopyIsRead)
            g_WhileACopyIsRead();
    }
    ~CTestWhileReadAction() override { FreeProperties(); }
    bool Execute() override { return true; }
};

NIMBREL_IMPLEMENT_CLASS(CTestWhileReadAction, CFormAction, 1.0f)
void CTestWhileReadAction::AddProperties() {}
} // namespace

TEST(DataFolderForm, AFatalReportOnAnotherThreadWhileACopyIsReadEndsTheProcessByTheReport)
{
    // The reader's fatal reports met on the thread that reads a copy only
    // refuse the copy; a report another thread meets meanwhile is its own
    // and ends the process as anywhere else, never thrown on that thread.
    TempHome home;
    char buffer[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(buffer, static_cast<int>(sizeof buffer)));
    std::string const folder = buffer;
    // The form whose box's action does the step, with no property of its own.
    std::string text = kFormText;
    std::string const property = "\t\t\t\t\t\tExit As Soon As An Action Returns False=1\r\n";
    ASSERT_NE(text.find(property), std::string::npos);
    text.erase(text.find(property), property.size());
    text.replace(text.find("CMultipleActionsFormAction"), 26, "CTestWhileReadAction");
    std::ofstream(folder + "Held.guiform.txt", std::ios::binary) << text;
    // The same with its second page of a class no one knows.
    std::string broken = text;
    broken.replace(broken.rfind("Field=CTestBoxControl"), 21, "Field=CNoSuchControl");
    std::ofstream(folder + "Broken.guiform.txt", std::ios::binary) << broken;

    ChildResult const other = RunInChild(
        []
        {
            std::thread reporter;
            g_WhileACopyIsRead = [&reporter]
            {
                reporter =
                    std::thread([] { FatalSystemMessage("Fatal Test Error", "met on another thread"); });
                // Held here while the other thread reports, which ends the
                // process; bounded all the same.
                for (int i = 0; i < 1000; ++i)
                    usleep(10 * 1000);
            };
            CJString failure;
            std::unique_ptr<CForm> form(LoadDataFolderForm(CJString("Held"), &failure));
            printf("read on: %d %s\n", form ? 1 : 0, failure.GetCharPtr());
            fflush(stdout);
            reporter.join();
        },
        60);
    EXPECT_TRUE(other.exited) << other.Describe() << other.err;
    EXPECT_EQ(other.exitCode, 255) << other.Describe() << other.err;
    EXPECT_NE(other.out.find("SYSTEM MESSAGE: Fatal Test Error ... met on another thread"), std::string::npos)
        << other.out;
    EXPECT_EQ(other.out.find("read on"), std::string::npos) << other.out;

    // Beside it, the reading thread's own report refuses the copy, its
    // caller's hook is back after the read, and the same report on another
    // thread after the read ends the process.
    ChildResult const own = RunInChild(
        []
        {
            FatalReportHook const mine = [](char const*, char const*) { _exit(3); };
            FatalReportHook const before = ExchangeFatalReportHook(mine);
            CJString failure;
            std::unique_ptr<CForm> form(LoadDataFolderForm(CJString("Broken"), &failure));
            bool const kept = ExchangeFatalReportHook(before) == mine;
            printf("%s%d %s\n", kept ? "" : "hook lost, ", form ? 1 : 0, failure.GetCharPtr());
            fflush(stdout);
            std::thread([] { FatalSystemMessage("Fatal Test Error", "met after the read"); }).join();
        },
        60);
    EXPECT_TRUE(own.exited && own.exitCode == 255) << own.Describe() << own.err;
    EXPECT_EQ(own.out.rfind("0 \"" + folder + "Broken.guiform.txt\" does not read as a form\n", 0), 0u)
        << own.out;
    EXPECT_NE(own.out.find("SYSTEM MESSAGE: Fatal Test Error ... met after the read"), std::string::npos)
        << own.out;
}

namespace
{
// The longest copy of a form the game reads.
uint64_t const kMostFormBytes = 1 << 20;

// The form, then blank lines (which the reader passes over) to the length.
void WriteFormOfLength(std::string const& path, uint64_t length)
{
    std::ofstream out(path, std::ios::binary);
    out << kFormText << std::string(size_t(length) - kFormText.size(), '\n');
    ASSERT_TRUE(out.good());
}
} // namespace

TEST(DataFolderForm, WhatIsNoRegularFileOrLongerThanAFormCanBeIsRefusedUnread)
{
    // Never waited for, never read: the refusal names the file and what
    // stands there. A copy is no form of the game past 1 MiB (75 times its
    // largest), whatever its bytes.
    TempHome home;
    char buffer[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(buffer, static_cast<int>(sizeof buffer)));
    std::string const folder = buffer;
    ASSERT_GE(BytesReadByThisProcess(), 0) << "no count of bytes read";
    struct Row
    {
        char const* name;
        std::function<void(std::string const&)> make;
        std::string failure; // after the quoted path
    } const table[] = {
        {"Folder", [](std::string const& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
         " is a folder, not a file"},
        {"Fifo", [](std::string const& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         " is a FIFO, not a file"},
        {"Device", [](std::string const& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         " is a device, not a file"},
        {"Socket",
         [](std::string const& path)
         {
             // Bound by its name in the folder, from within it: a socket's
             // address holds no more than 107 bytes of path.
             size_t const slash = path.rfind('/');
             int const here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             ASSERT_GE(here, 0) << std::strerror(errno);
             ASSERT_EQ(chdir(path.substr(0, slash).c_str()), 0) << std::strerror(errno);
             int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, path.c_str() + slash + 1);
             int const bound = fd >= 0 ? bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
             int const error = errno;
             EXPECT_EQ(fchdir(here), 0) << std::strerror(errno);
             close(here);
             if (fd >= 0)
                 close(fd);
             EXPECT_EQ(bound, 0) << std::strerror(error);
         },
         " is a socket, not a file"},
        {"JustOverTheBound", [](std::string const& path) { WriteFormOfLength(path, kMostFormBytes + 1); },
         " is longer than 1048576 bytes, more than a form's text can be"},
        {"AGigabyteOfHoles",
         [](std::string const& path)
         {
             std::ofstream(path, std::ios::binary).flush();
             std::filesystem::resize_file(path, 1000000000);
         },
         " is longer than 1048576 bytes, more than a form's text can be"},
        {"BeyondIntPositions",
         [](std::string const& path)
         {
             std::ofstream(path, std::ios::binary) << kFormText;
             std::filesystem::resize_file(path, uintmax_t(std::numeric_limits<int>::max()) + 1);
         },
         " is longer than 1048576 bytes, more than a form's text can be"},
        // Beside them, regular files: read whole, and taken.
        {"Readable", [](std::string const& path) { std::ofstream(path, std::ios::binary) << kFormText; }, ""},
        {"AtTheBound", [](std::string const& path) { WriteFormOfLength(path, kMostFormBytes); }, ""},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.name);
        std::string const path = folder + row.name + ".guiform.txt";
        row.make(path);
        long long const before = BytesReadByThisProcess();
        CJString failure;
        std::unique_ptr<CForm> form(LoadDataFolderForm(CJString(row.name), &failure));
        long long const read = BytesReadByThisProcess() - before;
        if (row.failure.empty())
        {
            EXPECT_NE(form, nullptr);
            EXPECT_EQ(failure, CJString(""));
            EXPECT_GE(read, (long long)std::filesystem::file_size(path)) << "the copy was not read whole";
        }
        else
        {
            EXPECT_EQ(form, nullptr);
            EXPECT_EQ(std::string(failure.GetCharPtr()), "\"" + path + "\"" + row.failure);
            // The count of this read covers the count's own file only.
            EXPECT_LT(read, 4096) << "the copy was read";
        }
    }
}
