// The form's progress bar, driven by actions: the tick count lives in the
// control and counts while the page is hidden too.
#pragma once

#include <cstdint>

#include "forms/controls/CFormControl.h"

class CJProgressBar;

class CFormProgressBarControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormProgressBarControl)
public:
    CFormProgressBarControl();
    ~CFormProgressBarControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void UpdateControl() override;

    void Reset();
    void Tick();
    uint32_t GetTickCount() const { return m_TickCount; }

    CJProgressBar* GetProgressBar() const { return m_pProgressBar; }

    int32_t m_Width; // design size
    int32_t m_Height;

private:
    uint32_t m_TickCount;
    CJProgressBar* m_pProgressBar;
};
