#include "api/update/UpdateTrialRun.h"

#include "api/CLumaroManager.h"
#include "api/CNameValuePairManager.h"
#include "api/CUpdateManager.h"
#include "api/DataSetLists.h"
#include "api/update/UpdateBackup.h"
#include "api/update/UpdateReport.h"
#include "api/update/UpdateTrial.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/FailedSystemCall.h"
#include "core/math/MathFunctions.h"
#include "core/objects/CClassInfo.h"
#include "core/objects/CFileListList.h"
#include "core/objects/CObjectFileArray.h"
#include "core/properties/CPObjectProperty.h"
#include "core/properties/CPropertyArrayProperty.h"
#include "forms/CForm.h"
#include "forms/actions/CFormAction.h"
#include "forms/controls/CFormControl.h"
#include "forms/pages/CFormPageActions.h"
#include "forms/pages/CFormFrameControl.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CFrame.h"
#include "graphics/sequences/CSequence.h"
#include "os/FatalReport.h"
#include "windows/CRAzadav.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The session the player sees: the launcher's menu area and the buffer it
// draws into (32 bits a pixel, only the changed rectangles each frame).
int const kMenuType = 1;
int const kMenuWidth = 720;
int const kMenuHeight = 540;
unsigned short const kBufferMode = QV_BUFFER_MODE_32;
// Frames drawn on each page: the first shows it whole, the next ones what
// changed (its animations move on).
int const kFramesPerPage = 2;

int g_ReportTo = -1;              // where the report goes: the trial's parent reads it
bool g_InsideUpdateTrial = false; // this process runs a trial
void (*g_AtEnd)() = nullptr;      // run once as the trial ends with its verdict
std::mutex g_ReportMutex;         // one line at a time from the trial and its output's reader

// The bound of processor time of one step: a timer on the process's own
// processor time, started afresh as each step begins, so that each record
// or page has the whole bound from its own start, to the nanosecond,
// whenever the watcher gets to run.
bool g_StepBounded = false;
timer_t g_StepTimer;
long g_StepSeconds = 0;

// SIGXCPU in the trial: the step's own timer run out (the process's only
// timer) ends the trial with a status of its own. The system's signal at a
// soft limit of processor time the trial could not raise is no stop: the
// system itself ends the trial at the hard limit, and the program that
// watches the trial tells that end by what it spent. One that another
// process sends ends the trial from outside, by the signal, as it would
// without this handler.
void OnProcessorTimeSignal(int, siginfo_t* info, void*)
{
    if (info->si_code == SI_TIMER && g_StepBounded)
        _exit(kUpdateTrialStatusStepBound);
    if (info->si_code == SI_KERNEL)
        return;
    signal(SIGXCPU, SIG_DFL);
    raise(SIGXCPU);
}

void StartStepBound()
{
    if (!g_StepBounded)
        return;
    itimerspec bound = {};
    bound.it_value.tv_sec = g_StepSeconds;
    if (timer_settime(g_StepTimer, 0, &bound, nullptr) != 0)
        NoteFailedSystemCall("the setting of a timer", errno);
}

// A line of the report: its kind, then text without line breaks, cut to
// fit the line. A record, page or other step named begins its bound.
void Report(char kind, std::string const& text)
{
    {
        std::lock_guard<std::mutex> const lock(g_ReportMutex);
        if (!WriteWholeReport(g_ReportTo, UpdateReportLine(kind, text)))
            _exit(3);
    }
    // Begun once the line is written and let go of: a timer the system
    // refuses is told by a line of its own.
    if (kind == 'R' || kind == 'P' || kind == 'S')
        StartStepBound();
}

// What the trial prints (the library's console lines, a page's complaint
// that no browser opened) is no part of the host's output: it goes into the
// report as "O" lines, each cut at kLongestOutputLine bytes, and the whole
// at kMostOutput bytes.
size_t const kLongestOutputLine = 1024;
size_t const kMostOutput = 64 * 1024;

struct OutputReader
{
    std::thread thread;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int from = -1;
};

OutputReader* g_Output = nullptr;

void ReadOutput(OutputReader* reader)
{
    CUpdateReportReader lines(kLongestOutputLine, CUpdateReportReader::ELongLines::Cut);
    size_t reported = 0;
    bool cut = false;
    auto const report = [&](std::string const& line)
    {
        if (reported < kMostOutput)
            Report('O', line);
        else if (!cut)
            Report('O', "(the rest of the trial's output is left out)");
        cut = cut || reported >= kMostOutput;
        reported += line.size() + 1;
    };
    char chunk[4096];
    for (;;)
    {
        ssize_t const got = ReadReport(reader->from, chunk, sizeof chunk);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            if (lines.Take(chunk[i]))
                report(lines.Line());
    }
    if (lines.TakeEnd())
        report(lines.Line());
    close(reader->from);
    std::lock_guard<std::mutex> const lock(reader->mutex);
    reader->done = true;
    reader->ended.notify_all();
}

