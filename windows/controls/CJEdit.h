// CJEdit: the single-line text entry. The window title is the edited text.
// It keeps a caret, a selection (anchor and moving end), a horizontally
// scrolled view, optional typing filters, an optional maximum length and an
// optional numeric range, plays the error sound when it refuses input, runs
// an owned command on Enter and tells its parent (code 1) after every
// accepted change. A right-button press opens a context menu with the
// clipboard operations.
//
// Text is 8-bit: typed characters are the codes 32 to 255. Pasted text goes
// through the same typing path one character at a time, so every input rule
// applies to it, and its control characters are dropped (a pasted line end
// must not run the Enter command).
#pragma once

#include "windows/CRAzadav.h"

#include <cstdint>

class CCommand;
class CJPullDownMenu;
class COffsetClippedProxyFrame;

class CJEdit : public CRAzadav
{
public:
    // 0 extends while a Shift key is held and moves otherwise.
    enum CChangeSelectedMode : unsigned int
    {
        SELECT_BY_SHIFT = 0,
        SELECT_MOVE = 1,
        SELECT_EXTEND = 2,
    };
    // The context menu's theme when the edit's own theme is to be used.
    static constexpr uint32_t kOwnTheme = 0xFFFFFFFFu;

    CJEdit(CRAzadav const* parent, char const* text);
    ~CJEdit() override;

    void Draw(COffsetClippedProxyFrame* frame) override;
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor) override;
    bool KeyDown(unsigned int key) override;
    void ActiveMessage(unsigned int active) override;
    bool Cut(CClipboardQueryType query) override;
    bool Copy(CClipboardQueryType query) override;
    bool Paste(CClipboardQueryType query) override;
    bool Delete(CClipboardQueryType query) override;
    void SetTitle(char const* text) override;
    CSequence* GetMouseCursor(CPoint const* localPoint) override;
    // True when the text lies in the range (or no range is set, or the text
    // is empty); otherwise plays the error sound and answers false.
    virtual bool IsValid(char const* text);

    void SetCursorPos(uint32_t index, CChangeSelectedMode mode);
    void SelectAll();
    // The edit takes the command and deletes the one it held.
    void SetCommandToExecuteOnEnter(CCommand* command);
    // The context menu is going away.
    void PullDownClosedNotification();
    // Deletes the selection and types the text's characters one by one.
    void ReplaceSelection(char const* text);
    // Restores the previous text when the current one is not valid.
    bool ValidateCurrentValue(CJString const& previous);
    // The character index under x (relative to the field's left screen
    // edge), as the mouse places the caret.
    uint32_t CalculateCursorCharPos(int x, bool allowOutside);
    // Opens the context menu from the root window.
    void OpenContextMenu();

    void SetIsEditable(bool editable) { m_bEditable = editable; }
    bool GetIsEditable() const { return m_bEditable; }
    void SetNumericOnly(bool on) { m_bNumericOnly = on; }
    void SetExcludedCharacters(char const* characters)
    {
        m_ExcludedCharacters = characters ? characters : "";
    }
    // 0: no limit.
    void SetMaxChars(uint8_t count) { m_MaxChars = count; }
    uint8_t GetMaxChars() const { return m_MaxChars; }
    // Both 0.0: no range check.
    void SetRange(float minimum, float maximum)
    {
        m_RangeMin = minimum;
        m_RangeMax = maximum;
    }
    void SetUpperCase(bool on) { m_bUpperCase = on; }
    void SetClipboardAllowed(bool allowed) { m_bClipboardAllowed = allowed; }
    // An index into the skin theme list; kOwnTheme (or any index past the
    // list) uses the edit's own theme.
    void SetContextMenuTheme(uint32_t index) { m_ContextMenuTheme = index; }

    uint32_t GetCaret() const { return m_Caret; }
    uint32_t GetSelectionStart() const { return m_SelStart; }
    uint32_t GetSelectionEnd() const { return m_SelEnd; }
    bool HasSelection() const { return m_SelStart != m_SelEnd; }
    // The selection as (first, past the last) characters, within the text.
    void GetNormalisedSelection(uint32_t* first, uint32_t* last) const;
    int32_t GetTextScrollOffset() const { return m_ScrollOffset; }
    CJPullDownMenu* GetContextMenu() const { return m_pContextMenu; }
    CCommand* GetCommandToExecuteOnEnter() const { return m_pEnterCommand; }

    // Shared by every edit field; the Insert key flips it.
    static bool GetInsertMode() { return s_bInsertMode; }
    static void SetInsertMode(bool insert) { s_bInsertMode = insert; }

private:
    bool TypeCharacter(unsigned int c);
    void PlayErrorSound();
    void MoveCaretForKey(uint32_t index);
    // The scroll rules that keep a point c pixels from the text start in
    // view; used from the next draw on.
    void KeepCaretInView(int c, int innerWidth);
    int TextWidth(uint32_t count);

    uint32_t m_Caret;              // character index of the caret
    uint32_t m_SelStart;           // anchor of the selection
    uint32_t m_SelEnd;             // moving end; equal to the anchor: none
    int32_t m_ScrollOffset;        // pixels of text hidden at the left
    bool m_bNumericOnly;           // only '0' to '9', '-' and '.' may be typed
    CJString m_ExcludedCharacters; // may not be typed
    uint8_t m_MaxChars;            // 1 to 255 limit the length; 0 none
    float m_RangeMin;              // both 0.0: no range
    float m_RangeMax;
    bool m_bUpperCase;              // typed lower-case letters become upper case
    bool m_bClipboardAllowed;       // Cut, Copy and Paste are offered
    bool m_bEditable;               // the user may change the text
    CJPullDownMenu* m_pContextMenu; // open context menu; the window tree owns it
    uint32_t m_ContextMenuTheme;    // theme list index of the context menu
    CCommand* m_pEnterCommand;      // owned; run on Enter

    static bool s_bInsertMode;
};
