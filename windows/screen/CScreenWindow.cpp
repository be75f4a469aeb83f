/*
 * Turns polled mouse and keyboard state into calls on a window tree and draws that tree, with one
 * tooltip on top, through a clipped proxy of the destination frame. Update sends pointer movement
 * first, then double clicks, then presses, repeats and releases button by button, then typed
 * characters, and updates the tree last. Handlers run inside those calls and may ask for repeats,
 * so the tick count and the current button are set before a press goes out. Drawing uses the text,
 * colours and rectangle that SetToolTip worked out earlier.
 */
#include "windows/screen/CScreenWindow.h"

#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/sequences/CSequence.h"
#include "os/Platform.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/skins/CSkinTheme.h"

CScreenWindow* CScreenWindow::s_pDefaultGlobalInstance = nullptr;
uint32_t CScreenWindow::WordLastMouseButton = 0;

namespace
{
// (0, 0, width, height) of a size, for the clip of the screen's own drawing.
struct LocalPosCRect
{
    int32_t width;
    int32_t height;
    // Taking the address yields one static rectangle, so a const value can be handed to
    // SetClippingRect. It holds these numbers only until the operator is used on another instance.
    CRect const* operator&() const
    {
        static CRect s_Rect;
        s_Rect = CRect{0, 0, width, height};
        return &s_Rect;
    }
};
} // namespace

CScreenWindow::CScreenWindow(CFrameInterface* destination, CFont* font)
    : CRAzadav(nullptr, "~CScreenWindow"), m_pDrawFrame(nullptr), m_pDestFrame(destination),
      m_bEarlierPointerVisibility(false), m_pToolTipFont(nullptr), m_ToolTipRect{0, 0, 0, 0},
      m_bToolTipUnderline(false), m_UnderlineOffsetY(0), m_UnderlineStartX(0), m_UnderlineEndX(0),
      m_LastPointerPosition{0, 0}, m_CurrentButton(0), m_Now(0)
{
    if (!s_pDefaultGlobalInstance)
        s_pDefaultGlobalInstance = this;
    m_bEarlierPointerVisibility = Mouse.Show();
    for (CAutoRepeatSlot& slot : m_AutoRepeat)
        slot = CAutoRepeatSlot{nullptr, 0, 0, false};
    if (font)
        pGlobalSystemFont = font;
    m_bActive = true;
    // Input left from before this screen existed is dropped, or the first Update would type it
    // into the new windows.
    CKeyboard::Instance()->FlushKeys(CKeyboard::FLUSH_PROCESS_EVENTS);
    CKeyboard::Instance()->ClearAsciiCharBuffer(CKeyboard::FLUSH_PROCESS_EVENTS);
    // Made before SetDestFrame runs, because that call also sets the target of the draw frame.
    m_pDrawFrame = new COffsetClippedProxyFrame(destination);
    SetDestFrame(destination);
}

CScreenWindow::~CScreenWindow()
{
    Mouse.SetIsVisible(m_bEarlierPointerVisibility);
    CKeyboard::Instance()->FlushKeys(CKeyboard::FLUSH_PROCESS_EVENTS);
    CKeyboard::Instance()->ClearAsciiCharBuffer(CKeyboard::FLUSH_PROCESS_EVENTS);
    // The tree goes first: its windows may still draw through nothing, but
    // they must not find this window as their screen any more.
    while (m_pFirstChild)
        m_pFirstChild->Destroy();
    delete m_pDrawFrame;
    m_pDrawFrame = nullptr;
    if (s_pDefaultGlobalInstance == this)
        s_pDefaultGlobalInstance = nullptr;
}

CScreenWindow* CScreenWindow::Active()
{
    return s_pDefaultGlobalInstance;
}

void CScreenWindow::SetDestFrame(CFrameInterface* destination)
{
    m_pDestFrame = destination;
    CRect clip{0, 0, 0, 0};
    if (destination)
        destination->GetClippingRect(&clip);
    // Only the right and bottom edges count: a clip of (10, 20, 640, 480) still gives (0, 0, 640,
    // 480). A null destination leaves the zeros and so an empty window.
    CRect r{0, 0, clip.right, clip.bottom};
    SetPos(&r);
    m_pDrawFrame->SetTarget(destination);
}

// The null pointer is what stops the repeats, since Update tests it; otherwise a held button would
// call a window that is gone.
void CScreenWindow::ForgetWindow(CRAzadav const* window)
{
    for (CAutoRepeatSlot& slot : m_AutoRepeat)
        if (slot.m_pWindow == window)
            slot.m_pWindow = nullptr;
}

