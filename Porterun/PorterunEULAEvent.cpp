/*
 * Finds the agreement, shows it in a scrolling window and records the player's consent.
 * PorterunEULAEvent_main reads the file named by GetEulaFileName, passes RTF through
 * PRRTFToPlainText and gives the text to an EulaWindow, which serves as event sink of the g_UI
 * loop until a command ends it. Mouse, keyboard and menu answers meet in the window's Command,
 * which stores the consent in the preferences and sets g_EulaAcceptedThisRun.
 */
#include "Porterun/PorterunEULAEvent.h"
#include "core/text/TextFunctions.h"
#include "core/text/Utf8.h"

#include "Porterun/PRText.h"
#include "Porterun/PRUtil.h"
#include "Porterun/PorterunView.h"
#include "os/FileNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// RTF --------------------------------------------------------------------------

namespace
{

// Windows-1252 bytes 0x80-0x9F; the rest of the upper half is Latin-1.
uint32_t FromCP1252(uint8_t b)
{
    // Indexed by the byte less 0x80: 0x93 gives entry 19, U+201C. The bytes 0x81, 0x8D, 0x8F, 0x90
    // and 0x9D have no character in the code page and keep their own value.
    static const uint16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : b;
}

// The match is exact and case-sensitive. A destination missing from the list is still dropped when
// its group is marked with \*.
bool IsDestination(const std::string& word)
{
    static const char* const kSkipped[] = {"fonttbl",
                                           "colortbl",
                                           "stylesheet",
                                           "info",
                                           "pict",
                                           "header",
                                           "footer",
                                           "headerl",
                                           "headerr",
                                           "footerl",
                                           "footerr",
                                           "object",
                                           "listtable",
                                           "listoverridetable",
                                           "generator",
                                           "filetbl",
                                           "rsidtbl",
                                           "xmlnstbl",
                                           "themedata",
                                           "datastore",
                                           "latentstyles",
                                           "revtbl",
                                           "expandedcolortbl"};
    for (const char* s : kSkipped)
        if (word == s)
            return true;
    return false;
}

} // namespace

