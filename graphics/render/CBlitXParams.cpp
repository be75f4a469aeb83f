#include "graphics/render/CBlitXParams.h"

#include <agg_conv_transform.h>
#include <agg_path_storage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/render/AggSpanPipeline.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CFrameDrawingProperties.h"

bool g_RenderWithFiltering = false;
bool g_ForceRenderWithFiltering = false;

NIMBREL_IMPLEMENT_CLASS(CBlitXParams, CRenderableObject, 1.0f)

void CBlitXParams::AddProperties() {}

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;

// Source coordinates to destination coordinates: the hot spot to the
// origin, then scale, rotation and the position, each step after the last.
agg::trans_affine PlacementOf(float x, float y, float hotX, float hotY, float scaleX, float scaleY,
                              float angleRadians)
{
    agg::trans_affine m;
    if (hotX != 0 || hotY != 0)
        m *= agg::trans_affine_translation(-hotX, -hotY);
    if (scaleX != 1 || scaleY != 1)
        m *= agg::trans_affine_scaling(scaleX, scaleY);
    if (angleRadians != 0)
        m *= agg::trans_affine_rotation(angleRadians);
    if (x != 0 || y != 0)
        m *= agg::trans_affine_translation(x, y);
    return m;
}

// The whole pixels the picture of size w x h touches under m. False when a
// corner is not a number or its whole-pixel edge lies beyond what an int32_t
// holds (a far position, an infinite scale): such a picture is not drawn.
bool BoundsOf(agg::trans_affine const& m, double w, double h, CRect* box)
{
    double const cx[4] = {0, w, w, 0}, cy[4] = {0, 0, h, h};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i)
    {
        double px = cx[i], py = cy[i];
        m.transform(&px, &py);
        float const fx = float(px), fy = float(py);
        if (!std::isfinite(fx) || !std::isfinite(fy))
            return false;
        if (i == 0 || fx < minX)
            minX = fx;
        if (i == 0 || fy < minY)
            minY = fy;
        if (i == 0 || fx > maxX)
            maxX = fx;
        if (i == 0 || fy > maxY)
            maxY = fy;
    }
    double const left = std::floor(minX), top = std::floor(minY), right = std::ceil(maxX),
                 bottom = std::ceil(maxY);
    double const lowest = double(INT32_MIN), highest = double(INT32_MAX);
    if (left < lowest || top < lowest || right > highest || bottom > highest)
        return false;
    *box = CRect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    return true;
}
} // namespace

CBlitXParams::CBlitXParams()
    : m_pFrame(nullptr), m_Angle(0), m_ScaleX(1), m_ScaleY(1), m_HotSpotX(0), m_HotSpotY(0)
{
    InitProperties();
    m_ColorMultiplier = CFrameInterface::WHITE;
    m_Flags = 0;
    m_X = m_Y = 0;
    m_Draw = true;
    m_Clip = false;
}

CBlitXParams::CBlitXParams(CFrameInterface const* frame, float x, float y, float angle, float scaleX, float scaleY,
                           CColor const& colour, unsigned flags, float hotX, float hotY, bool draw)
    : m_pFrame(frame), m_Angle(angle), m_ScaleX(scaleX), m_ScaleY(scaleY), m_HotSpotX(hotX), m_HotSpotY(hotY)
{
    InitProperties();
    m_ColorMultiplier = colour;
    m_Flags = flags;
    m_X = x;
    m_Y = y;
    m_Draw = draw;
    m_Clip = false;
}

CBlitXParams::~CBlitXParams()
{
    FreeProperties();
}

void CBlitXParams::TranformPointFromDestToSource(CFPoint const& destination, CFPoint* source) const
{
    float px = destination.x - m_X, py = destination.y - m_Y;
    float theta = m_Angle * kDegreesToRadians;
    float c = std::cos(theta), s = std::sin(theta);
    float x = px * c + py * s;
    float y = py * c - px * s;
    if (m_Flags & FLAG_FLIP_HORIZONTALLY)
        x = -x;
    if (m_Flags & FLAG_FLIP_VERTICALLY)
        y = -y;
    source->x = x / m_ScaleX + m_HotSpotX;
    source->y = y / m_ScaleY + m_HotSpotY;
}