void CScreenWindow::SetCursorIfChanged(CSequence* cursor)
{
    if (cursor && cursor != Mouse.GetSequence())
        Mouse.SetSequence(cursor, true, false);
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

void CScreenWindow::Update(float seconds)
{
    m_Now = GetSystemTickCount();
    GenerateMouseMoveMessageIfNeeded();

    CPoint point;
    Mouse.Read(&point);
    int const wheel = Mouse.ReadZDelta();
    if (wheel != 0)
        MouseWheelMoved(wheel, &point);

    uint32_t buttons = Mouse.ReadButtons();
    for (unsigned int b = 0; b < kNumButtons; ++b)
    {
        uint32_t const m = 1u << b;
        if (!Mouse.CheckAndClearDoubleClick(m))
            continue;
        // A handler that takes the double click and leaves alsoPress false removes the button from
        // this update's mask, so the loop below sends no press for it.
        bool alsoPress = false;
        if (MouseDoubleClick(static_cast<CMouseButtonNumber>(b), &point, &alsoPress) && !alsoPress)
            buttons &= ~m;
        else
            Mouse.SetButtons(Mouse.ReadButtons() | m);
    }

    // Bits down now but not at the previous update: with 01 before and 11 now the result is 10, so
    // only button 1 is pressed.
    uint32_t const pressed = buttons & ~WordLastMouseButton;
    for (unsigned int b = 0; b < kNumButtons; ++b)
    {
        uint32_t const m = 1u << b;
        CAutoRepeatSlot& slot = m_AutoRepeat[b];
        CMouseButtonNumber const button = static_cast<CMouseButtonNumber>(b);
        if (pressed & m)
        {
            ShowFocusRect = false;
            // The button and the emptied slot must be in place before MouseDown:
            // RequestMouseAutoRepeats picks the slot by this button and ignores a window already
            // in it.
            m_CurrentButton = b;
            slot.m_pWindow = nullptr;
            slot.m_HadRepeat = false;
            MouseDown(button, &point);
            SendGetMouseCursorMessage();
        }
        else if ((buttons & m) && slot.m_pWindow)
        {
            // Signed difference: the tick count wraps.
            if (static_cast<int32_t>(m_Now - slot.m_NextTime) > 0)
            {
                CRAzadav* const window = slot.m_pWindow;
                CRect const& r = window->GetVisibleScreenRect();
                // The right and bottom edges lie outside. Off the window the call is skipped, but
                // the schedule moves on, so repeats resume when the pointer returns.
                if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
                    window->MouseDownAutoRepeat(button, &point);
                slot.m_HadRepeat = true;
                // Counted from now, not from the missed time: due at 1000, interval 50, reached at
                // 1230, it makes one call and sets 1280, not a burst.
                slot.m_NextTime = m_Now + slot.m_Interval;
            }
        }
        else if ((WordLastMouseButton & m) && !(buttons & m))
        {
            // Set before MouseUp so that ThisButtonHadAnAutoRepeat reads this button's slot. The
            // window is dropped afterwards, while m_HadRepeat stays until the next press.
            m_CurrentButton = b;
            MouseUp(button, &point);
            SendGetMouseCursorMessage();
            slot.m_pWindow = nullptr;
        }
    }
    WordLastMouseButton = buttons;

    CKeyboard* keyboard = CKeyboard::Instance();
    while (unsigned int c = keyboard->GetAnAsciiChar())
    {
        // With Alt held, shortcuts get the character before the window tree; if none takes it, it
        // goes on as an ordinary key.
        if ((keyboard->ModifierKeyIsDown(kScanLeftAlt) || keyboard->ModifierKeyIsDown(kScanRightAlt)) &&
            ShortcutKeyDown(c))
            continue;
        KeyDown(c);
        SendGetMouseCursorMessage();
    }

    CRAzadav::Update(seconds);
}

// Sends nothing while the pointer rests. Going from (100, 50) to (104, 47) sends a movement of (4,
// -3).
void CScreenWindow::GenerateMouseMoveMessageIfNeeded()
{
    CPoint position;
    Mouse.Read(&position);
    if (position.x == m_LastPointerPosition.x && position.y == m_LastPointerPosition.y)
        return;
    CPoint movement{position.x - m_LastPointerPosition.x, position.y - m_LastPointerPosition.y};
    CSequence* cursor = nullptr;
    MouseMoved(&position, &movement, &cursor);
    SetCursorIfChanged(cursor);
    m_LastPointerPosition = position;
}

// Sends the last position again with zero movement, so the tree can pick another cursor although
// the pointer has not moved.
void CScreenWindow::SendGetMouseCursorMessage()
{
    CPoint position = m_LastPointerPosition;
    CPoint still{0, 0};
    CSequence* cursor = nullptr;
    MouseMoved(&position, &still, &cursor);
    SetCursorIfChanged(cursor);
}

// Fills the slot of the button last dispatched, so it belongs in a mouse handler. Asking again for
// the same window changes nothing, which keeps its schedule from being pushed back.
void CScreenWindow::RequestMouseAutoRepeats(CRAzadav* window, unsigned long delayMs, unsigned long intervalMs)
{
    CAutoRepeatSlot& slot = m_AutoRepeat[m_CurrentButton % kNumButtons];
    if (slot.m_pWindow == window)
        return;
    if (delayMs == 0)
    {
        // The setting is in seconds: 0.25 becomes 250 ms, and a negative value becomes 0.
        float const ms = CKeyboard::HAL_GetRepeateDelay() * 1000.0f;
        delayMs = ms > 0.0f ? static_cast<unsigned long>(ms) : 0;
    }
    if (intervalMs == 0)
    {
        float const ms = CKeyboard::HAL_GetRepeateInterval() * 1000.0f;
        intervalMs = ms > 0.0f ? static_cast<unsigned long>(ms) : 0;
    }
    slot.m_pWindow = window;
    slot.m_Interval = static_cast<uint32_t>(intervalMs);
    slot.m_NextTime = m_Now + static_cast<uint32_t>(delayMs);
}

bool CScreenWindow::ThisButtonHadAnAutoRepeat() const
{
    return m_AutoRepeat[m_CurrentButton % kNumButtons].m_HadRepeat;
}

// Offers the key to the window tree, then to shortcuts, then to the plug-ins, and stops at the
// first that takes it. Only what is left reaches the clipboard commands.
bool CScreenWindow::KeyDown(unsigned int key)
{
    if (CRAzadav::KeyDown(key))
        return true;
    if (ShortcutKeyDown(key))
        return true;
    CCharacterTypedMessage typed(key);
    if (CGamePlugInManager::Instance()->HandleMessage(&typed))
        return true;

    CKeyboard* keyboard = CKeyboard::Instance();
    bool const shift = keyboard->ModifierKeyIsDown(kScanLeftShift) || keyboard->ModifierKeyIsDown(kScanRightShift);
    bool const ctrl = keyboard->ModifierKeyIsDown(kScanLeftCtrl) || keyboard->ModifierKeyIsDown(kScanRightCtrl);
    switch (key)
    {
    case 3:
    case 4:
        return Copy(CLIPBOARD_PERFORM);
    case 22:
        return Paste(CLIPBOARD_PERFORM);
    case 24:
        return Cut(CLIPBOARD_PERFORM);
    case 16:
        // Shift is tested first, so with both modifiers held the key pastes.
        if (shift)
            return Paste(CLIPBOARD_PERFORM);
        if (ctrl)
            return Copy(CLIPBOARD_PERFORM);
        return false;
    case 17:
        return shift ? Cut(CLIPBOARD_PERFORM) : Delete(CLIPBOARD_PERFORM);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Tooltip
// ---------------------------------------------------------------------------

bool CScreenWindow::UpdateToolTip(CPoint const*)
{
    ClearToolTip();
    return true;
}

void CScreenWindow::ClearToolTip()
{
    SetToolTip(TOOLTIP_DEFAULT, nullptr, static_cast<unsigned int>(-1), nullptr, -1, -1, 1);
}

void CScreenWindow::SetToolTip(CToolTipOption option, CRAzadav* owner, char const* text, int x, int y)
{
    SetToolTip(option, owner, static_cast<unsigned int>(-1), text, x, y, 1);
}

void CScreenWindow::SetToolTip(CToolTipOption, CRAzadav* owner, unsigned int hotStart, char const* text, int x,
                               int y, unsigned int hotLength)
{
    if (text && !*text)
        text = nullptr;
    // The same text leaves the tooltip as it is, even for another owner or position, so it does
    // not follow the pointer.
    if (text ? m_ToolTipText == text : m_ToolTipText.IsEmpty())
        return;
    m_bToolTipUnderline = false;
    m_ToolTipText.Empty();
    m_WrappedToolTipText.Empty();
    if (!text || !owner)
        return;

    // Font and colours are taken from the owner now, so drawing later does not need it.
    m_pToolTipFont = owner->GetFont();
    m_ToolTipBackgroundColor = owner->GetBackgroundColor();
    if (m_ToolTipBackgroundColor.GetAlpha() == 0)
        m_ToolTipBackgroundColor.SetAccurate(m_ToolTipBackgroundColor.GetRed(), m_ToolTipBackgroundColor.GetGreen(),
                                             m_ToolTipBackgroundColor.GetBlue(), 255);
    m_ToolTipBorderColor = owner->GetHighlightColor();
    m_ToolTipText = text;

    // Only x is tested: with -1 the given y is ignored too.
    if (x == -1)
    {
        Mouse.Read(&x, &y);
        CRect bounds;
        CSequence* sequence = Mouse.GetSequence();
        if (sequence)
        {
            sequence->GetBoundingRect(&bounds);
            y += bounds.bottom - bounds.top;
        }
        else
            y += 20;
    }
    if (!m_pToolTipFont)
    {
        m_ToolTipRect = CRect{x, y, x, y};
        return;
    }

    float const wrap = static_cast<float>(GetWidth()) * 0.8f;
    unsigned int const wrapWidth = wrap > 0.0f ? static_cast<unsigned int>(wrap) : 0u;
    m_WrappedToolTipText = m_pToolTipFont->InsertNewLineCharsToWrapToBuffer(m_ToolTipText, wrapWidth);
    int const height = m_pToolTipFont->GetHeightMultiLine(m_WrappedToolTipText, 2);
    int const width = static_cast<int>(m_pToolTipFont->GetWidthMultiLine(m_WrappedToolTipText));
    m_ToolTipRect = CRect{x, y, x + width, y + height};

    if (hotStart != static_cast<unsigned int>(-1))
    {
        m_bToolTipUnderline = true;
        m_UnderlineOffsetY = static_cast<int32_t>(m_pToolTipFont->GetHeightWithoutDecenders()) + 1;
        // Both ends are measured from the start of the text: hotStart 2 with hotLength 1 passes 2
        // and 3.
        m_UnderlineStartX = static_cast<int32_t>(m_pToolTipFont->GetWidth(m_ToolTipText, hotStart));
        m_UnderlineEndX = static_cast<int32_t>(m_pToolTipFont->GetWidth(m_ToolTipText, hotStart + hotLength));
        // The rectangle must reach past the underline: an offset of 14 needs a height of at least
        // 16.
        if (m_ToolTipRect.bottom - m_ToolTipRect.top < m_UnderlineOffsetY + 2)
            m_ToolTipRect.bottom = m_ToolTipRect.top + m_UnderlineOffsetY + 2;
    }

    // The right edge is corrected before the left, so a tooltip too wide for the screen shows its
    // beginning. On a width of 800, a rectangle from 750 to 830 moves left by 33 to 717 and 797,
    // which leaves room for the border.
    int const screenW = GetWidth();
    int const screenH = GetHeight();
    if (m_ToolTipRect.right > screenW - 3)
        m_ToolTipRect.Offset(-(m_ToolTipRect.right - (screenW - 3)), 0);
    if (m_ToolTipRect.left < 2)
        m_ToolTipRect.Offset(2 - m_ToolTipRect.left, 0);
    if (m_ToolTipRect.bottom > screenH - 3)
        m_ToolTipRect.Offset(0, -(m_ToolTipRect.bottom - (screenH - 3)));
}

bool CScreenWindow::GetToolTipBoundingRect(CRect* out) const
{
    if (m_ToolTipText.IsEmpty())
        return false;
    *out = CRect{m_ToolTipRect.left - 1, m_ToolTipRect.top - 1, m_ToolTipRect.right + 1, m_ToolTipRect.bottom + 1};
    return true;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void CScreenWindow::Draw()
{
    if (IsVisible())
        Draw(m_pDrawFrame);
}

void CScreenWindow::Draw(COffsetClippedProxyFrame*)
{
    if (!m_pDestFrame)
        return;
    CRect clip;
    m_pDestFrame->GetClippingRect(&clip);
    if (clip.right != m_PositionRect.right)
        SetDestFrame(m_pDestFrame);

    COffsetClippedProxyFrame* frame = m_pDrawFrame;
    frame->SetUpperLeftOffset(0, 0);
    frame->SetClippingRect(&m_LocalVisibleRect);
    CSkinTheme::NoteDrawingPass();
    CRAzadav::Draw(frame);

    // The windows just drawn share this frame and may leave their own offset and clip on it, so
    // both are set again.
    frame->SetUpperLeftOffset(m_ScreenRect.left, m_ScreenRect.top);
    LocalPosCRect const content{m_ContentWidth, m_ContentHeight};
    frame->SetClippingRect(&content);

    if (m_ToolTipText.IsEmpty() || !m_pToolTipFont)
        return;
    CRect const& t = m_ToolTipRect;
    // The fill reaches one pixel beyond the text rectangle and the border two: a left edge of 100
    // gives 99 and 98.
    CRect fill{t.left - 1, t.top - 1, t.right + 1, t.bottom + 1};
    frame->FillBox(&fill, m_ToolTipBackgroundColor);
    CRect border{t.left - 2, t.top - 2, t.right + 2, t.bottom + 2};
    frame->Box(&border, m_ToolTipBorderColor);
    m_pToolTipFont->PrintMultiLine(frame, t.left, t.top, m_WrappedToolTipText, 2, ::JUSTIFY_LEFT, nullptr);
    if (m_bToolTipUnderline)
        frame->Line(t.left + m_UnderlineStartX, t.top + m_UnderlineOffsetY, t.left + m_UnderlineEndX,
                    t.top + m_UnderlineOffsetY, m_HighlightColor);
}