// Standard output and error into the report from here on. The reader runs
// before either is redirected: a thread, a pipe or a descriptor the system
// refuses is a failed call like any other, noted as it fails, and the
// trial's output stays where it was.
void CaptureOutput()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        NoteFailedSystemCall("the making of a pipe", errno);
        return;
    }
    OutputReader* reader = new OutputReader;
    reader->from = ends[0];
    try
    {
        reader->thread = std::thread(ReadOutput, reader);
    }
    catch (std::system_error const& refused)
    {
        close(ends[0]);
        close(ends[1]);
        delete reader;
        NoteFailedSystemCall("the start of a thread", refused.code().value());
        return;
    }
    g_Output = reader;
    std::fflush(nullptr);
    if (dup2(ends[1], STDOUT_FILENO) < 0 || dup2(ends[1], STDERR_FILENO) < 0)
        NoteFailedSystemCall("the copy of a descriptor", errno);
    close(ends[1]);
}

// The output printed so far reported before the verdict: standard output
// and error are closed, and what was left in the pipe is read (a process
// the trial started that still holds them is not waited for long).
void EndOutput()
{
    std::fflush(nullptr);
    int const quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0)
    {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(quiet);
    }
    OutputReader* reader = g_Output;
    if (!reader || reader->thread.get_id() == std::this_thread::get_id())
        return;
    g_Output = nullptr;
    std::unique_lock<std::mutex> lock(reader->mutex);
    if (reader->ended.wait_for(lock, std::chrono::seconds(2), [reader] { return reader->done; }))
    {
        lock.unlock();
        reader->thread.join();
    }
    else
        reader->thread.detach();
}

[[noreturn]] void End(int status)
{
    EndOutput();
    if (void (*atEnd)() = g_AtEnd)
    {
        g_AtEnd = nullptr;
        atEnd();
    }
    _exit(status);
}

// The first call the system failed, told as it fails: whatever the loaders
// then make of the bytes they got, and however the trial ends (a verdict, a
// crash in the same step, a bound), it is no verdict on the sets.
std::atomic<bool> g_FailedCallTold{false};

void TellFailedCall(CFailedSystemCall const& failed)
{
    if (g_ReportTo < 0 || g_FailedCallTold.exchange(true))
        return;
    Report('C', std::string(failed.call ? failed.call : "a call") + "\t" + SystemRefusal(failed.error));
}

// A call the system failed makes the trial end here, at the latest at the
// end of the record or page it failed in.
void EndIfTheSystemFailed()
{
    CFailedSystemCall const failed = FirstFailedSystemCall();
    if (failed.error == 0)
        return;
    EndOutput();
    TellFailedCall(failed);
    End(2);
}

[[noreturn]] void Refuse(std::string const& why)
{
    EndIfTheSystemFailed();
    EndOutput();
    Report('F', why);
    End(2);
}

[[noreturn]] void ReportFatalAndEnd(char const* title, char const* text)
{
    std::string what = title && *title ? std::string(title) + ": " : std::string();
    Refuse(what + (text ? text : ""));
}

// What this process holds of the install in use (when it is a copy of the
// host) is set aside: the session's windows still point at the objects of
// the lists about to be unloaded, so they are dropped without being closed
// or drawn again.
void SetAsideTheInstallInUse()
{
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_pScreenWindow = nullptr;
    manager->m_pDirtyRectFrame = nullptr;
    manager->m_pLastDirtyRectList = nullptr;
    manager->m_QueuedFormActions.RemoveAll();
    manager->m_IsSessionRunning = false;
    manager->m_IsInMenuSession = false;
    CRAzadav::ForgetSessionResources();
    CNameValuePairManager::Instance()->Forget();
    CUpdateManager::Instance()->Forget();
    UnloadDataSetLists();
    if (!CZipArchiveTree::GetpZipArchiveTree()->Reset())
        Refuse("the data sets in use cannot be set aside");
}

