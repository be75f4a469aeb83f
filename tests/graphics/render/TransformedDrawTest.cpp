// Transformed drawing: the pixel blenders' thresholds and rules, the span
// filters at the picture's edges, the bounding rectangle of rotated
// pictures, the rejections of Render, and the frame drawing properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/render/AggSpanPipeline.h"
#include "graphics/render/CBlitXParams.h"
#include "graphics/render/CFrameDrawingProperties.h"

namespace
{
struct Px
{
    uint8_t b[4];
};

agg::rgba8 Bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return agg::rgba8(b0, b1, b2, b3);
}

CColor Colour(unsigned r, unsigned g, unsigned b, unsigned a)
{
    CColor c;
    c.SetFast(r, g, b, a);
    return c;
}

void FillFrame(CFrame& f, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    for (unsigned y = 0; y < f.GetHeight(); ++y)
        for (unsigned x = 0; x < f.GetWidth(); ++x)
        {
            uint8_t* p = f.GetBuffer() + (size_t(y) * f.GetScanWidth() + x) * 4;
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
}

uint8_t const* At(CFrame const& f, unsigned x, unsigned y)
{
    return f.GetBuffer() + (size_t(y) * f.GetScanWidth() + x) * 4;
}

// One blender call and the destination bytes it leaves.
struct BlendCase
{
    char const* name;
    int kind; // 0 mult, 1 uncoloured, 2 add, 3 mult dest alpha, 4 add dest alpha
    bool cover; // cover form with the cover below, else pixel form
    unsigned coverValue;
    uint8_t dest[4], source[4], colour[4];
    uint8_t expected[4];
};

void Apply(BlendCase const& c, uint8_t* p)
{
    agg::rgba8 s = Bytes(c.source[0], c.source[1], c.source[2], c.source[3]);
    agg::rgba8 k = Bytes(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
    switch (c.kind)
    {
    case 0:
        c.cover ? agg::bgra32_blend_mult::blend_color_cover_pixel(p, s, c.coverValue, k)
                : agg::bgra32_blend_mult::blend_color_pixel(p, s, k);
        break;
    case 1:
        c.cover ? agg::bgra32_blend_mult_uncolored::blend_color_cover_pixel(p, s, c.coverValue, k)
                : agg::bgra32_blend_mult_uncolored::blend_color_pixel(p, s, k);
        break;
    case 2:
        c.cover ? agg::bgra32_blend_add::blend_color_cover_pixel(p, s, c.coverValue, k)
                : agg::bgra32_blend_add::blend_color_pixel(p, s, k);
        break;
    case 3:
        c.cover ? agg::bgra32_blend_mult_respect_dest_alpha::blend_color_cover_pixel(p, s, c.coverValue, k)
                : agg::bgra32_blend_mult_respect_dest_alpha::blend_color_pixel(p, s, k);
        break;
    default:
        c.cover ? agg::bgra32_blend_add_respect_dest_alpha::blend_color_cover_pixel(p, s, c.coverValue, k)
                : agg::bgra32_blend_add_respect_dest_alpha::blend_color_pixel(p, s, k);
        break;
    }
}
} // namespace

TEST(PixelBlenders, ThresholdsAndRules)
{
    // Expected bytes worked out by hand from the blending rules.
    BlendCase const cases[] = {
        // Opaque source, opaque white: the tinted colour replaces the
        // destination, which becomes opaque: A = 255*255*255 >> 8 = 64770.
        {"mult opaque", 0, true, 255, {10, 20, 30, 40}, {200, 100, 50, 255}, {255, 255, 255, 255}, {199, 99, 49, 255}},
        {"mult opaque pixel form", 0, false, 0, {10, 20, 30, 0}, {200, 100, 50, 255}, {255, 255, 255, 255},
         {199, 99, 49, 255}},
        // A = 255*4*255 >> 8 = 1016 <= 1020: untouched.
        {"mult below threshold", 0, true, 4, {10, 20, 30, 40}, {200, 100, 50, 255}, {255, 255, 255, 255},
         {10, 20, 30, 40}},
        // A = 1270: p0 = (1270*(199-0)) >> 16 = 3; alpha kept.
        {"mult just above threshold", 0, true, 5, {0, 0, 0, 7}, {200, 100, 50, 255}, {255, 255, 255, 255},
         {3, 1, 0, 7}},
        // Half-transparent source, pixel form: A = 128*255 = 32640;
        // p0 = (32640*(199-100) + (100<<16)) >> 16 = 149; alpha kept.
        {"mult half", 0, false, 0, {100, 100, 100, 77}, {200, 100, 50, 128}, {255, 255, 255, 255},
         {149, 99, 74, 77}},
        // Tinted by half grey: x0 = (200*128) >> 8 = 100.
        {"mult tinted", 0, false, 0, {0, 0, 0, 9}, {200, 100, 50, 255}, {128, 128, 128, 255}, {100, 50, 25, 255}},
        // Uncoloured: opaque copies all four bytes, alpha included.
        {"uncoloured opaque", 1, false, 0, {1, 2, 3, 4}, {200, 100, 50, 251}, {0, 0, 0, 0}, {200, 100, 50, 251}},
        {"uncoloured faint", 1, false, 0, {1, 2, 3, 4}, {200, 100, 50, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}},
        // A = 128: p0 = (128*(200-0) + 0) >> 8 = 100.
        {"uncoloured half", 1, false, 0, {0, 0, 0, 4}, {200, 100, 50, 128}, {0, 0, 0, 0}, {100, 50, 25, 4}},
        // Cover form: A = 255*251 = 64005 copies.
        {"uncoloured cover opaque", 1, true, 251, {1, 2, 3, 4}, {200, 100, 50, 255}, {0, 0, 0, 0},
         {200, 100, 50, 255}},
        {"uncoloured cover faint", 1, true, 4, {1, 2, 3, 4}, {200, 100, 50, 255}, {0, 0, 0, 0}, {1, 2, 3, 4}},
        // Add saturates: 250 + ((254*64770) >> 16) = 250 + 251 -> 255;
        // 0 + ((9*64770) >> 16) = 8; 100 + ((19*64770) >> 16) = 118.
        {"add saturates", 2, true, 255, {250, 0, 100, 9}, {255, 10, 20, 255}, {255, 255, 255, 255},
         {255, 8, 118, 9}},
        {"add below threshold", 2, false, 0, {5, 5, 5, 5}, {255, 255, 255, 4}, {255, 255, 255, 255}, {5, 5, 5, 5}},
        // Destination alpha 0: the tinted colour and the source's alpha:
        // A = 128*255 = 32640, alpha (32640 + 255) >> 8 = 128;
        // x0 = (200*255 + 255) >> 8 = 200.
        {"mult dest alpha over transparent", 3, false, 0, {9, 9, 9, 0}, {200, 100, 50, 128}, {255, 255, 255, 255},
         {200, 100, 50, 128}},
        // Opaque destination: blended, alpha stays 255;
        // p0 = (32640*(200-0) + 0) >> 16 = 99.
        {"mult dest alpha over opaque", 3, false, 0, {0, 0, 0, 255}, {200, 100, 50, 128}, {255, 255, 255, 255},
         {99, 49, 24, 255}},
        {"mult dest alpha faint", 3, false, 0, {9, 9, 9, 0}, {200, 100, 50, 1}, {255, 255, 255, 255}, {9, 9, 9, 0}},
        // Add with destination alpha 0: the colour and b = (255*255+255) >> 8.
        {"add dest alpha over transparent", 4, false, 0, {9, 9, 9, 0}, {200, 100, 50, 255}, {255, 255, 255, 255},
         {199, 99, 49, 255}},
        // Half-transparent destination: m = max(100, 255) = 255;
        // p0 = (100*50 + 255*199) / 255 = 218.
        {"add dest alpha over half", 4, false, 0, {50, 0, 0, 100}, {200, 100, 50, 255}, {255, 255, 255, 255},
         {218, 99, 49, 255}},
    };
    for (BlendCase const& c : cases)
    {
        uint8_t p[4];
        std::memcpy(p, c.dest, 4);
        Apply(c, p);
        EXPECT_EQ(0, std::memcmp(p, c.expected, 4))
            << c.name << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
    }
}

TEST(PixelBlenders, AddNeverDecreases)
{
    for (int d = 0; d < 256; d += 15)
        for (int s = 0; s < 256; s += 17)
            for (unsigned cover : {0u, 100u, 255u})
            {
                uint8_t p[4] = {uint8_t(d), uint8_t(d), uint8_t(d), uint8_t(d)};
                agg::bgra32_blend_add::blend_color_cover_pixel(p, Bytes(uint8_t(s), 255, 0, uint8_t(s)), cover,
                                                               Bytes(255, 255, 255, 255));
                EXPECT_GE(p[0], d);
                EXPECT_GE(p[1], d);
                EXPECT_EQ(p[3], d);
            }
}

namespace
{
// Runs a span filter over one destination row with a source-to-destination
// translation by (tx, ty).
template <class Filter>
std::vector<Px> Span(CFrame const& source, double tx, double ty, int x, int y, unsigned len)
{
    agg::frame_rows rows(source.GetBuffer(), source.GetWidth(), source.GetHeight(),
                         int(source.GetScanWidth() * 4));
    agg::trans_affine inverse = agg::trans_affine_translation(-tx, -ty);
    agg::frame_interpolator interpolator(inverse);
    agg::frame_span_allocator allocator;
    Filter filter(allocator, rows, interpolator);
    std::vector<agg::rgba8> span(len);
    filter.generate(span.data(), x, y, len);
    std::vector<Px> out(len);
    std::memcpy(out.data(), span.data(), len * 4);
    return out;
}
} // namespace

TEST(SpanFilters, BilinearCornerKeepsColourAndFadesAlpha)
{
    CFrame red;
    red.Initialize(4, 4, 32);
    FillFrame(red, 0, 0, 255, 255);
    // Shifted by half a pixel, destination pixel (4, 4) sees only the source
    // pixel (3, 3), with a quarter of the weight.
    std::vector<Px> span = Span<agg::frame_filter_bilinear>(red, 0.5, 0.5, 4, 4, 1);
    uint8_t const expected[4] = {0, 0, 255, 64};
    EXPECT_EQ(0, std::memcmp(span[0].b, expected, 4))
        << int(span[0].b[0]) << "," << int(span[0].b[1]) << "," << int(span[0].b[2]) << "," << int(span[0].b[3]);
}

TEST(SpanFilters, UntransformedReproducesEverySourcePixel)
{
    CFrame source;
    source.Initialize(5, 3, 32);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x)
        {
            uint8_t* p = source.GetBuffer() + (size_t(y) * source.GetScanWidth() + x) * 4;
            p[0] = uint8_t(x * 40), p[1] = uint8_t(y * 70), p[2] = uint8_t(x * y * 9), p[3] = uint8_t(100 + x + y);
        }
    for (unsigned y = 0; y < 3; ++y)
    {
        std::vector<Px> bilinear = Span<agg::frame_filter_bilinear>(source, 0, 0, 0, int(y), 5);
        std::vector<Px> nearest = Span<agg::frame_filter_nn>(source, 0, 0, 0, int(y), 5);
        for (unsigned x = 0; x < 5; ++x)
        {
            EXPECT_EQ(0, std::memcmp(bilinear[x].b, At(source, x, y), 4)) << x << "," << y;
            EXPECT_EQ(0, std::memcmp(nearest[x].b, At(source, x, y), 4)) << x << "," << y;
        }
    }
}

