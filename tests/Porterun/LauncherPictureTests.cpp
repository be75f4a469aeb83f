// Pictures decoded row by row where they are used: the background straight
// onto the canvas, the branding mask straight into the branding's opacity;
// and whole-file reads sized from the file. Expected pixels come from
// libjpeg itself, decoded here.
#include "Porterun/PRImage.h"
#include "Porterun/PRUtil.h"

#include "support/TempDir.h"
#include "support/TestJpeg.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// A JPEG of a pattern with every channel varying (w x h; grey or RGB).
std::string EncodeJpeg(int w, int h, bool grey, bool progressive)
{
    // The cast keeps the low 8 bits, so the pattern wraps instead of growing: i 10 and y 2 give
    // 370 + 22 + 90 = 482, stored as 226.
    return EncodeTestJpeg(w, h, grey, progressive,
                          [](size_t i, size_t y) { return uint8_t(i * 37 + y * 11 + (i % 3) * 90); });
}

// libjpeg's own decode as RGB triples; libjpeg pads a stream cut short.
struct Reference
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Packs a pixel as 0x00RRGGBB with the top byte zero, the form the canvas pixels are compared
    // in. There is no bounds check, so callers keep x and y inside the picture.
    uint32_t At(int x, int y) const
    {
        uint8_t const* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// The size is copied and the pixel buffer moved out of the libjpeg result, so the reference owns
// its pixels after that local result is gone.
Reference DecodeWithLibjpeg(std::string const& jpeg)
{
    TestJpegPicture picture = DecodeTestJpeg(jpeg, false);
    Reference ref;
    ref.width = picture.width;
    ref.height = picture.height;
    ref.rgb = std::move(picture.pixels);
    return ref;
}

uint8_t const* Bytes(std::string const& s)
{
    return reinterpret_cast<uint8_t const*>(s.data());
}

// The canvas a picture placed at (x, y) over a background colour leaves.
std::vector<uint32_t> Expected(Reference const& ref, int canvasW, int canvasH, int x, int y,
                               uint32_t background)
{
    // Every pixel starts as background and the picture is looked up backwards from the canvas,
    // which gives the clipping for nothing: with the picture at (-7, -3), canvas pixel (0, 0)
    // takes picture pixel (7, 3).
    std::vector<uint32_t> out(size_t(canvasW) * size_t(canvasH), background);
    for (int yy = 0; yy < canvasH; ++yy)
        for (int xx = 0; xx < canvasW; ++xx)
        {
            // Widened before subtracting, since the places include INT_MIN: 0 - INT_MIN is
            // 2147483648, one more than an int holds.
            int64_t sx = int64_t(xx) - x, sy = int64_t(yy) - y;
            if (sx >= 0 && sy >= 0 && sx < ref.width && sy < ref.height)
                out[size_t(yy) * size_t(canvasW) + size_t(xx)] = ref.At(int(sx), int(sy));
        }
    return out;
}

std::vector<uint32_t> Pixels(PRCanvas const& canvas)
{
    return std::vector<uint32_t>(canvas.Pixels(), canvas.Pixels() + canvas.PixelCount());
}

} // namespace

