#include "forms/pages/CFormManagerWindow.h"

#include "forms/CForm.h"
#include "forms/actions/CFormAction.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormFrameControl.h"
#include "os/FatalReport.h"
#include "os/HostServices.h"
#include "os/Platform.h"
#include "windows/input/CKeyboard.h"

#include <cstdio>

namespace
{
void RunAction(CFormAction* action)
{
    if (action)
        action->Execute();
}

// The page a form shows for a page name: the first control of that name
// (the top-level controls in order, each depth-first through its children),
// else the first top-level control; null when that is no page.
CFormFrameControl* PageToShow(CForm* form, CJString const& pageName)
{
    CFormControl* control = nullptr;
    for (unsigned i = 0; !control && i < form->GetNumControls(); ++i)
        if (CFormControl* top = form->GetControl(i))
            control = top->FindControlRecursive(pageName);
    if (!control)
        control = form->GetControl(0);
    if (!control || !control->IsA(CFormFrameControl::SGetClassInfo()))
        return nullptr;
    return static_cast<CFormFrameControl*>(control);
}
} // namespace

CFormManagerWindow* CFormManagerWindow::pTheGlobalFormManagerWindow = nullptr;

// Enter and exit actions may switch pages and load forms themselves, and
// the pages so shown run actions of their own. Forms whose pages send each
// other back and forth (or to several pages at once) stop at a depth and a
// number of such transitions within one outer transition, instead of
// exhausting the stack or running without end.
struct CFormManagerWindow::CTransition
{
    explicit CTransition(CFormManagerWindow& host) : m_Host(host), m_Entered(false)
    {
        if (host.m_TransitionDepth >= kMaxTransitionDepth)
            return;
        if (host.m_TransitionDepth > 0 && ++host.m_NestedTransitions > kMaxNestedTransitions)
            return;
        ++host.m_TransitionDepth;
        m_Entered = true;
    }
    ~CTransition()
    {
        if (m_Entered && --m_Host.m_TransitionDepth == 0)
            m_Host.m_NestedTransitions = 0;
    }
    CTransition(CTransition const&) = delete;
    CTransition& operator=(CTransition const&) = delete;

    CFormManagerWindow& m_Host;
    bool m_Entered; // false: refused, nothing is to be done
};

CFormManagerWindow::CFormManagerWindow(CRAzadav const* themeSource, int width, int height, float scale)
    : CMenuWindow(themeSource, ""), m_Scale(scale), m_pCurrentForm(nullptr), m_pCurrentPage(nullptr),
      m_pPreviousPage(nullptr), m_pModalPage(nullptr), m_pActionToCall(nullptr), m_DrawsToWait(0),
      m_pDataFolderForm(nullptr), m_FormsReadyToDelete(0), m_TransitionDepth(0), m_NestedTransitions(0)
{
    SetHeight(height);
    SetWidth(width);
    // Pages added to the host never grow it.
    SetStyleFlags(GetStyleFlags() | STYLE_NO_PARENT_GROW | STYLE_GROW_WITHOUT_MARGIN);
    SetOutline(false);
    pTheGlobalFormManagerWindow = this;
}

void CFormManagerWindow::ReportFailure(CJString const& title, CJString const& text)
{
    std::fprintf(stderr, "%s: %s\n", title.GetCharPtr(), text.GetCharPtr());
    std::fflush(stderr);
    if (SHostServices const host = GetHostServices(); host.ShowAlert)
        host.ShowAlert(title.GetCharPtr(), text.GetCharPtr());
}

void CFormManagerWindow::ReportWebPageNotOpened(CJString const& url)
{
    // The address on a line of its own: a message box does not wrap a long
    // line, and an address cut off at the screen's edge is lost.
    CJString text("No web browser could be started for\n");
    text += url;
    ReportFailure(CJString("The web page could not be opened"), text);
}

void CFormManagerWindow::WatchWebPageOpener(unsigned watch, CJString const& url)
{
    m_WatchedOpeners.push_back(SWatchedOpener{watch, url});
}

void CFormManagerWindow::ReportFailedOpeners()
{
    for (size_t i = 0; i < m_WatchedOpeners.size();)
    {
        EOpenerVerdict const verdict = GetOpenerVerdict(m_WatchedOpeners[i].watch);
        if (verdict == EOpenerVerdict::kWaiting)
        {
            ++i;
            continue;
        }
        CJString const url = m_WatchedOpeners[i].url;
        m_WatchedOpeners.erase(m_WatchedOpeners.begin() + long(i));
        if (verdict == EOpenerVerdict::kFailed)
            ReportWebPageNotOpened(url);
    }
}