TEST(SpanFilters, OutsideThePictureIsTransparentBlack)
{
    CFrame source;
    source.Initialize(4, 4, 32);
    FillFrame(source, 10, 20, 30, 255);
    // Nearest: the column at the width is outside.
    std::vector<Px> nearest = Span<agg::frame_filter_nn>(source, 0, 0, 3, 0, 2);
    EXPECT_EQ(255, nearest[0].b[3]);
    uint8_t const zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(nearest[1].b, zero, 4));
    // Bilinear half a pixel left of the picture: u = -1 takes the edge path
    // (colour kept, alpha halved); two pixels left is transparent black.
    std::vector<Px> bilinear = Span<agg::frame_filter_bilinear>(source, 0.5, 0, -2, 1, 3);
    EXPECT_EQ(0, std::memcmp(bilinear[0].b, zero, 4));
    EXPECT_EQ(0, std::memcmp(bilinear[1].b, zero, 4));
    uint8_t const edge[4] = {10, 20, 30, 128};
    EXPECT_EQ(0, std::memcmp(bilinear[2].b, edge, 4))
        << int(bilinear[2].b[0]) << "," << int(bilinear[2].b[3]);
}

TEST(TransformedDraw, RotatedBoundingRectangle)
{
    CFrame source, destination;
    source.Initialize(10, 20, 32);
    FillFrame(source, 1, 2, 3, 255);
    destination.Initialize(200, 200, 32);
    CBlitXParams params(&source, 100, 100, 90, 1, 1, CFrameInterface::WHITE, 0, 0, 0, false);
    ASSERT_TRUE(destination.Render(params));
    EXPECT_EQ(80, params.m_BoundingRect.left);
    EXPECT_EQ(100, params.m_BoundingRect.top);
    EXPECT_EQ(100, params.m_BoundingRect.right);
    EXPECT_EQ(110, params.m_BoundingRect.bottom);
    // Measuring only: nothing drawn.
    CRect nonZero;
    destination.GetNot0Rect(&nonZero);
    EXPECT_TRUE(nonZero.IsEmpty());
}

