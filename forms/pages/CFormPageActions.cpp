/*
 * Form actions that act on the shown form through the one CFormManagerWindow. When an action runs,
 * its Execute fetches the host anew from Instance() and returns false if there is none, so no host
 * pointer outlives a run. The members that set up an action are registered as properties in
 * AddProperties, with InitProperties called in the constructors and FreeProperties in the
 * destructors. A true from Execute mostly tells that the host was asked, not that the request had
 * its effect; loading a form and delaying an action pass on the host's own answer.
 */
#include "forms/pages/CFormPageActions.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CListProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/images/CFrameList.h"
#include "os/Platform.h"

// Properties are given a member's offset and size in its class, not a pointer to it, so C has to
// be the class that the property is added for.
#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

// ---------------------------------------------------------------------------
// CFormActionSwitchPage

NIMBREL_IMPLEMENT_CLASS(CFormActionSwitchPage, CFormAction, 1.0f)

CFormActionSwitchPage::CFormActionSwitchPage()
{
    // Called from this class's own constructor: during the base constructor a virtual call would
    // not reach the overrides of this class yet.
    InitProperties();
}

CFormActionSwitchPage::~CFormActionSwitchPage()
{
    // The members are still alive in the destructor's body; they are destroyed only after it, so
    // the properties must be freed here.
    FreeProperties();
}

void CFormActionSwitchPage::AddProperties()
{
    typedef CFormActionSwitchPage C;
    AddProperty(new CJStringProperty("Page To Switch To", OFS(C, m_PageToSwitchTo), SZ(C, m_PageToSwitchTo),
                                     nullptr, 1, "", nullptr));
}

bool CFormActionSwitchPage::Execute()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    if (m_PageToSwitchTo.IsEmpty() || !host)
        return false;
    // The host's outcome is not looked at: true means that a page name was handed over.
    host->GotoPage(m_PageToSwitchTo);
    return true;
}

bool CFormActionSwitchPage::EditTargetForm()
{
    // Looks at the name alone; neither a host nor the page itself is needed for a true.
    return !m_PageToSwitchTo.IsEmpty();
}

// ---------------------------------------------------------------------------
// CFormActionBackToPreviousPage

NIMBREL_IMPLEMENT_CLASS(CFormActionBackToPreviousPage, CFormAction, 1.0f)

CFormActionBackToPreviousPage::CFormActionBackToPreviousPage()
{
    InitProperties();
}

CFormActionBackToPreviousPage::~CFormActionBackToPreviousPage()
{
    FreeProperties();
}

void CFormActionBackToPreviousPage::AddProperties() {}

bool CFormActionBackToPreviousPage::Execute()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    if (!host)
        return false;
    host->GotoPreviousPage();
    return true;
}

// ---------------------------------------------------------------------------
// CFormActionLoadNewForm

NIMBREL_IMPLEMENT_CLASS(CFormActionLoadNewForm, CFormAction, 1.0f)

CFormActionLoadNewForm::CFormActionLoadNewForm()
{
    InitProperties();
}

CFormActionLoadNewForm::~CFormActionLoadNewForm()
{
    FreeProperties();
}

void CFormActionLoadNewForm::AddProperties()
{
    typedef CFormActionLoadNewForm C;
    AddProperty(new CJStringProperty("Form To Load", OFS(C, m_FormToLoad), SZ(C, m_FormToLoad), nullptr, 1,
                                     "", nullptr));
    AddProperty(
        new CJStringProperty("Start Page", OFS(C, m_StartPage), SZ(C, m_StartPage), nullptr, 1, "", nullptr));
}

bool CFormActionLoadNewForm::Execute()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    if (m_FormToLoad.IsEmpty() || !host)
        return false;
    // Copies: ending the shown pages may run actions, and loading may queue
    // the form that holds this action.
    CJString const form(m_FormToLoad);
    // May be empty: unlike the form name, the start page is not checked and goes to the host as it
    // is.
    CJString const start(m_StartPage);
    // The point of no return. A false from the check above leaves the shown pages alone, but a
    // false from LoadNewForm comes after they have ended. From here on use only the local copies,
    // not the members.
    host->DestroyExistingWindowControls();
    return host->LoadNewForm(form, start);
}

bool CFormActionLoadNewForm::EditTargetForm()
{
    return !m_FormToLoad.IsEmpty();
}

// ---------------------------------------------------------------------------
// CFormActionSetActionToCallAfterNumberOfDraws

NIMBREL_IMPLEMENT_CLASS(CFormActionSetActionToCallAfterNumberOfDraws, CFormAction, 1.0f)

