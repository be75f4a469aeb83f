#pragma once
// The abstract drawing surface. Every bitmap, every proxy that forwards
// drawing to another surface and the back buffer implement it; every drawing
// call of the renderer, the window toolkit, the fonts and the forms goes
// through it.
//
// Coordinates: a surface has an upper-left offset (x, y), the surface
// coordinate of its top-left pixel; pixel (px, py) lies at surface
// coordinate (px + x, py + y). The hot spot of an image is the surface
// origin, so a hot spot at pixel (hx, hy) means the offset (-hx, -hy).
//
// A class that overrides one of the overloaded operations (Blit, Erase,
// FillBox, TransBox, PPoint) hides the others: add
// "using CFrameInterface::Blit;" and the like.

#include <cstdint>
#include <type_traits>

#include "core/objects/CObject.h"
#include "graphics/frames/CColor.h"
#include "graphics/frames/CRect.h"

class CBlitType;
class CPalette;
class CRenderableObject;
class CFrameInterface;

// One blit of a run: a source with its source and destination rectangles.
struct CBlitRunItem
{
    CFrameInterface const* source;
    CRect sourceRect;
    CRect destRect;
};

class CFrameInterface : public CObject
{
    NIMBREL_DECLARE_CLASS(CFrameInterface)
public:
    CFrameInterface();
    ~CFrameInterface() override;

    // Colour constants.
    static CColor const BLACK;   // 0, 0, 0, alpha 255
    static CColor const WHITE;   // 255, 255, 255, alpha 255
    static CColor const NOTHING; // 0, 0, 0, alpha 0

    // Line style read by every Line: 0 solid, 1 dotted (every other pixel,
    // starting with the first).
    static int s_LineRenderType;

    unsigned GetMemorySize() const override = 0;

