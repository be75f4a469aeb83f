/*
 * Form actions that work on a control found by name, plus one that asks the web client to dial.
 * The name is looked up at each run and no control pointer is kept, so an action can outlive the
 * control it names. The download action returns the control's own answer, while the progress bar
 * and post actions return true once the control is found.
 */
#include "forms/web/CFormWebActions.h"

#include "core/web/CWebIO.h"
#include "forms/inputs/CFormProgressBarControl.h"
#include "forms/inputs/FindFormControl.h"
#include "forms/inputs/FormActionClass.h"
#include "forms/web/CFormWebDownloadURLControl.h"
#include "forms/web/CFormWebPostFormControl.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// Shared by the tick and reset actions, so that both register their property under the same text.
char const kProgressBarName[] = "Name Of Progress Bar Form Control";
} // namespace

// Supplies the constructor and destructor that the header declares; the second argument
// initializes the member.
NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionInitiateWebDownloadURL, m_ControlName())

void CFormActionInitiateWebDownloadURL::AddProperties()
{
    typedef CFormActionInitiateWebDownloadURL C;
    AddProperty(NewTextProperty("Name Of Form Web Download URL Control", OFS(C, m_ControlName),
                                SZ(C, m_ControlName)));
}

bool CFormActionInitiateWebDownloadURL::Execute()
{
    CFormWebDownloadURLControl* control = FindFormControl<CFormWebDownloadURLControl>(m_ControlName);
    // A refused start is not finished with this false: the control's window remembers it, and its
    // next Update reports the failure and runs the failed action.
    return control && control->InitiateDownload();
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionTickProgressBarForm, m_ControlName())

void CFormActionTickProgressBarForm::AddProperties()
{
    typedef CFormActionTickProgressBarForm C;
    AddProperty(NewTextProperty(kProgressBarName, OFS(C, m_ControlName), SZ(C, m_ControlName)));
}

bool CFormActionTickProgressBarForm::Execute()
{
    CFormProgressBarControl* bar = FindFormControl<CFormProgressBarControl>(m_ControlName);
    if (!bar)
        return false;
    // As a download's progress tick action this runs once for each whole percent gained: a step
    // from 12.9 to 15.2 percent runs it 15 - 12 = 3 times.
    bar->Tick();
    return true;
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionResetProgressBarForm, m_ControlName())

void CFormActionResetProgressBarForm::AddProperties()
{
    typedef CFormActionResetProgressBarForm C;
    AddProperty(NewTextProperty(kProgressBarName, OFS(C, m_ControlName), SZ(C, m_ControlName)));
}

bool CFormActionResetProgressBarForm::Execute()
{
    CFormProgressBarControl* bar = FindFormControl<CFormProgressBarControl>(m_ControlName);
    if (!bar)
        return false;
    // A new download sets its own percentage back to 0 but does not touch the bar; that is left to
    // this action.
    bar->Reset();
    return true;
}

NIMBREL_IMPLEMENT_CLASS(CFormActionAutoDialWeb, CFormAction, 1.0f)

CFormActionAutoDialWeb::CFormActionAutoDialWeb()
{
    InitProperties();
}

CFormActionAutoDialWeb::~CFormActionAutoDialWeb()
{
    FreeProperties();
}

void CFormActionAutoDialWeb::AddProperties() {}

bool CFormActionAutoDialWeb::Execute()
{
    // Needs no form host or control; true tells only that the call was made.
    CWebIO::Instance()->AutoDialNow();
    return true;
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionInitiateWebPostForm, m_ControlName())

void CFormActionInitiateWebPostForm::AddProperties()
{
    typedef CFormActionInitiateWebPostForm C;
    AddProperty(
        NewTextProperty("Name Of Form Web Post Form Control", OFS(C, m_ControlName), SZ(C, m_ControlName)));
}

bool CFormActionInitiateWebPostForm::Execute()
{
    CFormWebPostFormControl* control = FindFormControl<CFormWebPostFormControl>(m_ControlName);
    if (!control)
        return false;
    // Hands back no result, so a true from here says nothing about how the post went.
    control->InitiateFormPost();
    return true;
}
