/*
 * Turns a value into a fraction of its range and, when a format is set, into the title text.
 * SetValue does both at once, so Draw works from the stored fraction and title alone. The value
 * and fraction are kept as given, even outside the range; limits are applied where they become
 * pixels or an int.
 */
#include "windows/controls/CJProgressBar.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "windows/ShadeSet.h"

#include <cmath>
#include <cstdint>

namespace
{
// Truncation towards zero that stays defined for values no integer holds.
int64_t Truncate(float value)
{
    // Not a number fails both comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(value))
        return 0;
    // The limit lies just under 2 to the power 63 (about 9.223e18), the first value the cast could
    // not hold.
    if (value >= 9.2e18f)
        return INT64_MAX;
    if (value <= -9.2e18f)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}
} // namespace

CJProgressBar::CJProgressBar(CRAzadav const* parent, float maximum) : CRAzadav(parent, "~CJProgressBar")
{
    m_Value = 0.0f;
    m_Fraction = 0.0f;
    m_Minimum = 0.0f;
    m_Maximum = maximum;
    // Init ends in SetValue, which reads the minimum and maximum, so they must be set before it.
    Init();
}

CJProgressBar::~CJProgressBar() {}

void CJProgressBar::Init()
{
    int const unit = GetFontUnit();
    int const width = m_pFont ? static_cast<int>(m_pFont->GetWidth("XXXXXXXXXXXX")) : 0;
    int const line = m_pFont ? m_pFont->GetHeightBetweenBottomAndTopLine() : 0;
    // Room for twelve wide letters and one line, with two font units of margin and one pixel of
    // border on each side.
    SetSize(width + unit * 4 + 2, line + unit * 4 + 2);
    SetValue(m_Minimum);
}

void CJProgressBar::SetValue(int value)
{
    SetValue(static_cast<float>(value));
}

void CJProgressBar::SetValue(float value)
{
    // Not limited to the range: 150 in 0 to 100 is stored as it is, with a fraction of 1.5.
    m_Value = value;
    float const range = m_Maximum - m_Minimum;
    // An empty range would divide by zero: the bar is then empty below the
    // maximum and full at it.
    if (range != 0.0f)
        m_Fraction = (value - m_Minimum) / range;
    else
        m_Fraction = value >= m_Maximum ? 1.0f : 0.0f;

    if (m_Format.IsEmpty())
        return;
    CJString text = m_Format;
    if (text.FindString("%g") >= 0)
    {
        // With "%g of %g", value 3 and maximum 10, the first pass fills in 3; a "%g" still left
        // then takes 10.
        text.ReplaceFloat(value, 0, 0, 0);
        if (text.FindString("%g") >= 0)
            text.ReplaceFloat(m_Maximum, 0, 0, 0);
    }
    if (text.FindString("%d") >= 0)
    {
        text.ReplaceDecimal(Truncate(value), 0, 0);
        if (text.FindString("%d") >= 0)
            text.ReplaceDecimal(Truncate(m_Maximum), 0, 0);
    }
    SetTitle(text.GetCharPtr());
}

int CJProgressBar::GetValueInt()
{
    int64_t const value = Truncate(m_Value);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}

float CJProgressBar::GetValue()
{
    return m_Value;
}

void CJProgressBar::Draw(COffsetClippedProxyFrame* frame)
{
    int const margin = GetFontUnit() * 2;
    int const width = GetWidth();
    int const height = GetHeight();
    CRect box{0, margin + 1, width, height - margin - 1};

    // Clamped as a float first: a fraction far outside [0, 1] (or not a
    // number) must not reach the integer conversion.
    float const inner = static_cast<float>(width - 2);
    float filled = std::trunc(inner * m_Fraction);
    // Written as a negated test so that a fraction that is not a number also gives an empty bar.
    // With width 102 and fraction 0.256, inner is 100 and 25 pixels are filled.
    if (!(filled > 0.0f))
        filled = 0.0f;
    if (filled > inner)
        filled = inner;
    CRect fill{1, margin + 2, 1 + static_cast<int>(filled), height - margin - 2};
    if (fill.right > fill.left && fill.bottom > fill.top)
        frame->FillBox(&fill, m_SelectColor);
    Box3DShade(m_pFont, frame, &box, m_HighlightColor, m_ShadowColor, SHADE_SUNKEN, 15, SHADE_NORMAL);

    if (!m_Title.IsEmpty() && m_pFont)
        m_pFont->Print(frame, width / 2, (height - m_pFont->GetHeightBetweenBottomAndTopLine()) / 2, m_Title,
                       ::JUSTIFY_CENTER);
    CRAzadav::Draw(frame);
}