TEST(LauncherPictures, ABackgroundDecodedOntoTheCanvasIsLibjpegsPictureClippedToIt)
{
    struct Kind
    {
        char const* name;
        bool grey, progressive;
    } const kinds[] = {
        {"baseline RGB", false, false}, {"progressive RGB", false, true}, {"grey", true, false}};
    // A 40 x 30 picture on a 64 x 48 canvas. At (-39, 12) only the picture's last column shows; at
    // (64, 0), (0, 48) and (-40, -30) it just misses an edge. At INT_MAX - 10 the far edge, x +
    // 40, no longer fits an int. A picture wholly outside must still be reported as drawn and
    // leave the background alone.
    struct Place
    {
        int x, y;
    } const places[] = {
        {0, 0},  {9, 5},     {-7, -3},     {40, 30},           {-39, 12},    {64, 0},
        {0, 48}, {-40, -30}, {INT_MAX, 3}, {INT_MIN, INT_MIN}, {3, INT_MAX}, {INT_MAX - 10, INT_MAX - 10}};
    const uint32_t background = 0x00ABCDEF;
    for (Kind const& kind : kinds)
    {
        std::string jpeg = EncodeJpeg(40, 30, kind.grey, kind.progressive);
        Reference ref = DecodeWithLibjpeg(jpeg);
        // If the reference came back empty, Expected would be plain background and the places off
        // the canvas would still match, so the test stops here.
        ASSERT_EQ(ref.width, 40);
        for (Place const& place : places)
        {
            PRCanvas canvas;
            canvas.Resize(64, 48, background);
            EXPECT_TRUE(PRDrawJPEG(canvas, Bytes(jpeg), jpeg.size(), place.x, place.y)) << kind.name;
            EXPECT_EQ(Pixels(canvas), Expected(ref, 64, 48, place.x, place.y, background))
                << kind.name << " at " << place.x << "," << place.y;
        }
    }
}

// Of 80 x 70 pixels the first 64 columns and 48 rows land. Each canvas pixel has a picture pixel,
// so none of the white may be left.
TEST(LauncherPictures, ABackgroundLargerThanTheCanvasFillsIt)
{
    // The start screen's case: the picture is the window's size or larger.
    std::string jpeg = EncodeJpeg(80, 70, false, false);
    Reference ref = DecodeWithLibjpeg(jpeg);
    PRCanvas canvas;
    canvas.Resize(64, 48, 0xFFFFFF);
    ASSERT_TRUE(PRDrawJPEG(canvas, Bytes(jpeg), jpeg.size(), 0, 0));
    EXPECT_EQ(Pixels(canvas), Expected(ref, 64, 48, 0, 0, 0xFFFFFF));
}

TEST(LauncherPictures, ABackgroundDrawnIntoALentBufferStaysInIt)
{
    // A buffer lent by the window, with guard words either side.
    std::vector<uint32_t> memory(2 + 64 * 48 + 2, 0x5A5A5A5Au);
    PRCanvas canvas;
    canvas.Resize(10, 10, 0); // own pixels first: attaching lets them go
    // The canvas starts two words into the vector, which leaves two guard words in front and two
    // behind. The vector has to outlive this use of the canvas.
    canvas.Attach(memory.data() + 2, 64, 48);
    EXPECT_EQ(canvas.width, 64);
    EXPECT_EQ(canvas.height, 48);
    canvas.Fill(0xFFFFFF);
    std::string jpeg = EncodeJpeg(70, 50, false, false);
    // At (-3, -1) the 70 x 50 picture spans columns -3 to 66 and rows -1 to 48, so it sticks out
    // on all four sides while covering the whole buffer.
    ASSERT_TRUE(PRDrawJPEG(canvas, Bytes(jpeg), jpeg.size(), -3, -1));
    // One row high at y -100, this rectangle lies wholly above the canvas and must change nothing,
    // as the comparison with the picture below shows.
    canvas.FillRect(-100, -100, 1000, 1, 0x123456);
    std::vector<uint32_t> inside(memory.begin() + 2, memory.end() - 2);
    EXPECT_EQ(inside, Expected(DecodeWithLibjpeg(jpeg), 64, 48, -3, -1, 0xFFFFFF));
    for (size_t i : {size_t(0), size_t(1), memory.size() - 2, memory.size() - 1})
        EXPECT_EQ(memory[i], 0x5A5A5A5Au);
    canvas.Attach(nullptr, 64, 48);
    EXPECT_EQ(canvas.PixelCount(), 0u) << "no buffer, no pixels";
}

