// The agreement text over arbitrary bytes: read as RTF (its plain text) and as
// plain text, then laid out in the agreement window's text box as the window
// does. Neither may crash, read outside the input or take unbounded time.
#include "Porterun/PRText.h"
#include "Porterun/PorterunEULAEvent.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string plain = PRRTFToPlainText(input);
    // Escapes give at most 3 UTF-8 bytes for every input byte.
    if (plain.size() > 3 * size + 3)
        abort();
    PRFont* font = PRFont::Helvetica();
    if (!font)
        return 0;
    font->SetSize(13);
    const int width = PREulaLayout::kTextW - 24;
    for (const std::string* text : {&plain, &input})
    {
        std::vector<std::string> lines = font->Wrap(*text, width);
        // The first screenful, as the window draws it.
        PRCanvas clip;
        clip.Resize(width, PREulaLayout::kTextH - 16, 0xFFFFFF);
        int y = 0;
        for (size_t i = 0; i < lines.size() && y < clip.height; ++i, y += font->LineHeight())
            font->Draw(clip, 0, y + font->Ascent(), lines[i], 0x1A1A1A);
    }
    return 0;
}
