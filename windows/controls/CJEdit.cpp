// The edit field: typing and its filters, caret keys, the clipboard, range
// checks, mouse placement of the caret, the context menu and drawing.
#include "windows/controls/CJEdit.h"

#include "core/clipboard/CClipboard.h"
#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "os/Platform.h"
#include "windows/controls/CCloseNotification.h"
#include "windows/input/CCommand.h"
#include "windows/input/CKeyboard.h"
#include "windows/menus/CJMenu.h"
#include "windows/menus/CJMenuItem.h"
#include "windows/skins/CSkinThemeList.h"
#include "windows/skins/CThemeSpecifier.h"

#include <cstdlib>

namespace
{
bool ShiftIsDown()
{
    CKeyboard const* keyboard = CKeyboard::Instance();
    return keyboard->ModifierKeyIsDown(kScanLeftShift) || keyboard->ModifierKeyIsDown(kScanRightShift);
}
bool CtrlIsDown()
{
    CKeyboard const* keyboard = CKeyboard::Instance();
    return keyboard->ModifierKeyIsDown(kScanLeftCtrl) || keyboard->ModifierKeyIsDown(kScanRightCtrl);
}
} // namespace

// Shared by all edit fields: pressing Insert in one switches between inserting and overtyping in
// the others too.
bool CJEdit::s_bInsertMode = true;

CJEdit::CJEdit(CRAzadav const* parent, char const* text)
    : CRAzadav(parent, static_cast<char const*>(nullptr)), m_Caret(0), m_SelStart(0), m_SelEnd(0),
      m_ScrollOffset(0), m_bNumericOnly(false), m_MaxChars(0), m_RangeMin(0.0f), m_RangeMax(0.0f),
      m_bUpperCase(false), m_bClipboardAllowed(true), m_bEditable(true), m_pContextMenu(nullptr),
      m_ContextMenuTheme(kOwnTheme), m_pEnterCommand(nullptr)
{
    m_bTabStop = true;
    m_bOutline = true;
    // An "&" in the text is a plain character.
    m_bAmpersandHotKeys = false;
    // Also selects the whole text, so the first character typed into a new field replaces it.
    SetTitle(text);
    // Only a field that has no width yet is sized here: an empty one gets room for twelve X, a
    // filled one its text plus four X to type in.
    if (GetWidth() == 0 && m_pFont)
    {
        int width;
        if (m_Title.IsEmpty())
            width = static_cast<int>(m_pFont->GetWidth("XXXXXXXXXXXX"));
        else
            width = static_cast<int>(m_pFont->GetWidth(m_Title)) + m_SpaceAroundText + 1 +
                    static_cast<int>(m_pFont->GetWidth("XXXX"));
        int const height = m_pFont->GetHeightBetweenBottomAndTopLine() + 2 * m_SpaceAroundText + 2;
        SetSize(width, height);
    }
}

CJEdit::~CJEdit()
{
    if (m_pContextMenu)
    {
        CJPullDownMenu* const menu = m_pContextMenu;
        // Cleared before Destroy, so whatever runs while the menu goes down no longer finds it
        // here. The menu must go with the field because its commands hold a pointer to the field.
        m_pContextMenu = nullptr;
        menu->Destroy();
    }
    delete m_pEnterCommand;
    m_pEnterCommand = nullptr;
}

// ---------------------------------------------------------------------------
// Text, caret and selection

void CJEdit::SetTitle(char const* text)
{
    m_ScrollOffset = 0;
    CRAzadav::SetTitle(text ? text : "");
    uint32_t const length = m_Title.GetLen();
    // The caret goes to the end with everything selected, so typing next replaces the old text.
    // The scroll offset restarts at 0 because it belonged to the previous text.
    m_Caret = length;
    m_SelStart = 0;
    m_SelEnd = length;
}