CFormManagerWindow::~CFormManagerWindow()
{
    for (SWatchedOpener const& opener : m_WatchedOpeners)
        ForgetOpener(opener.watch);
    if (pTheGlobalFormManagerWindow == this)
        pTheGlobalFormManagerWindow = nullptr;
    // The page windows go with the window tree, but the controls of a form
    // from the list outlive this host: they must forget their windows now.
    DestroyWindowControlsOnPage(m_pModalPage);
    DestroyWindowControlsOnPage(m_pCurrentPage);
    m_pModalPage = m_pCurrentPage = m_pPreviousPage = nullptr;
    m_pCurrentForm = nullptr;
    delete m_pActionToCall;
    m_pActionToCall = nullptr;
    delete m_pDataFolderForm;
    m_pDataFolderForm = nullptr;
    for (uint32_t i = m_FormsToDelete.GetCount(); i-- > 0;)
        delete m_FormsToDelete[i];
    m_FormsToDelete.RemoveAll();
}

// ---------------------------------------------------------------------------
// Forms and pages

bool CFormManagerWindow::LoadNewForm(CJString const& formName, CJString startPage)
{
    CTransition const transition(*this);
    if (!transition.m_Entered)
        return false;
    m_FormName = formName;
    CJString failure, copyPath;
    CForm* dataFolderForm = LoadDataFolderForm(formName, &failure, &copyPath);
    // A copy stands for the form only with a page to show: without one
    // nothing would be drawn and no page would take Escape.
    if (dataFolderForm && !PageToShow(dataFolderForm, startPage))
    {
        delete dataFolderForm;
        dataFolderForm = nullptr;
        failure = "\"";
        failure += copyPath;
        failure += "\" is a form with no page to show";
    }
    if (dataFolderForm)
    {
        ForgetShownPages();
        // Its controls go at the next update.
        if (m_pDataFolderForm)
            m_FormsToDelete.Add(m_pDataFolderForm);
        m_pDataFolderForm = dataFolderForm;
        m_pCurrentForm = dataFolderForm;
    }
    else
    {
        // The player's data folder is outside input: a copy there that is
        // not taken leaves the game's own form, and the player is told why.
        if (!failure.IsEmpty())
        {
            if (FormList.Find(formName.GetCharPtr()) == CObjectFileArray::kNotFound)
            {
                CJString text(failure);
                text += ", and the game has no form \"";
                text += formName;
                text += "\" of its own.";
                FatalSystemMessage("Fatal Not Found Error", text.GetCharPtr());
            }
            CJString text(failure);
            text += ": the game's own form \"";
            text += formName;
            text += "\" is shown in its place.";
            ReportFailure(CJString("A form of the player's data could not be used"), text);
        }
        // An unknown name ends the process with the list's report.
        CForm* listForm = FormList.GetObject(formName.GetCharPtr());
        if (!listForm)
            return false; // the list's file did not read as a form
        ForgetShownPages();
        m_pCurrentForm = listForm;
    }
    ApplyStringSubstitutionToCurrentForm();
    m_pCurrentPage = m_pPreviousPage = m_pModalPage = nullptr;
    GotoPage(startPage);
    return true;
}

void CFormManagerWindow::ForgetShownPages()
{
    // Callers end the shown pages first (DestroyExistingWindowControls);
    // windows left by one that did not would stay on the screen with no
    // page to leave them, or outlive the controls of a replaced form.
    DestroyWindowControlsOnPage(m_pModalPage);
    DestroyWindowControlsOnPage(m_pCurrentPage);
    m_pModalPage = m_pCurrentPage = m_pPreviousPage = nullptr;
}

