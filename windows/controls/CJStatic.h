// CJStatic: a label. Its text is one line, several lines split at "\n", or
// word-wrapped to a maximum width with separate margins and justification
// for the first line of each paragraph and the folded lines. It sizes
// itself to its text (a single line grows but never shrinks) and shows the
// whole title as a tooltip when it does not fit. Its skin only sets it up;
// the label draws itself.
#pragma once

#include "windows/CRAzadav.h"

#include <cstdint>

class CStaticTextSkin;

class CJStatic : public CRAzadav
{
public:
    // Maximum width or height: none.
    static constexpr uint32_t kNoMaximum = 0xFFFFFFFFu;

    CJStatic(CRAzadav const* parent, char const* text);
    CJStatic(CRAzadav const* parent, CJString const* text);
    ~CJStatic() override;

    // ---------------------------------------------------------------------
    // CRAzadav operations
    // ---------------------------------------------------------------------

    using CRAzadav::Draw;
    void Draw(COffsetClippedProxyFrame* frame) override;
    // Sets the title and, with auto-resize on, lays the label out again.
    void SetTitle(char const* text) override;
    // Sets the font and lays the current title out again from size 0 x 0.
    void SetFont(CFont* font) override;
    CSequence* GetMouseCursor(CPoint const* localPoint) override;
    bool UpdateToolTip(CPoint const* point) override;
    // A label carries the hot key of the tab stop that follows it.
    bool GetWantsHotkey() override;

    // ---------------------------------------------------------------------
    // Label operations, in slot order
    // ---------------------------------------------------------------------

    // The initial line justification, without a new layout.
    virtual void SetJustification(unsigned int justification);
    virtual void SetTitleWithoutResizing(char const* text);
    virtual void SetFontWithoutResizing(CFont* font);

    // ---------------------------------------------------------------------
    // Layout (each setter lays the current title out again)
    // ---------------------------------------------------------------------

    void SetMaxSize(unsigned int width, unsigned int height);
    void SetInitialLineJustification(unsigned int justification);
    void SetInitialLineMargins(unsigned int left, unsigned int right);
    void SetFoldedLineJustification(unsigned int justification);
    void SetFoldedLineMargins(unsigned int left, unsigned int right);

    void SetExtraToolTipText(CJString const& text) { m_ExtraToolTipText = text; }
    CJString const& GetExtraToolTipText() const { return m_ExtraToolTipText; }
    void SetToolTipOption(CToolTipOption option) { m_ToolTipOption = option; }
    void SetToolTipAtText(unsigned int atText) { m_ToolTipAtText = atText; }
    void SetAutoResize(bool on) { m_bAutoResize = on; }
    bool GetAutoResize() const { return m_bAutoResize; }
    bool IsMultiLine() const { return m_bMultiLine; }
    uint32_t GetMaxWidth() const { return m_MaxWidth; }
    uint32_t GetMaxHeight() const { return m_MaxHeight; }
    uint32_t GetInitialLineJustification() const { return m_InitialLineJustification; }
    uint32_t GetFoldedLineJustification() const { return m_FoldedLineJustification; }
    void SetFingerCursor(bool on) { m_bFingerCursor = on; }
    bool GetFingerCursor() const { return m_bFingerCursor; }
    CStaticTextSkin* GetSkin() const { return m_pSkin; }

protected:
    void CommonConstructor(char const* text);
    // The size for the current title with auto-resize on: what setting the
    // title again would do (done without going through the 8-bit text, so
    // a Unicode title survives a new font or layout).
    void Layout();
    // The single-line title is wider than the window.
    bool IsTruncated();
    // The wrapped layout's line spacing, margins and justifications.
    unsigned int WrappedHeight(unsigned int width);
    unsigned int WrappedWidth(unsigned int width);

    CJString m_ExtraToolTipText;         // appended (after "\n" when needed) to the tooltip
    CToolTipOption m_ToolTipOption;      // passed to SetScreenToolTip
    uint32_t m_ToolTipAtText;            // 1: the tooltip is always placed over the text
    bool m_bMultiLine;                   // the title holds "\n" and is printed line by line
    bool m_bAutoResize;                  // SetTitle recomputes the window size
    uint32_t m_MaxWidth;                 // wrap width; kNoMaximum: no wrapping
    uint32_t m_MaxHeight;                // the height is cut to this after a resize
    uint32_t m_InitialLineJustification; // 0 left, 1 centre, 2 right; also of unwrapped text
    uint32_t m_InitialLineMarginLeft;    // margins of each paragraph's first wrapped line
    uint32_t m_InitialLineMarginRight;
    uint32_t m_FoldedLineJustification; // justification of the following lines
    uint32_t m_FoldedLineMarginLeft;    // margins of the following lines
    uint32_t m_FoldedLineMarginRight;
    CStaticTextSkin* m_pSkin; // made by the theme; owned
    bool m_bFingerCursor;     // the finger cursor over the enabled label

    static bool s_bInGetWantsHotkey; // guards GetWantsHotkey against recursion
};