CFormActionSetActionToCallAfterNumberOfDraws::CFormActionSetActionToCallAfterNumberOfDraws()
    : m_pAction(nullptr), m_DrawsToWait(0)
{
    // The initializer list has given the pointer and the count defined values before the
    // properties are set up.
    InitProperties();
}

CFormActionSetActionToCallAfterNumberOfDraws::~CFormActionSetActionToCallAfterNumberOfDraws()
{
    // The owned m_pAction has no delete here; its release is left to the property system.
    FreeProperties();
}

void CFormActionSetActionToCallAfterNumberOfDraws::AddProperties()
{
    typedef CFormActionSetActionToCallAfterNumberOfDraws C;
    // The class info tells the property that the pointer holds a CFormAction.
    AddProperty(new CPObjectProperty("Action", OFS(C, m_pAction), SZ(C, m_pAction), nullptr,
                                     CFormAction::SGetClassInfo(), 1, nullptr, nullptr));
    AddProperty(new CUintProperty("Draws to wait", OFS(C, m_DrawsToWait), SZ(C, m_DrawsToWait), nullptr, 1, 0,
                                  nullptr, 0, 0));
}

bool CFormActionSetActionToCallAfterNumberOfDraws::Execute()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    if (!host || !m_pAction)
        return false;
    // The count is passed on unchanged, 0 included; the counting is the host's work, and its
    // answer becomes the result.
    return host->SetActionToCallAfterSpecifiedNumberOfDraws(m_pAction, m_DrawsToWait);
}

void CFormActionSetActionToCallAfterNumberOfDraws::SubstituteStrings(CJString& token, CJString& value)
{
    // This action has no text of its own, so the substitution goes on to the nested one. The
    // pointer is null while no action is chosen.
    if (m_pAction)
        m_pAction->SubstituteStrings(token, value);
}

// ---------------------------------------------------------------------------
// CFormActionChangePicture

NIMBREL_IMPLEMENT_CLASS(CFormActionChangePicture, CFormAction, 1.0f)

CFormActionChangePicture::CFormActionChangePicture() : m_Picture(0)
{
    InitProperties();
}

CFormActionChangePicture::~CFormActionChangePicture()
{
    FreeProperties();
}

void CFormActionChangePicture::AddProperties()
{
    typedef CFormActionChangePicture C;
    AddProperty(new CJStringProperty("Name Of Picture Control", OFS(C, m_NameOfPictureControl),
                                     SZ(C, m_NameOfPictureControl), nullptr, 1, "", nullptr));
    // The property works on DefaultFrameList, the same list that Execute reads; the two must stay
    // the same, or the stored index would name another picture.
    AddProperty(new CListProperty("Picture", OFS(C, m_Picture), SZ(C, m_Picture), nullptr, &DefaultFrameList,
                                  1, nullptr, nullptr, false));
}

bool CFormActionChangePicture::Execute()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    if (!host)
        return false;
    // The host wants a frame's name, while the member holds a position: 0, the constructor's
    // value, asks for the entry at index 0.
    CJString const frameName = DefaultFrameList.GetJString(m_Picture);
    host->ChangePictureFormControlImage(m_NameOfPictureControl, frameName);
    return true;
}

// ---------------------------------------------------------------------------
// CFormActionLaunchWebBrowser

NIMBREL_IMPLEMENT_CLASS(CFormActionLaunchWebBrowser, CFormAction, 1.0f)

CFormActionLaunchWebBrowser::CFormActionLaunchWebBrowser()
{
    InitProperties();
}

CFormActionLaunchWebBrowser::~CFormActionLaunchWebBrowser()
{
    FreeProperties();
}

void CFormActionLaunchWebBrowser::AddProperties()
{
    typedef CFormActionLaunchWebBrowser C;
    AddProperty(new CJStringProperty("URL", OFS(C, m_URL), SZ(C, m_URL), nullptr, 1, "", nullptr));
}

bool CFormActionLaunchWebBrowser::Execute()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    if (!host)
        return false;
    // Substitution changes the string it is given, so it gets a copy: m_URL keeps its tokens, and
    // the next run fills in the values valid then.
    CJString url(m_URL);
    host->ApplyStringSubstitutionToAString(url);
    // Only http and https addresses leave for the system, as one argument.
    // The opener's verdict comes at a later frame: the click waits for
    // nothing.
    if (unsigned const watch = StartOpeningURL(url.GetCharPtr()))
        host->WatchWebPageOpener(watch, url);
    else
        host->ReportWebPageNotOpened(url);
    // True on both paths: a page that did not open is told through the host, not by the result.
    return true;
}

void CFormActionLaunchWebBrowser::SubstituteStrings(CJString&, CJString&) {}