// The order of an initialisation, then of a session's first entry, which
// builds its lists again itself. Where the initialisation would refuse, so
// does the trial, with its reason: a listing the system failed was noted as
// it failed and keeps the package; what a check of the sets' bytes or names
// finds refuses them.
void StartOnTheNewSets()
{
    std::string why;
    if (!MountLibraryDataSets(&why))
        Refuse(why.empty() ? std::string("the library's data set \"Lumaro\" is not there whole") : why);
    BuildDataSetLists();
    MountApplicationDataSet();
    MountChannelDataSet();
    CFreeTypeFontFace::ListTrueTypeFontsAgain();
    MMInit();
    CFrame::SetDefaultGraphicBitDepth(16);
    BuildSessionObjectLists();
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_IsInitialized = true;
    manager->m_ListsNeedBuilding = true;
}

// Which items of every list hold a loaded object, by list and item.
typedef std::vector<std::vector<bool>> LoadedItems;

LoadedItems ItemsLoadedNow()
{
    CFileListList& lists = CFileListList::Instance();
    LoadedItems loaded(lists.GetNumItems());
    for (unsigned l = 0; l < lists.GetNumItems(); ++l)
        if (CObjectFileArray* list = lists.GetList(l))
        {
            loaded[l].resize(list->GetNumItems());
            for (unsigned i = 0; i < list->GetNumItems(); ++i)
                loaded[l][i] = list->ObjectIsLoaded(i);
        }
    return loaded;
}

// Unloads every object loaded since kept was taken; the record checked and
// whatever it loaded with it go, so no two of them are held at once.
void ReleaseAllBut(LoadedItems const& kept)
{
    CFileListList& lists = CFileListList::Instance();
    for (unsigned l = 0; l < lists.GetNumItems() && l < kept.size(); ++l)
        if (CObjectFileArray* list = lists.GetList(l))
            for (unsigned i = 0; i < list->GetNumItems() && i < kept[l].size(); ++i)
                if (!kept[l][i] && list->ObjectIsLoaded(i))
                    list->UnloadItem(i);
}

// Every record of every list, loaded by itself as a session would load it
// (pictures, pointers and animations decoded whole), then released. A record
// that does not load as an object of its list's class is one the session
// would find missing, or use as what it is not.
void CheckEveryRecord()
{
    CFileListList& lists = CFileListList::Instance();
    LoadedItems const kept = ItemsLoadedNow();
    for (unsigned l = 0; l < lists.GetNumItems(); ++l)
    {
        CObjectFileArray* list = lists.GetList(l);
        if (!list)
            continue;
        std::string const listName = lists.GetString(l) ? lists.GetString(l) : "";
        for (unsigned i = 0; i < list->GetNumItems(); ++i)
        {
            char const* item = list->GetString(i);
            std::string const itemName = item ? item : "";
            Report('R', listName + "\t" + itemName);
            list->LoadItem(i);
            if (!list->ObjectIsLoaded(i))
            {
                CClassInfo const* info = list->GetClassInfo();
                Refuse("\"" + itemName + "\" does not load as a record of the list \"" + listName + "\"" +
                       (info && info->GetName() ? std::string(" (a \"") + info->GetName() + "\")"
                                                : std::string()));
            }
            // An animation whose cache does not read whole is handed out
            // without a single frame.
            CObject* object = list->ContainsCObjects() ? list->GetCObject(i) : nullptr;
            if (object && object->IsA(CSequence::SGetClassInfo()) &&
                static_cast<CSequence*>(object)->GetTotalFrames() == 0)
                Refuse("the animation \"" + itemName + "\" has no frame: its cache does not read whole");
            // A record loaded from bytes a failed read left out is not the
            // record.
            EndIfTheSystemFailed();
            ReleaseAllBut(kept);
        }
    }
}

// Where an action stands: the form that holds it and the nearest control
// around it.
struct ActionPlace
{
    std::string form;
    std::string control;
};

// A page the form shows by that name: a page control anywhere in it, as a
// page switch finds one.
bool FormHoldsPage(CForm* form, CJString const& pageName)
{
    if (!form)
        return false;
    for (unsigned c = 0; c < form->GetNumControls(); ++c)
        if (CFormControl* control = form->GetControl(c))
            if (CFormControl* found = control->FindControlRecursive(pageName))
                if (found->IsA(CFormFrameControl::SGetClassInfo()))
                    return true;
    return false;
}

// The form of the list by that name, loaded; null when no set holds it.
CForm* ListedForm(CJString const& formName)
{
    unsigned const index = FormList.Find(formName.GetCharPtr());
    return index == CVirtualArray::kNotFound ? nullptr : FormList.GetObject(index);
}

