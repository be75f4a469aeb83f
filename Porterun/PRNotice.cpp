/*
 * Draws a bordered box with a title, a wrapped message and a fixed hint line. All heights are
 * measured first, at the font sizes used again for drawing, because the box must be painted before
 * the text on top of it.
 */
#include "Porterun/PRNotice.h"

#include "Porterun/PRText.h"

#include <algorithm>
#include <vector>

void PRDrawNotice(PRCanvas& canvas, const std::string& title, const std::string& message)
{
    PRFont* font = PRFont::Helvetica();
    if (!font || canvas.width < 100 || canvas.height < 60)
        return;
    const int kMargin = 40, kPadding = 20, kGap = 10;
    const int boxWidth = std::min(560, canvas.width - 2 * kMargin);
    const int textWidth = boxWidth - 2 * kPadding;
    const char* const hint = "Click or press a key to continue.";

    font->SetSize(16);
    std::vector<std::string> titleLines = font->Wrap(title, textWidth);
    const int titleHeight = font->LineHeight();
    font->SetSize(13);
    std::vector<std::string> lines = font->Wrap(message, textWidth);
    const int lineHeight = font->LineHeight();
    // A message too long for the window keeps as many lines as fit.
    const int fixed = 2 * kPadding + int(titleLines.size()) * titleHeight + 2 * kGap + lineHeight;
    // With a height of 540, fixed at 96 and lines of 16, (540 - 20 - 96) / 16 leaves room for 26
    // lines. The lower bound of 0 keeps a negative count from becoming a huge size in resize.
    const int room = std::max(0, (canvas.height - 2 * kGap - fixed) / lineHeight);
    if (int(lines.size()) > room)
        lines.resize(size_t(room));
    const int boxHeight = fixed + int(lines.size()) * lineHeight;
    const int x = (canvas.width - boxWidth) / 2, y = std::max(kGap, (canvas.height - boxHeight) / 2);

    // One pixel larger on each side and painted first, so its rim remains as the border.
    canvas.FillRect(x - 1, y - 1, boxWidth + 2, boxHeight + 2, 0x6A6A6A);
    canvas.FillRect(x, y, boxWidth, boxHeight, 0xF4F4F4);
    int top = y + kPadding;
    font->SetSize(16);
    for (const std::string& line : titleLines)
    {
        font->Draw(canvas, x + kPadding, top + font->Ascent(), line, 0x1C2430);
        top += titleHeight;
    }
    top += kGap;
    // The title loop left the size at 16; the message and the hint were measured at 13.
    font->SetSize(13);
    for (const std::string& line : lines)
    {
        font->Draw(canvas, x + kPadding, top + font->Ascent(), line, 0x1A1A1A);
        top += lineHeight;
    }
    top += kGap;
    font->Draw(canvas, x + kPadding, top + font->Ascent(), hint, 0x5A6472);
}