bool CBlitXParams::GetOutputPixel(long x, long y, CColor* out) const
{
    if (!m_pFrame)
        return false;
    CFPoint source;
    TranformPointFromDestToSource(CFPoint{float(x), float(y)}, &source);
    CColor colour(CFrameInterface::NOTHING);
    m_pFrame->PPoint(long(source.x), long(source.y), &colour);
    if (out)
        *out = colour;
    return colour.GetAlpha() != 0;
}

bool CBlitXParams::Render(CFrameInterface* destination) const
{
    if (!destination || !m_pFrame)
        return false;
    CFrameInterface const* source = m_pFrame;
    unsigned const maxAlpha = CMaxAlphaFrameProperty::GetMaxAlphaFrameProperty(source)->m_MaxAlpha;
    if (m_ColorMultiplier.GetAlpha() * maxAlpha < 1280)
        return true;
    if (source == destination || destination->GetFinalTarget() == source)
        return false;
    if (!(m_ScaleX > 0) || !(m_ScaleY > 0))
        return false;
    // The pixel formats write four bytes per pixel.
    if (destination->GetBitDepth() != 32 || !destination->GetBuffer())
        return false;
    int const ox = source->GetUpperLeftOffsetX(), oy = source->GetUpperLeftOffsetY();
    float scaleX = m_ScaleX, scaleY = m_ScaleY;
    if (m_Flags & FLAG_FLIP_HORIZONTALLY)
        scaleX = -scaleX;
    if (m_Flags & FLAG_FLIP_VERTICALLY)
        scaleY = -scaleY;
    float const hotX = m_HotSpotX - ox, hotY = m_HotSpotY - oy;
    float const angle = m_Angle * kDegreesToRadians;
    // The hot spot need not lie inside the picture: only the transformed
    // picture's box tells whether it can reach the destination.
    CRect box;
    bool const placed = BoundsOf(PlacementOf(m_X, m_Y, hotX, hotY, scaleX, scaleY, angle), source->GetWidth(),
                                 source->GetHeight(), &box);
    int32_t const left = destination->GetUpperLeftOffsetX(), top = destination->GetUpperLeftOffsetY();
    if (!placed || box.right <= left || box.bottom <= top || box.left >= left + int32_t(destination->GetWidth()) ||
        box.top >= top + int32_t(destination->GetHeight()))
    {
        m_BoundingRect = CRect{0, 0, 0, 0};
        return true;
    }
    // A source of another depth may be a shared asset: draw from a private
    // 32-bit copy instead of converting it in place.
    CFrame converted;
    if (source->GetBitDepth() != 32 || (source->GetFlags() & FRAME_RLE_MASK))
    {
        converted.Initialize(source->GetWidth(), source->GetHeight(), 32);
        converted.Blit(source, long(-ox), long(-oy), &BlitNormal);
        converted.SetUpperLeftOffset(ox, oy);
        source = &converted;
    }
    if (!source->GetBuffer() || source->GetWidth() == 0 || source->GetHeight() == 0)
        return true;

    Pixel32 colour;
    uint32_t packed = m_ColorMultiplier.Get32();
    std::memcpy(&colour, &packed, 4);
    DrawImage(destination, source, m_X, m_Y, hotX, hotY, scaleX, scaleY, angle, colour, *this);
    if (m_Clip)
    {
        CRect& b = m_BoundingRect;
        b.left = std::max(b.left, m_ClipRect.left);
        b.top = std::max(b.top, m_ClipRect.top);
        b.right = std::min(b.right, m_ClipRect.right);
        b.bottom = std::min(b.bottom, m_ClipRect.bottom);
        if (b.left >= b.right || b.bottom <= b.top)
            b = CRect{0, 0, 0, 0};
    }
    return true;
}