bool AnyFormHoldsPage(CJString const& pageName)
{
    for (unsigned f = 0; f < FormList.GetNumItems(); ++f)
        if (FormHoldsPage(FormList.GetObject(f), pageName))
            return true;
    return false;
}

[[noreturn]] void RefuseName(ActionPlace const& place, char const* action, std::string const& what)
{
    Refuse("the control \"" + place.control + "\" of the form \"" + place.form + "\" has an action " +
           action + " naming " + what + ", which no set holds");
}

// The names an action refers to, resolved as running it would resolve them:
// a name no set holds ends the player's session when the action runs (a
// form to load), or shows another page than the one named.
void CheckActionNames(CFormAction* action, ActionPlace const& place)
{
    if (action->IsA(CFormActionLoadNewForm::SGetClassInfo()))
    {
        CFormActionLoadNewForm* load = static_cast<CFormActionLoadNewForm*>(action);
        if (load->m_FormToLoad.IsEmpty())
            return;
        CForm* form = ListedForm(load->m_FormToLoad);
        if (!form)
            RefuseName(place, "CFormActionLoadNewForm",
                       "the form \"" + std::string(load->m_FormToLoad.GetCharPtr()) + "\" to load");
        if (!load->m_StartPage.IsEmpty() && !FormHoldsPage(form, load->m_StartPage))
            RefuseName(place, "CFormActionLoadNewForm",
                       "the page \"" + std::string(load->m_StartPage.GetCharPtr()) + "\" of the form \"" +
                           load->m_FormToLoad.GetCharPtr() + "\" to start on");
    }
    else if (action->IsA(CFormActionSwitchPage::SGetClassInfo()))
    {
        CFormActionSwitchPage* page = static_cast<CFormActionSwitchPage*>(action);
        if (!page->m_PageToSwitchTo.IsEmpty() && !AnyFormHoldsPage(page->m_PageToSwitchTo))
            RefuseName(place, "CFormActionSwitchPage",
                       "the page \"" + std::string(page->m_PageToSwitchTo.GetCharPtr()) + "\" to show");
    }
}

void CheckNamesOf(CObject* object, ActionPlace place, unsigned depth);

// The objects a field holds: one nested object, or an array of them.
void CheckNamesOfField(CProperty const* property, CInstanceData* instance, ActionPlace const& place,
                       unsigned depth)
{
    if (CPObjectProperty const* field = dynamic_cast<CPObjectProperty const*>(property))
        CheckNamesOf(field->GetInternalValue(instance), place, depth + 1);
    else if (CPropertyArrayProperty const* array = dynamic_cast<CPropertyArrayProperty const*>(property))
    {
        uint32_t const count = array->GetCount(instance);
        for (uint32_t i = 0; i < count; ++i)
            CheckNamesOfField(array->GetElementProperty(), array->GetElement(instance, i), place, depth);
    }
}

// Every action the object holds, at any depth: a control's actions, the
// actions of its child controls, and the actions an action runs.
void CheckNamesOf(CObject* object, ActionPlace place, unsigned depth)
{
    // Deeper than any form the loaders read.
    unsigned const kDeepest = 256;
    if (!object || depth > kDeepest)
        return;
    if (object->IsA(CFormControl::SGetClassInfo()))
        place.control = static_cast<CFormControl*>(object)->m_Name.GetCharPtr();
    if (object->IsA(CFormAction::SGetClassInfo()))
        CheckActionNames(static_cast<CFormAction*>(object), place);
    CClassInfo const* info = object->GetClassInfo();
    CInstanceData* instance = reinterpret_cast<CInstanceData*>(object);
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
        CheckNamesOfField(info->GetProperty(i), instance, place, depth);
}

// Every name an action of any form refers to resolves in the new sets: a
// click the trial never makes finds what it names.
void CheckEveryActionName()
{
    std::string const listName = FormList.GetListName().GetCharPtr();
    for (unsigned f = 0; f < FormList.GetNumItems(); ++f)
    {
        char const* item = FormList.GetString(f);
        ActionPlace const place = {item ? item : "", ""};
        Report('R', listName + "\t" + place.form);
        CForm* form = FormList.GetObject(f);
        if (!form)
            Refuse("\"" + place.form + "\" does not load as a form");
        CheckNamesOf(form, place, 0);
    }
}

std::vector<unsigned char>& HostBuffer()
{
    static std::vector<unsigned char> s_Buffer(size_t(kMenuWidth) * kMenuHeight * 4);
    return s_Buffer;
}

