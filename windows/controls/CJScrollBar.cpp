// The scroll bar's geometry, range, value and wheel: what a window's
// automatic scroll bars need.
#include "windows/controls/CJScrollBar.h"

#include <cmath>

float CJScrollBar::s_ButtonScaleFactor = 1.0f;

int CJScrollBar::GetButtonSize()
{
    return static_cast<int>(15.0f * s_ButtonScaleFactor);
}

void CJScrollBar::SetButtonScaleFactor(float factor)
{
    s_ButtonScaleFactor = factor;
}

CJScrollBar::CJScrollBar(CRAzadav const* parent, COrientation orientation)
    : CRAzadav(parent, "~CJScrollBar"), m_TrackRect{0, 0, 0, 0}, m_UpButtonRect{0, 0, 0, 0},
      m_DownButtonRect{0, 0, 0, 0}, m_ThumbRect{0, 0, 0, 0}, m_Orientation(orientation), m_Minimum(0.0f),
      m_Maximum(1000.0f), m_Value(0.0f), m_LineStep(1.0f), m_PageStep(10.0f), m_PixelsPerUnit(0.0f), m_MouseMode(0),
      m_pTargetWindow(nullptr), m_bAutoShow(false)
{
    int const b = GetButtonSize();
    if (orientation == VERTICAL)
        SetSize(b, 415);
    else
        SetSize(415, b);
}

CJScrollBar::~CJScrollBar() {}

void CJScrollBar::SetPos(CRect* rect)
{
    CRAzadav::SetPos(rect);
    CalculateAllPositionRects();
}

void CJScrollBar::SetSize(int width, int height)
{
    CRAzadav::SetSize(width, height);
    CalculateAllPositionRects();
}

void CJScrollBar::CalculateAllPositionRects()
{
    int const W = GetWidth();
    int const H = GetHeight();
    int const b = m_Orientation == VERTICAL ? W : H;
    if (m_Orientation == VERTICAL)
        m_TrackRect = CRect{0, b, W, H - b};
    else
        m_TrackRect = CRect{b, 0, W - b, H};
    m_UpButtonRect = CRect{0, 0, b, b};
    m_DownButtonRect = CRect{W - b, H - b, W, H};
    CalculateThumbPositionRects();
}

void CJScrollBar::CalculateThumbPositionRects()
{
    m_ThumbRect = m_TrackRect;
    float const range = m_Maximum - m_Minimum;
    if (m_bAutoShow)
        ShowWindow(range >= 1.0f ? 1u : 0u, KEEP_FOCUS);
    bool const vertical = m_Orientation == VERTICAL;
    int const L = vertical ? m_TrackRect.bottom - m_TrackRect.top : m_TrackRect.right - m_TrackRect.left;
    int T = static_cast<int>(std::trunc(static_cast<float>(L) * static_cast<float>(L) / (range + static_cast<float>(L))));
    if (range + static_cast<float>(L) <= 0.0f)
        T = L;
    if (T < 4)
        T = 4;
    // An empty range has no pixels per unit: the thumb sits at the start.
    m_PixelsPerUnit = range > 0.0f ? static_cast<float>(L - T) / range : 0.0f;
    int const start = static_cast<int>(std::trunc(m_PixelsPerUnit * (m_Value - m_Minimum)));
    if (vertical)
    {
        m_ThumbRect.top = m_TrackRect.top + start;
        m_ThumbRect.bottom = m_ThumbRect.top + T;
    }
    else
    {
        m_ThumbRect.left = m_TrackRect.left + start;
        m_ThumbRect.right = m_ThumbRect.left + T;
    }
}

void CJScrollBar::SetRange(float minimum, float maximum)
{
    m_Minimum = minimum;
    m_Maximum = maximum;
    if (m_Value > m_Maximum)
        m_Value = m_Maximum;
    if (m_Value < m_Minimum)
        m_Value = m_Minimum;
    CalculateThumbPositionRects();
}

void CJScrollBar::SetValue(float value, CNotifyParentOption option)
{
    if (value == m_Value)
        return;
    float limited = value;
    if (limited > m_Maximum)
        limited = m_Maximum;
    if (limited < m_Minimum)
        limited = m_Minimum;
    m_Value = limited;
    CalculateThumbPositionRects();
    if (option != NOTIFY)
        return;
    NotifyParent(NOTIFY_VALUE_CHANGED);
    if (m_pTargetWindow)
    {
        int const offset = static_cast<int>(value);
        if (m_Orientation == HORIZONTAL)
            m_pTargetWindow->SetXScrollOffset(offset);
        else
            m_pTargetWindow->SetYScrollOffset(offset);
    }
}

void CJScrollBar::SetFromWindow(CRAzadav* window)
{
    CScrollableWindowData const* data = window->GetScrollableWindowData();
    if (m_Orientation == HORIZONTAL)
    {
        int const content = data ? window->GetContentWidth() : 0;
        SetRange(0.0f, static_cast<float>(content - window->GetWidth()));
        SetValue(static_cast<float>(window->GetScrollOffset().x), SILENT);
        m_PageStep = static_cast<float>(window->GetWidth());
        m_LineStep = 10.0f;
        return;
    }
    int const content = data ? window->GetContentHeight() : 0;
    if (content && window->GetHeight() + window->GetScrollOffset().y > content)
        window->SetYScrollOffset(content - window->GetHeight());
    if (content <= window->GetHeight())
    {
        SetRange(0.0f, 0.0f);
        SetValue(0.0f, NOTIFY);
        return;
    }
    SetRange(0.0f, static_cast<float>(content - window->GetHeight()));
    SetValue(static_cast<float>(window->GetScrollOffset().y), SILENT);
    m_PageStep = static_cast<float>(window->GetHeight());
    m_LineStep = 10.0f;
}

bool CJScrollBar::MouseWheelMoved(int delta, CPoint*)
{
    SetValue(m_Value + static_cast<float>(delta) * m_LineStep * -12.0f, NOTIFY);
    return true;
}
