/*
 * Shows a count of ticks as a progress bar. The count lives in the control, so Tick and Reset work
 * with or without a window: they change it and call UpdateControl, which passes size, count and
 * position to the bar if there is one. Creating the window makes the same call, so a bar opened
 * after some ticks starts at the count reached so far.
 */
#include "forms/inputs/CFormProgressBarControl.h"

#include "core/properties/CIntProperty.h"
#include "forms/inputs/FormControlPlacement.h"
#include "windows/controls/CJProgressBar.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

NIMBREL_IMPLEMENT_CLASS(CFormProgressBarControl, CFormControl, 1.0f)

CFormProgressBarControl::CFormProgressBarControl()
    : m_Width(0), m_Height(0), m_TickCount(0), m_pProgressBar(nullptr)
{
    InitProperties();
}

CFormProgressBarControl::~CFormProgressBarControl()
{
    FreeProperties();
}

void CFormProgressBarControl::AddProperties()
{
    typedef CFormProgressBarControl C;
    AddProperty(new CIntProperty("Width", OFS(C, m_Width), SZ(C, m_Width), nullptr, 1, 0, nullptr, 0, 99999));
    AddProperty(
        new CIntProperty("Height", OFS(C, m_Height), SZ(C, m_Height), nullptr, 1, 0, nullptr, 0, 99999));
}

CRAzadav* CFormProgressBarControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    // A control shown a second time (its form embedded twice) keeps one
    // window, and its state with it.
    if (m_pProgressBar)
        DestroyWindowControl();
    m_pProgressBar = new CJProgressBar(themeSource, 100.0f);
    m_pProgressBar->SetTitle("");
    AddControlWindow(this, parent, m_pProgressBar);
    UpdateControl();
    return m_pProgressBar;
}

void CFormProgressBarControl::DestroyWindowControl()
{
    // Nothing is read back before the close, unlike in the edit field, because the user cannot
    // change the count through the bar and m_TickCount already holds it.
    CloseControlWindow(m_pProgressBar);
}

CRAzadav* CFormProgressBarControl::GetRAzadav()
{
    return m_pProgressBar;
}

void CFormProgressBarControl::UpdateControl()
{
    if (!m_pProgressBar)
        return;
    // The size is scaled anew from the design values on each update, so a changed m_Scale takes
    // effect at the next tick.
    m_pProgressBar->SetSize(ScaleDesignValue(m_Width, m_Scale), ScaleDesignValue(m_Height, m_Scale));
    // The bar takes an int; a count past its range shows as full.
    m_pProgressBar->SetValue(static_cast<int>(m_TickCount > 0x7FFFFFFFu ? 0x7FFFFFFFu : m_TickCount));
    MoveToScaledPosition(this, m_pProgressBar);
}

void CFormProgressBarControl::Reset()
{
    m_TickCount = 0;
    UpdateControl();
}

void CFormProgressBarControl::Tick()
{
    ++m_TickCount;
    UpdateControl();
}