// Reads the document in one pass. Each open brace pushes a copy of the current group state and
// each closing brace restores the one before, so a skip set inside a group ends with that group.
std::string PRRTFToPlainText(const std::string& rtf)
{
    std::string out;
    struct Group
    {
        bool skip;  // inside a destination that is not text
        int ucSkip; // characters after \uN that stand in for it
    };
    std::vector<Group> stack{{false, 1}};
    int pendingSkip = 0; // fallback characters still to drop after \uN
    size_t i = 0;
    const size_t n = rtf.size();
    while (i < n)
    {
        char c = rtf[i];
        // Taken anew on each turn, because push_back may move the groups and leave an older
        // reference dangling.
        Group& g = stack.back();
        if (c == '{')
        {
            // The bottom entry counts too, so 512 groups may be open at once; the next brace ends
            // the reading and returns the text gathered so far.
            if (stack.size() > 512)
                return out; // nesting this deep is not a document
            // The copy inherits skip and ucSkip: groups nested in a font table stay silent without
            // being recognised themselves.
            stack.push_back(g);
            ++i;
            continue;
        }
        if (c == '}')
        {
            if (stack.size() > 1)
                stack.pop_back();
            ++i;
            continue;
        }
        // Raw line breaks only fold the RTF source. They are neither text nor fallback characters,
        // so pendingSkip is left alone; paragraphs come from \par and its like.
        if (c == '\r' || c == '\n')
        {
            ++i;
            continue;
        }
        if (c != '\\')
        {
            if (pendingSkip > 0)
                --pendingSkip;
            else if (!g.skip)
                AppendUtf8(out, FromCP1252(uint8_t(c)));
            ++i;
            continue;
        }
        // A control word or symbol.
        ++i;
        // A lone backslash at the very end has nothing to introduce.
        if (i >= n)
            break;
        char d = rtf[i];
        if (!std::isalpha(uint8_t(d)))
        {
            ++i;
            if (d == '\'')
            {
                // Both digits are bounds-checked before reading. \'e9 gives 14 and 9, so 14 * 16 +
                // 9 = 233, the letter U+00E9. If either is no hex digit, only the backslash and
                // quote are consumed and what follows is read as ordinary text.
                int hi = i < n ? ParseHexDigit(rtf[i]) : -1, lo = i + 1 < n ? ParseHexDigit(rtf[i + 1]) : -1;
                if (hi >= 0 && lo >= 0)
                {
                    i += 2;
                    if (pendingSkip > 0)
                        --pendingSkip;
                    else if (!g.skip)
                        AppendUtf8(out, FromCP1252(uint8_t(hi * 16 + lo)));
                }
            }
            else if (d == '*')
                g.skip = true; // an optional destination this reader does not know
            else if (d == '\\' || d == '{' || d == '}')
            {
                if (!g.skip)
                    out += d;
            }
            else if (d == '~' && !g.skip)
                out += ' ';
            else if ((d == '\n' || d == '\r') && !g.skip)
                out += '\n';
            continue;
        }
        std::string word;
        while (i < n && std::isalpha(uint8_t(rtf[i])) && word.size() < 32)
            word += rtf[i++];
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (i < n && rtf[i] == '-')
        {
            negative = true;
            ++i;
        }
        int digits = 0;
        while (i < n && std::isdigit(uint8_t(rtf[i])))
        {
            // Only the first nine digits enter the value, which keeps it within a 32-bit long.
            // Further digits are still consumed, so they don't turn up in the text.
            if (digits++ < 9)
                param = param * 10 + (rtf[i] - '0');
            hasParam = true;
            ++i;
        }
        if (negative)
            param = -param;
        // Only one space is the delimiter; a second one is text and is kept.
        if (i < n && rtf[i] == ' ')
            ++i; // the delimiter belongs to the control word
        if (IsDestination(word))
            g.skip = true;
        else if (g.skip)
            continue;
        else if (word == "par" || word == "line" || word == "sect" || word == "page")
            out += '\n';
        else if (word == "tab")
            out += '\t';
        else if (word == "emdash")
            AppendUtf8(out, 0x2014);
        else if (word == "endash")
            AppendUtf8(out, 0x2013);
        else if (word == "bullet")
            AppendUtf8(out, 0x2022);
        else if (word == "lquote")
            AppendUtf8(out, 0x2018);
        else if (word == "rquote")
            AppendUtf8(out, 0x2019);
        else if (word == "ldblquote")
            AppendUtf8(out, 0x201C);
        else if (word == "rdblquote")
            AppendUtf8(out, 0x201D);
        else if (word == "uc" && hasParam)
            g.ucSkip = int(std::max(0L, std::min(param, 8L)));
        else if (word == "u" && hasParam)
        {
            // RTF writes the code as a signed 16-bit number, so values above 32767 arrive
            // negative: -4051 becomes 65536 - 4051 = 61485, U+F02D.
            AppendUtf8(out, uint32_t(param < 0 ? param + 65536 : param) & 0xFFFF);
            pendingSkip = g.ucSkip;
        }
    }
    return out;
}

bool g_EulaAcceptedThisRun = false;

// Agreement file and gate -----------------------------------------------------------

std::string GetEulaFileName(bool* isRTF)
{
    static std::string s_Found;
    static bool s_FoundRTF = false;
    // Only a success is kept: while nothing has been found, each call looks again. The RTF file is
    // preferred, and access asks for read permission, so an RTF file this process may not read
    // gives way to the text file.
    if (s_Found.empty())
    {
        std::string resources = PRGetResourcesPath();
        if (!resources.empty())
        {
            if (access((resources + "EULA.rtf").c_str(), R_OK) == 0)
            {
                s_Found = resources + "EULA.rtf";
                s_FoundRTF = true;
            }
            else if (access((resources + "EULA.txt").c_str(), R_OK) == 0)
                s_Found = resources + "EULA.txt";
        }
    }
    // Callers that only need the path pass null.
    if (isRTF)
        *isRTF = s_FoundRTF;
    return s_Found;
}

bool PorterunEULAEvent_NeedsShowEula()
{
    // Without a preference object the player counts as not having agreed.
    PRPref* pref = PorterunView::GetInstance()->GetGamePref();
    if (pref && pref->GetEulaAgreed())
        return false;
    return !GetEulaFileName(nullptr).empty();
}

// The window -----------------------------------------------------------------------

namespace
{

// Holds the wrapped text, the scroll position and the button state of one showing. Input handlers
// change the state and invalidate the window; painting happens only on a Draw event.
class EulaWindow : public ui::EventSink
{
public:
    explicit EulaWindow(std::string text) : m_Text(std::move(text)) {}