TEST(TransformedDraw, RotatedDrawingCoversItsRectangle)
{
    CFrame source, destination;
    source.Initialize(10, 20, 32);
    FillFrame(source, 1, 2, 3, 255);
    destination.Initialize(200, 200, 32);
    CBlitXParams params(&source, 100, 100, 90, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
    ASSERT_TRUE(destination.Render(params));
    CRect nonZero;
    destination.GetNot0Rect(&nonZero);
    EXPECT_EQ(80, nonZero.left);
    EXPECT_EQ(100, nonZero.top);
    EXPECT_EQ(100, nonZero.right);
    EXPECT_EQ(110, nonZero.bottom);
    uint8_t const inside[4] = {1, 2, 3, 255};
    EXPECT_EQ(0, std::memcmp(At(destination, 85, 105), inside, 4));
}

TEST(TransformedDraw, WholePixelDrawingCopiesWithBothFilters)
{
    for (bool filtering : {false, true})
    {
        CFrame source, destination;
        source.Initialize(6, 4, 32);
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 6; ++x)
            {
                uint8_t* p = source.GetBuffer() + (size_t(y) * source.GetScanWidth() + x) * 4;
                p[0] = uint8_t(x * 30), p[1] = uint8_t(y * 50), p[2] = 99, p[3] = 255;
            }
        destination.Initialize(20, 20, 32);
        bool const saved = g_RenderWithFiltering;
        g_RenderWithFiltering = filtering;
        CBlitXParams params(&source, 3, 5, 0, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
        EXPECT_TRUE(destination.Render(params));
        g_RenderWithFiltering = saved;
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 6; ++x)
                EXPECT_EQ(0, std::memcmp(At(destination, x + 3, y + 5), At(source, x, y), 4))
                    << filtering << " " << x << "," << y;
        CRect nonZero;
        destination.GetNot0Rect(&nonZero);
        EXPECT_EQ(3, nonZero.left);
        EXPECT_EQ(5, nonZero.top);
        EXPECT_EQ(9, nonZero.right);
        EXPECT_EQ(9, nonZero.bottom);
    }
}

TEST(TransformedDraw, FlipsMirrorThePicture)
{
    CFrame source, destination;
    source.Initialize(3, 1, 32);
    FillFrame(source, 0, 0, 0, 255);
    source.GetBuffer()[0] = 200; // blue in the left pixel
    destination.Initialize(10, 10, 32);
    // A horizontal flip about the hot spot (0, 0): drawn to the left of x.
    CBlitXParams params(&source, 5, 2, 0, 1, 1, CFrameInterface::WHITE, CBlitXParams::FLAG_FLIP_HORIZONTALLY, 0, 0,
                        true);
    ASSERT_TRUE(destination.Render(params));
    EXPECT_EQ(200, At(destination, 4, 2)[0]);
    EXPECT_EQ(255, At(destination, 2, 2)[3]);
    EXPECT_EQ(0, At(destination, 5, 2)[3]);
}

