// Text printed through the offset-and-clip proxy, pixel by pixel against a
// reference (support/RLEStreamModel.h): every glyph's run-length streams read by
// hand (skip, literal and fill records; the translucent stream with its
// alpha bytes beside it) and laid over the destination by the blend rules
// written out channel by channel. Two real faces (DejaVu Sans and Sans Mono
// from fonts-dejavu-core), several sizes, clip rectangles cutting glyphs on
// every side, opacities, and 16-, 24- and 32-bit destinations.
#include "graphics/fonts/CFont.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/fonts/CGlyphFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTransparentMaskBlitType.h"

#include "support/RLEStreamModel.h"
#include "support/ScopedFontFileList.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
char const* const kFaces[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

std::string ReadWhole(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One data folder per face, each holding it as Resources/!default.ttf: a
// font made inside a folder opens that folder's face.
TempDir& FaceFolder(unsigned face)
{
    static TempDir s_Folders[2];
    static bool const s_Filled = []
    {
        for (unsigned i = 0; i < 2; ++i)
            s_Folders[i].WriteFile("Resources/!default.ttf", ReadWhole(kFaces[i]));
        return true;
    }();
    (void)s_Filled;
    return s_Folders[face];
}

struct CTextCase
{
    unsigned face; // index in kFaces
    float points;
    unsigned depth; // of the destination
};

// Prints every printable ASCII character on a few lines through a proxy with
// the given offset and clip, into a destination of random pixels, and
// expects the pixels of the reference.
void ExpectTextPixels(CTextCase const& c, float opacity, CRect const& clip, std::mt19937& rng)
{
    SCOPED_TRACE(testing::Message() << "face " << c.face << " " << c.points << " pt into " << c.depth
                                    << " bits, opacity " << opacity << ", clip " << clip.left << ","
                                    << clip.top << "," << clip.right << "," << clip.bottom);
    int const width = 300, height = 90;
    int const offsetX = 7, offsetY = -4;
    CFrame screen, expected;
    screen.Initialize(width, height, c.depth);
    expected.Initialize(width, height, c.depth);
    unsigned const bytesPerPixel = c.depth / 8;
    ASSERT_EQ(screen.GetScanWidth(), unsigned(width));
    for (size_t i = 0; i < size_t(width) * height * bytesPerPixel; ++i)
        screen.GetBuffer()[i] = expected.GetBuffer()[i] = uint8_t(rng());

    CFont font;
    font.SetPointSize(c.points);
    // 16 bits draw with the font's own "Transparent Mask"; it has no 24-bit
    // run-length pair, "Normal" has.
    CBlitType& blitType = c.depth == 24 ? static_cast<CBlitType&>(BlitNormal) : BlitTrans;
    font.SetBlitType(&blitType);
    blitType.SetOpacity(opacity);
    unsigned const o = unsigned(opacity * 255.0f);

    COffsetClippedProxyFrame proxy(&screen);
    proxy.SetUpperLeftOffset(offsetX, offsetY);
    proxy.SetClippingRect(&clip);

    // The proxy's clip on the screen, and the screen's own edges.
    int const left = std::max(clip.left - offsetX, 0), right = std::min(clip.right - offsetX, width);
    int const top = std::max(clip.top - offsetY, 0), bottom = std::min(clip.bottom - offsetY, height);
    std::string text;
    for (char ch = ' '; ch <= '~'; ++ch)
        text += ch;
    int const lineStep = int(c.points) + 3;
    for (int line = 0; line < 4; ++line)
    {
        // Each line starts further left, so that glyphs meet the clip's
        // edges at different columns.
        std::string const part = text.substr(size_t(line) * 24, 40);
        int const x = -9 - 23 * line, y = -6 + lineStep * line;
        font.Print(&proxy, x, y, part.c_str());

        int pen = x;
        for (char ch : part)
        {
            CFrame const* glyph = font.GetFrame(static_cast<unsigned>(static_cast<unsigned char>(ch)));
            ASSERT_NE(glyph, nullptr) << ch;
            // Every glyph of one colour is drawn through its coverage form.
            ASSERT_NE(CGlyphFrame::CoverageMaskOf(glyph), nullptr) << ch;
            int const gx = pen + glyph->GetUpperLeftOffsetX() - offsetX;
            int const gy = y + glyph->GetUpperLeftOffsetY() - offsetY;
            ForEachModelPixel(
                *glyph, 0, int32_t(glyph->GetHeight()),
                [&](int32_t bx, int32_t by, uint16_t colour, unsigned a, bool translucent)
                {
                    int const sx = gx + int(bx), sy = gy + int(by);
                    if (sx < left || sx >= right || sy < top || sy >= bottom)
                        return;
                    uint8_t* p = expected.GetBuffer() + (size_t(sy) * width + size_t(sx)) * bytesPerPixel;
                    if (c.depth == 16)
                    {
                        uint16_t d;
                        std::memcpy(&d, p, 2);
                        unsigned const scaled = o == 255 ? a : a * o / 255;
                        d = !translucent && o == 255 ? colour : ModelBlend565(d, colour, scaled);
                        std::memcpy(p, &d, 2);
                        return;
                    }
                    // Into 24 and 32 bits nothing blends: the colour widened,
                    // and in 32 bits the pixel's alpha beside it.
                    p[0] = ModelWiden(colour & 31, 31);
                    p[1] = ModelWiden((colour >> 5) & 63, 63);
                    p[2] = ModelWiden(colour >> 11, 31);
                    if (c.depth == 32)
                        p[3] = uint8_t(a);
                });
            pen += int(glyph->GetWidth());
        }
    }
    blitType.SetOpacity(1.0f);
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(0, std::memcmp(screen.GetBuffer() + size_t(y) * width * bytesPerPixel,
                                 expected.GetBuffer() + size_t(y) * width * bytesPerPixel,
                                 size_t(width) * bytesPerPixel))
            << "row " << y;
}

class TextDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (char const* face : kFaces)
            if (access(face, R_OK) != 0)
                GTEST_SKIP() << face << " is missing (fonts-dejavu-core)";
        m_SavedDepth = CFrame::GetDefaultGraphicBitDepth();
        CFrame::SetDefaultGraphicBitDepth(16);
    }
    void TearDown() override
    {
        m_Fonts.reset();
        if (m_SavedDepth)
            CFrame::SetDefaultGraphicBitDepth(m_SavedDepth);
    }
    // Fonts made after this, until the next face or the end of the test,
    // open the face's folder's !default.ttf.
    void EnterFace(unsigned face)
    {
        m_Fonts.reset();
        m_Fonts.reset(new ScopedFontFileList(FaceFolder(face).Path()));
        ASSERT_TRUE(m_Fonts->Entered());
        ASSERT_NE(CFreeTypeFontFace::GetTrueTypeFontList().Find("!default.ttf"), CVirtualArray::kNotFound);
    }

    unsigned m_SavedDepth = 0;
    std::unique_ptr<ScopedFontFileList> m_Fonts;
};

TEST_F(TextDrawingTest, GlyphsMatchTheReferenceAtEverySizeClipAndDepth)
{
    std::mt19937 rng(2024);
    // Clips in proxy coordinates: all of the screen and beyond; edges that
    // cut glyphs on the left and at the top; a narrow window; a clip that
    // cuts right and bottom.
    CRect const clips[] = {{-50, -50, 400, 200}, {20, 9, 400, 200}, {61, 14, 93, 40}, {0, 0, 251, 57}};
    for (unsigned face : {0u, 1u})
    {
        EnterFace(face);
        for (float points : {7.0f, 12.0f, 16.0f, 25.0f})
            for (unsigned depth : {16u, 24u, 32u})
                for (float opacity : {1.0f, 0.55f, 0.2f})
                    for (CRect const& clip : clips)
                    {
                        ExpectTextPixels(CTextCase{face, points, depth}, opacity, clip, rng);
                        if (HasFatalFailure())
                            return;
                    }
    }
}
} // namespace
