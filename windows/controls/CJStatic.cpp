/*
 * Measures a label's text, sizes the window to it and prints it in one of three ways: wrapped to a
 * maximum width, line by line at its breaks, or as a single line. Layout picks the way and sets
 * the size, and most setters end in it. Draw later makes the same choice from m_MaxWidth and
 * m_bMultiLine, so the two must stay in step. The tooltip code reads the same state to tell
 * whether a single-line title is cut off.
 */
#include "windows/controls/CJStatic.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "windows/skins/CSkinTheme.h"
#include "windows/skins/CWindowSkin.h"

#include <algorithm>

bool CJStatic::s_bInGetWantsHotkey = false;

namespace
{
::CJustification FontJustification(uint32_t justification)
{
    // The stored number is passed on unchanged, so the label's values 0, 1 and 2 must mean the
    // same to the font.
    return static_cast<::CJustification>(justification);
}
} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

CJStatic::CJStatic(CRAzadav const* parent, char const* text)
    : CRAzadav(parent, static_cast<char const*>(nullptr))
{
    CommonConstructor(text);
}

CJStatic::CJStatic(CRAzadav const* parent, CJString const* text)
    : CRAzadav(parent, static_cast<char const*>(nullptr))
{
    // A Unicode text travels as hexadecimal text into SetTitle, as for
    // every window.
    CJString encoded;
    if (text)
        encoded = text->IsUnicode() ? text->EncodeUnicodeAsHex() : *text;
    // A null text stays null here instead of becoming an empty string. The pointer into the local
    // string is good only until this call returns.
    CommonConstructor(text ? encoded.GetCharPtr() : nullptr);
}

void CJStatic::CommonConstructor(char const* text)
{
    // Every field holds its default before the skin, which may already
    // change the font, sees the label.
    m_ToolTipOption = static_cast<CToolTipOption>(1);
    m_ToolTipAtText = 0;
    m_bAutoResize = true;
    m_bMultiLine = false;
    m_MaxWidth = kNoMaximum;
    m_MaxHeight = kNoMaximum;
    m_InitialLineJustification = 0;
    m_InitialLineMarginLeft = m_InitialLineMarginRight = 0;
    m_FoldedLineJustification = 0;
    m_FoldedLineMarginLeft = m_FoldedLineMarginRight = 0;
    m_bFingerCursor = false;
    m_pSkin = nullptr;
    if (CSkinTheme* theme = GetSkinTheme())
        m_pSkin = theme->CreateStaticTextSkin(this);

    int const s = m_SpaceAroundText;
    int const line = m_pFont ? m_pFont->GetHeightBetweenBottomAndTopLine() : 0;
    // The height for one line is set up front because Layout changes a single-line label's size
    // only when the text outgrows the width.
    SetSize(GetWidth(), line + 2 * s + 2);
    // During construction this runs CJStatic's own SetTitle, not an override in a derived class.
    SetTitle(text);
}

