// A picture of the frame list together with the settings that say how it is
// built from its source image: run-length encoding, cropping, dithering,
// centring, un-blending, loss-less caching or JPEG quality, and the blit type
// it is drawn with. The settings are the picture's property file; without one
// the defaults apply.
#pragma once

#include <cstdint>

#include "graphics/frames/CFrame.h"

class CBlitType;
class CFrameFilter;

class CStandAloneFrame : public CFrame
{
    NIMBREL_DECLARE_CLASS(CStandAloneFrame)
public:
    // The build flags word.
    enum : uint32_t
    {
        BUILD_LOSS_LESS = 0x1,           // "Loss Less 2"
        BUILD_RLE = 0x2,                 // "Run Length Encode"
        BUILD_CHANGE_BIT_DEPTH = 0x4,    // "Change Bit Depth"
        BUILD_CROP_COLOR0 = 0x8,         // "Crop Color 0"
        BUILD_DITHER = 0x10,             // "Do Dither"
        BUILD_RLE_ALL_COPY = 0x20,       // "RLE All Copy"
        BUILD_CENTER_HOT_SPOT = 0x40,    // "Center Hot Spot"
        BUILD_BLENDED_WITH_BLACK = 0x80, // "Blended With Black"
    };

    CStandAloneFrame();
    ~CStandAloneFrame() override;

    // Change handlers: each stores the value and returns it.
    uint32_t SetRLE(uint32_t on) { return SetBuildFlag(BUILD_RLE, on); }
    uint32_t SetRLEAllCopy(uint32_t on) { return SetBuildFlag(BUILD_RLE_ALL_COPY, on); }
    uint32_t SetCropColor0(uint32_t on) { return SetBuildFlag(BUILD_CROP_COLOR0, on); }
    uint32_t SetDither(uint32_t on) { return SetBuildFlag(BUILD_DITHER, on); }
    uint32_t SetLossLess(uint32_t on) { return SetBuildFlag(BUILD_LOSS_LESS, on); }
    uint32_t SetCenterHotSpot(uint32_t on) { return SetBuildFlag(BUILD_CENTER_HOT_SPOT, on); }
    uint32_t SetBlendedWithBlack(uint32_t on) { return SetBuildFlag(BUILD_BLENDED_WITH_BLACK, on); }
    uint32_t SetQuality(uint32_t quality)
    {
        m_JPEGQuality = quality;
        return quality;
    }
    uint32_t EditorSetBlitType(uint32_t index)
    {
        m_BlitType = index;
        return index;
    }

    uint32_t GetBuildFlags() const { return m_BuildFlags; }
    uint32_t GetJPEGQuality() const { return m_JPEGQuality; }
    uint32_t GetBlitTypeIndex() const { return m_BlitType; }
    // The blit type the picture is drawn with. An index that names no blit
    // type (a damaged file) gives "Transparent Mask", the default.
    CBlitType* GetBlitType() const;

    // The chain a build uses: the given chain (the default one when null)
    // adjusted by the settings.
    void MakeBuildChain(CFrameFilter* given, CFrameFilter* out) const;
    // Turns the settings into the chain and the single-build cache settings,
    // then loads or builds through the cache.
    bool LoadAndBuildIfRequired(char const* folder, char const* name, CFrameFilter* filter, bool flag,
                                unsigned mode) override;

private:
    uint32_t SetBuildFlag(uint32_t bit, uint32_t on)
    {
        if (on)
            m_BuildFlags |= bit;
        else
            m_BuildFlags &= ~bit;
        return on;
    }

    uint32_t m_BuildFlags;  // BUILD_* bits
    uint32_t m_JPEGQuality; // lossy cache quality, 0 to 100
    uint32_t m_BlitType;    // index into the blit-type list
};