// m_SelStart is the fixed end of the selection and m_SelEnd follows the caret. SELECT_MOVE brings
// both together, which leaves no selection; SELECT_EXTEND leaves the start where it was. An index
// past the end is cut to the length.
void CJEdit::SetCursorPos(uint32_t index, CChangeSelectedMode mode)
{
    uint32_t const length = m_Title.GetLen();
    if (index > length)
        index = length;
    if (mode == SELECT_BY_SHIFT)
        mode = ShiftIsDown() ? SELECT_EXTEND : SELECT_MOVE;
    m_Caret = index;
    m_SelEnd = index;
    if (mode == SELECT_MOVE)
        m_SelStart = index;
}

void CJEdit::SelectAll()
{
    // The first call drops the anchor at 0, the second stretches the selection from there to the
    // end and leaves the caret there.
    SetCursorPos(0, SELECT_MOVE);
    SetCursorPos(m_Title.GetLen(), SELECT_EXTEND);
}

// Selecting leftwards leaves the start behind the end, so the two are put in order and cut to the
// length: start 5 and end 2 in a text of 4 give 2 and 4. Code that removes or measures text relies
// on first <= last <= length.
void CJEdit::GetNormalisedSelection(uint32_t* first, uint32_t* last) const
{
    uint32_t const length = m_Title.GetLen();
    uint32_t a = m_SelStart < m_SelEnd ? m_SelStart : m_SelEnd;
    uint32_t b = m_SelStart < m_SelEnd ? m_SelEnd : m_SelStart;
    *first = a < length ? a : length;
    *last = b < length ? b : length;
}

void CJEdit::SetCommandToExecuteOnEnter(CCommand* command)
{
    // The field owns the command. Setting the same pointer again must not delete it, and null just
    // removes the old one.
    if (command != m_pEnterCommand)
        delete m_pEnterCommand;
    m_pEnterCommand = command;
}

void CJEdit::PullDownClosedNotification()
{
    m_pContextMenu = nullptr;
}

void CJEdit::PlayErrorSound()
{
    CPlaySoundMessage sound("Player Error.wav");
    CGamePlugInManager::Instance()->HandleMessage(&sound);
}

// Width in pixels of the first count characters. Caret, selection and mouse placement all measure
// with it, so they agree with each other.
int CJEdit::TextWidth(uint32_t count)
{
    return m_pFont ? static_cast<int>(m_pFont->GetWidth(m_Title, count)) : 0;
}

bool CJEdit::IsValid(char const* text)
{
    // A range of 0 to 0 means no check, and an empty text passes under any range so that the field
    // can be cleared.
    if ((m_RangeMin == 0.0f && m_RangeMax == 0.0f) || !text || !*text)
        return true;
    // atof reads the leading number and ignores the rest: with a range of 1 to 99, "12a" counts as
    // 12 and passes, while "120" fails.
    double const value = std::atof(text);
    // Written so that a value that is not a number is out of range too.
    if (value >= m_RangeMin && value <= m_RangeMax)
        return true;
    PlayErrorSound();
    return false;
}

// Called after an edit has changed m_Title. False means the edit was undone, so the caller must
// treat the text as the old one.
bool CJEdit::ValidateCurrentValue(CJString const& previous)
{
    if (IsValid(m_Title.GetCharPtr()))
        return true;
    // The whole previous text comes back as it was (not read again as a
    // title, which would decode markers in it), selected.
    m_ScrollOffset = 0;
    m_Title = previous;
    uint32_t const length = m_Title.GetLen();
    m_Caret = length;
    m_SelStart = 0;
    m_SelEnd = length;
    return false;
}

// ---------------------------------------------------------------------------
// Typing