CJStatic::~CJStatic()
{
    delete m_pSkin;
    m_pSkin = nullptr;
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

unsigned int CJStatic::WrappedHeight(unsigned int width)
{
    // The font is used unchecked, so callers test m_pFont first, as Layout does. The arguments
    // must match those in WrappedWidth and Draw, or the measured size no longer fits the printed
    // text.
    return m_pFont->GetHeightMultiLineWrappedWithMargins(
        m_Title, width, m_SpaceAroundText, FontJustification(m_InitialLineJustification),
        m_InitialLineMarginLeft, m_InitialLineMarginRight, FontJustification(m_FoldedLineJustification),
        m_FoldedLineMarginLeft, m_FoldedLineMarginRight);
}

unsigned int CJStatic::WrappedWidth(unsigned int width)
{
    return m_pFont->GetMaxWidthMultiLineWrappedWithMargins(
        m_Title, width, m_SpaceAroundText, FontJustification(m_InitialLineJustification),
        m_InitialLineMarginLeft, m_InitialLineMarginRight, FontJustification(m_FoldedLineJustification),
        m_FoldedLineMarginLeft, m_FoldedLineMarginRight);
}

namespace
{
// The wrap width inside a label of maximum width W: W - 2s - 2, at least 1.
unsigned int WrapWidth(uint32_t maxWidth, int space)
{
    // Signed 64-bit arithmetic lets a small maximum go below zero instead of wrapping round: a
    // maximum of 10 with a space of 5 gives -2, which becomes 1.
    int64_t const width = static_cast<int64_t>(maxWidth) - 2 * space - 2;
    return width < 1 ? 1u : static_cast<unsigned int>(std::min<int64_t>(width, INT32_MAX));
}
} // namespace

void CJStatic::SetTitle(char const* text)
{
    // An unchanged title is not stored again, but Layout still runs because the size also depends
    // on the font and the limits.
    if (!text || m_Title != text)
        CRAzadav::SetTitle(text);
    Layout();
}

void CJStatic::Layout()
{
    if (!m_bAutoResize || !m_pFont)
        return;

    int const s = m_SpaceAroundText;
    // This branch leaves m_bMultiLine alone; Draw and IsTruncated look at m_MaxWidth as well, so a
    // stale flag does not matter while wrapping is on.
    if (m_MaxWidth != kNoMaximum)
    {
        unsigned int const width = WrapWidth(m_MaxWidth, s);
        unsigned int const height = WrappedHeight(width);
        unsigned int const widest = WrappedWidth(width);
        // Gives back the 2s + 2 that WrapWidth took off. With a maximum of 200 and s = 3 the text
        // wraps at 192, and a widest line of 150 makes the window 158 wide.
        SetSize(static_cast<int>(widest) + 2 * s + 2, static_cast<int>(height) + 2 * s + 2);
    }
    else if (!m_Title.IsEmpty() && m_Title.FindCharacter('\n') >= 0)
    {
        m_bMultiLine = true;
        int const spacing = GetFontUnit() * 2;
        int const widest = static_cast<int>(m_pFont->GetWidthMultiLine(m_Title));
        int const height = m_pFont->GetHeightMultiLine(m_Title, spacing);
        SetSize(widest + 2 * s + 2, height + 2 * s + 2);
    }
    else
    {
        m_bMultiLine = false;
        // An empty title is measured as "XXX", so the label still gets some width.
        int const width =
            static_cast<int>(m_Title.IsEmpty() ? m_pFont->GetWidth("XXX") : m_pFont->GetWidth(m_Title));
        // With s = 3, a text 80 wide needs 86: a window 100 wide keeps its whole size, height
        // included, while one 60 wide grows to 86.
        if (width + 2 * s > GetWidth())
            SetSize(width + 2 * s, m_pFont->GetHeightBetweenBottomAndTopLine() + 2 * s + 2);
    }
    // Compared in 64 bits because the unsigned limit may exceed what an int holds. The width is
    // kept.
    if (m_MaxHeight != kNoMaximum && GetHeight() > static_cast<int64_t>(m_MaxHeight))
        SetSize(GetWidth(), static_cast<int>(std::min<uint32_t>(m_MaxHeight, INT32_MAX)));
}

void CJStatic::SetTitleWithoutResizing(char const* text)
{
    CRAzadav::SetTitle(text);
    // The size stays, but a title with line breaks is still printed line by
    // line (a caller that wrapped the text itself relies on it).
    if (m_MaxWidth == kNoMaximum)
        m_bMultiLine = !m_Title.IsEmpty() && m_Title.FindCharacter('\n') >= 0;
}

void CJStatic::SetFont(CFont* font)
{
    CRAzadav::SetFont(font);
    // A single line only ever grows, so without this reset a smaller font would keep the old
    // width.
    SetSize(0, 0);
    Layout();
}

void CJStatic::SetFontWithoutResizing(CFont* font)
{
    CRAzadav::SetFont(font);
}

void CJStatic::SetJustification(unsigned int justification)
{
    m_InitialLineJustification = justification;
}

void CJStatic::SetMaxSize(unsigned int width, unsigned int height)
{
    // Both limits are stored before the one Layout, which reads them together; kNoMaximum lifts
    // either one.
    m_MaxWidth = width;
    m_MaxHeight = height;
    Layout();
}

void CJStatic::SetInitialLineJustification(unsigned int justification)
{
    m_InitialLineJustification = justification;
    Layout();
}

void CJStatic::SetInitialLineMargins(unsigned int left, unsigned int right)
{
    m_InitialLineMarginLeft = left;
    m_InitialLineMarginRight = right;
    Layout();
}

void CJStatic::SetFoldedLineJustification(unsigned int justification)
{
    m_FoldedLineJustification = justification;
    Layout();
}

void CJStatic::SetFoldedLineMargins(unsigned int left, unsigned int right)
{
    m_FoldedLineMarginLeft = left;
    m_FoldedLineMarginRight = right;
    Layout();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void CJStatic::Draw(COffsetClippedProxyFrame* frame)
{
    int const s = m_SpaceAroundText;
    if (m_pFont && m_MaxWidth != kNoMaximum)
    {
        m_pFont->PrintMultiLineWrappedWithMargins(
            frame, s, s + 1, m_Title, WrapWidth(m_MaxWidth, s), s,
            FontJustification(m_InitialLineJustification), m_InitialLineMarginLeft, m_InitialLineMarginRight,
            FontJustification(m_FoldedLineJustification), m_FoldedLineMarginLeft, m_FoldedLineMarginRight);
    }
    else if (m_MaxWidth == kNoMaximum)
    {
        // x is the anchor the justification refers to, not always the left edge of the text: in a
        // window 100 wide with s = 3 it is 3, 50 or 96.
        int x = 0;
        switch (m_InitialLineJustification)
        {
        case JUSTIFY_LEFT:
            x = s;
            break;
        case JUSTIFY_CENTER:
            x = GetWidth() / 2;
            break;
        case JUSTIFY_RIGHT:
            x = GetWidth() - s - 1;
            break;
        default:
            break;
        }
        if (m_bMultiLine && m_pFont)
            m_pFont->PrintMultiLine(frame, x, s + 1, m_Title, s,
                                    FontJustification(m_InitialLineJustification));
        else if (!m_bMultiLine)
            DrawTitle(frame, x, s + 1, m_InitialLineJustification);
    }
    // The base runs last, so whatever it draws lands over the text.
    CRAzadav::Draw(frame);
}

// ---------------------------------------------------------------------------
// Tooltip, cursor, hot key
// ---------------------------------------------------------------------------

bool CJStatic::IsTruncated()
{
    // Only a single unwrapped line counts as truncated. The 64-bit cast keeps the comparison with
    // the window width signed.
    return m_pFont && !m_Title.IsEmpty() && !m_bMultiLine && m_MaxWidth == kNoMaximum &&
           static_cast<int64_t>(m_pFont->GetWidth(m_Title)) > GetWidth();
}

bool CJStatic::UpdateToolTip(CPoint const* point)
{
    bool const truncated = IsTruncated();
    CJString text;
    if (truncated)
        text = m_Title;
    if (!m_ExtraToolTipText.IsEmpty())
    {
        if (!text.IsEmpty())
            text += "\n";
        text += m_ExtraToolTipText;
    }
    // With neither a truncated title nor extra text, the base handles the tooltip.
    if (text.IsEmpty())
    {
        CRAzadav::UpdateToolTip(point);
        return false;
    }

    // The pair -1, -1 leaves the tip at the pointer. Extra text alone keeps it, unless
    // m_ToolTipAtText is 1.
    int x = -1;
    int y = -1;
    if (truncated || m_ToolTipAtText == 1)
    {
        int const s = m_SpaceAroundText;
        CRect const& screen = GetScreenRect();
        int const tipWidth = m_pFont ? static_cast<int>(m_pFont->GetWidthMultiLine(text)) : 0;
        y = screen.top + s + 1;
        switch (m_InitialLineJustification)
        {
        case JUSTIFY_LEFT:
            x = screen.left + s;
            break;
        case JUSTIFY_CENTER:
            // Centres the tip on the label: edges at 100 and 200 with a tip 60 wide give x = 120.
            x = (screen.left + screen.right) / 2 - tipWidth / 2;
            break;
        case JUSTIFY_RIGHT:
            // The tip ends where the text does but never starts left of the label. With edges at
            // 100 and 200 and s = 3, a tip 60 wide starts at 136; one 150 wide would start at 46
            // and is moved to 100.
            x = std::max(screen.right - s - tipWidth - 1, screen.left);
            break;
        default:
            x = 0;
            break;
        }
    }
    SetScreenToolTip(m_ToolTipOption, text.GetCharPtr(), x, y);
    return true;
}

CSequence* CJStatic::GetMouseCursor(CPoint const* localPoint)
{
    if (m_bFingerCursor && IsEnabledRecursive())
        return GetStandardCursor(CURSOR_FINGER);
    return CRAzadav::GetMouseCursor(localPoint);
}

bool CJStatic::GetWantsHotkey()
{
    // A label followed by a label would ask it, and it the next one: one
    // question at a time, so a ring of labels cannot recurse without end.
    if (s_bInGetWantsHotkey)
        return false;
    s_bInGetWantsHotkey = true;
    CRAzadav* next = GetNextSibling();
    // A neighbour that wants the hot key itself keeps it. If the neighbour is another label, the
    // shared flag makes it answer false, so this label says yes when that one is a tab stop.
    bool const wants = next && next->IsTabStop() && !next->GetWantsHotkey();
    s_bInGetWantsHotkey = false;
    return wants;
}
