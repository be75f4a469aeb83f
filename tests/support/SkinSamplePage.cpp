/*
 * Builds a fixed page of themed controls for drawing tests and saves frames as PNG files.
 * Stage::Enter goes into the data folder, which loads the engine's lists on the first call, then
 * sets up the clock, font, mouse, back buffer and screen window. BuildPage looks its fonts up in
 * those lists, so it has to come after the folder was entered. The folder to go back to is kept in
 * one variable shared by EnterDataFolder and LeaveDataFolder.
 */
#include "support/SkinSamplePage.h"

#include "graphics/fonts/CFont.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "windows/CRAzadav.h"
#include "windows/controls/CJButton.h"
#include "windows/controls/CJStatic.h"
#include "windows/skins/CSkinThemeList.h"
#include "windows/skins/CThemeSpecifier.h"
#include "os/Platform.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/toplevel/CMenuWindow.h"

#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <vector>

namespace SkinSample
{
namespace
{
// Empty while there is no folder to go back to. It holds a single folder, so enter and leave calls
// come in pairs and do not nest.
std::string g_Previous;

// A button whose look is chosen for the picture.
class CShownButton : public CJButton
{
public:
    CShownButton(CRAzadav const* parent, char const* title) : CJButton(parent, title, nullptr) {}
    // Sets the state flags directly, so no mouse event has to reach the button.
    void Show(bool hover, bool pressed)
    {
        m_bHover = hover;
        m_bPressed = pressed;
    }
};

struct Game
{
    char const* title;
    char const* text;
    char const* action;
};
Game const kGames[] = {
    {"Ember Keep", "Hold the last fortress through twelve winter nights.", "Play"},
    {"Skyward Orchard", "Grow floating gardens above a drifting archipelago.", "Install"},
    {"Lantern Run", "Race the dark across a city of paper lanterns.", "Play"},
    {"Harbor Heist", "Plan the perfect job in a smugglers' port.", "Install"},
    {"Crystal Reef", "Dive for lost treasure in a living coral maze.", "Play"},
};
char const* const kFooter[] = {"Store", "Friends", "Settings", "Help", "Quit"};

// Scales and truncates both edges rather than the width, so controls that share an edge at scale 1
// share it at other scales too. The width may thus vary by a pixel: x 458 and w 78 at 1.25 give
// edges 572 and 670, a width of 98, though 78 * 1.25 is 97.5.
void Place(CRAzadav* parent, CRAzadav* child, int x, int y, int w, int h, float scale)
{
    parent->AddChild(child, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    CRect r = {int(x * scale), int(y * scale), int((x + w) * scale), int((y + h) * scale)};
    child->SetPos(&r);
}
} // namespace

std::string DataFolder()
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/themes/testdata";
}

bool EnterDataFolder()
{
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here))
        return false;
    if (chdir(DataFolder().c_str()) != 0)
        return false;
    // Stored only once chdir has worked, so a failed entry leaves the stored folder alone.
    g_Previous = here;
    static bool built = false;
    // The lists last for the whole process, so later calls only change the folder. The loading
    // stands after chdir because the "Resources" paths are relative.
    if (!built)
    {
        built = true;
        // The engine's pictures are 16-bit, as a session loads them.
        CFrame::SetDefaultGraphicBitDepth(16);
        CFreeTypeFontFace::BuildTrueTypeFontList();
        DefaultFrameList.BuildObjectList(nullptr, "Resources", 0);
        DefaultFrameList.SetStartingFrameFilter(CFrame::GetDefaultFilter());
        FontList.BuildObjectList(nullptr, "Resources", 0);
        CSkinThemeList::Instance().BuildObjectList(nullptr, "Resources/Skin Themes", 0);
    }
    return true;
}

void LeaveDataFolder()
{
    // The stored folder is forgotten only when the return works, so a failed one can be tried
    // again.
    if (!g_Previous.empty() && chdir(g_Previous.c_str()) == 0)
        g_Previous.clear();
}

namespace
{
// Gives the same time on each call, so code timed by this source sees no time pass and pictures do
// not depend on when they are drawn.
uint64_t StandingClock()
{
    return 1000000;
}
} // namespace

bool Stage::Enter(char const* fontName, CColor const& paper)
{
    // m_Entered is tested first: a second Enter must not reach EnterDataFolder, which would
    // overwrite the folder to go back to.
    if (m_Entered || !EnterDataFolder())
        return false;
    m_Entered = true;
    SetMicrosecondSource(&StandingClock);
    CRAzadav::ForgetSessionResources();
    CRAzadav::SetFrameLists(&DefaultFrameList, &DefaultFrameList);
    font = Font(fontName, 1.0f);
    CRAzadav::pGlobalSystemFont = font;
    Mouse.SetButtons(0);
    Mouse.SetPositionOnly(0, 0);
    back.SetNumBuffers(1);
    back.Initialize(720, 540, 16);
    back.Fill(paper);
    screen = new CScreenWindow(&back, font);
    return true;
}