bool CJEdit::TypeCharacter(unsigned int c)
{
    // Taken before any change, since the range check can only run on the edited text and may have
    // to put this back.
    CJString const previous = m_Title;
    if (!m_bEditable)
        return true;
    // Comes before the filters, so the excluded characters are compared with the capital that
    // would be stored.
    if (m_bUpperCase && c >= 'a' && c <= 'z')
        c = c - 'a' + 'A';
    bool refused = m_ExcludedCharacters.FindCharacter(static_cast<unsigned short>(c)) >= 0;
    if (m_bNumericOnly && !((c >= '0' && c <= '9') || c == '-' || c == '.'))
        refused = true;
    if (refused)
    {
        PlayErrorSound();
        // A filtered character is reported as not handled, while one turned away below because the
        // field is full counts as handled.
        return false;
    }

    uint32_t const length = m_Title.GetLen();
    if (!HasSelection())
    {
        uint32_t const caret = m_Caret < length ? m_Caret : length;
        // Overtyping replaces the character at the caret: X at caret 2 of "abcd" gives "abXd" with
        // the caret at 3. At the end of the text there is nothing to replace, so it inserts.
        if (!s_bInsertMode && caret < length)
            m_Title.SetCharacter(caret, static_cast<unsigned short>(c));
        else if (m_MaxChars != 0 && length >= m_MaxChars)
        {
            PlayErrorSound();
            return true;
        }
        else
            m_Title.InsertCharacter(caret, static_cast<unsigned short>(c));
        SetCursorPos(caret + 1, SELECT_MOVE);
    }
    else
    {
        uint32_t first, last;
        GetNormalisedSelection(&first, &last);
        m_Title.RemovePartOfString(first, last - first);
        m_Title.InsertCharacter(first, static_cast<unsigned short>(c));
        SetCursorPos(first + 1, SELECT_MOVE);
    }
    if (ValidateCurrentValue(previous))
        NotifyParent(NOTIFY_VALUE_CHANGED);
    return true;
}

void CJEdit::MoveCaretForKey(uint32_t index)
{
    SetCursorPos(index, SELECT_BY_SHIFT);
}

bool CJEdit::KeyDown(unsigned int key)
{
    // Codes 32 to 255 are text and never reach the switch, so the key constants below take effect
    // only if they lie outside that range.
    if (key >= 32 && key <= 255)
        return TypeCharacter(key);
    uint32_t const length = m_Title.GetLen();
    switch (key)
    {
    case kKeyCtrlA:
        SelectAll();
        return true;
    case kKeyHome:
        MoveCaretForKey(0);
        return true;
    case kKeyPageUp:
        // Twenty single steps through KeyDown, so Shift extends the selection just as it does for
        // the arrow key. At the start of the text the remaining steps do nothing.
        for (int i = 0; i < 20; ++i)
            KeyDown(kKeyLeft);
        return true;
    case kKeyBackspace:
    {
        CJString const previous = m_Title;
        if (!HasSelection())
        {
            if (m_Caret == 0)
                return true;
            // Steps back so that Delete removes the character just passed: "abc" with the caret at
            // 3 moves to 2 and loses the "c". With Shift held the step selects that character
            // instead, and Delete removes the selection with the same result.
            MoveCaretForKey(m_Caret - 1);
        }
        // Delete has already told the parent about the shorter text. If the range check then
        // restores the old text, the parent needs a second notice to see the value that really
        // stands.
        if (Delete(CLIPBOARD_PERFORM) && !ValidateCurrentValue(previous))
            NotifyParent(NOTIFY_VALUE_CHANGED);
        return true;
    }
    case kKeyLeft:
        MoveCaretForKey(m_Caret > 0 ? m_Caret - 1 : 0);
        return true;
    case kKeyRight:
        MoveCaretForKey(m_Caret < length ? m_Caret + 1 : m_Caret);
        return true;
    case kKeyEnter:
        if (m_pEnterCommand)
            m_pEnterCommand->Execute();
        return true;
    case kKeyEnd:
        MoveCaretForKey(length);
        return true;
    case kKeyPageDown:
        for (int i = 0; i < 20; ++i)
            KeyDown(kKeyRight);
        return true;
    case kKeyInsert:
        // Shift+Insert and Ctrl+Insert do not switch the mode. In an editable field both are
        // reported as not handled, which leaves them to the caller.
        if (ShiftIsDown())
            return !m_bEditable;
        if (CtrlIsDown())
            return false;
        s_bInsertMode = !s_bInsertMode;
        return true;
    case kKeyDelete:
    {
        CJString const previous = m_Title;
        if (Delete(CLIPBOARD_PERFORM) && !ValidateCurrentValue(previous))
            NotifyParent(NOTIFY_VALUE_CHANGED);
        return true;
    }
    default:
        return false;
    }
}