TEST(LauncherPictures, RefusedPicturesLeaveTheCanvasAndBrokenOnesFail)
{
    std::string good = EncodeJpeg(40, 30, false, false);
    std::string tooWide = EncodeJpeg(kPRMaxImageWidth + 1, 2, true, false);
    std::string tooTall = EncodeJpeg(2, kPRMaxImageHeight + 1, true, false);
    std::string notJpeg = "this is not a picture at all";
    std::string headerOnly = good.substr(0, 20);
    struct Case
    {
        char const* name;
        std::string const* bytes;
        size_t size;
    } const refused[] = {{"not a JPEG", &notJpeg, notJpeg.size()},
                         {"wider than allowed", &tooWide, tooWide.size()},
                         {"taller than allowed", &tooTall, tooTall.size()},
                         {"cut inside its header", &headerOnly, headerOnly.size()},
                         {"no bytes", &good, 0}};
    for (Case const& c : refused)
    {
        PRCanvas canvas;
        canvas.Resize(64, 48, 0x010203);
        // A refusal has to come before the first pixel is written: the canvas must still be one
        // colour, and PRDecodeJPEG must turn down the same bytes.
        EXPECT_FALSE(PRDrawJPEG(canvas, Bytes(*c.bytes), c.size, 0, 0)) << c.name;
        EXPECT_EQ(Pixels(canvas), std::vector<uint32_t>(64 * 48, 0x010203)) << c.name;
        EXPECT_EQ(PRDecodeJPEG(Bytes(*c.bytes), c.size), nullptr) << c.name;
    }
    PRCanvas canvas;
    canvas.Resize(64, 48, 0x010203);
    EXPECT_FALSE(PRDrawJPEG(canvas, nullptr, 100, 0, 0));

    // Cut short in its data: libjpeg pads the missing rows and the picture is
    // drawn as libjpeg decodes it.
    std::string cut = good.substr(0, good.size() / 2);
    // Draws on the canvas the null call has just refused; it must still hold 0x010203, which the
    // comparison takes as its background.
    ASSERT_TRUE(PRDrawJPEG(canvas, Bytes(cut), cut.size(), 2, 2));
    EXPECT_EQ(Pixels(canvas), Expected(DecodeWithLibjpeg(cut), 64, 48, 2, 2, 0x010203));
}

// Each refusal names its own reason: libjpeg's message, or the launcher's
// for a picture larger than it shows; every decoder gives the same one.
TEST(LauncherPictures, RefusalsKeepTheirReason)
{
    std::string good = EncodeJpeg(8, 8, false, false);
    struct Case
    {
        char const* name;
        std::string bytes;
        std::vector<std::string> reason; // parts the reason holds
    } const cases[] = {
        {"empty", "", {"Empty input file"}},
        {"junk before the start marker", "GIF89a" + good, {"Not a JPEG file: starts with 0x47 0x49"}},
        {"over-size picture", WithJpegSize(good, 4000, 3000), {"4000 x 3000", "larger than the launcher shows"}},
        {"CMYK", EncodeTestJpegCMYK(8, 8, false), {"Unsupported color conversion request", "CMYK"}},
        {"YCCK", EncodeTestJpegCMYK(8, 8, true), {"Unsupported color conversion request", "YCCK"}},
    };
    for (Case const& c : cases)
    {
        // Starting from a word no reason contains shows that each call really wrote its own; a
        // string left alone would still read "unset".
        std::string decoded = "unset", drawn = "unset", masked = "unset";
        EXPECT_EQ(PRDecodeJPEG(Bytes(c.bytes), c.bytes.size(), &decoded), nullptr) << c.name;
        for (std::string const& part : c.reason)
            EXPECT_NE(decoded.find(part), std::string::npos) << c.name << ": " << decoded;
        PRCanvas canvas;
        canvas.Resize(8, 8, 0);
        EXPECT_FALSE(PRDrawJPEG(canvas, Bytes(c.bytes), c.bytes.size(), 0, 0, &drawn)) << c.name;
        PRImage image;
        // The picture is well formed, 2 x 2 with four pixels, so a failure can only come from the
        // mask and the reason is the decoder's.
        image.width = image.height = 2;
        image.pixels.assign(4, 0xFF000000u);
        EXPECT_FALSE(PRApplyJPEGMask(image, Bytes(c.bytes), c.bytes.size(), &masked)) << c.name;
        EXPECT_EQ(drawn, decoded) << c.name;
        EXPECT_EQ(masked, decoded) << c.name;
    }
    std::string reason = "unset";
    EXPECT_NE(PRDecodeJPEG(Bytes(good), good.size(), &reason), nullptr);
    EXPECT_EQ(reason, "") << "a success leaves no reason";
}

