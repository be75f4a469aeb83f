// The records of an update package, whole and well packed, installed and
// then used: the input is a run of members ("@@ <name>\n" and its bytes up to
// the next such line), packed as the package's Lumaro update set with valid
// CRC-32s, so that what is fuzzed is what the set brings, not its
// container. The package is processed by the update action on the sample
// install; when it is taken, the launcher's side puts the new sets in place,
// the library starts on them, enters a session and walks every page of every
// form of the installed catalogue, drawing each. A package that is taken must
// never end the host: a fatal report after the install is a crash here (a
// refused package is a normal outcome).
#include "api/CLumaroManager.h"
#include "api/update/CFormActionProcessUpdateFile.h"
#include "tests/api/ProcessWholeUpdate.h"
#include "core/files/CZipWriter.h"
#include "forms/CForm.h"
#include "forms/pages/CFormManagerWindow.h"
#include "os/UserFolders.h"
#include "Porterun/lib/QVSystemUpdate.h"
#include "FuzzSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
int const kWidth = 180, kHeight = 135; // a quarter of the 720 x 540 design
// Pages walked per input at most: the sample has a dozen.
unsigned const kMostPages = 48;
// Refused packages processed by one start of the library.
unsigned const kActionsPerStart = 16;
std::string g_Installed[3]; // the sample's data sets, as every input starts

std::string Program()
{
    return FuzzSession::DataSetFolder() + "/";
}

// The members of the input: "@@ <name>\n" starts each.
std::vector<std::pair<std::string, std::string>> Members(uint8_t const* data, size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::vector<std::pair<std::string, std::string>> members;
    size_t at = text.compare(0, 3, "@@ ") == 0 ? 0 : text.find("\n@@ ");
    while (at != std::string::npos && members.size() < 64)
    {
        size_t const nameStart = at + (text[at] == '\n' ? 4 : 3);
        size_t const nameEnd = text.find('\n', nameStart);
        if (nameEnd == std::string::npos)
            break;
        size_t const next = text.find("\n@@ ", nameEnd);
        size_t const bodyEnd = next == std::string::npos ? text.size() : next;
        members.push_back(
            {text.substr(nameStart, nameEnd - nameStart), text.substr(nameEnd + 1, bodyEnd - nameEnd - 1)});
        at = next;
    }
    return members;
}

bool Pack(std::string const& path, std::vector<std::pair<std::string, std::string>> const& members)
{
    CZipWriter writer;
    if (!writer.Begin(path.c_str(), FILEMODE_NAME_UNCHANGED))
        return false;
    for (auto const& member : members)
        if (!writer.AddMember(member.first.c_str(), member.second.data(), member.second.size()))
            return false;
    return writer.Finish();
}

void ResetInstall()
{
    for (int i = 0; i < 3; ++i)
        FuzzSession::WriteDataSet(FuzzSession::kDataSets[i], g_Installed[i].data(), g_Installed[i].size());
    QVDeleteFolderAndAllContents(Program() + "Backup");
    QVDeleteFolderAndAllContents(Program() + "Update");
    QVDeleteFolderAndAllContents(Program() + "Lumaro");
    unlink((Program() + "Update.journal").c_str());
}

[[noreturn]] void EndedTheHost(char const* what)
{
    std::fprintf(stderr, "a package that was taken ends the host: %s\n", what);
    __builtin_trap();
}

// Every page of every form of the installed catalogue, each drawn. A page's
// action may end the session: it is entered again.
void WalkEveryPage()
{
    unsigned walked = 0;
    for (unsigned f = 0; f < FormList.GetNumItems() && walked < kMostPages; ++f)
    {
        CJString const formName = FormList.GetJString(f);
        CForm* form = FormList.GetObject(f);
        for (unsigned c = 0; form && c < form->GetNumControls() && walked < kMostPages; ++c, ++walked)
        {
            if (qvdll_IsTheMenuSessionComplete() && qvdll_EnterMenuSession(1, kWidth, kHeight) != 0)
                EndedTheHost("the session cannot be entered again");
            CFormManagerWindow* host = CFormManagerWindow::Instance();
            CFormControl* page = form->GetControl(c);
            if (!host || !page)
                continue;
            if (c == 0)
                host->LoadNewForm(formName, page->m_Name);
            else
                host->GotoPage(page->m_Name);
            FuzzSession::DrawFrame(kWidth, kHeight);
            form = FormList.GetObject(f);
        }
    }
}
} // namespace

