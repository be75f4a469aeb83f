// The screen window: the root of a live window tree. It draws the tree into
// a destination frame it is given (not owned), polls the mouse and keyboard
// once per update and turns changes of their state into the input
// operations of the tree, and keeps one tooltip and a mouse auto-repeat slot
// per button.
#pragma once

#include "windows/CRAzadav.h"

class CScreenWindow : public CRAzadav
{
public:
    static constexpr unsigned int kNumButtons = 5;

    // A font given becomes the font of new windows.
    CScreenWindow(CFrameInterface* destination, CFont* font);
    ~CScreenWindow() override;

    // The first screen window made while none was, until it goes.
    static CScreenWindow* Active();

    using CRAzadav::Draw;
    void Update(float seconds) override;
    void Draw(COffsetClippedProxyFrame* frame) override;
    bool KeyDown(unsigned int key) override;
    bool IsAScreenWindow() override { return true; }
    // The screen never grows.
    void GrowToFit(CRAzadav*, unsigned int) override {}
    // A pointer over a window without tooltip removes the current one.
    bool UpdateToolTip(CPoint const* point) override;
    // Draws the tree and the tooltip when visible.
    void Draw();

    // The window covers the destination's clipping rectangle from (0, 0).
    void SetDestFrame(CFrameInterface* destination);
    CFrameInterface* GetDestFrame() const { return m_pDestFrame; }
    COffsetClippedProxyFrame* GetDrawFrame() const { return m_pDrawFrame; }

    // Text null or empty: no tooltip. x = -1: below the pointer. hotStart
    // -1: no underline.
    void SetToolTip(CToolTipOption option, CRAzadav* owner, unsigned int hotStart, char const* text, int x, int y,
                    unsigned int hotLength);
    void SetToolTip(CToolTipOption option, CRAzadav* owner, char const* text, int x, int y);
    void ClearToolTip();
    bool GetToolTipBoundingRect(CRect* out) const;
    CJString const& GetToolTipText() const { return m_ToolTipText; }
    CJString const& GetWrappedToolTipText() const { return m_WrappedToolTipText; }
    CRect const& GetToolTipRect() const { return m_ToolTipRect; }

    // Delay and interval 0 take the desktop's key-repeat settings.
    void RequestMouseAutoRepeats(CRAzadav* window, unsigned long delayMs, unsigned long intervalMs);
    bool ThisButtonHadAnAutoRepeat() const;

    void GenerateMouseMoveMessageIfNeeded();
    void SendGetMouseCursorMessage();

    // The buttons held at the previous update, shared by every screen
    // window (a new session starts from none).
    static uint32_t WordLastMouseButton;

private:
    struct CAutoRepeatSlot
    {
        CRAzadav* m_pWindow; // the window that asked; null: none
        uint32_t m_NextTime; // tick count (ms) of the next repeat
        uint32_t m_Interval; // ms between repeats
        bool m_HadRepeat;    // a repeat period passed since the press
    };

    // Points every slot that names the window at nothing (a window that
    // goes while its button is held).
    friend class CRAzadav;
    void ForgetWindow(CRAzadav const* window);
    void SetCursorIfChanged(CSequence* cursor);

    COffsetClippedProxyFrame* m_pDrawFrame; // owned; the tree draws through it
    CFrameInterface* m_pDestFrame;          // not owned
    bool m_bEarlierPointerVisibility;       // restored by the destructor
    CFont* m_pToolTipFont;                  // the owner's font
    CColor m_ToolTipBackgroundColor;        // the owner's background, opaque
    CColor m_ToolTipBorderColor;            // the owner's highlight colour
    CJString m_ToolTipText;                 // empty: no tooltip
    CJString m_WrappedToolTipText;          // with line breaks inserted
    CRect m_ToolTipRect;                    // screen rectangle of the text
    bool m_bToolTipUnderline;               // a hot-key underline under part of the text
    int32_t m_UnderlineOffsetY;             // below the text's top
    int32_t m_UnderlineStartX;              // from the text's left
    int32_t m_UnderlineEndX;
    CPoint m_LastPointerPosition;           // at the last move dispatch
    CAutoRepeatSlot m_AutoRepeat[kNumButtons];
    uint32_t m_CurrentButton;               // of the last press or release dispatched
    uint32_t m_Now;                         // tick count at the start of the update

    static CScreenWindow* s_pDefaultGlobalInstance;
};
