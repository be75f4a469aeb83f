// The sample skin themes as the build leaves them (sample/themes): their
// data folder loaded into the engine's frame, font and theme lists, and a
// catalogue page of controls built under one of them. Shared by the skin
// tests and the skin drawing benchmark.
#pragma once

#include "graphics/frames/CColor.h"
#include "graphics/frames/CDirtyRectFrame.h"

#include <string>

class CRAzadav;
class CFont;
class CFrame;
class CFrameInterface;
class CJFrameWindow;
class CScreenWindow;

namespace SkinSample
{
// The built data folder (holding "Resources" and "Cache"), as the tests'
// copy with the default font face of the full data set.
std::string DataFolder();
// Makes the data folder the working folder (the engine's lists and files
// are relative to it) and builds the lists once. False when the folder is
// missing (the sample themes were not built).
bool EnterDataFolder();
// Back to the working folder of before.
void LeaveDataFolder();
// A font of the font list, with its outlines scaled.
CFont* Font(char const* name, float scale);

// A session-like stage over the sample themes: the data folder entered, a
// clock that stands still, fresh session resources of the toolkit, and a
// 720 x 540 16-bit back buffer filled with a paper colour under a screen
// window drawn with one of the themes' fonts.
class Stage
{
public:
    Stage() = default;
    Stage(Stage const&) = delete;
    Stage& operator=(Stage const&) = delete;
    ~Stage() { Leave(); }

    // False (and nothing done) when the sample themes are not built.
    bool Enter(char const* fontName, CColor const& paper);
    // Back to the state before Enter; nothing when not entered.
    void Leave();

    CFont* font = nullptr;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;

private:
    bool m_Entered = false;
};

// A catalogue page: a frame window "Game Library" with five games (a title
// and a line of text each, three buttons each) and a row of five buttons:
// 20 buttons and 10 static texts. Built under the named theme as a child
// of `screen`, laid out for a 720 x 540 area times `scale`. Some buttons
// show the hover, pressed and disabled states.
CJFrameWindow* BuildPage(CRAzadav* screen, char const* theme, float scale);

// An 8-bit RGB PNG of a 16-bit frame.
bool WritePng(CFrameInterface const& frame, std::string const& path);
} // namespace SkinSample