    // Draws the source rectangle (source coordinates) of the source at the
    // destination rectangle (own coordinates) through the blit type; both
    // rectangles may be changed by clipping.
    virtual bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
                      CBlitType const* blitType) = 0;
    // Draws the items in order through one blit type, each as Blit draws it
    // (its rectangles may be changed by clipping). A surface that forwards
    // drawing clips the whole run at once: the glyphs of a text are a run.
    virtual void BlitRun(CBlitRunItem* items, unsigned count, CBlitType const* blitType);
    // Asks the object to draw itself into this surface.
    virtual bool Render(CRenderableObject const& object) = 0;
    // Every pixel to 0.
    virtual void Erase() = 0;
    // The pixels of a rectangle (clipped) to 0.
    virtual void Erase(CRect* rect) = 0;
    // Every pixel to a colour; no blending.
    virtual void Fill(CColor const& colour) = 0;
    // Every byte of the pixel area to the low byte of value.
    virtual void Fill8(unsigned value) = 0;
    // A rectangle to a colour, translucently where its alpha says so.
    virtual void FillBox(CRect const* rect, CColor const& colour) = 0;
    // 8, 16, 24, 32; 0 unknown.
    virtual unsigned GetBitDepth() const = 0;
    // 1, 2, 3, 4; 0 unknown.
    virtual unsigned GetBytesPerPixel() const = 0;
    // The pixels of a plain surface, the main stream of a run-length one.
    virtual uint8_t* GetBuffer() const = 0;
    // The four extra streams of run-length-encoded images by band (20, 40,
    // 60 or 80): the buffer and its scan table, or null (also for any other
    // band number).
    virtual uint8_t* GetBandBuffer(unsigned band) const = 0;
    virtual uint32_t* GetBandYTable(unsigned band) const = 0;
    uint8_t* GetBuffer20() const { return GetBandBuffer(20); }
    uint8_t* GetBuffer40() const { return GetBandBuffer(40); }
    uint8_t* GetBuffer60() const { return GetBandBuffer(60); }
    uint8_t* GetBuffer80() const { return GetBandBuffer(80); }
    // The rectangle outside which nothing is drawn, in surface coordinates.
    virtual void GetClippingRect(CRect* out) const = 0;
    // The surface that finally receives the pixels.
    virtual CFrameInterface* GetFinalTarget() { return this; }
    // Pixel format and compression flags (FRAME_* of CFrame.h).
    virtual uint32_t GetFlags() const = 0;
    virtual unsigned GetHeight() const = 0;
    // Row stride of the bits in pixels.
    virtual unsigned GetScanWidth() const = 0;
    // floor(log2(width)), floor(log2(height)).
    virtual unsigned GetShiftX() const = 0;
    virtual unsigned GetShiftY() const = 0;
    virtual int GetUpperLeftOffsetX() const = 0;
    virtual int GetUpperLeftOffsetY() const = 0;
    virtual unsigned GetWidth() const = 0;
    // One entry per row: the pixel offset of the row's first pixel (plain),
    // or the byte offset of the row's stream (run-length).
    virtual uint32_t* GetYTable() const = 0;
    uint32_t* GetYTable20() const { return GetBandYTable(20); }
    uint32_t* GetYTable40() const { return GetBandYTable(40); }
    uint32_t* GetYTable60() const { return GetBandYTable(60); }
    uint32_t* GetYTable80() const { return GetBandYTable(80); }
    // One-pixel line including both end points, solid or dotted.
    virtual void Line(long x1, long y1, long x2, long y2, CColor const& colour) = 0;
    // Anti-aliased line.
    virtual void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) = 0;
    // Raw value of a pixel (a set/unset answer for compressed images); 0
    // outside.
    virtual unsigned PPoint(long x, long y) const = 0;
    // Colour of a pixel; false outside.
    virtual bool PPoint(long x, long y, CColor* out) const = 0;
    virtual void PSet(long x, long y, CColor const& colour) = 0;
    // Whether the pixel there is not transparent.
    virtual bool Touching(long x, long y) const = 0;
    // Shades a rectangle through a 256-entry remapping table.
    virtual void TransBox(CRect const* rect, CPalette* remap) = 0;
    // The surface's own palette (null without one), to read: drawing from
    // the surface reads it this way and changes nothing.
    virtual CPalette const* GetPaletteIfAllocated() const { return nullptr; }
    // The same palette, to change: the surface's content version is renewed
    // as it is handed out. A caller that keeps it and changes it after
    // another drawing has read the surface tells the surface so, as for
    // GetBuffer.
    virtual CPalette* GetPaletteIfAllocated() { return nullptr; }
    virtual bool HasPalette() const { return false; }
    // False: no bounding rectangle known.
    virtual bool GetBoundingRect(CRect*) const { return false; }
    virtual CFrameInterface const* GetMipMap(unsigned) const { return nullptr; }
    // The const form: nothing erased.
    virtual bool Erase(CRect*) const { return false; }
    // A number that changes whenever what drawing from this surface shows
    // changes, in place or not, and is never given to another content of
    // any surface of the process; 0 for a surface that keeps none.
    virtual uint64_t GetContentVersion() const { return 0; }

    // Draws the whole source with its hot spot at (x, y).
    bool Blit(CFrameInterface const* source, long x, long y, CBlitType const* blitType);
    // The same for any integer coordinates: a literal 0 would otherwise also
    // match the rectangle form's null pointers.
    template <class X, class Y,
              class = typename std::enable_if<std::is_integral<X>::value && std::is_integral<Y>::value>::type>
    bool Blit(CFrameInterface const* source, X x, Y y, CBlitType const* blitType)
    {
        return Blit(source, static_cast<long>(x), static_cast<long>(y), blitType);
    }
    // The virtual FillBox on {x1, y1, x2, y2} (x2, y2 exclusive).
    void FillBox(long x1, long y1, long x2, long y2, CColor const& colour);
    // One-pixel outline; the corners are put in order first.
    void Box(CRect const* rect, CColor const& colour);
    // Dotted one-pixel outline; the corners are not reordered.
    void DotBox(CRect const* rect, CColor const& colour);
    // The virtual TransBox on {x1, y1, x2, y2}; an inverted box does nothing.
    void TransBox(long x1, long y1, long x2, long y2, CPalette* remap);

    // Clipping shared by every surface; the clipping rectangle comes first.
    // Clips rect in place; false when nothing is left.
    static bool ClipRect(CRect const* clip, CRect* rect);
    // Clips the destination and moves the matching source edges by the same
    // amounts; false when nothing is left.
    static bool ClipRects(CRect const* clip, CRect* source, CRect* destination);
    // Clips a line's end points in place; false (values unchanged) when no
    // part lies inside.
    static bool ClipLine(CRect const* clip, long* x1, long* y1, long* x2, long* y2);
    static bool ClipLine(CFRect const* clip, float* x1, float* y1, float* x2, float* y2);
};

// An object that draws itself into a surface (the transformed-blit
// description of the renderer derives from it).
class CRenderableObject : public CObject
{
    NIMBREL_DECLARE_CLASS(CRenderableObject)
public:
    CRenderableObject();
    ~CRenderableObject() override;

    virtual bool Render(CFrameInterface* target) const = 0;
    // Whether the object, rendered alone, changes the pixel at (x, y), and
    // the colour it leaves there.
    virtual bool GetOutputPixel(long x, long y, CColor* out) const;

    uint32_t m_Flags;          // meaning belongs to the subclass
    CColor m_ColorMultiplier;  // white
    float m_X;                 // position
    float m_Y;
    bool m_Draw;               // true: drawn
    bool m_Clip;               // true: m_ClipRect applies
    CRect m_ClipRect;          // used only with m_Clip
    mutable CRect m_BoundingRect; // the area the last render touched
};
