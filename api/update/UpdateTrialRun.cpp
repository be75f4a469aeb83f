#include "api/update/UpdateTrialRun.h"

#include "api/CLumaroManager.h"
#include "api/CNameValuePairManager.h"
#include "api/CUpdateManager.h"
#include "api/DataSetLists.h"
#include "core/files/CZipArchiveTree.h"
#include "core/math/MathFunctions.h"
#include "core/objects/CClassInfo.h"
#include "core/objects/CFileListList.h"
#include "core/objects/CObjectFileArray.h"
#include "forms/CForm.h"
#include "forms/pages/CFormFrameControl.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CFrame.h"
#include "graphics/sequences/CSequence.h"
#include "os/FatalReport.h"
#include "windows/CRAzadav.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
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

void WriteToParent(std::string const& line)
{
    char const* at = line.data();
    size_t left = line.size();
    while (left > 0)
    {
        ssize_t const wrote = write(g_ReportTo, at, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            _exit(3);
        at += wrote;
        left -= size_t(wrote);
    }
}

// A line of the report: its kind, then text without line breaks.
void Report(char kind, std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    WriteToParent(std::string(1, kind) + " " + text + "\n");
}

[[noreturn]] void Refuse(std::string const& why)
{
    Report('F', why);
    _exit(2);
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
// builds its lists again itself.
void StartOnTheNewSets()
{
    MountLibraryDataSets();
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
            ReleaseAllBut(kept);
        }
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

[[noreturn]] void RunUpdateTrial(int reportTo)
{
    g_InsideUpdateTrial = true;
    g_ReportTo = reportTo;
    ExchangeFatalReportHook(&ReportFatalAndEnd);
    // The library's own console lines are no part of the host's output.
    int const quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0)
        dup2(quiet, STDOUT_FILENO);
    SetAsideTheInstallInUse();
    StartOnTheNewSets();
    CheckEveryRecord();
    WalkEveryPage();
    Report('K', "");
    _exit(0);
}