// What makes an input cost seconds, and how this target keeps it down:
// - libFuzzer runs an input a second time, looking for a leak, whenever its
//   allocations and frees differ; the library keeps what a session loaded
//   (frames, fonts, mounts) from one input to the next, so every input
//   would run twice. Leaks still show when the run ends (LeakSanitizer).
// - The trial of each package is a program of its own (the shipped trial
//   program, under the sanitizer of this build): a fault there ends it and
//   refuses the package, which this target takes as a normal outcome, so
//   it runs without the sanitizer's record of every allocation's stack and
//   its quarantine of freed blocks, a third of its time.
void SpeedUpEachInput(int* argc, char*** argv)
{
    static std::vector<char*> s_Arguments;
    static char s_NoLeakRuns[] = "-detect_leaks=0";
    s_Arguments.assign(*argv, *argv + *argc);
    // First, so that a flag given on the command line still wins.
    s_Arguments.insert(s_Arguments.begin() + (*argc > 0 ? 1 : 0), s_NoLeakRuns);
    s_Arguments.push_back(nullptr);
    *argc = int(s_Arguments.size() - 1);
    *argv = s_Arguments.data();
    char const* options = std::getenv("ASAN_OPTIONS");
    std::string const trial = std::string(options && *options ? options : "") +
                              (options && *options ? ":" : "") + "malloc_context_size=0:quarantine_size_mb=0";
    setenv("ASAN_OPTIONS", trial.c_str(), 1);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSession::Start(argc, argv, "api_update_session");
    // Here in the program started from the bundle (the sanitizer has read
    // its options): what is set now reaches only the trials it starts.
    SpeedUpEachInput(argc, argv);
    for (int i = 0; i < 3; ++i)
        g_Installed[i] = FuzzSession::ReadWhole(Program() + FuzzSession::kDataSets[i]);
    // The backup copies the library file, whatever it holds.
    FuzzSession::WriteDataSet("NimbrelSolution.so", "library", 7);
    ResetInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const package = QVUpdatePackagePath(FuzzSession::kApplicationID);
    std::string const set = FuzzSession::Root() + "/Lumaro.upd";
    // No member, or names the zip writer refuses: no update to try.
    std::vector<std::pair<std::string, std::string>> const members = Members(data, size);
    if (members.empty() || !Pack(set, members))
        return 0;
    if (package.empty() || !CreateFolderPath(package.substr(0, package.rfind('/'))) ||
        !Pack(package, {{"Lumaro.upd", FuzzSession::ReadWhole(set)}, {"ReadMe.txt", "fuzzed"}}))
        std::abort();

    // The action as a session's page runs it: on the initialised library, in
    // the program folder.
    if (!FuzzSession::EnterAndDraw(kWidth, kHeight))
        EndedTheHost("the sample install does not start");
    int const fuzzerFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fuzzerFolder < 0 || chdir(Program().c_str()) != 0)
        std::abort();
    bool required = false;
    try
    {
        CFormActionProcessUpdateFile action;
        action.Execute();
        // The trial of the new sets, looked at between frames in a session.
        FinishUpdateTrial();
        required = CLumaroManager::Instance()->m_SystemUpdateRequired;
    }
    catch (FatalReported const&)
    {
        EndedTheHost("the update action");
    }
    if (fchdir(fuzzerFolder) != 0)
        std::abort();
    close(fuzzerFolder);
    unlink(package.c_str());
    // A refused package leaves the library running on the old install, as
    // in a session; the mounts each action adds go with a new start now and
    // then.
    static unsigned s_ActionsSinceStart = 0;
    if (required || ++s_ActionsSinceStart >= kActionsPerStart)
    {
        qvdll_ShutDown();
        FuzzSession::Initialized() = false;
        s_ActionsSinceStart = 0;
    }

    if (required)
    {
        // The launcher's side, then the library on the new sets.
        for (char const* staged : {"Update/Lumaro.qzd", "Update/Application.qzd", "Update/Channel.qzd"})
            unlink((Program() + staged).c_str());
        if (!QVApplyStagedUpdate(Program()))
            EndedTheHost("the staged sets cannot be put in place");
        try
        {
            if (FuzzSession::Initialize() != 0)
                EndedTheHost("the library does not start on the new sets");
            FuzzSession::Initialized() = true;
            if (qvdll_EnterMenuSession(1, kWidth, kHeight) != 0)
                EndedTheHost("no session on the new sets");
            FuzzSession::DrawFrame(kWidth, kHeight);
            WalkEveryPage();
        }
        catch (FatalReported const&)
        {
            EndedTheHost("a page of the installed catalogue");
        }
        QVConfirmUpdate(Program(), package);
        qvdll_ShutDown();
        FuzzSession::Initialized() = false;
        ResetInstall();
    }
    return 0;
}
