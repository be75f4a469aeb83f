// Pictures drawn scaled, moved and mirrored (no rotation), byte for byte
// against the destination that scaled_drawing_reference.py works out from
// the drawing rules alone: the box's covers, the sample positions along each
// span, both filters with the picture's border, and the untinted and tinted
// blenders, with every form of the filter the processor allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/render/AggSpanPipeline.h"
#include "graphics/render/CBlitXParams.h"
#include "support/ChildProcess.h"

namespace
{
// Address of a pixel in a 32-bit frame: four bytes each, with the scan width counted in pixels.
// Both pictures and the hex dump go through it, so row padding is never taken for a pixel.
uint8_t* At(CFrame& f, unsigned x, unsigned y)
{
    return f.GetBuffer() + (size_t(y) * f.GetScanWidth() + x) * 4;
}

enum Alpha
{
    kOpaque, // every pixel 255
    kMixed,  // every level, with runs of 0 and 255
};

// A smooth picture with a fine pattern over it, so that neighbouring samples
// differ and a sample taken one column off shows.
void Paint(CFrame& f, unsigned w, unsigned h, Alpha alpha, uint32_t seed)
{
    f.Initialize(w, h, 32);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            // One step of a linear congruential generator per pixel. Unsigned arithmetic wraps by
            // definition, so a given seed paints the same picture in every run.
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = At(f, x, y);
            // The shift by 28 leaves noise of 0 to 15 on top of a ramp of 7 per column; the next
            // channel takes a whole byte of noise.
            p[0] = uint8_t(x * 7 + y * 3 + (seed >> 28));
            p[1] = uint8_t(x * y + (seed >> 20));
            p[2] = uint8_t(200 - y * 5 + x);
            unsigned const a = (seed >> 8) & 255;
            // Levels below 40 become 0 and those above 200 become 255, so fully clear and fully
            // opaque pixels turn up often: 39 gives 0, 40 stays 40, 201 gives 255.
            p[3] = alpha == kOpaque ? 255 : uint8_t(a < 40 ? 0 : a > 200 ? 255 : a);
        }
}

// Eight digits per pixel, row after row, without padding. The comparison in the test finds a pixel
// by that fixed step.
std::string Hex(CFrame& f)
{
    std::string s;
    // Two digits and the terminating null.
    char digits[3];
    for (unsigned y = 0; y < f.GetHeight(); ++y)
        for (unsigned x = 0; x < f.GetWidth(); ++x)
            for (int b = 0; b < 4; ++b)
            {
                std::snprintf(digits, sizeof digits, "%02x", At(f, x, y)[b]);
                s += digits;
            }
    return s;
}

// The %a form writes the exact binary value, and float to double loses nothing. The script
// therefore works from the same number as the renderer, which a rounded decimal such as 0.7 would
// not promise.
std::string HexFloat(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", double(v));
    return text;
}

// The table below fills this by position, so a new field has to be added to every row in the same
// place.
struct Case
{
    char const* name;
    unsigned w, h;     // source
    Alpha alpha;
    unsigned W, H;     // destination
    float x, y, scaleX, scaleY, hotX, hotY;
    unsigned flags;
    bool filtering;
    // Describe writes these in another order: blue, green, red, alpha.
    uint8_t colour[4]; // r, g, b, a
    bool clipped;
    // Applies when clipped is set; the other rows leave it as zeros.
    CRect clip;
};