// One frame into the host's buffer, the changed rectangles asked for as the
// launcher asks for them.
void DrawFrame()
{
    std::vector<unsigned char>& buffer = HostBuffer();
    Internal_qvdll_DrawNextFrameIntoBuffer(buffer.data(), kMenuWidth * 4, kBufferMode, QV_DRAW_TYPE_MINIMAL,
                                           0, 0);
    int const count = Internal_qvdll_GetNumberOfRectsToUpdate();
    for (int i = 0; i < count; ++i)
        Internal_qvdll_GetUpdateRect(i);
}

// The page a session shows, named before it is drawn.
void ReportPageShown()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    CFormFrameControl* page = host ? host->GetCurrentFrameControl() : nullptr;
    if (page)
        Report('P', std::string(host->GetFormName().GetCharPtr()) + "\t" + page->m_Name.GetCharPtr());
    else
        Report('S', "frame");
}

void EnterSession()
{
    Report('S', "enter");
    Internal_qvdll_EnterMenuSession(kMenuType, kMenuWidth, kMenuHeight);
    ReportPageShown();
    DrawFrame();
}

// The session again when a page's action ended it (a return to the game).
CFormManagerWindow* SessionHost()
{
    if (Internal_qvdll_IsTheMenuSessionComplete())
        EnterSession();
    return CFormManagerWindow::Instance();
}

// Every page of every form, shown and drawn as the player reaches it.
void WalkEveryPage()
{
    EnterSession();
    for (unsigned f = 0; f < FormList.GetNumItems(); ++f)
    {
        CJString const formName = FormList.GetJString(f);
        CForm* form = FormList.GetObject(f);
        if (!form)
            Refuse("\"" + std::string(formName.GetCharPtr()) + "\" does not load as a form");
        for (unsigned c = 0; c < form->GetNumControls(); ++c)
        {
            CFormControl* page = form->GetControl(c);
            if (!page || !page->IsA(CFormFrameControl::SGetClassInfo()))
                continue;
            CJString const pageName = page->m_Name;
            Report('P', std::string(formName.GetCharPtr()) + "\t" + pageName.GetCharPtr());
            CFormManagerWindow* host = SessionHost();
            if (!host)
                Refuse("the session shows no form");
            if (host->GetCurrentForm() != form)
            {
                host->DestroyExistingWindowControls();
                if (!host->LoadNewForm(formName, pageName))
                    Refuse("\"" + std::string(formName.GetCharPtr()) + "\" does not load as a form");
            }
            else
                host->GotoPage(pageName);
            for (int frame = 0; frame < kFramesPerPage; ++frame)
                DrawFrame();
            EndIfTheSystemFailed();
            // A page's actions may have loaded other forms: the list's form
            // is looked up again.
            form = FormList.GetObject(f);
            if (!form)
                break;
        }
    }
}

} // namespace

bool IsInsideUpdateTrial()
{
    return g_InsideUpdateTrial;
}

void SetUpdateTrialEndAction(void (*action)())
{
    g_AtEnd = action;
}

bool BoundEachTrialStep(long seconds)
{
    // Without the handler, or with the signal kept blocked, each SIGXCPU
    // does what it did where the program started: the trial is then ended
    // by the signal as from outside, or never by it.
    struct sigaction what = {};
    what.sa_sigaction = &OnProcessorTimeSignal;
    what.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&what.sa_mask);
    sigaction(SIGXCPU, &what, nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGXCPU);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    sigevent expiry = {};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = SIGXCPU;
    if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &expiry, &g_StepTimer) != 0)
        return false;
    g_StepSeconds = seconds;
    g_StepBounded = true;
    return true;
}

void TellFailedCallsTo(int reportTo)
{
    g_ReportTo = reportTo;
    ExchangeFailedSystemCallListener(&TellFailedCall);
    // A call that failed before anyone listened is told now.
    CFailedSystemCall const failed = FirstFailedSystemCall();
    if (failed.error != 0)
        TellFailedCall(failed);
}

[[noreturn]] void RunUpdateTrial(int reportTo)
{
    g_InsideUpdateTrial = true;
    TellFailedCallsTo(reportTo);
    Report('S', "start");
    ExchangeFatalReportHook(&ReportFatalAndEnd);
    CaptureOutput();
    EndIfTheSystemFailed();
    SetAsideTheInstallInUse();
    StartOnTheNewSets();
    CheckEveryRecord();
    CheckEveryActionName();
    WalkEveryPage();
    EndIfTheSystemFailed();
    EndOutput();
    Report('K', "");
    End(0);
}