    void HandleEvent(const ui::Event& e) override
    {
        switch (e.type)
        {
        case ui::EventType::Draw:
            Draw();
            return;
        case ui::EventType::Command:
            Command(e.command);
            return;
        case ui::EventType::WindowClose:
            Command(ui::kCommandNot); // closing declines
            return;
        case ui::EventType::MouseMove:
        case ui::EventType::MouseDrag:
        {
            // Redrawn only when the button under the pointer changes, otherwise each movement
            // would repaint the whole window.
            int hover = ButtonAt(e.x, e.y);
            if (hover != m_Hover)
            {
                m_Hover = hover;
                g_UI->Invalidate();
            }
            return;
        }
        case ui::EventType::MouseDown:
            m_Pressed = ButtonAt(e.x, e.y);
            g_UI->Invalidate();
            return;
        case ui::EventType::MouseUp:
        {
            int released = ButtonAt(e.x, e.y);
            // Kept aside because m_Pressed is cleared before the comparison. A button acts only
            // when press and release fall on the same one, so sliding off it cancels the click.
            int pressed = m_Pressed;
            m_Pressed = -1;
            g_UI->Invalidate();
            if (released >= 0 && released == pressed)
                Command(released == 1 ? ui::kCommandOK : ui::kCommandNot);
            return;
        }
        case ui::EventType::MouseWheel:
            // A positive wheel value moves towards the start, three lines a step: with 16-pixel
            // lines, 1 scrolls by -48.
            Scroll(-e.wheel * 3 * LineHeight());
            return;
        case ui::EventType::KeyDown:
        case ui::EventType::KeyRepeat:
            // The page keys move one line less than the box height (372 - 16 = 356 for 16-pixel
            // lines), so that the reader keeps a line of context. Home and End pass a huge
            // distance and rely on Scroll to clamp it. Return counts only as a fresh press: a key
            // held down must not agree by repeating.
            if (e.character == ui::kKeyUp)
                Scroll(-LineHeight());
            else if (e.character == ui::kKeyDown)
                Scroll(LineHeight());
            else if (e.character == ui::kKeyPageUp)
                Scroll(-PREulaLayout::kTextH + LineHeight());
            else if (e.character == ui::kKeyPageDown || e.character == ' ')
                Scroll(PREulaLayout::kTextH - LineHeight());
            else if (e.character == ui::kKeyHome)
                Scroll(-(1 << 28));
            else if (e.character == ui::kKeyEnd)
                Scroll(1 << 28);
            else if (e.character == ui::kKeyReturn && e.type == ui::EventType::KeyDown)
                Command(ui::kCommandOK); // Agree is the default button
            else if (e.character == ui::kKeyEscape)
                Command(ui::kCommandNot);
            return;
        default:
            return;
        }
    }

    bool Agreed() const { return m_Agreed; }

private:
    // 0 Disagree, 1 Agree, -1 none.
    static int ButtonAt(int x, int y)
    {
        // Ranges exclude their far edge: rows 476 to 509, columns 430 to 549 for Disagree and 566
        // to 685 for Agree. The gap between them belongs to neither.
        if (y < PREulaLayout::kButtonY || y >= PREulaLayout::kButtonY + PREulaLayout::kButtonH)
            return -1;
        if (x >= PREulaLayout::kDisagreeX && x < PREulaLayout::kDisagreeX + PREulaLayout::kButtonW)
            return 0;
        if (x >= PREulaLayout::kAgreeX && x < PREulaLayout::kAgreeX + PREulaLayout::kButtonW)
            return 1;
        return -1;
    }

    // The handler of the agreement's commands.
    void Command(uint32_t command)
    {
        // Declining sets no flag and stores nothing, so PorterunEULAEvent_NeedsShowEula will still
        // ask for the agreement next time.
        if (command == ui::kCommandOK)
        {
            if (PRPref* pref = PorterunView::GetInstance()->GetGamePref())
                pref->SetEulaAgreed(); // on disk before the window goes
            m_Agreed = true;
            g_EulaAcceptedThisRun = true;
            g_UI->QuitLoop();
        }
        else if (command == ui::kCommandNot || command == ui::kCommandQuit)
            g_UI->QuitLoop();
        // 'new ' and 'open' are swallowed; other commands do nothing here.
    }

    // The size must stay the one Layout wraps with and Draw paints with, or the scroll range would
    // no longer fit the lines.
    int LineHeight()
    {
        PRFont* font = PRFont::Helvetica();
        if (!font)
            return 16;
        font->SetSize(13);
        return font->LineHeight();
    }