// A row's index seeds its picture, so inserting a row changes the pictures of the rows after it.
// That does no harm, as the expected pixels are worked out afresh in each run.
Case const kCases[] = {
    // The placements of the drawing pipeline's own benchmark, reduced in size.
    {"reduced 0.7", 40, 30, kOpaque, 64, 48, 5, 3, 0.7f, 0.7f, 0, 0, 0, true, {255, 255, 255, 255}, false, {}},
    {"reduced 0.7 between pixels", 40, 30, kMixed, 64, 48, 5.3f, 2.6f, 0.7f, 0.7f, 0, 0, 0, true,
     {255, 255, 255, 255}, false, {}},
    {"enlarged 1.42 off the top left", 30, 24, kMixed, 64, 48, -3.25f, -1.5f, 1.42f, 1.42f, 0, 0, 0, true,
     {255, 255, 255, 255}, false, {}},
    {"enlarged 2.5 off the bottom right", 30, 24, kOpaque, 64, 48, 20.75f, 10.125f, 2.5f, 2.5f, 0, 0, 0, true,
     {255, 255, 255, 255}, false, {}},
    {"reduced across, enlarged down", 40, 20, kMixed, 64, 48, 2.4f, 1.1f, 0.55f, 1.8f, 0, 0, 0, true,
     {255, 255, 255, 255}, false, {}},
    {"mirrored across", 40, 30, kMixed, 64, 48, 50, 4, 0.8f, 0.8f, 0, 0, CBlitXParams::FLAG_FLIP_HORIZONTALLY, true,
     {255, 255, 255, 255}, false, {}},
    {"mirrored both ways", 30, 24, kOpaque, 64, 48, 45.5f, 40.25f, 1.3f, 1.3f, 0, 0,
     CBlitXParams::FLAG_FLIP_HORIZONTALLY | CBlitXParams::FLAG_FLIP_VERTICALLY, true, {255, 255, 255, 255}, false,
     {}},
    {"mirrored down", 40, 30, kMixed, 64, 48, 6, 30.5f, 0.9f, 0.9f, 0, 0, CBlitXParams::FLAG_FLIP_VERTICALLY, true,
     {255, 255, 255, 255}, false, {}},
    {"reduced to half", 60, 40, kMixed, 64, 48, 1.5f, 2, 0.5f, 0.5f, 0, 0, 0, true, {255, 255, 255, 255}, false, {}},
    {"reduced to 0.45", 60, 40, kOpaque, 64, 48, 3.7f, 1.2f, 0.45f, 0.45f, 0, 0, 0, true, {255, 255, 255, 255},
     false, {}},
    {"reduced to 0.3", 120, 90, kMixed, 64, 48, 4.2f, 3.9f, 0.3f, 0.3f, 0, 0, 0, true, {255, 255, 255, 255}, false,
     {}},
    {"three columns enlarged", 3, 2, kOpaque, 64, 48, 7.5f, 9.25f, 7, 5, 0, 0, 0, true, {255, 255, 255, 255}, false,
     {}},
    {"four columns enlarged", 4, 3, kMixed, 64, 48, 1.5f, 0.5f, 9.5f, 9.5f, 0, 0, 0, true, {255, 255, 255, 255},
     false, {}},
    {"a row less than a pixel high", 40, 1, kOpaque, 64, 48, 2.2f, 10.3f, 0.6f, 0.6f, 0, 0, 0, true,
     {255, 255, 255, 255}, false, {}},
    {"a column less than a pixel wide", 1, 30, kOpaque, 64, 48, 10.2f, 2.2f, 0.4f, 1.1f, 0, 0, 0, true,
     {255, 255, 255, 255}, false, {}},
    {"long rows", 330, 6, kMixed, 260, 10, 1.25f, 0.5f, 0.7f, 1.3f, 0, 0, 0, true, {255, 255, 255, 255}, false, {}},
    {"long rows enlarged", 130, 6, kOpaque, 260, 10, -2.5f, 0.25f, 1.9f, 1.2f, 0, 0, 0, true, {255, 255, 255, 255},
     false, {}},
    {"hot spot", 40, 30, kMixed, 64, 48, 30, 20, 0.75f, 0.75f, 17.5f, 11.25f, 0, true, {255, 255, 255, 255}, false,
     {}},
    {"tinted", 40, 30, kMixed, 64, 48, 5.3f, 2.6f, 0.7f, 0.7f, 0, 0, 0, true, {200, 120, 60, 230}, false, {}},
    {"tinted, enlarged", 30, 24, kOpaque, 64, 48, 1.75f, 3.5f, 1.42f, 1.42f, 0, 0, 0, true, {90, 250, 10, 255},
     false, {}},
    {"clipped", 40, 30, kMixed, 64, 48, 5.3f, 2.6f, 0.9f, 0.9f, 0, 0, 0, true, {255, 255, 255, 255}, true,
     {11, 7, 30, 21}},
    {"unscaled between pixels", 40, 30, kMixed, 64, 48, 5.5f, 3.25f, 1, 1, 0, 0, 0, true, {255, 255, 255, 255},
     false, {}},
    {"unscaled on whole pixels", 40, 30, kMixed, 64, 48, 12, 7, 1, 1, 0, 0, 0, true, {255, 255, 255, 255}, false,
     {}},
    {"nearest, reduced 0.7", 40, 30, kMixed, 64, 48, 5.3f, 2.6f, 0.7f, 0.7f, 0, 0, 0, false, {255, 255, 255, 255},
     false, {}},
    {"nearest, enlarged 1.42 and mirrored", 30, 24, kOpaque, 64, 48, 50.5f, 1.5f, 1.42f, 1.42f, 0, 0,
     CBlitXParams::FLAG_FLIP_HORIZONTALLY, false, {255, 255, 255, 255}, false, {}},
};