void CJEdit::ReplaceSelection(char const* text)
{
    // Without a selection nothing is removed: the text goes in at the caret.
    if (HasSelection())
        Delete(CLIPBOARD_PERFORM);
    if (!text)
        return;
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p)
    {
        // Control characters of outside text are dropped: a line end must
        // not run the Enter command.
        if (*p < 32)
            continue;
        // Each character goes in as if typed, so the capitals, the filters, the length limit and
        // the range check apply to it, and the parent is notified along the way.
        KeyDown(*p);
    }
}

// ---------------------------------------------------------------------------
// Clipboard

bool CJEdit::Copy(CClipboardQueryType query)
{
    if (!m_bClipboardAllowed || !HasSelection())
        return false;
    if (query == CLIPBOARD_PERFORM)
    {
        uint32_t first, last;
        GetNormalisedSelection(&first, &last);
        CJString selected = m_Title.Mid(first, last - first);
        // Converts the local copy handed to the clipboard; the field's own text stays as it is.
        if (selected.IsUnicode())
            selected.ConvertToASCII();
        CClipboard::Instance()->SetText(selected.GetCharPtr());
    }
    return true;
}

bool CJEdit::Cut(CClipboardQueryType query)
{
    // Copy runs with the same query, so on a perform the text is on the clipboard before the
    // selection is removed. If copying is refused, nothing is deleted.
    if (!m_bEditable || !m_bClipboardAllowed || !Copy(query))
        return false;
    if (query == CLIPBOARD_PERFORM)
        Delete(CLIPBOARD_PERFORM);
    return true;
}

bool CJEdit::Paste(CClipboardQueryType query)
{
    if (!m_bEditable || !m_bClipboardAllowed)
        return false;
    // Read for a query too, because pasting is possible only when the clipboard holds some text.
    char const* text = CClipboard::Instance()->GetText();
    if (!text || !*text)
        return false;
    if (query == CLIPBOARD_PERFORM)
    {
        // The clipboard's buffer lives only until its next read.
        CJString const copy(text);
        ReplaceSelection(copy.GetCharPtr());
    }
    return true;
}

bool CJEdit::Delete(CClipboardQueryType query)
{
    if (!m_bEditable)
        return false;
    // A selection is removed whole and the caret lands at its start. Without one, a perform
    // removes the single character at the caret, but a query answers false.
    if (HasSelection())
    {
        if (query != CLIPBOARD_PERFORM)
            return true;
        uint32_t first, last;
        GetNormalisedSelection(&first, &last);
        m_Title.RemovePartOfString(first, last - first);
        SetCursorPos(first, SELECT_MOVE);
        NotifyParent(NOTIFY_VALUE_CHANGED);
        return true;
    }
    if (query != CLIPBOARD_PERFORM)
        return false;
    if (m_Caret >= m_Title.GetLen())
        return false;
    m_Title.RemovePartOfString(m_Caret, 1);
    // The caret index stays put and now stands before the character that followed; the call also
    // collapses the selection there.
    SetCursorPos(m_Caret, SELECT_MOVE);
    NotifyParent(NOTIFY_VALUE_CHANGED);
    return true;
}

// ---------------------------------------------------------------------------
// Mouse and the context menu

uint32_t CJEdit::CalculateCursorCharPos(int x, bool allowOutside)
{
    // x is measured from the field's left edge, so a negative one lies left of it and means the
    // start of the text.
    if (x < 0)
        return 0;
    if (x >= GetWidth() && !allowOutside)
        return 0;
    // Searches from the end for the longest prefix whose width less 2 is left of the point. With
    // characters 10 wide and no scrolling, x = 8 gives 0, x = 9 to 18 gives 1 and x = 19 gives 2.
    // A point beyond the text gives its full length.
    for (uint32_t k = m_Title.GetLen(); k >= 1; --k)
        if (TextWidth(k) - 2 < x + m_ScrollOffset)
            return k;
    return 0;
}