void Stage::Leave()
{
    // The destructor calls Leave as well, so an explicit Leave before it must make the second call
    // do nothing.
    if (!m_Entered)
        return;
    m_Entered = false;
    // The window was built on the back buffer and the font, so it goes before the global font and
    // the session resources.
    delete screen;
    screen = nullptr;
    CRAzadav::pGlobalSystemFont = nullptr;
    CRAzadav::ForgetSessionResources();
    SetMicrosecondSource(nullptr);
    LeaveDataFolder();
}

// Returns null for a name the list does not have. The scale is set on the list's own font, so it
// also changes for others who use that font.
CFont* Font(char const* name, float scale)
{
    CFont* font = FontList.GetObject(name);
    if (font)
        font->SetScalingFactorForOutlines(scale);
    return font;
}

CJFrameWindow* BuildPage(CRAzadav* screen, char const* theme, float scale)
{
    // Every font of the list at the page's scale, as a session scales them.
    for (unsigned i = 0; i < FontList.GetNumItems(); ++i)
        if (CFont* font = FontList.GetObject(i))
            font->SetScalingFactorForOutlines(scale);
    CThemeSpecifier* specifier = new CThemeSpecifier(theme);
    CMenuWindow* window = new CMenuWindow(specifier, "Game Library");
    CFont* heading = Font("Plain Heading", scale);
    Place(screen, window, 40, 64, 640, 440, scale);

    for (int i = 0; i < 5; ++i)
    {
        Game const& game = kGames[i];
        // Rows start at 40, 104, 168, 232 and 296; the last text ends at 296 + 24 + 18 = 338,
        // above the footer buttons at 376.
        int const y = 40 + i * 64;
        CJStatic* title = new CJStatic(window, game.title);
        title->SetFont(heading);
        Place(window, title, 28, y, 300, 20, scale);
        CJStatic* text = new CJStatic(window, game.text);
        Place(window, text, 28, y + 24, 342, 18, scale);

        char const* buttons[] = {game.action, "Details", "Reviews"};
        for (int b = 0; b < 3; ++b)
        {
            CShownButton* button = new CShownButton(window, buttons[b]);
            // The buttons start at 372, 458 and 544, so the last ends at 622, inside the window's
            // width of 640.
            Place(window, button, 372 + b * 86, y + 8, 78, 30, scale);
            if (i == 1 && b == 0)
                button->Show(true, false); // under the pointer
            if (i == 2 && b == 0)
                button->Show(true, true); // held down
            if (i == 3 && b == 2)
                button->SetEnabled(false);
        }
    }
    for (int b = 0; b < 5; ++b)
    {
        CJButton* button = new CJButton(window, kFooter[b], nullptr);
        Place(window, button, 28 + b * 118, 376, 106, 32, scale);
    }
    // The specifier belongs to this function and is kept until all controls are built.
    delete specifier;
    return window;
}

namespace
{
// Appends one PNG chunk: big-endian length, four-letter type, data, CRC. The length counts the
// data alone, so an empty IEND has length 0 yet takes 12 bytes.
void PutChunk(std::vector<unsigned char>& out, char const* type, std::vector<unsigned char> const& data)
{
    uint32_t const length = uint32_t(data.size());
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(length >> s));
    // Marks where the type begins, since the CRC covers type and data but not the length.
    size_t const start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong const crc = crc32(0L, out.data() + start, uInt(out.size() - start));
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(crc >> s));
}
} // namespace

bool WritePng(CFrameInterface const& frame, std::string const& path)
{
    unsigned const w = frame.GetWidth(), h = frame.GetHeight();
    std::vector<unsigned char> raw;
    raw.reserve(size_t(h) * (1 + size_t(w) * 3));
    for (unsigned y = 0; y < h; ++y)
    {
        // Each PNG row starts with its filter type; 0 means the bytes are stored unfiltered. This
        // is the extra 1 in the reserved size.
        raw.push_back(0);
        for (unsigned x = 0; x < w; ++x)
        {
            CColor c;
            if (!frame.PPoint(long(x), long(y), &c))
                c = CColor(0, 0, 0, 255);
            raw.push_back(static_cast<unsigned char>(c.GetRed()));
            raw.push_back(static_cast<unsigned char>(c.GetGreen()));
            raw.push_back(static_cast<unsigned char>(c.GetBlue()));
        }
    }
    // compressBound gives the worst case; compress2 then replaces packedSize with the real size,
    // to which the buffer is cut.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    // Big-endian, four bytes each: a width of 720 becomes 0, 0, 2, 208.
    for (unsigned v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            header.push_back(static_cast<unsigned char>(v >> s));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool const ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // its failure counts as a failed write.
    return fclose(f) == 0 && ok;
}
} // namespace SkinSample