// One line of numbers and two of pixels per case, as the script reads them.
std::string Describe(Case const& c, CFrame& source, CFrame& background)
{
    // The order of the fields is the contract with the script: change one side and the other must
    // follow. For the row named tinted, the colour {200, 120, 60, 230} goes out as 60 120 200 230.
    std::ostringstream s;
    s << c.w << ' ' << c.h << ' ' << c.W << ' ' << c.H << ' ' << HexFloat(c.x) << ' ' << HexFloat(c.y) << ' '
      << HexFloat(c.scaleX) << ' ' << HexFloat(c.scaleY) << ' ' << HexFloat(c.hotX) << ' ' << HexFloat(c.hotY) << ' '
      << ((c.flags & CBlitXParams::FLAG_FLIP_HORIZONTALLY) ? 1 : 0) << ' '
      << ((c.flags & CBlitXParams::FLAG_FLIP_VERTICALLY) ? 1 : 0) << ' ' << (c.filtering ? 1 : 0) << ' '
      << unsigned(c.colour[2]) << ' ' << unsigned(c.colour[1]) << ' ' << unsigned(c.colour[0]) << ' '
      << unsigned(c.colour[3]) << ' ' << (c.clipped ? 1 : 0) << ' ' << c.clip.left << ' ' << c.clip.top << ' '
      << c.clip.right << ' ' << c.clip.bottom << '\n'
      << Hex(source) << '\n'
      << Hex(background) << '\n';
    return s.str();
}

// The background: opaque where x + y is even, every alpha elsewhere.
void PaintBackground(CFrame& f, unsigned W, unsigned H)
{
    // Depends on nothing but the size, because it is painted once for the script and again for
    // each drawing, and these must be identical.
    f.Initialize(W, H, 32);
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x)
        {
            uint8_t* p = At(f, x, y);
            p[0] = uint8_t(40 + x * 3), p[1] = uint8_t(90 + y * 2), p[2] = uint8_t(x * y);
            // The alpha climbs by 4 per column, from 0 to 252 over 64 columns; on the frames 260
            // wide it wraps back to 0 at column 64.
            p[3] = uint8_t((x + y) % 2 ? x * 4 : 255);
        }
}

// The forms of the filter and blenders: the processor's best, then without
// AVX2, then with neither AVX2 nor SSSE3.
struct Forms
{
    char const* name;
    // Permissions handed to the allow calls around each drawing.
    bool avx2, ssse3;
};
// Each form is held to the same expected bytes, so the forms must also agree with one another
// exactly.
Forms const kForms[] = {{"best", true, true}, {"without AVX2", false, true}, {"SSE2", false, false}};
} // namespace