namespace
{
// The pieces every drawing takes, and the whole-pixel move when the
// transform is only that (null otherwise).
struct CDrawing
{
    agg::frame_rows& destination;
    agg::frame_rows const& source;
    agg::rgba8 colour;
    agg::frame_span_allocator& allocator;
    agg::frame_interpolator& interpolator;
    agg::frame_rasterizer& rasteriser;
    agg::frame_scanline& scanline;
    CRect const* clip;
    int const* move; // dx, dy
    int const* grid; // the box without rotation or shear on the rasteriser's grid (null otherwise)
    std::vector<agg::int8u>& covers;
};

template <class Blender, class Filter> void DrawWith(CDrawing const& d)
{
    typedef agg::CRenderScanlines<agg::generic_pixel_format_rgba8<Blender>, Filter> Renderer;
    if (d.move)
        Renderer::DrawTranslated(d.destination, d.source, d.colour, d.move[0], d.move[1], d.clip);
    else if (d.grid)
        Renderer::DrawAxisAligned(d.destination, d.source, d.colour, d.allocator, d.interpolator, d.grid,
                                  d.covers, d.clip);
    else
        Renderer::Draw(d.destination, d.source, d.colour, d.allocator, d.interpolator, d.rasteriser, d.scanline,
                       d.clip);
}

template <class Filter> void DrawFiltered(uint32_t flags, bool filtering, bool white, CDrawing const& d)
{
    bool const additive = (flags & CBlitXParams::FLAG_ADDITIVE) != 0;
    bool const destAlpha = filtering && (flags & CBlitXParams::FLAG_RESPECT_DEST_ALPHA);
    if (destAlpha && additive)
        DrawWith<agg::bgra32_blend_add_respect_dest_alpha, Filter>(d);
    else if (destAlpha)
        DrawWith<agg::bgra32_blend_mult_respect_dest_alpha, Filter>(d);
    else if (additive)
        DrawWith<agg::bgra32_blend_add, Filter>(d);
    else if (white)
        DrawWith<agg::bgra32_blend_mult_uncolored, Filter>(d);
    else
        DrawWith<agg::bgra32_blend_mult, Filter>(d);
}

// True when m only moves by whole pixels that fit an int: (dx, dy).
bool WholePixelMove(agg::trans_affine const& m, int* move)
{
    if (m.sx != 1 || m.sy != 1 || m.shx != 0 || m.shy != 0)
        return false;
    if (!(std::fabs(m.tx) < 1e9 && std::fabs(m.ty) < 1e9) || m.tx != std::floor(m.tx) ||
        m.ty != std::floor(m.ty))
        return false;
    move[0] = int(m.tx);
    move[1] = int(m.ty);
    return true;
}

// True when m neither rotates nor shears the picture of size w x h: then
// grid is its box as the rasteriser takes it (left, top, right, bottom):
// the corners in 1/256 pixel, rounded to the nearest, clipped to the
// destination of size W x H.
bool GridBoxOf(agg::trans_affine const& m, double w, double h, unsigned W, unsigned H, int* grid)
{
    if (m.shx != 0 || m.shy != 0)
        return false;
    double ax = 0, ay = 0, bx = w, by = h;
    m.transform(&ax, &ay);
    m.transform(&bx, &by);
    int const xa = agg::iround(ax * agg::poly_subpixel_scale),
              xb = agg::iround(bx * agg::poly_subpixel_scale);
    int const ya = agg::iround(ay * agg::poly_subpixel_scale),
              yb = agg::iround(by * agg::poly_subpixel_scale);
    int const right = int(W) * agg::poly_subpixel_scale, bottom = int(H) * agg::poly_subpixel_scale;
    grid[0] = std::max(0, std::min(std::min(xa, xb), right));
    grid[2] = std::max(0, std::min(std::max(xa, xb), right));
    grid[1] = std::max(0, std::min(std::min(ya, yb), bottom));
    grid[3] = std::max(0, std::min(std::max(ya, yb), bottom));
    return true;
}
} // namespace

