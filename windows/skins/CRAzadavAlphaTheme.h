// The textured theme: its whole look is the data of its "Options".
#pragma once

#include "windows/skins/CSkinTheme.h"

class CAlphaSkinData;

class CRAzadavAlphaTheme : public CSkinTheme
{
    NIMBREL_DECLARE_CLASS(CRAzadavAlphaTheme)
public:
    CRAzadavAlphaTheme();
    ~CRAzadavAlphaTheme() override;

    // Which top-right highlight a border draws: the special one sits beside
    // a frame window's close button.
    enum CTopRightCornerOption
    {
        TOP_RIGHT_NORMAL = 0,
        TOP_RIGHT_SPECIAL = 1
    };

    // The window's font and colours from the options, and its spacing and
    // margin from their low bytes (255 leaves them for the window to work
    // out). The parent is not consulted.
    void InitializeNewWindow(CRAzadav* window, CRAzadav const* parent) override;
    // The window border's background texture, or null when it has none.
    CFrameInterface* GetBackgroundFrame(CRAzadav* window) override;

    CAlphaSkinData* GetOptions() const { return m_pOptions; }

private:
    CAlphaSkinData* m_pOptions; // owned, never null after construction
};