    void Layout()
    {
        if (m_LaidOut)
            return;
        // Set before the font is looked up, so a missing font is not tried again and m_Lines stays
        // empty.
        m_LaidOut = true;
        if (PRFont* font = PRFont::Helvetica())
        {
            font->SetSize(13);
            // The 24 pixels are the two side margins of 12; the resulting 600 must match the width
            // of the clip canvas in Draw.
            m_Lines = font->Wrap(m_Text, PREulaLayout::kTextW - 24);
        }
    }

    void Scroll(int dy)
    {
        // A key or wheel event may come before the first Draw; without the lines the range below
        // would be zero.
        Layout();
        int total = int(m_Lines.size()) * LineHeight();
        // 100 lines of 16 pixels make 1600; with 372 - 16 = 356 visible, the furthest position is
        // 1244. Text that fits gives 0 and cannot scroll.
        int maxScroll = std::max(0, total - (PREulaLayout::kTextH - 16));
        int next = std::max(0, std::min(maxScroll, m_Scroll + dy));
        if (next != m_Scroll)
        {
            m_Scroll = next;
            g_UI->Invalidate();
        }
    }

    void DrawButton(int x, const char* label, bool isDefault, int index)
    {
        bool down = m_Pressed == index && m_Hover == index;
        uint32_t top = down ? 0x2F5FA8 : isDefault ? 0x4C8BE0 : 0xF4F4F4;
        uint32_t bottom = down ? 0x1E4580 : isDefault ? 0x2C66BE : 0xD9D9D9;
        uint32_t textColour = isDefault || down ? 0xFFFFFF : 0x202020;
        const int y = PREulaLayout::kButtonY, w = PREulaLayout::kButtonW, h = PREulaLayout::kButtonH;
        for (int row = 0; row < h; ++row)
        {
            uint32_t c = 0;
            for (int shift = 0; shift < 24; shift += 8)
            {
                int a = int((top >> shift) & 0xFF), b = int((bottom >> shift) & 0xFF);
                // Blends each 8-bit channel by itself, reaching the bottom colour exactly on the
                // last row. For the default button's red, row 11 of 0 to 33 gives 76 + (44 - 76) *
                // 11 / 33 = 66. The height must be more than 1.
                c |= uint32_t(a + (b - a) * row / (h - 1)) << shift;
            }
            // Rounds the corners: the outermost rows lose two pixels on each side and their
            // neighbours one, so row 0 is 116 wide and row 1 is 118.
            int inset = (row == 0 || row == h - 1) ? 2 : (row == 1 || row == h - 2) ? 1 : 0;
            m_Canvas.FillRect(x + inset, y + row, w - 2 * inset, 1, c);
        }
        m_Canvas.FillRect(x + 2, y, w - 4, 1, 0x8A8A8A);
        m_Canvas.FillRect(x + 2, y + h - 1, w - 4, 1, 0x6A6A6A);
        m_Canvas.FillRect(x, y + 2, 1, h - 4, 0x8A8A8A);
        m_Canvas.FillRect(x + w - 1, y + 2, 1, h - 4, 0x8A8A8A);
        if (PRFont* font = PRFont::Helvetica())
        {
            font->SetSize(14);
            int tw = font->MeasureWidth(label);
            // The vertical position is the text's baseline, not its top: 476 + 17 + 5 = 498.
            font->Draw(m_Canvas, x + (w - tw) / 2, y + h / 2 + 5, label, textColour);
        }
    }