bool CJEdit::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    bool const taken = CRAzadav::MouseDown(button, point);
    if (button == MOUSE_LEFT)
    {
        // A plain click drops the anchor and a Shift click extends from the old one. Dragging then
        // extends from whatever anchor is left here.
        SetCursorPos(CalculateCursorCharPos(point->x - m_ScreenRect.left, false), SELECT_BY_SHIFT);
        return true;
    }
    if (button == MOUSE_RIGHT)
    {
        OpenContextMenu();
        return true;
    }
    return taken;
}

bool CJEdit::MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor)
{
    if (buttons & 1u)
    {
        // Points outside the field are allowed, so a drag past the right edge can reach characters
        // that are scrolled out of view.
        SetCursorPos(CalculateCursorCharPos(point->x - m_ScreenRect.left, true), SELECT_EXTEND);
        return true;
    }
    return CRAzadav::MouseDragged(point, movement, buttons, cursor);
}

CSequence* CJEdit::GetMouseCursor(CPoint const* localPoint)
{
    if (IsEnabledRecursive())
        return GetStandardCursor(CURSOR_TEXT);
    return CRAzadav::GetMouseCursor(localPoint);
}

void CJEdit::ActiveMessage(unsigned int active)
{
    CRAzadav::ActiveMessage(active);
}

void CJEdit::OpenContextMenu()
{
    CRAzadav* const root = GetRootParent() ? GetRootParent() : this;

    CThemeSpecifier* specifier = nullptr;
    CRAzadav const* themeSource = this;
    // An index outside the theme list means no theme of its own: the menu then takes the field
    // itself as its theme source.
    if (m_ContextMenuTheme < CSkinThemeList::Instance().GetNumItems())
    {
        specifier = new CThemeSpecifier(m_ContextMenuTheme);
        themeSource = specifier;
    }
    CJPullDownMenu* const menu = new CJPullDownMenu(themeSource);
    // The specifier serves only as the constructor's argument and is deleted right after; deleting
    // null is harmless.
    delete specifier;

    // Each item's command carries one member function with two arguments: the perform value to run
    // it and the query value to ask whether it can run. That is why the four operations share one
    // signature.
    typedef CObjectFunctionCanExecuteLParamCommand<CJEdit, CClipboardQueryType> ClipboardCommand;
    struct
    {
        char const* title;
        bool (CJEdit::*member)(CClipboardQueryType);
    } const operations[] = {
        {"Cut", &CJEdit::Cut},
        {"Copy", &CJEdit::Copy},
        {"Paste", &CJEdit::Paste},
        {"Delete", &CJEdit::Delete},
    };
    for (auto const& operation : operations)
        menu->AddItem(new CJTextMenuItem(
            menu, operation.title,
            new ClipboardCommand(this, CLIPBOARD_PERFORM, operation.member, CLIPBOARD_QUERY)));
    menu->AddSeparator();
    menu->AddItem(
        new CJTextMenuItem(menu, "Select All", new CObjectFunctionCommand<CJEdit>(this, &CJEdit::SelectAll)));

    root->OpenWindow(menu, WP_AT_MOUSE);
    m_pContextMenu = menu;

    // The notice is a child of the menu, and its command sets m_pContextMenu back to null. Without
    // that the field would keep pointing at a closed menu, which its destructor would destroy
    // again and Draw would take as a sign of focus.
    CCloseNotification* const notice =
        new CCloseNotification(new CObjectFunctionCommand<CJEdit>(this, &CJEdit::PullDownClosedNotification));
    CRect const away{kNotGiven, kNotGiven, kNotGiven, kNotGiven};
    CRect r = away;
    notice->SetPos(&r);
    notice->ShowWindow(0, KEEP_FOCUS);
    menu->AddChild(notice, WP_NONE, nullptr, 0, 0, STYLE_NO_PARENT_GROW);
}