void CFormManagerWindow::GotoPage(CJString const& pageName)
{
    CTransition const transition(*this);
    if (!m_pCurrentForm || !transition.m_Entered)
        return;
    CForm* const form = m_pCurrentForm;
    CFormFrameControl* page = PageToShow(form, pageName);
    if (!page)
        return;

    // A page leaves the state before its exit action runs, so that the action
    // cannot end it a second time. An exit action that shows a page itself or
    // loads another form wins: this switch ends there.
    auto const changedMeanwhile = [&] { return m_pCurrentForm != form || m_pModalPage || m_pCurrentPage; };
    if (page->m_IsModalWindow)
    {
        if (CFormFrameControl* modal = m_pModalPage)
        {
            CFormFrameControl* const current = m_pCurrentPage;
            m_pModalPage = m_pCurrentPage = nullptr;
            ExitAndDestroyPage(modal, form);
            if (changedMeanwhile())
                return;
            m_pCurrentPage = current;
        }
        m_pModalPage = page;
        CreateWindowControlsOnPage(page);
        // The first child is drawn last: the modal page lies in front.
        CRAzadav* window = page->GetRAzadav();
        if (window && window->GetParent() == this)
        {
            RemoveChild(window);
            AddChildAsFirst(window, WP_NONE, nullptr, kNotGiven, kNotGiven, 0);
        }
    }
    else
    {
        CFormFrameControl* const current = m_pCurrentPage;
        if (CFormFrameControl* modal = m_pModalPage)
        {
            m_pModalPage = m_pCurrentPage = nullptr;
            ExitAndDestroyPage(modal, form);
            if (changedMeanwhile())
                return;
            m_pCurrentPage = current;
        }
        if (page != current)
        {
            if (current)
            {
                m_pCurrentPage = nullptr;
                ExitAndDestroyPage(current, form);
                if (changedMeanwhile())
                    return;
            }
            m_pPreviousPage = current;
            m_pCurrentPage = page;
            CreateWindowControlsOnPage(page);
        }
    }
    RunAction(page->m_pEnterAction);
}

void CFormManagerWindow::GotoPreviousPage()
{
    if (m_pModalPage)
    {
        if (m_pCurrentPage)
            GotoPage(m_pCurrentPage->m_Name);
    }
    else if (m_pPreviousPage)
    {
        GotoPage(m_pPreviousPage->m_Name);
    }
}

CFormControl* CFormManagerWindow::FindControl(CJString const& controlName)
{
    if (!m_pCurrentForm)
        return nullptr;
    for (unsigned i = 0; i < m_pCurrentForm->GetNumControls(); ++i)
        if (CFormControl* control = m_pCurrentForm->GetControl(i))
            if (CFormControl* found = control->FindControlRecursive(controlName))
                return found;
    return nullptr;
}

CFormFrameControl* CFormManagerWindow::GetCurrentFrameControl()
{
    return m_pModalPage ? m_pModalPage : m_pCurrentPage;
}

void CFormManagerWindow::ChangePictureFormControlImage(CJString const& controlName, CJString const& frameName)
{
    CFormControl* control = FindControl(controlName);
    if (control && control->IsA(CFormPictureControl::SGetClassInfo()))
        static_cast<CFormPictureControl*>(control)->SetPicture(frameName);
}

int CFormManagerWindow::FindTopLevelIndex(CForm* form, CFormFrameControl* page)
{
    if (!page || !form)
        return -1;
    for (unsigned i = 0; i < form->GetNumControls(); ++i)
        if (form->GetControl(i) == page)
            return static_cast<int>(i);
    return -1;
}

void CFormManagerWindow::CreateWindowControlsOnPage(CFormFrameControl* page)
{
    int const index = FindTopLevelIndex(m_pCurrentForm, page);
    if (index >= 0)
        m_pCurrentForm->CreateWindowControls(static_cast<unsigned>(index), this, this, m_Scale);
}

void CFormManagerWindow::DestroyWindowControlsOnPage(CFormFrameControl* page)
{
    int const index = FindTopLevelIndex(m_pCurrentForm, page);
    if (index >= 0)
        m_pCurrentForm->DestroyWindowControls(static_cast<unsigned>(index));
}

void CFormManagerWindow::ExitAndDestroyPage(CFormFrameControl* page, CForm* form)
{
    RunAction(page->m_pExitAction);
    // The exit action may have loaded another form: the page's windows are
    // still those of its own form, which lives until the next update.
    int const index = FindTopLevelIndex(form, page);
    if (index >= 0)
        form->DestroyWindowControls(static_cast<unsigned>(index));
}

void CFormManagerWindow::DestroyExistingWindowControls()
{
    CTransition const transition(*this);
    if (!transition.m_Entered)
        return;
    CForm* const form = m_pCurrentForm;
    CFormFrameControl* const modal = m_pModalPage;
    CFormFrameControl* const current = m_pCurrentPage;
    // Cleared first: an exit action that loads a form ends pages itself.
    m_pModalPage = m_pCurrentPage = m_pPreviousPage = nullptr;
    if (modal)
        ExitAndDestroyPage(modal, form);
    if (current)
        ExitAndDestroyPage(current, form);
}

