// The actions of the web controls: start a download or a form post of a
// named control, tick or reset a progress bar control (the download's
// progress action), and ask the web client to dial a connection. Targets are
// found by name in the shown form and accepted only when of the expected
// class; a missing target makes the action fail and change nothing.
#pragma once

#include "forms/actions/CFormAction.h"

class CFormActionInitiateWebDownloadURL : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionInitiateWebDownloadURL)
public:
    CFormActionInitiateWebDownloadURL();
    ~CFormActionInitiateWebDownloadURL() override;
    // The download's start: false without a shown control or when it cannot start.
    bool Execute() override;

    CJString m_ControlName; // a CFormWebDownloadURLControl
};

class CFormActionTickProgressBarForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionTickProgressBarForm)
public:
    CFormActionTickProgressBarForm();
    ~CFormActionTickProgressBarForm() override;
    bool Execute() override;

    CJString m_ControlName; // a CFormProgressBarControl
};

class CFormActionResetProgressBarForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionResetProgressBarForm)
public:
    CFormActionResetProgressBarForm();
    ~CFormActionResetProgressBarForm() override;
    bool Execute() override;

    CJString m_ControlName; // a CFormProgressBarControl
};

class CFormActionAutoDialWeb : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionAutoDialWeb)
public:
    CFormActionAutoDialWeb();
    ~CFormActionAutoDialWeb() override;
    bool Execute() override;
};

class CFormActionInitiateWebPostForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionInitiateWebPostForm)
public:
    CFormActionInitiateWebPostForm();
    ~CFormActionInitiateWebPostForm() override;
    // True whenever the control exists, also while its page is not shown.
    bool Execute() override;

    CJString m_ControlName; // a CFormWebPostFormControl
};
