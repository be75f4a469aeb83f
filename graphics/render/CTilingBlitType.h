#pragma once
// Tiling blit types: the source is drawn repeatedly over the whole
// destination rectangle; the source rectangle's left and top give the phase
// (the texture pixel that lands on the destination rectangle's top-left
// corner). The destination clips as for any blit and moves the phase with it.
//   BlitNormalWrap      power-of-two textures by masking; also paints a
//                       texture into a run-length 16-bit frame's pixels
//   BlitNormalWrapSlow  any texture, whole tiles drawn with "Normal"
//   BlitNormalWrapX/Y   one direction only, within the source

#include "graphics/render/CBlitNormal.h"

// The source rectangle of every tiling blit type is a phase, not an area of
// the source.
class CWrappingBlitType : public CBlitType
{
public:
    bool WrapsSource() const override { return true; }
};

class CBlitNormalWrapAny : public CWrappingBlitType
{
public:
    CBlitNormalWrapAny();
};

class CBlitNormalWrapPow2 : public CWrappingBlitType
{
public:
    CBlitNormalWrapPow2();
};

class CBlitNormalWrapXPow2 : public CWrappingBlitType
{
public:
    CBlitNormalWrapXPow2();
};

class CBlitNormalWrapYPow2 : public CWrappingBlitType
{
public:
    CBlitNormalWrapYPow2();
};

extern CBlitNormalWrapAny BlitNormalWrapSlow;
extern CBlitNormalWrapPow2 BlitNormalWrap;
extern CBlitNormalWrapXPow2 BlitNormalWrapX;
extern CBlitNormalWrapYPow2 BlitNormalWrapY;

// Whole tiles of any size through "Normal".
void WrapAnyToAny(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                  CRect const* destRect, CBlitType const* blitType);

// Power-of-two wraps: source pixel ((phase x + i) & mask x, (phase y + j) &
// mask y), masks (1 << shift) - 1.
template <class T> struct CWrapUncompressedToUncompressed
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType);
};
template <class T> struct CWrapXUncompressedToUncompressed
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType);
};
template <class T> struct CBlitUncompressedWrapYTemplatePowerOfTwo
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType);
};

// Rewrites the stored pixels of a run-length 16-bit frame (flag 0x4, main and
// translucent streams) with a power-of-two texture at the source rectangle's
// phase; shape, control bytes and alpha stay.
struct CWrapUncompressedToCompressedAlpha8_16To16
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType);
};