// ---------------------------------------------------------------------------
// Substitutions

void CFormManagerWindow::AddStringSubstitution(CJString const& token, CJString const& value)
{
    m_SubstitutionTokens.Add(token);
    m_SubstitutionValues.Add(value);
}

void CFormManagerWindow::SetStringSubstitution(CJString const& token, CJString const& value)
{
    for (uint32_t i = 0; i < m_SubstitutionTokens.GetCount(); ++i)
        if (m_SubstitutionTokens[i].Compare(token) == 0)
        {
            m_SubstitutionValues[i] = value;
            return;
        }
    AddStringSubstitution(token, value);
}

void CFormManagerWindow::ApplyStringSubstitutionToAString(CJString& text)
{
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < m_SubstitutionTokens.GetCount(); ++i)
            text.ReplaceAllStrings(m_SubstitutionTokens[i], m_SubstitutionValues[i]);
}

void CFormManagerWindow::ApplyStringSubstitutionToCurrentForm()
{
    if (!m_pCurrentForm)
        return;
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned c = 0; c < m_pCurrentForm->GetNumControls(); ++c)
        {
            CFormControl* control = m_pCurrentForm->GetControl(c);
            if (!control)
                continue;
            for (uint32_t i = 0; i < m_SubstitutionTokens.GetCount(); ++i)
                control->SubstituteStringRecursive(m_SubstitutionTokens[i], m_SubstitutionValues[i]);
        }
}

// ---------------------------------------------------------------------------
// The delayed action

bool CFormManagerWindow::SetActionToCallAfterSpecifiedNumberOfDraws(CFormAction* action, unsigned int draws)
{
    if (!action)
        return false;
    CFormAction* copy = static_cast<CFormAction*>(action->CloneObject(__FILE__, __LINE__));
    if (!copy)
        return false;
    delete m_pActionToCall;
    m_pActionToCall = copy;
    m_DrawsToWait = draws;
    return true;
}

void CFormManagerWindow::ProcessActionToCallAfterDraws()
{
    if (!m_pActionToCall)
        return;
    if (m_DrawsToWait != 0)
    {
        --m_DrawsToWait;
        return;
    }
    // The slot is emptied first: the action may set a new delayed action,
    // which then stays pending.
    CFormAction* action = m_pActionToCall;
    m_pActionToCall = nullptr;
    action->Execute();
    delete action;
}

// ---------------------------------------------------------------------------
// Window operations

void CFormManagerWindow::Update(float seconds)
{
    // The windows of a replaced form were marked for closing when it was
    // queued, and the toolkit closes them during the update after that,
    // still updating them first (an animation steps its frames): a form is
    // deleted only once such an update has passed.
    uint32_t const ready =
        m_FormsReadyToDelete < m_FormsToDelete.GetCount() ? m_FormsReadyToDelete : m_FormsToDelete.GetCount();
    for (uint32_t i = ready; i-- > 0;)
    {
        delete m_FormsToDelete[i];
        m_FormsToDelete.RemoveByIndex(i);
    }
    m_FormsReadyToDelete = m_FormsToDelete.GetCount();
    ReportFailedOpeners();
    CRAzadav::Update(seconds);
}

void CFormManagerWindow::Draw(COffsetClippedProxyFrame* frame)
{
    // The pages draw their own backgrounds; the host draws none.
    CRAzadav::Draw(frame);
    ProcessActionToCallAfterDraws();
}

bool CFormManagerWindow::KeyDown(unsigned int key)
{
    if (key == kKeyEscape)
    {
        // Only the current page's action: a modal page's is not used.
        if (m_pCurrentPage)
            RunAction(m_pCurrentPage->m_pEscapeKeyAction);
        return true;
    }
    return CMenuWindow::KeyDown(key);
}

void CFormManagerWindow::ParentNotify(CRAzadav* child, CNotifyMessage code)
{
    CJFrameWindow::ParentNotify(child, code);
}

// There is no form editor in this system.
bool CFormManagerWindow::EditForm(CJString const&, CJString const&)
{
    return false;
}

void CFormManagerWindow::EditPage(CJString const&) {}