    void Draw()
    {
        Layout();
        m_Canvas.Resize(kPRWindowWidth, kPRWindowHeight, 0xE9ECEF);
        PRFont* font = PRFont::Helvetica();
        // Heading.
        if (font)
        {
            font->SetSize(20);
            font->Draw(m_Canvas, 40, 46, "License Agreement", 0x1C2430);
            font->SetSize(12);
            font->Draw(m_Canvas, 40, 66, "Please read the following agreement. Choose Agree to continue.",
                       0x5A6472);
        }
        // The text box with its frame.
        const int bx = PREulaLayout::kTextX, by = PREulaLayout::kTextY;
        const int bw = PREulaLayout::kTextW, bh = PREulaLayout::kTextH;
        // One pixel larger on each side than the white box painted next, which leaves a thin frame
        // visible.
        m_Canvas.FillRect(bx - 1, by - 1, bw + 2, bh + 2, 0xA9B0B8);
        m_Canvas.FillRect(bx, by, bw, bh, 0xFFFFFF);
        int lineHeight = LineHeight();
        if (font)
        {
            font->SetSize(13);
            // The lines go to a canvas of their own, 600 by 356, so that a line half scrolled out
            // is cut at the edge of the text area instead of running into the frame or heading.
            PRCanvas clip;
            clip.Resize(bw - 24, bh - 16, 0xFFFFFF);
            int first = m_Scroll / lineHeight;
            int y = -(m_Scroll % lineHeight);
            for (size_t i = size_t(first); i < m_Lines.size() && y < clip.height; ++i, y += lineHeight)
                font->Draw(clip, 0, y + font->Ascent(), m_Lines[i], 0x1A1A1A);
            PRImage copy;
            copy.width = clip.width;
            copy.height = clip.height;
            copy.pixels.resize(clip.PixelCount());
            // The top byte is forced to 0xFF so that the copied text area is opaque, whatever the
            // canvas holds there.
            for (size_t i = 0; i < clip.PixelCount(); ++i)
                copy.pixels[i] = clip.Pixels()[i] | 0xFF000000u;
            m_Canvas.DrawImage(copy, bx + 12, by + 8);
        }
        // Scroll bar: where the view is within the whole text.
        int total = int(m_Lines.size()) * lineHeight;
        if (total > bh - 16)
        {
            int trackH = bh - 8;
            // The thumb's share of the track is the visible share of the text: for a total of
            // 1600, 364 * 356 / 1600 = 80. The floor of 24 keeps it visible in very long texts.
            int thumbH = std::max(24, trackH * (bh - 16) / total);
            int maxScroll = total - (bh - 16);
            // Scales over the track less the thumb, so at the furthest scroll position the thumb
            // ends exactly at the track's end.
            int thumbY = by + 4 + (trackH - thumbH) * m_Scroll / std::max(1, maxScroll);
            m_Canvas.FillRect(bx + bw - 9, by + 4, 5, trackH, 0xEEF0F2);
            m_Canvas.FillRect(bx + bw - 9, thumbY, 5, thumbH, 0x9AA3AD);
        }
        DrawButton(PREulaLayout::kDisagreeX, "Disagree", false, 0);
        DrawButton(PREulaLayout::kAgreeX, "Agree", true, 1);
        g_UI->Present(reinterpret_cast<const uint8_t*>(m_Canvas.Pixels()), m_Canvas.width,
                      m_Canvas.height, m_Canvas.width * 4);
    }

    std::string m_Text;
    std::vector<std::string> m_Lines; // the text wrapped to the box
    bool m_LaidOut = false;
    int m_Scroll = 0;                 // pixels scrolled from the top
    int m_Hover = -1, m_Pressed = -1; // button under the pointer, button pressed
    bool m_Agreed = false;
    PRCanvas m_Canvas;
};

} // namespace

// Failure is filled only when the file was found but not read; -1 with failure untouched means
// there is no agreement file or no window layer.
int PorterunEULAEvent_main(std::string* failure)
{
    const size_t kLimit = 4u << 20;
    bool isRTF = false;
    std::string path = GetEulaFileName(&isRTF);
    std::vector<uint8_t> data;
    if (path.empty())
        return -1;
    os::FileNotRead why;
    if (!os::ReadOwnFile(path, data, kLimit, &why))
    {
        // An agreement that exists but cannot be read must not pass for one
        // the player declined: say which file and why.
        if (failure)
            *failure = "the agreement " + path + " could not be read: " + why.reason;
        return -1;
    }
    std::string text(data.begin(), data.end());
    if (isRTF)
        text = PRRTFToPlainText(text);
    // Checked after the reading, so an unreadable agreement is reported even without a window
    // layer.
    if (!g_UI)
        return -1;
    std::fprintf(stderr, "Porterun: showing the agreement %s\n", path.c_str());
    std::fflush(stderr);
    EulaWindow window(text);
    // The window otherwise shows the display's own pointer, not the arrow
    // the start screen shows.
    PRSetCursorToType(kPRCursorArrow);
    g_UI->Show();
    g_UI->Invalidate();
    g_UI->Run(window);
    // Agreeing and declining both end here with 0; the caller learns the choice from
    // g_EulaAcceptedThisRun or the stored preference.
    return 0;
}
