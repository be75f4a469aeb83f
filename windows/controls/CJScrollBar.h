// The scroll bar: a horizontal or vertical bar with two arrow buttons, a
// track and a proportional thumb. It scrolls a target window (the automatic
// scroll bars a window gives itself) or reports its value to its parent.
#pragma once

#include "windows/CRAzadav.h"

class CJScrollBar : public CRAzadav
{
public:
    enum COrientation : unsigned int
    {
        HORIZONTAL = 0,
        VERTICAL = 1,
    };
    // 0 tells the parent and the target; other values are silent.
    enum CNotifyParentOption : unsigned int
    {
        NOTIFY = 0,
        SILENT = 1,
    };

    // Parts of the bar under a point (GetPartAtLocalPos).
    enum CPart : unsigned int
    {
        PART_OUTSIDE = 0,
        PART_THUMB = 1,
        PART_UP_BUTTON = 2,
        PART_DOWN_BUTTON = 3,
        PART_PAGE_UP = 4,
        PART_PAGE_DOWN = 5,
    };

    CJScrollBar(CRAzadav const* parent, COrientation orientation);
    ~CJScrollBar() override;

    using CRAzadav::Draw;
    using CRAzadav::SetValue;
    void Draw(COffsetClippedProxyFrame* frame) override;
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseUp(CMouseButtonNumber button, CPoint* point) override;
    bool MouseMoved(CPoint* point, CPoint* movement, CSequence** cursor) override;
    bool MouseWheelMoved(int delta, CPoint* point) override;
    void SetPos(CRect* rect) override;
    void SetSize(int width, int height) override;
    CSequence* GetMouseCursor(CPoint const* localPoint) override;

    virtual void DrawBackground(COffsetClippedProxyFrame* frame, CRect* rect, CColor const& top,
                                CColor const& bottom, CBox3DShadeDirection direction);
    virtual void DrawUpButton(COffsetClippedProxyFrame* frame, CRect* rect, CJString const& label,
                              CBox3DShadeDirection direction);
    virtual void DrawDownButton(COffsetClippedProxyFrame* frame, CRect* rect, CJString const& label,
                                CBox3DShadeDirection direction);
    virtual void DrawThumbButton(COffsetClippedProxyFrame* frame, CRect* rect);
    virtual void CalculateAllPositionRects();
    virtual void CalculateThumbPositionRects();

    // The part under a local point.
    CPart GetPartAtLocalPos(CPoint const& point) const;
    // Cuts the bar's screen rectangle (moved by -offset) out of the
    // rectangle's side it overlaps; true when it cut.
    bool ClipScrollBarFromRect(CRect& rect, CPoint const& offset) const;
    uint8_t GetMouseMode() const { return m_MouseMode; }
    float GetPixelsPerUnit() const { return m_PixelsPerUnit; }
    void SetLineStep(float step) { m_LineStep = step; }
    void SetPageStep(float step) { m_PageStep = step; }

    void SetRange(float minimum, float maximum);
    void SetValue(float value, CNotifyParentOption option);
    // Takes range, value and steps from the window's content and offset.
    void SetFromWindow(CRAzadav* window);
    void SetTargetWindow(CRAzadav* window) { m_pTargetWindow = window; }
    CRAzadav* GetTargetWindow() const { return m_pTargetWindow; }
    void SetAutoShow(bool on) { m_bAutoShow = on; }

    float GetMinimum() const { return m_Minimum; }
    float GetMaximum() const { return m_Maximum; }
    float GetValue() const { return m_Value; }
    float GetLineStep() const { return m_LineStep; }
    float GetPageStep() const { return m_PageStep; }
    COrientation GetOrientation() const { return m_Orientation; }
    CRect const& GetTrackRect() const { return m_TrackRect; }
    CRect const& GetUpButtonRect() const { return m_UpButtonRect; }
    CRect const& GetDownButtonRect() const { return m_DownButtonRect; }
    CRect const& GetThumbRect() const { return m_ThumbRect; }

    // Darkens a rectangle the toolkit's way: the darken colour, or the
    // darken table when images are 8-bit.
    static void DarkenBox(COffsetClippedProxyFrame* frame, CRect const* rect);

    // trunc(15 x the button scale factor) pixels.
    static int GetButtonSize();
    static void SetButtonScaleFactor(float factor);

protected:
    CRect m_TrackRect;      // between the two buttons (local)
    CRect m_UpButtonRect;   // top or left arrow button
    CRect m_DownButtonRect; // bottom or right arrow button
    CRect m_ThumbRect;      // inside the track
    COrientation m_Orientation;
    float m_Minimum;
    float m_Maximum;
    float m_Value;             // always within [minimum, maximum]
    float m_LineStep;          // an arrow button's change; the wheel moves 12 per unit
    float m_PageStep;          // a click in the track
    float m_PixelsPerUnit;     // track pixels per unit of value
    uint8_t m_MouseMode;       // 0 none, 1 thumb, 2 up, 3 down, 4 page up, 5 page down
    CRAzadav* m_pTargetWindow; // its scroll offset follows the value; not owned
    bool m_bAutoShow;          // shown only while the range is at least 1

    static float s_ButtonScaleFactor;

private:
    // A button: the texture tiled in, the bevel, the centred label.
    void DrawButton(COffsetClippedProxyFrame* frame, CRect const* rect, bool textureOffset,
                    CJString const& label, CBox3DShadeDirection direction);
};