TEST(LauncherPictures, AMaskSetsEachPixelsOpacityFromItsNearestMaskPixel)
{
    struct Case
    {
        char const* name;
        int maskW, maskH;
        bool grey;
    } const cases[] = {{"same size", 7, 5, false},
                       {"smaller", 3, 2, false},
                       {"larger", 16, 11, false},
                       {"grey mask", 9, 4, true},
                       {"one pixel", 1, 1, false}};
    for (Case const& c : cases)
    {
        std::string mask = EncodeJpeg(c.maskW, c.maskH, c.grey, false);
        Reference ref = DecodeWithLibjpeg(mask);
        PRImage image;
        image.width = 7;
        image.height = 5;
        // Gives each pixel its own opaque colour. The largest factor is 34, and 34 * 7 = 238 still
        // fits a byte, so no channel carries into the next.
        for (int i = 0; i < 35; ++i)
            image.pixels.push_back(0xFF000000u | uint32_t(i * 0x030507));
        // The mask is applied in place, so the colours are kept here to check that only the
        // opacity changed.
        std::vector<uint32_t> colours = image.pixels;
        ASSERT_TRUE(PRApplyJPEGMask(image, Bytes(mask), mask.size())) << c.name;
        // Pixel x has its centre at (2x + 1) / 14 of the width. With the 3-pixel mask, x 0 gives 3
        // / 14 = 0, x 3 gives 21 / 14 = 1 and x 6 gives 39 / 14 = 2. The result stays below the
        // mask's size, so the lookup is in range.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
            {
                // Nearest mask pixel by centre; its luminance is the opacity.
                int mx = (2 * x + 1) * c.maskW / 14, my = (2 * y + 1) * c.maskH / 10;
                uint32_t m = ref.At(mx, my);
                // The weights add up to 1000 and the 500 rounds to nearest: white gives 255500 /
                // 1000 = 255, pure red 76745 / 1000 = 76.
                uint32_t grey =
                    (((m >> 16) & 0xFF) * 299 + ((m >> 8) & 0xFF) * 587 + (m & 0xFF) * 114 + 500) / 1000;
                uint32_t want = (colours[size_t(y) * 7 + size_t(x)] & 0xFFFFFF) | (grey << 24);
                EXPECT_EQ(image.pixels[size_t(y) * 7 + size_t(x)], want) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(LauncherPictures, AMaskThatCannotBeReadOrAnEmptyPictureFails)
{
    std::string mask = EncodeJpeg(4, 4, false, false);
    PRImage image;
    image.width = 2;
    image.height = 2;
    image.pixels.assign(4, 0xFF102030u);
    // The mask itself is good but only its first 10 bytes are offered, so the read ends inside the
    // header.
    EXPECT_FALSE(PRApplyJPEGMask(image, Bytes(mask), 10));
    EXPECT_FALSE(PRApplyJPEGMask(image, nullptr, 0));
    std::string tooWide = EncodeJpeg(kPRMaxImageWidth + 1, 1, true, false);
    EXPECT_FALSE(PRApplyJPEGMask(image, Bytes(tooWide), tooWide.size()));
    PRImage empty;
    // The mask is readable here and in the call below, so the refusal has to come from checking
    // the picture: this one has no pixels, the next states 9 and holds 4.
    EXPECT_FALSE(PRApplyJPEGMask(empty, Bytes(mask), mask.size()));
    PRImage lying; // states more pixels than it holds
    lying.width = 3;
    lying.height = 3;
    lying.pixels.assign(4, 0);
    EXPECT_FALSE(PRApplyJPEGMask(lying, Bytes(mask), mask.size()));
}
