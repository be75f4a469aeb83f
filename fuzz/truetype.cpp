// Arbitrary bytes as a TrueType font file, opened through the engine's face
// loading (FreeType reading through a CFile) at two sizes, with a few
// characters rendered into glyph frames. A file that is not a font, or a
// face without outlines or without a Unicode or symbol character map, ends
// the process with the fatal report (status 1): a normal outcome here,
// caught through the report's test hook.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/files/CMemFileBuf.h"
#include "os/FatalReport.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CColor.h"
#include "graphics/frames/CFrame.h"
#include "FuzzFatalHook.h"

namespace
{
void RenderSome(char const* name, float size, uint8_t const* data, size_t length)
{
    CFreeTypeFontFace face(name, size);
    CColor colour(200, 100, 50, 255);
    unsigned short codes[8] = {'A', 'g', ' ', 0xE9, 0x4E00, 0xFFFF, 0, 0};
    // Two characters chosen by the input, so the fuzzer reaches other glyphs.
    if (length >= 4)
    {
        codes[6] = static_cast<unsigned short>(data[length - 1] | (data[length - 2] << 8));
        codes[7] = static_cast<unsigned short>(data[length - 3] | (data[length - 4] << 8));
    }
    for (unsigned short code : codes)
    {
        CFrame frame;
        if (face.Generate32BitCharFrame(&frame, code, colour))
        {
            CRect set;
            frame.GetNot0Rect(&set);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    float const sizes[2] = {12.0f, 37.5f};
    for (float pointSize : sizes)
    {
        try
        {
            // The byte source is named by its identity, so no file is
            // written; the face's file owns it once opened.
            unsigned char* block = new unsigned char[size + 1];
            if (size)
                memcpy(block, data, size);
            CMemFileBuf* source = new CMemFileBuf(block, static_cast<unsigned>(size));
            std::string const name = source->GetIdentityName();
            RenderSome(name.c_str(), pointSize, data, size);
        }
        catch (FatalReported const&)
        {
        }
    }
    return 0;
}
