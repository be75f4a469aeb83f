// The form actions that move the user between pages and forms, delay an
// action, change a picture and open a web page. They act on the current form
// host and do nothing useful while none exists.
#pragma once

#include <cstdint>

#include "forms/actions/CFormAction.h"

class CFormActionSwitchPage : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSwitchPage)
public:
    CFormActionSwitchPage();
    ~CFormActionSwitchPage() override;
    // False for an empty page name.
    bool Execute() override;
    bool EditTargetForm() override;

    CJString m_PageToSwitchTo;
};

class CFormActionBackToPreviousPage : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionBackToPreviousPage)
public:
    CFormActionBackToPreviousPage();
    ~CFormActionBackToPreviousPage() override;
    bool Execute() override;
};

class CFormActionLoadNewForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionLoadNewForm)
public:
    CFormActionLoadNewForm();
    ~CFormActionLoadNewForm() override;
    // Ends the shown pages, then loads; false for an empty form name or a
    // failed load.
    bool Execute() override;
    bool EditTargetForm() override;

    CJString m_FormToLoad;
    CJString m_StartPage;
};

class CFormActionSetActionToCallAfterNumberOfDraws : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSetActionToCallAfterNumberOfDraws)
public:
    CFormActionSetActionToCallAfterNumberOfDraws();
    ~CFormActionSetActionToCallAfterNumberOfDraws() override;
    // Hands the host a copy of the action; false without an action.
    bool Execute() override;
    void SubstituteStrings(CJString& token, CJString& value) override;

    CFormAction* m_pAction; // owned
    uint32_t m_DrawsToWait;
};

class CFormActionChangePicture : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionChangePicture)
public:
    CFormActionChangePicture();
    ~CFormActionChangePicture() override;
    bool Execute() override;

    CJString m_NameOfPictureControl;
    uint32_t m_Picture; // index into the frames list
};

class CFormActionLaunchWebBrowser : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionLaunchWebBrowser)
public:
    CFormActionLaunchWebBrowser();
    ~CFormActionLaunchWebBrowser() override;
    // The URL with the substitutions valid now; only http and https open.
    bool Execute() override;
    // Nothing: the URL is substituted each time it runs.
    void SubstituteStrings(CJString& token, CJString& value) override;

    CJString m_URL;
};