void DrawImage(CFrameInterface* destination, CFrameInterface const* source, float x, float y, float hotX,
               float hotY, float scaleX, float scaleY, float angleRadians, Pixel32 colour,
               CBlitXParams const& params)
{
    // Built once and reused: they keep their buffers between calls. Drawing
    // runs on the one drawing thread.
    static agg::path_storage s_Path;
    static agg::frame_span_allocator s_Allocator;
    static agg::frame_rasterizer s_Rasteriser;
    static agg::frame_scanline s_Scanline;
    static std::vector<agg::int8u> s_Covers;

    agg::trans_affine m = PlacementOf(x, y, hotX, hotY, scaleX, scaleY, angleRadians);

    double const w = source->GetWidth(), h = source->GetHeight();
    // The same rectangle, walked so that the rasteriser's cell covers stay
    // positive whether or not the transform mirrors it (AGG shifts covers
    // left, which is only defined for non-negative values).
    s_Path.remove_all();
    s_Path.move_to(0, 0);
    if (m.determinant() > 0)
    {
        s_Path.line_to(0, h);
        s_Path.line_to(w, h);
        s_Path.line_to(w, 0);
    }
    else
    {
        s_Path.line_to(w, 0);
        s_Path.line_to(w, h);
        s_Path.line_to(0, h);
    }
    s_Path.end_poly(agg::path_flags_close);

    if (!BoundsOf(m, w, h, &params.m_BoundingRect))
    {
        params.m_BoundingRect = CRect{0, 0, 0, 0};
        return;
    }
    if (!params.m_Draw)
        return;

    int const ox = destination->GetUpperLeftOffsetX(), oy = destination->GetUpperLeftOffsetY();
    if (ox != 0 || oy != 0)
        m *= agg::trans_affine_translation(-ox, -oy);
    // The rasteriser holds coordinates as ints of 1/256 pixel and subtracts
    // them: a corner farther than 2^22 pixels (a huge scale across the
    // destination) has no such value.
    CRect reach;
    int32_t const kRasterReach = 1 << 22;
    if (!BoundsOf(m, w, h, &reach) || reach.left < -kRasterReach || reach.top < -kRasterReach ||
        reach.right > kRasterReach || reach.bottom > kRasterReach)
    {
        params.m_BoundingRect = CRect{0, 0, 0, 0};
        return;
    }
    agg::trans_affine inverse(m);
    inverse.invert();
    agg::frame_interpolator interpolator(inverse);

    // A move by whole pixels draws row by row, without the rasteriser; so
    // does any drawing without rotation or shear, whose covers follow from
    // its box alone.
    int move[2], grid[4];
    bool const moveOnly = WholePixelMove(m, move);
    bool const axisAligned =
        !moveOnly && GridBoxOf(m, w, h, destination->GetWidth(), destination->GetHeight(), grid);
    agg::conv_transform<agg::path_storage> transformed(s_Path, m);
    s_Rasteriser.reset();
    // Cells outside the destination are never drawn; a huge scale must not
    // make the rasteriser allocate them.
    s_Rasteriser.clip_box(0, 0, destination->GetWidth(), destination->GetHeight());
    s_Rasteriser.gamma(agg::gamma_none());
    if (!moveOnly && !axisAligned)
        s_Rasteriser.add_path(transformed);

    agg::frame_rows& destinationRows =
        *CAggRenderingBufferFrameProperty::GetAggRenderingBufferFrameProperty(destination)->m_pRows;
    agg::frame_rows& sourceRows =
        *CAggRenderingBufferFrameProperty::GetAggRenderingBufferFrameProperty(source)->m_pRows;

    CRect clip;
    CRect const* clipPointer = nullptr;
    if (params.m_Clip)
    {
        clip = params.m_ClipRect;
        clip.Offset(-ox, -oy);
        clipPointer = &clip;
    }

    bool const filtering = g_RenderWithFiltering || g_ForceRenderWithFiltering;
    bool const white = colour.b == 255 && colour.g == 255 && colour.r == 255 && colour.a == 255;
    CDrawing const drawing{destinationRows,
                           sourceRows,
                           agg::rgba8(colour.b, colour.g, colour.r, colour.a),
                           s_Allocator,
                           interpolator,
                           s_Rasteriser,
                           s_Scanline,
                           clipPointer,
                           moveOnly ? move : nullptr,
                           axisAligned ? grid : nullptr,
                           s_Covers};
    if (filtering)
        DrawFiltered<agg::frame_filter_bilinear>(params.m_Flags, true, white, drawing);
    else
        DrawFiltered<agg::frame_filter_nn>(params.m_Flags, false, white, drawing);
}