// All cases are described in one input and the script runs once, answering one line of hex per
// case. Then each form draws each case on a fresh background, and the result is compared pixel by
// pixel with that case's line.
TEST(ScaledDraw, EveryPixelAsTheDrawingRulesGiveIt)
{
    std::string input;
    std::vector<CFrame> sources(sizeof kCases / sizeof kCases[0]);
    std::vector<CFrame> backgrounds(sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        Case const& c = kCases[i];
        // A different seed per case, and never 0 for the first.
        Paint(sources[i], c.w, c.h, c.alpha, uint32_t(i * 7919 + 1));
        PaintBackground(backgrounds[i], c.W, c.H);
        input += Describe(c, sources[i], backgrounds[i]);
    }
    ChildResult const reference = RunProgram(
        {PythonProgram(), NIMBREL_SOURCE_DIR "/tests/graphics/render/scaled_drawing_reference.py"}, input, 120);
    // These are ASSERTs because the loops below index the answer by case; without one line for
    // each there is nothing to compare.
    ASSERT_EQ(0, reference.exitCode) << reference.Describe() << reference.err;
    std::vector<std::string> expected;
    std::istringstream lines(reference.out);
    for (std::string line; std::getline(lines, line);)
        expected.push_back(line);
    ASSERT_EQ(sources.size(), expected.size());

    bool const savedFiltering = g_RenderWithFiltering;
    for (Forms const& forms : kForms)
        for (size_t i = 0; i < sources.size(); ++i)
        {
            Case const& c = kCases[i];
            // Adds the case and the form to any failure inside the loop body, whose own messages
            // give just pixels.
            SCOPED_TRACE(std::string(c.name) + ", " + forms.name);
            CFrame destination;
            // Drawing changes the destination, so it starts from a new background each time;
            // backgrounds[i] stays as the script saw it and serves the last check.
            PaintBackground(destination, c.W, c.H);
            CColor colour;
            colour.SetFast(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
            CBlitXParams params(&sources[i], c.x, c.y, 0, c.scaleX, c.scaleY, colour, c.flags, c.hotX, c.hotY, true);
            params.m_Clip = c.clipped;
            params.m_ClipRect = c.clip;
            g_RenderWithFiltering = c.filtering;
            // The answer of each allow call is kept and given back after drawing, so that one
            // form's limits do not carry over to the next.
            bool const avx2 = agg::detail::allow_avx2(forms.avx2);
            bool const ssse3 = agg::detail::allow_ssse3(forms.ssse3);
            // The result is kept and not asserted at once: ASSERT returns from the test, which
            // would skip the three restoring lines and leave the switches changed for other tests.
            bool const rendered = destination.Render(params);
            agg::detail::allow_avx2(avx2);
            agg::detail::allow_ssse3(ssse3);
            g_RenderWithFiltering = savedFiltering;
            ASSERT_TRUE(rendered);
            std::string const drawn = Hex(destination);
            // Equal lengths must be certain before the loop, since compare and substr throw when
            // the start lies beyond the end of the string.
            ASSERT_EQ(expected[i].size(), drawn.size());
            int wrong = 0;
            for (unsigned y = 0; y < c.H; ++y)
                for (unsigned x = 0; x < c.W; ++x)
                {
                    // Pixel (2, 1) of a destination 64 wide starts at digit (64 + 2) * 8 = 528.
                    size_t const at = (size_t(y) * c.W + x) * 8;
                    // The counter moves for each pixel that differs, but just the first four are
                    // printed, so a wholly wrong picture does not flood the log. The total is
                    // reported after the loop.
                    if (drawn.compare(at, 8, expected[i], at, 8) != 0 && wrong++ < 4)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": drawn " << drawn.substr(at, 8)
                                      << ", expected " << expected[i].substr(at, 8);
                }
            EXPECT_EQ(0, wrong);
            // The picture was drawn: the case tests something.
            EXPECT_TRUE(Hex(backgrounds[i]) != drawn) << "nothing drawn";
        }
}
