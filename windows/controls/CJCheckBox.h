// CJCheckBox: a button with a square check indicator beside its title.
// Check boxes built with a group button are radio members: pressing the one
// that is on leaves it on. Without face, pressed face and border images the
// box draws itself; with any of them its skin draws it as a button.
#pragma once

#include "windows/controls/CJButton.h"

class CJCheckBox : public CJButton
{
public:
    CJCheckBox(CRAzadav const* parent, char const* title, CJButton* group);
    CJCheckBox(CRAzadav const* parent, CJString const* title, CJButton* group);
    ~CJCheckBox() override;

    using CRAzadav::Draw;
    void Draw(COffsetClippedProxyFrame* frame) override;
    // Sets the title and resizes the box to it.
    void SetTitle(char const* text) override;
    // Toggles (a radio member that is on stays on), writes the bound flag,
    // then presses silently: a check box plays no sound of its own here.
    void Pressed() override;
    void PlayPressedSound() override;

    virtual void DrawDownButton(COffsetClippedProxyFrame* frame, int x, int y);
    virtual void DrawHoverButton(COffsetClippedProxyFrame* frame, int x, int y);
    virtual void DrawUpButton(COffsetClippedProxyFrame* frame, int x, int y);
    virtual void DrawCheckIndicator(COffsetClippedProxyFrame* frame, int x, int y);
    virtual void DrawBackground(COffsetClippedProxyFrame* frame);

    // The byte every toggle writes (0 or 1); its value becomes the box's.
    void SetBoundFlag(uint8_t* flag);
    uint8_t* GetBoundFlag() const { return m_pBoundFlag; }
    bool GetTextFirst() const { return m_bTextFirst; }
    void SetTextFirst(bool textFirst) { m_bTextFirst = textFirst; }
    unsigned int GetIndicatorSize() const { return m_IndicatorSize; }
    CBox3DShadeDirection GetIndicatorShade() const { return m_IndicatorShade; }
    void SetIndicatorShade(CBox3DShadeDirection shade) { m_IndicatorShade = shade; }

    static char const* const kSwitchSound;

protected:
    void Construct();
    // Width of the title (of "XXX" when empty) + indicator + 1 by the larger
    // of the indicator and the line height + 2.
    void SizeToTitle();
    // The indicator's side: the font's height without descenders + 2.
    unsigned int DefaultIndicatorSize() const;

    bool m_bTextFirst;                     // the indicator is drawn after the title
    uint8_t* m_pBoundFlag;                 // receives every new state; not owned
    uint32_t m_IndicatorSize;              // side of the square indicator in pixels
    CBox3DShadeDirection m_IndicatorShade; // direction of the indicator's bevel
};
