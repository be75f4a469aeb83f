#pragma once
// Frame filters: the ordered chain that prepares loaded images (hot spot,
// dead alpha, cropping, black blending, depth change, run-length encoding).
// A chain is a head link of type 0 that owns the rest; the links are kept
// sorted by stored type and each stored type is present at most once, so
// filters always run in one fixed order.

#include "core/memory/CMemoryPool.h"
#include "graphics/frames/CRect.h"

#include <cstdint>

class CFrame;
class CFrameInterface;
class CPalette;

class CFrameFilter : public CPooledClassBase
{
public:
    typedef int FilterType;
    enum : int
    {
        FILTER_HEAD = 0,
        FILTER_CENTER_HOT_SPOT = 2,
        FILTER_REMOVE_DEAD_ALPHA = 3,
        FILTER_ZERO_ALPHA_ON_BLACK = 4,
        FILTER_CROP_COLOR0 = 5,
        FILTER_REMOVE_BLACK_BLENDING = 6,
        FILTER_RLE_COLOR0 = 7,
        FILTER_RLE_ALPHA8 = 8, // stored as type 7, always 8-bit alpha
        FILTER_CREATE_BEST_PALETTE = 9,
        FILTER_CHANGE_BIT_DEPTH = 10,
        FILTER_CHANGE_BIT_DEPTH_DITHER = 11, // stored as type 10, with dithering
    };

    explicit CFrameFilter(FilterType type);
    CFrameFilter(CFrameFilter const&) = delete;
    CFrameFilter& operator=(CFrameFilter const&) = delete;
    // Destroys the rest of the chain while m_DeleteSubFilters is true.
    virtual ~CFrameFilter();

    // A new, unlinked filter of the same kind and parameters.
    virtual CFrameFilter* Clone();
    // The filter's work on one frame; area is {0, 0, width, height}.
    virtual bool ProcessFrame(CFrameInterface* frame, CRect const* area);

    // Creates the filter of a requested type (2..11) and inserts it; false
    // when locked, when the requested number is already stored, for an
    // unknown type, or when a link of the same stored type exists.
    bool Add(FilterType type);
    // Inserts before the first link of a higher stored type; false (the
    // caller keeps the filter) when locked or the stored type is present.
    bool Add(CFrameFilter* filter);
    // Unlinks and destroys the link of that stored type.
    bool Remove(FilterType type);
    // Destroys every link after this head.
    void RemoveAll();
    bool CheckForFilter(FilterType type) const;
    CFrameFilter* GetpFilter(FilterType type) const;
    // Adds clones of this chain's links to destination's chain.
    void Copy(CFrameFilter* destination) const;
    // Runs every link (head first) over the frame, even after a failure;
    // true only when all answered true.
    bool Filter(CFrameInterface* frame);

    // The depth images are loaded at: the head's load depth when above 0,
    // else the default graphic bit depth.
    unsigned GetDepthToLoad() const;
    // The target depth of the chain's depth change, else GetDepthToLoad().
    unsigned GetPostFilterDepth() const;
    // Whether the chain holds a depth change with dithering on.
    bool GetDitherSetting() const;

    FilterType GetType() const { return m_Type; }
    CFrameFilter* GetNext() const { return m_pNext; }
    // The chain's head this filter runs in (itself when not in a chain);
    // filters read the chain's target depth and dither setting through it.
    CFrameFilter* GetChain() const { return m_pChain ? m_pChain : const_cast<CFrameFilter*>(this); }

    // While true, destroying a link destroys the rest of its chain.
    static bool m_DeleteSubFilters;

protected:
    CFrameFilter* m_pNext;  // following link, owned; null at the end
    FilterType m_Type;      // stored type; 0 for a chain head
    int32_t m_LoadDepth;    // -1: the default graphic bit depth
    bool m_Locked;          // a locked chain refuses Add and Remove
    CFrameFilter* m_pChain; // head of the chain holding this link; null for a head
};

// Sets the upper-left offset so that the hot spot is the area's centre.
class CFilterCenterHotSpot : public CFrameFilter
{
public:
    CFilterCenterHotSpot() : CFrameFilter(FILTER_CENTER_HOT_SPOT) {}
    CFrameFilter* Clone() override { return new CFilterCenterHotSpot(); }
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;
};

// Clears the alpha of 32-bit pixels whose alpha is below the threshold.
class CFilterRemoveDeadAlpha : public CFrameFilter
{
public:
    explicit CFilterRemoveDeadAlpha(unsigned threshold = 5)
        : CFrameFilter(FILTER_REMOVE_DEAD_ALPHA), m_Threshold(threshold)
    {
    }
    CFrameFilter* Clone() override { return new CFilterRemoveDeadAlpha(m_Threshold); }
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;

private:
    unsigned m_Threshold; // alphas below it become 0
};

// Zeroes 32-bit pixels whose brightest channel is below the threshold.
class CFilterZeroAlphaOnBlack : public CFrameFilter
{
public:
    explicit CFilterZeroAlphaOnBlack(unsigned threshold = 15)
        : CFrameFilter(FILTER_ZERO_ALPHA_ON_BLACK), m_Threshold(threshold)
    {
    }
    CFrameFilter* Clone() override { return new CFilterZeroAlphaOnBlack(m_Threshold); }
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;

private:
    unsigned m_Threshold; // pixels whose max(r, g, b) is below it become 0
};

// Crops the frame to its visible pixels, keeping them in place relative to
// the hot spot; a frame without any loses its bits.
class CFilterCropColor0 : public CFrameFilter
{
public:
    CFilterCropColor0() : CFrameFilter(FILTER_CROP_COLOR0) {}
    CFrameFilter* Clone() override { return new CFilterCropColor0(); }
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;
};

// Undoes the darkening of translucent 32-bit pixels that were blended with
// black.
class CFilterRemoveBlackBlending : public CFrameFilter
{
public:
    CFilterRemoveBlackBlending() : CFrameFilter(FILTER_REMOVE_BLACK_BLENDING) {}
    CFrameFilter* Clone() override { return new CFilterRemoveBlackBlending(); }
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;
};

// Gives the frame a palette made from its own colours (entries 1..254).
class CFilterCreateBestPalette : public CFrameFilter
{
public:
    CFilterCreateBestPalette() : CFrameFilter(FILTER_CREATE_BEST_PALETTE) {}
    CFrameFilter* Clone() override { return new CFilterCreateBestPalette(); }
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;
};

// The depth-change filter (stored type 10); its conversions are those of
// DepthConversion.h.
class CFilterChangeBitDepth : public CFrameFilter
{
public:
    CFilterChangeBitDepth(bool dither, unsigned depth);
    CFrameFilter* Clone() override;
    // Converts to the target depth (8, 16, 24; other targets convert
    // nothing); a frame without bits only gets the depth flag. Always true.
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;

    // Each answers true; forms with no conversion are left as they are, so a
    // frame is never marked with a depth its pixels do not have.
    bool ChangeTo8Bit(CFrame* frame, CPalette* palette);
    bool ChangeTo16Bit(CFrame* frame, CPalette* palette);
    bool ChangeTo24Bit(CFrame* frame, CPalette* palette);
    bool ChangeUnCompressedTo8Bit(CFrame* frame, CPalette* palette);

    unsigned GetTargetDepth() const { return m_Depth; }
    bool GetDither() const { return m_Dither; }

private:
    unsigned m_Depth; // 8, 16 or 24; others convert nothing
    bool m_Dither;    // error diffusion on
};
