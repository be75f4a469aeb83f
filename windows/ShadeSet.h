// The toolkit's shade set: the brighten and darken colours (every depth but
// 8, drawn with FillBox, whose alpha blends), the matching palette fade
// tables (8-bit images, drawn with TransBox), and the four window textures.
// The first window constructed builds it; the library's shut-down forgets
// the textures so the next session looks them up again.
#pragma once

#include "windows/CRAzadav.h"

class CPalette;
class CFrameInterface;

extern CColor BrightenColor;      // white, alpha 24
extern CColor ExtraBrightenColor; // white, alpha 48
extern CColor DarkenColor;        // black, alpha 128
extern CColor ExtraDarkenColor;   // black, alpha 160

extern CPalette ExtraDarkenTable;   // lightness x 40/128
extern CPalette DarkenTable;        // lightness x 80/128
extern CPalette BrightenTable;      // lightness x 200/128
extern CPalette ExtraBrightenTable; // lightness x 245/128

extern CFrameInterface* g_pBackgroundTextureFrame;              // "Window Texture"
extern CFrameInterface* g_pTitleBackgroundTextureFrame;         // "Window Title Tile"
extern CFrameInterface* g_pInactiveBackgroundTextureFrame;      // "Inactive Window Texture"
extern CFrameInterface* g_pInactiveTitleBackgroundTextureFrame; // "Inactive Window Title Tile"

// Builds the set once (until ForgetShadeSet): the colours, the fade tables
// when the default image depth is 8, and the textures of the UI texture list.
void BuildShadeSetOnce();
void ForgetShadeSet();
bool IsShadeSetBuilt();

// A bevel inside rect: sides 1 left, 2 top, 4 right, 8 bottom; rings from
// the outside in. The two colours are not used: the shades come from the set.
void Box3DShade(CFont* font, COffsetClippedProxyFrame* frame, CRect const* rect, CColor const& colour1,
                CColor const& colour2, CRAzadav::CBox3DShadeDirection direction, unsigned int sides,
                CRAzadav::CShadeIntensity intensity);