// ---------------------------------------------------------------------------
// Drawing

void CJEdit::KeepCaretInView(int c, int innerWidth)
{
    int const textWidth = TextWidth(m_Title.GetLen());
    int const t = textWidth > c + 1 ? textWidth : c + 1;
    int const w = innerWidth;
    // With a width of 100, a text of 120 and an offset of 40 only 80 pixels would be filled, so
    // the offset drops to 20.
    if (m_ScrollOffset != 0 && w > t - m_ScrollOffset)
        m_ScrollOffset = t - w;
    // Never hide less than nothing: a short text starts at the left edge.
    if (m_ScrollOffset < 0)
        m_ScrollOffset = 0;
    if (c < m_ScrollOffset)
        m_ScrollOffset = c;
    // With a width of 100, c = 150 and no scrolling the offset becomes 52, which puts the caret at
    // 98, just inside the right edge.
    if (w <= c + 1 - m_ScrollOffset)
        m_ScrollOffset = c + 2 - w;
}

void CJEdit::Draw(COffsetClippedProxyFrame* frame)
{
    bool const enabled = IsEnabledRecursive();
    // The shared blit type's opacity comes back on every way out.
    CBlitOpacityScope opacity(&BlitTrans);
    if (!enabled)
        BlitTrans.SetOpacity(0.4f);

    CRect clip;
    frame->GetClippingRect(&clip);
    CRect inner{1, 1, GetWidth() - 1, GetHeight() - 1};
    // The overlap of the frame's present clip and the field without its one-pixel border, so the
    // text cannot paint over the outline or outside what the caller allowed.
    CRect drawClip{clip.left > inner.left ? clip.left : inner.left,
                   clip.top > inner.top ? clip.top : inner.top,
                   clip.right < inner.right ? clip.right : inner.right,
                   clip.bottom < inner.bottom ? clip.bottom : inner.bottom};
    if (inner.IsEmpty() || drawClip.IsEmpty())
        return;
    frame->SetClippingRect(&drawClip);

    // An open context menu counts as focus, so the selection its commands work on stays visible.
    bool const focused = m_bActive || m_pContextMenu;
    if (enabled && focused)
    {
        uint32_t first, last;
        GetNormalisedSelection(&first, &last);
        if (first != last)
        {
            CRect sel{inner.left + TextWidth(first) - m_ScrollOffset, inner.top,
                      inner.left + TextWidth(last) - m_ScrollOffset, inner.bottom};
            frame->FillBox(&sel, m_SelectColor);
        }
    }
    if (m_pFont)
        m_pFont->Print(frame, inner.left - m_ScrollOffset, inner.top + m_SpaceAroundText, m_Title);

    if (m_bActive && enabled)
    {
        uint32_t const length = m_Title.GetLen();
        uint32_t const caret = m_Caret < length ? m_Caret : length;
        int const c = TextWidth(caret);
        int const w = inner.Width();
        bool const block = !s_bInsertMode && caret < length;
        int const cell = block && m_pFont
                             ? static_cast<int>(m_pFont->GetWidth(static_cast<unsigned int>(m_Title[caret])))
                             : 1;
        KeepCaretInView(c, w);
        // The first call brings in the block's left side, this one its right. With c = 150, a cell
        // of 8 and a width of 100 the offset goes from 52 to 60, and the block covers 90 to 98.
        if (block)
            KeepCaretInView(c + cell, w);
        // This bit of the millisecond clock flips every 256 ms, so the caret blinks without a
        // timer or stored state, as long as the field is redrawn.
        if (GetSystemTickCount() & 256u)
        {
            int const x = inner.left + c - m_ScrollOffset;
            if (block)
            {
                CRect box{x, inner.top, x + cell, inner.bottom};
                frame->FillBox(&box, m_HighlightColor);
            }
            else
                frame->Line(x, inner.top, x, inner.bottom - 1, m_HighlightColor);
        }
    }
    CRAzadav::Draw(frame);
}