TEST(TransformedDraw, RejectionsAndInvisibility)
{
    CFrame source, destination;
    source.Initialize(4, 4, 32);
    FillFrame(source, 50, 50, 50, 255);
    destination.Initialize(16, 16, 32);

    // Colour alpha 5 against maximum alpha 255: 1275 < 1280, nothing drawn.
    CBlitXParams faint(&source, 2, 2, 0, 1, 1, Colour(255, 255, 255, 5), 0, 0, 0, true);
    EXPECT_TRUE(destination.Render(faint));
    CRect nonZero;
    destination.GetNot0Rect(&nonZero);
    EXPECT_TRUE(nonZero.IsEmpty());
    // Alpha 6 draws (blended into alpha-0 pixels: the colour changes).
    CBlitXParams visible(&source, 2, 2, 0, 1, 1, Colour(255, 255, 255, 6), 0, 0, 0, true);
    EXPECT_TRUE(destination.Render(visible));
    EXPECT_NE(0, At(destination, 3, 3)[0]);

    CFrame opaque;
    opaque.Initialize(8, 8, 32);
    FillFrame(opaque, 1, 1, 1, 255);
    CBlitXParams self(&opaque, 0, 0, 0, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
    EXPECT_FALSE(opaque.Render(self));
    for (float scale : {0.0f, -1.0f})
    {
        CBlitXParams bad(&source, 0, 0, 0, scale, 1, CFrameInterface::WHITE, 0, 0, 0, true);
        EXPECT_FALSE(destination.Render(bad));
    }
    // The pixel formats write 32-bit pixels only.
    CFrame destination16;
    destination16.Initialize(16, 16, 16);
    CBlitXParams ok(&source, 0, 0, 0, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
    EXPECT_FALSE(destination16.Render(ok));

    // Far away: true, empty bounding rectangle.
    CBlitXParams far(&source, 1000, 1000, 0, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
    far.m_BoundingRect = CRect{1, 2, 3, 4};
    EXPECT_TRUE(destination.Render(far));
    EXPECT_TRUE(far.m_BoundingRect.left == 0 && far.m_BoundingRect.right == 0 && far.m_BoundingRect.top == 0 &&
                far.m_BoundingRect.bottom == 0);
}

TEST(TransformedDraw, RejectsOnlyPicturesWhoseTransformedBoxMissesTheDestination)
{
    // A 10 x 10 picture whose pixels start at (20, 20) of its own
    // coordinates, hot spot (0, 0): drawn at (x, y) it covers x + 20 .. x + 30
    // (scaled about the hot spot), far from the position itself.
    CFrame source;
    source.Initialize(10, 10, 32);
    FillFrame(source, 7, 8, 9, 255);
    source.SetUpperLeftOffset(20, 20);
    struct Case
    {
        float x, y, scale;
        int destOffset; // the destination's upper-left offset, both axes
        int drawn;      // pixels drawn
        CRect box;      // bounding rectangle afterwards
    } const cases[] = {
        {-15, -15, 1, 0, 100, {5, 5, 15, 15}},
        {-14, -14, 1, 0, 100, {6, 6, 16, 16}},
        {-29, -25, 1, 0, 5, {-9, -5, 1, 5}},         // one column left inside
        {-30, -15, 1, 0, 0, {0, 0, 0, 0}},           // ends on the left edge
        {-41, -41, 1, 0, 0, {0, 0, 0, 0}},           // wholly above and left
        {20, 0, 1, 0, 0, {0, 0, 0, 0}},              // starts on the right edge
        {0, 19, 1, 0, 10, {20, 39, 30, 49}},         // one row left inside
        {-80, -80, 4, 0, 1600, {0, 0, 40, 40}},      // enlarged about the hot spot
        {-121, -121, 4, 0, 0, {0, 0, 0, 0}},         // enlarged, still outside
        {85, 85, 1, 100, 100, {105, 105, 115, 115}}, // destination offset
        {65, 65, 1, 100, 0, {0, 0, 0, 0}},
    };
    for (Case const& c : cases)
    {
        CFrame destination;
        destination.Initialize(40, 40, 32);
        destination.SetUpperLeftOffset(c.destOffset, c.destOffset);
        CBlitXParams params(&source, c.x, c.y, 0, c.scale, c.scale, CFrameInterface::WHITE, 0, 0, 0, true);
        params.m_BoundingRect = CRect{1, 2, 3, 4};
        ASSERT_TRUE(destination.Render(params));
        int drawn = 0;
        for (unsigned y = 0; y < 40; ++y)
            for (unsigned x = 0; x < 40; ++x)
                if (At(destination, x, y)[3] != 0)
                {
                    ++drawn;
                    EXPECT_EQ(7, At(destination, x, y)[0]);
                }
        EXPECT_EQ(c.drawn, drawn) << c.x << "," << c.y << " x" << c.scale;
        EXPECT_EQ(c.box.left, params.m_BoundingRect.left) << c.x << "," << c.y;
        EXPECT_EQ(c.box.top, params.m_BoundingRect.top) << c.x << "," << c.y;
        EXPECT_EQ(c.box.right, params.m_BoundingRect.right) << c.x << "," << c.y;
        EXPECT_EQ(c.box.bottom, params.m_BoundingRect.bottom) << c.x << "," << c.y;
    }
}

TEST(TransformedDraw, SixteenBitSourceIsDrawnFromAPrivateCopy)
{
    CFrame source, destination;
    source.Initialize(4, 4, 16);
    source.Fill(Colour(255, 0, 0, 255));
    source.SetUpperLeftOffset(-2, -1);
    destination.Initialize(16, 16, 32);
    CBlitXParams params(&source, 5, 5, 0, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
    ASSERT_TRUE(destination.Render(params));
    // The shared source keeps its depth and hot spot.
    EXPECT_EQ(16u, source.GetBitDepth());
    EXPECT_EQ(-2, source.GetUpperLeftOffsetX());
    EXPECT_EQ(-1, source.GetUpperLeftOffsetY());
    // The hot spot (2, 1) lands on (5, 5).
    uint8_t const red[4] = {0, 0, 255, 255};
    EXPECT_EQ(0, std::memcmp(At(destination, 3, 4), red, 4));
    EXPECT_EQ(0, At(destination, 2, 4)[3]);
    EXPECT_EQ(0, At(destination, 3, 3)[3]);
}

TEST(TransformedDraw, ClipLimitsDrawingAndBoundingRectangle)
{
    CFrame source, destination;
    source.Initialize(8, 8, 32);
    FillFrame(source, 9, 9, 9, 255);
    destination.Initialize(16, 16, 32);
    CBlitXParams params(&source, 0, 0, 0, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
    params.m_Clip = true;
    params.m_ClipRect = CRect{2, 3, 5, 20};
    ASSERT_TRUE(destination.Render(params));
    CRect nonZero;
    destination.GetNot0Rect(&nonZero);
    EXPECT_EQ(2, nonZero.left);
    EXPECT_EQ(3, nonZero.top);
    EXPECT_EQ(5, nonZero.right);
    EXPECT_EQ(8, nonZero.bottom);
    EXPECT_EQ(2, params.m_BoundingRect.left);
    EXPECT_EQ(3, params.m_BoundingRect.top);
    EXPECT_EQ(5, params.m_BoundingRect.right);
    EXPECT_EQ(8, params.m_BoundingRect.bottom);
}

TEST(FrameDrawingProperties, MaxAlphaAndRowCache)
{
    CFrame frame16;
    frame16.Initialize(3, 3, 16);
    EXPECT_EQ(255u, CMaxAlphaFrameProperty::GetMaxAlphaFrameProperty(&frame16)->m_MaxAlpha);

    CFrame clear;
    clear.Initialize(5, 5, 32);
    FillFrame(clear, 200, 200, 200, 0);
    EXPECT_EQ(0u, CMaxAlphaFrameProperty::GetMaxAlphaFrameProperty(&clear)->m_MaxAlpha);
    CFrame destination;
    destination.Initialize(10, 10, 32);
    CBlitXParams params(&clear, 0, 0, 0, 1, 1, CFrameInterface::WHITE, 0, 0, 0, true);
    EXPECT_TRUE(destination.Render(params));
    CRect nonZero;
    destination.GetNot0Rect(&nonZero);
    EXPECT_TRUE(nonZero.IsEmpty());

    CFrame partly;
    partly.Initialize(4, 4, 32);
    const_cast<uint8_t*>(At(partly, 3, 3))[3] = 77;
    EXPECT_EQ(77u, CMaxAlphaFrameProperty::GetMaxAlphaFrameProperty(&partly)->m_MaxAlpha);

    CAggRenderingBufferFrameProperty* first = CAggRenderingBufferFrameProperty::GetAggRenderingBufferFrameProperty(&partly);
    unsigned const attaches = first->m_AttachCount;
    CAggRenderingBufferFrameProperty* second =
        CAggRenderingBufferFrameProperty::GetAggRenderingBufferFrameProperty(&partly);
    EXPECT_EQ(first, second);
    EXPECT_EQ(attaches, second->m_AttachCount);
    EXPECT_EQ(partly.GetBuffer() + partly.GetScanWidth() * 4 * 2, second->m_pRows->row_ptr(2));
    // A new buffer is attached anew.
    partly.Initialize(6, 9, 32);
    CAggRenderingBufferFrameProperty* third = CAggRenderingBufferFrameProperty::GetAggRenderingBufferFrameProperty(&partly);
    EXPECT_EQ(9u, third->m_pRows->height());
    EXPECT_EQ(partly.GetBuffer() + partly.GetScanWidth() * 4 * 8, third->m_pRows->row_ptr(8));
}

TEST(SpanFilters, BilinearInsideWeighsFourSamples)
{
    CFrame source;
    source.Initialize(3, 3, 32);
    FillFrame(source, 0, 0, 0, 255);
    uint8_t const first[4][4] = {{10, 200, 0, 255}, {20, 100, 255, 255}, {30, 0, 255, 0}, {41, 50, 1, 255}};
    unsigned const at[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k)
        std::memcpy(const_cast<uint8_t*>(At(source, at[k][0], at[k][1])), first[k], 4);
    // Half a pixel shifted: destination pixel (1, 1) weighs the four samples
    // 16384 each: (sum * 16384 + 32768) >> 16.
    std::vector<Px> span = Span<agg::frame_filter_bilinear>(source, 0.5, 0.5, 1, 1, 1);
    EXPECT_EQ(25, span[0].b[0]);  // 101 / 4 = 25.25
    EXPECT_EQ(88, span[0].b[1]);  // 350 / 4 = 87.5 rounds up
    EXPECT_EQ(128, span[0].b[2]); // 511 / 4 = 127.75
    EXPECT_EQ(191, span[0].b[3]); // 765 / 4 = 191.25
    // A quarter pixel: position (1.5 - 0.25) * 256 - 128 = 192, so fx = fy =
    // 192 and the weights are 4096, 12288, 12288, 36864:
    // (10*4096 + 20*12288 + 30*12288 + 41*36864 + 32768) >> 16 = 33.
    std::vector<Px> quarter = Span<agg::frame_filter_bilinear>(source, 0.25, 0.25, 1, 1, 1);
    EXPECT_EQ(33, quarter[0].b[0]);
}

TEST(SpanFilters, BilinearMatchesTheFourSampleSumAlongLongSpans)
{
    // Long spans (past the filter's batches) under scales up and down, a
    // mirror and a rotation, over a picture with every byte different, each
    // inside pixel against the weighed sum of its four samples rounded once:
    // (sum q * w + 32768) >> 16 with the weights of the interpolator's
    // coordinate less half a pixel.
    CFrame source;
    source.Initialize(61, 37, 32);
    uint32_t seed = 7;
    for (unsigned y = 0; y < 37; ++y)
        for (unsigned x = 0; x < 61; ++x)
            for (int b = 0; b < 4; ++b)
            {
                seed = seed * 1103515245u + 12345u;
                const_cast<uint8_t*>(At(source, x, y))[b] = uint8_t(seed >> 16);
            }
    agg::frame_rows rows(source.GetBuffer(), 61, 37, int(source.GetScanWidth() * 4));
    agg::trans_affine const inverses[] = {
        agg::trans_affine_scaling(61.0 / 700, 37.0 / 500),                                 // enlarged
        agg::trans_affine_scaling(2.7, 1.9),                                               // reduced
        agg::trans_affine_scaling(-0.31, 0.23) * agg::trans_affine_translation(60.4, 1.3), // mirrored
        agg::trans_affine_rotation(0.4) * agg::trans_affine_scaling(0.2),                  // rotated
    };
    int checked = 0;
    // With and without the AVX2 forms, where the processor has them.
    for (bool avx2 : {true, false})
    for (agg::trans_affine const& inverse : inverses)
        for (int y = 0; y < 160; y += 7)
        {
            bool const was = agg::detail::allow_avx2(avx2);
            agg::trans_affine transform = inverse;
            agg::frame_interpolator interpolator(transform);
            agg::frame_span_allocator allocator;
            agg::frame_filter_bilinear filter(allocator, rows, interpolator);
            unsigned const len = 600;
            std::vector<agg::rgba8> span(len);
            filter.generate(span.data(), -3, y, len);
            agg::detail::allow_avx2(was);
            agg::trans_affine again = inverse;
            agg::frame_interpolator reference(again);
            reference.begin(-3 + 0.5, y + 0.5, len);
            for (unsigned i = 0; i < len; ++i, ++reference)
            {
                int X, Y;
                reference.coordinates(&X, &Y);
                X -= 128;
                Y -= 128;
                int const u = X >> 8, v = Y >> 8, fx = X & 255, fy = Y & 255;
                if (X < 0 || Y < 0 || u >= 60 || v >= 36)
                    continue;
                int const w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
                uint8_t const* q[4] = {At(source, u, v), At(source, u + 1, v), At(source, u, v + 1),
                                       At(source, u + 1, v + 1)};
                uint8_t const* got = &span[i].r;
                for (int b = 0; b < 4; ++b)
                {
                    int const sum = q[0][b] * w[0] + q[1][b] * w[1] + q[2][b] * w[2] + q[3][b] * w[3];
                    ASSERT_EQ((sum + 32768) >> 16, got[b]) << "pixel " << i << " row " << y << " byte " << b;
                }
                ++checked;
            }
        }
    EXPECT_GT(checked, 40000);
}

TEST(PixelBlenders, UncolouredSpanCopiesOnlyFullyCoveredOpaquePixels)
{
    // Twelve pixels in three groups of four: all copied (cover 255, alpha
    // 251 and up), one cover short of full, one alpha of 250. Only source
    // alpha at least 251 under a full cover replaces the destination; the
    // others blend as (A * (s - d) + (d << 16)) >> 16 with A = alpha * cover.
    uint8_t const alpha[12] = {255, 251, 252, 255, 255, 255, 255, 255, 255, 250, 255, 255};
    uint8_t const cover[12] = {255, 255, 255, 255, 255, 128, 255, 255, 255, 255, 255, 255};
    std::vector<agg::rgba8> colours;
    for (int i = 0; i < 12; ++i)
        colours.push_back(Bytes(200, 100, 0, alpha[i]));
    std::vector<uint8_t> pixels(12 * 4, 50);
    agg::frame_rows rows(pixels.data(), 12, 1, 12 * 4);
    agg::generic_pixel_format_rgba8<agg::bgra32_blend_mult_uncolored> format(rows, Bytes(255, 255, 255, 255));
    format.blend_color_hspan(0, 0, 12, colours.data(), cover, 255);
    for (int i = 0; i < 12; ++i)
    {
        int const A = alpha[i] * cover[i];
        uint8_t const* p = &pixels[size_t(i) * 4];
        if (A >= 64005)
        {
            EXPECT_EQ(200, p[0]) << i;
            EXPECT_EQ(alpha[i], p[3]) << i;
        }
        else
        {
            EXPECT_EQ((A * (200 - 50) + (50 << 16)) >> 16, p[0]) << i;
            EXPECT_EQ((A * (0 - 50) + (50 << 16)) >> 16, p[2]) << i;
            EXPECT_EQ(50, p[3]) << i;
        }
    }
}

namespace
{
// The blending rules in their cover form, written out plainly from the
// rules, byte i of destination p, source s and colour c, cover k.
void ModelMult(uint8_t* p, uint8_t const* s, uint8_t const* c, int k)
{
    int const A = (s[3] * k * c[3]) >> 8;
    if (A <= 1020)
        return;
    int x[3];
    for (int i = 0; i < 3; ++i)
        x[i] = (s[i] * c[i]) >> 8;
    if (A >= 64005)
    {
        p[0] = uint8_t(x[0]), p[1] = uint8_t(x[1]), p[2] = uint8_t(x[2]), p[3] = 255;
        return;
    }
    for (int i = 0; i < 3; ++i)
        p[i] = uint8_t((A * (x[i] - p[i]) + (p[i] << 16)) >> 16);
}

void ModelUncoloured(uint8_t* p, uint8_t const* s, uint8_t const*, int k)
{
    int const A = s[3] * k;
    if (A <= 1020)
        return;
    if (A >= 64005)
    {
        std::memcpy(p, s, 4);
        return;
    }
    for (int i = 0; i < 3; ++i)
        p[i] = uint8_t((A * (s[i] - p[i]) + (p[i] << 16)) >> 16);
}

void ModelAdd(uint8_t* p, uint8_t const* s, uint8_t const* c, int k)
{
    int const A = (s[3] * k * c[3]) >> 8;
    if (A <= 1020)
        return;
    for (int i = 0; i < 3; ++i)
        p[i] = uint8_t(std::min(255, p[i] + ((((s[i] * c[i]) >> 8) * A) >> 16)));
}

void ModelMultDestAlpha(uint8_t* p, uint8_t const* s, uint8_t const* c, int k)
{
    int const t = s[3] * k * c[3] + 255, A = t >> 8, a = t >> 16;
    if (A <= 255)
        return;
    int x[3];
    for (int i = 0; i < 3; ++i)
        x[i] = (s[i] * c[i] + 255) >> 8;
    int const d = p[3];
    if (A >= 64770 || d == 0)
    {
        p[0] = uint8_t(x[0]), p[1] = uint8_t(x[1]), p[2] = uint8_t(x[2]);
        p[3] = uint8_t(A >= 64770 ? 255 : (A + 255) >> 8);
    }
    else if (d < 255)
    {
        int const D = A + 256 * d - ((d * A) >> 8);
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t((x[i] * A + p[i] * (255 - a) * d) / D);
        p[3] = uint8_t(D >> 8);
    }
    else
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t((A * (x[i] - p[i]) + (p[i] << 16)) >> 16);
}

void ModelAddDestAlpha(uint8_t* p, uint8_t const* s, uint8_t const* c, int k)
{
    int x[3];
    for (int i = 0; i < 3; ++i)
        x[i] = (s[i] * c[i]) >> 8;
    int const A = (s[3] * k * c[3]) >> 8;
    if (A <= 255)
        return;
    int const b = (A + 255) >> 8, d = p[3];
    if (d == 0)
    {
        p[0] = uint8_t(x[0]), p[1] = uint8_t(x[1]), p[2] = uint8_t(x[2]), p[3] = uint8_t(b);
    }
    else if (d < 255)
    {
        int const m = std::max(d, b);
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t(std::min(255, (d * p[i] + b * x[i]) / m));
        p[3] = uint8_t(m);
    }
    else
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t(std::min(255, p[i] + ((A * x[i]) >> 16)));
}

void FillNoise(CFrame& f, uint32_t seed)
{
    for (unsigned y = 0; y < f.GetHeight(); ++y)
        for (unsigned x = 0; x < f.GetWidth(); ++x)
            for (int b = 0; b < 4; ++b)
            {
                seed = seed * 1103515245u + 12345u;
                const_cast<uint8_t*>(At(f, x, y))[b] = uint8_t(seed >> 16);
            }
}
} // namespace

TEST(PixelBlenders, FullCoverUncolouredRowsFollowTheRuleForEveryByte)
{
    // Every source alpha against every destination byte, every source
    // byte along the row, through rows of every length from 1 to 9 (the
    // four-pixel groups and the tail) and one of 256.
    std::vector<uint8_t> source(256 * 4), row(256 * 4), expected(256 * 4);
    agg::frame_rows rows(row.data(), 256, 1, 256 * 4);
    agg::generic_pixel_format_rgba8<agg::bgra32_blend_mult_uncolored> format(rows, Bytes(255, 255, 255, 255));
    std::vector<uint8_t> covers(256, 255);
    for (int a = 0; a < 256; ++a)
        for (int p = 0; p < 256; ++p)
        {
            // Every other destination byte without the AVX2 forms.
            bool const was = agg::detail::allow_avx2(p % 4 < 2);
            for (int x = 0; x < 256; ++x)
            {
                uint8_t const s[4] = {uint8_t(x), uint8_t(255 - x), uint8_t(x * 7), uint8_t(a)};
                std::memcpy(&source[size_t(x) * 4], s, 4);
                uint8_t* d = &row[size_t(x) * 4];
                d[0] = d[1] = d[2] = uint8_t(p), d[3] = uint8_t(x ^ p);
                std::memcpy(&expected[size_t(x) * 4], d, 4);
                ModelUncoloured(&expected[size_t(x) * 4], s, nullptr, 255);
            }
            bool const viaCovers = (a + p) % 2 == 0;
            unsigned const len = p % 10 == 0 ? 256u : unsigned(p % 10);
            if (viaCovers)
                format.blend_color_hspan(0, 0, len, reinterpret_cast<agg::rgba8 const*>(source.data()),
                                         covers.data(), 255);
            else
                format.blend_full_cover_row(0, 0, len, source.data());
            agg::detail::allow_avx2(was);
            for (unsigned x = 0; x < 256; ++x)
            {
                uint8_t const* want = x < len ? &expected[size_t(x) * 4] : nullptr;
                uint8_t const* got = &row[size_t(x) * 4];
                if (!want)
                {
                    ASSERT_EQ(p, got[0]) << "past the row, alpha " << a << " length " << len;
                    continue;
                }
                ASSERT_EQ(0, std::memcmp(want, got, 4))
                    << "alpha " << a << " destination " << p << " source " << x << ": " << int(got[0]) << ","
                    << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << " against " << int(want[0])
                    << "," << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
            }
        }
}

TEST(TransformedDraw, WholePixelMovesBlendEveryPixelAtFullCover)
{
    // A picture of noise (every alpha) moved by whole pixels, partly off the
    // destination and under a clip rectangle, with each blender: every
    // pixel is its blender's rule at cover 255 over the source pixel, and
    // nothing outside the moved and clipped picture changes.
    CFrame source;
    source.Initialize(37, 23, 32);
    FillNoise(source, 11);
    struct Case
    {
        unsigned flags;
        bool filtering;
        CColor colour;
        void (*model)(uint8_t*, uint8_t const*, uint8_t const*, int);
    } const cases[] = {
        {0, false, CFrameInterface::WHITE, ModelUncoloured},
        {0, true, CFrameInterface::WHITE, ModelUncoloured},
        {0, false, Colour(200, 100, 50, 180), ModelMult},
        {CBlitXParams::FLAG_ADDITIVE, true, Colour(255, 128, 7, 255), ModelAdd},
        {CBlitXParams::FLAG_RESPECT_DEST_ALPHA, true, Colour(90, 255, 255, 200), ModelMultDestAlpha},
        {CBlitXParams::FLAG_RESPECT_DEST_ALPHA | CBlitXParams::FLAG_ADDITIVE, true, Colour(255, 255, 255, 255),
         ModelAddDestAlpha},
    };
    int const positions[][2] = {{5, 4}, {-9, 30}, {40, -3}};
    for (Case const& c : cases)
        for (auto const& at : positions)
            for (bool clipped : {false, true})
            {
                CFrame destination, expected;
                destination.Initialize(61, 47, 32);
                FillNoise(destination, 99);
                // Some destination alphas 0 and 255, for the alpha-aware rules.
                for (unsigned x = 0; x < 61; x += 3)
                    const_cast<uint8_t*>(At(destination, x, x % 47))[3] = x % 2 ? 0 : 255;
                expected.Initialize(61, 47, 32);
                std::memcpy(expected.GetBuffer(), destination.GetBuffer(), size_t(destination.GetScanWidth()) * 47 * 4);
                CRect const clip{12, 8, 50, 40};
                uint32_t const packed = c.colour.Get32();
                uint8_t colour[4];
                std::memcpy(colour, &packed, 4);
                for (int y = 0; y < 23; ++y)
                    for (int x = 0; x < 37; ++x)
                    {
                        int const dx = x + at[0], dy = y + at[1];
                        if (dx < 0 || dy < 0 || dx >= 61 || dy >= 47)
                            continue;
                        if (clipped && (dx < clip.left || dx >= clip.right || dy < clip.top || dy >= clip.bottom))
                            continue;
                        c.model(const_cast<uint8_t*>(At(expected, dx, dy)), At(source, x, y), colour, 255);
                    }
                bool const saved = g_RenderWithFiltering;
                g_RenderWithFiltering = c.filtering;
                CBlitXParams params(&source, float(at[0]), float(at[1]), 0, 1, 1, c.colour, c.flags, 0, 0, true);
                params.m_Clip = clipped;
                params.m_ClipRect = clip;
                ASSERT_TRUE(destination.Render(params));
                g_RenderWithFiltering = saved;
                int wrong = 0;
                for (unsigned y = 0; y < 47; ++y)
                    for (unsigned x = 0; x < 61; ++x)
                        if (std::memcmp(At(destination, x, y), At(expected, x, y), 4) != 0 && wrong++ < 3)
                            ADD_FAILURE() << "flags " << c.flags << " at " << at[0] << "," << at[1] << " clip "
                                          << clipped << ": pixel " << x << "," << y;
                EXPECT_EQ(0, wrong);
            }
}

TEST(TransformedDraw, ScaledAndRotatedPicturesStayWithinALevelOfAPlainBilinearBlend)
{
    // A picture of noise (every alpha) drawn with filtering, reduced,
    // enlarged, rotated and mirrored, over an opaque background. Every
    // destination pixel whose centre maps at least two pixels inside the
    // picture is fully covered and is compared with a plain reference: the
    // bilinear sample at the exact inverse-mapped centre (less half a
    // pixel), blended over the background as alpha * 255 / 65536 of the way.
    // The engine's sample positions are rounded to 1/256 pixel and its
    // weights are whole numbers, so single pixels may differ by a few
    // levels; on average they must stay within one.
    CFrame source;
    source.Initialize(53, 41, 32);
    FillNoise(source, 3);
    // Smooth the noise a little so that a 1/256-pixel shift moves a
    // sample by a fraction of a level, as in real pictures.
    for (unsigned y = 0; y < 41; ++y)
        for (unsigned x = 0; x < 53; ++x)
        {
            uint8_t* p = const_cast<uint8_t*>(At(source, x, y));
            p[0] = uint8_t(x * 4 + y), p[1] = uint8_t(p[1] / 4 + 100), p[2] = uint8_t(y * 6), p[3] |= 0x40;
        }
    struct Case
    {
        char const* name;
        float x, y, angle, scaleX, scaleY, hotX, hotY;
        unsigned flags;
    } const cases[] = {
        {"reduced", 10.25f, 7.5f, 0, 0.7f, 0.7f, 0, 0, 0},
        {"enlarged", 3, 2, 0, 1.42f, 1.9f, 0, 0, 0},
        {"shifted", 5.5f, 4.25f, 0, 1, 1, 0, 0, 0},
        {"rotated", 60, 50, 30, 1.1f, 1.1f, 26, 20, 0},
        {"mirrored", 60, 50, 0, 0.9f, 1.3f, 26, 20, CBlitXParams::FLAG_FLIP_HORIZONTALLY},
    };
    for (Case const& c : cases)
    {
        CFrame destination;
        destination.Initialize(120, 100, 32);
        FillFrame(destination, 30, 140, 220, 255);
        bool const saved = g_RenderWithFiltering;
        g_RenderWithFiltering = true;
        CBlitXParams params(&source, c.x, c.y, c.angle, c.scaleX, c.scaleY, CFrameInterface::WHITE, c.flags, c.hotX,
                            c.hotY, true);
        ASSERT_TRUE(destination.Render(params));
        g_RenderWithFiltering = saved;
        double total = 0;
        int count = 0, worst = 0;
        for (unsigned y = 0; y < 100; ++y)
            for (unsigned x = 0; x < 120; ++x)
            {
                CFPoint at;
                params.TranformPointFromDestToSource(CFPoint{x + 0.5f, y + 0.5f}, &at);
                double const u = at.x - 0.5, v = at.y - 0.5;
                if (u < 2 || v < 2 || u > 53 - 3 || v > 41 - 3)
                    continue;
                int const u0 = int(u), v0 = int(v);
                double const fx = u - u0, fy = v - v0;
                double sample[4];
                for (int b = 0; b < 4; ++b)
                    sample[b] = At(source, u0, v0)[b] * (1 - fx) * (1 - fy) + At(source, u0 + 1, v0)[b] * fx * (1 - fy) +
                                At(source, u0, v0 + 1)[b] * (1 - fx) * fy + At(source, u0 + 1, v0 + 1)[b] * fx * fy;
                double const A = sample[3] * 255 / 65536;
                uint8_t const background[3] = {30, 140, 220};
                for (int b = 0; b < 3; ++b)
                {
                    double const want = sample[3] >= 251 ? sample[b] : background[b] + A * (sample[b] - background[b]);
                    double const diff = std::fabs(want - At(destination, x, y)[b]);
                    total += diff;
                    worst = std::max(worst, int(diff + 0.5));
                    ++count;
                }
            }
        ASSERT_GT(count, 300) << c.name;
        EXPECT_LT(total / count, 1.0) << c.name;
        EXPECT_LE(worst, 4) << c.name;
    }
}

// Positions, hot spots and scales whose transformed box has no whole-pixel
// edges an int can hold, none at all, or corners beyond the rasteriser's
// reach draw nothing and leave an empty bounding rectangle, whatever part of
// the box would cross the destination.
TEST(TransformedDraw, BoxesBeyondWholePixelRangeDrawNothing)
{
    float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        char const* label;
        float x, y, hotX, scale, angle;
    } const cases[] = {
        {"x 1e30", 1e30f, 0, 0, 1, 0},
        {"y -1e30", 0, -1e30f, 0, 1, 0},
        {"x 3e9", 3e9f, 0, 0, 1, 0},
        {"y -3e9", 0, -3e9f, 0, 1, 0},
        {"x 3e9 rotated", 3e9f, 2, 0, 1, 30},
        {"x +inf", inf, 0, 0, 1, 0},
        {"y -inf", 0, -inf, 0, 1, 0},
        {"x NaN", nan, 0, 0, 1, 0},
        {"y NaN, rotated", 0, nan, 0, 1, 45},
        {"hot spot 1e30", 0, 0, 1e30f, 1, 0},
        {"hot spot NaN", 0, 0, nan, 1, 0},
        {"angle NaN", 2, 2, 0, 1, nan},
        {"angle inf", 2, 2, 0, 1, inf},
        {"scale inf", 2, 2, 0, inf, 0},
        {"scale 1e30 across the destination", -8, -8, 2, 1e30f, 0},
        {"scale 1e8 across the destination, rotated", -8, -8, 2, 1e8f, 10},
        {"scale 2e6 across the destination", -8, -8, 2, 2e6f, 0},
    };
    CFrame source;
    source.Initialize(4, 4, 32);
    FillFrame(source, 50, 60, 70, 255);
    for (bool filtering : {false, true})
        for (Case const& c : cases)
        {
            SCOPED_TRACE(std::string(c.label) + (filtering ? ", filtered" : ""));
            CFrame destination;
            destination.Initialize(16, 16, 32);
            CBlitXParams params(&source, c.x, c.y, c.angle, c.scale, c.scale, CFrameInterface::WHITE, 0, c.hotX,
                                0, true);
            params.m_BoundingRect = CRect{1, 2, 3, 4};
            bool const saved = g_RenderWithFiltering;
            g_RenderWithFiltering = filtering;
            bool const rendered = destination.Render(params);
            g_RenderWithFiltering = saved;
            EXPECT_TRUE(rendered);
            CRect nonZero;
            destination.GetNot0Rect(&nonZero);
            EXPECT_TRUE(nonZero.IsEmpty());
            EXPECT_TRUE(params.m_BoundingRect.left == 0 && params.m_BoundingRect.top == 0 &&
                        params.m_BoundingRect.right == 0 && params.m_BoundingRect.bottom == 0);
        }

    // A large scale that the rasteriser can still hold covers the destination.
    CFrame destination;
    destination.Initialize(16, 16, 32);
    CBlitXParams large(&source, -8, -8, 0, 1e5f, 1e5f, CFrameInterface::WHITE, 0, 2, 2, true);
    ASSERT_TRUE(destination.Render(large));
    CRect nonZero;
    destination.GetNot0Rect(&nonZero);
    EXPECT_TRUE(nonZero.left == 0 && nonZero.top == 0 && nonZero.right == 16 && nonZero.bottom == 16);
    EXPECT_EQ(50, At(destination, 15, 15)[0]);
}
