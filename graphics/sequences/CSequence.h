#pragma once
// An animation: an ordered list of frames it owns, a frame rate, a blit type,
// a render offset and the image-build settings its frames were made under.
// Callers keep their own frame position and ask for frames by index or by
// fraction; ambient animation follows the process-wide millisecond clock.
// Sequences of the "Sequences" list are loaded from compressed cache files
// (the object text of the sequence and of its frame infos, then all frames
// side by side in one strip image).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/objects/CObject.h"
#include "graphics/frames/CRect.h"

class CBlitType;
class CFile;
class CFrameFilter;
class CFrameInterface;

class CSequence : public CObject
{
    NIMBREL_DECLARE_CLASS(CSequence)
public:
    // Image-build flag bits.
    enum : uint32_t
    {
        FLAG_CENTER_HOT_SPOT = 1,
        FLAG_BLENDED_WITH_BLACK = 2,
        FLAG_CROP_COLOR0 = 4,
        FLAG_USE_8BIT_ALPHA = 8,
        FLAG_RUN_LENGTH_ENCODE = 16,
        FLAG_DITHER = 32,
        FLAG_LOSS_LESS = 64,
    };

    // The millisecond clock of ambient animation (24 bits, as the system's
    // GetSystemTickCountSafeForFPS). Tests hand in their own.
    typedef uint32_t (*ClockSource)();
    // Null restores the system clock.
    static void SetClockSource(ClockSource clock);

    typedef void (*DeleteAndRebuildCallBack)(CSequence*);

    CSequence();
    ~CSequence() override;

    // --- CObject
    void ReadCustomPropertyAscii(char* name, char* value, CObjectStream* stream) override;
    void WriteCustomPropertiesBin(CObjectStream* stream) const override;
    bool ReadCustomPropertiesBin(CObjectStream* stream) override;
    void ResetToDefault() override;
    bool Copy(CObject const* other) override;
    unsigned GetMemorySize() const override;

    // --- frame access
    virtual bool Load(char const* folder, char const* name);
    virtual void OffsetHotSpot(int x, int y);
    virtual CFrameInterface* GetpFrame(unsigned index);
    virtual CFrameInterface const* GetpFrame(unsigned index) const;
    virtual CFrameInterface* GetpFrameAmbientAnimation();
    virtual CFrameInterface* GetpFrameFloat(float fraction);
    virtual unsigned GetTotalFrames() const { return m_FrameCount; }
    virtual float GetFPS() const { return m_FramesPerSecond; }
    virtual void RecalculateAndSetFPS() {}
    virtual unsigned GetFrameIndex(CFrameInterface* frame) const;
    virtual float GetAllowedToInterruptTimePercent() const { return 0.0f; }
    virtual float GetQuickRePlayTimePercent() const { return 0.0f; }
    virtual void GetBoundingRect(CRect* out) const;
    virtual void RecalculateBounds();
    virtual void SetGlobalRenderingContext() {}
    virtual void PostLoadCleanUp();
    virtual bool LoadACompressedSequence(char const* folder, char const* name);
    virtual bool SaveACompressedSequence(char const* folder, char const* name, unsigned quality,
                                         bool lossLess, bool wasRLE);
    virtual DeleteAndRebuildCallBack GetDeleteAndRebuildCallBack() const;

    void SetFPS(float fps) { m_FramesPerSecond = fps; }
    // The frame index of ambient animation at the clock, shifted by the low
    // 15 bits of the offset; 0 for a sequence without frames.
    static unsigned GetAmbientAnimationFrameIndexX(float fps, unsigned frameCount, unsigned long offset);
    // The blit type the frames are drawn with; "Normal" while no blit type
    // has been chosen (index -1) or the index lies outside the list.
    CBlitType const* GetBlitType() const;
    int32_t GetBlitTypeIndex() const { return m_BlitTypeIndex; }
    uint32_t GetFlags() const { return m_Flags; }
    int GetXOffset() const { return m_XOffset; }
    int GetYOffset() const { return m_YOffset; }
    uint32_t GetJPEGQuality() const { return m_JPEGQuality; }
    uint32_t GetSystemCursorReplacement() const { return m_SystemCursorReplacement; }

    // --- building in code
    // Takes ownership; centring the hot spot runs before cropping. A null
    // frame is appended as an empty entry.
    void AddFrame(CFrameInterface* frame, bool cropColor0, bool centerHotSpot);
    void FreeFrames();
    void NewFrames(unsigned count);

    // --- render offset and build settings (property setters)
    int SetXOffset(int x);
    int SetYOffset(int y);
    uint32_t EditorSetBlitType(uint32_t index);
    uint32_t EditorSetQuality(uint32_t quality);
    uint32_t EditorSetCenterHotSpot(uint32_t on) { return SetFlagFromEditor(FLAG_CENTER_HOT_SPOT, on); }
    uint32_t EditorSetBlendedWithBlack(uint32_t on) { return SetFlagFromEditor(FLAG_BLENDED_WITH_BLACK, on); }
    uint32_t EditorSetCropColor0(uint32_t on) { return SetFlagFromEditor(FLAG_CROP_COLOR0, on); }
    uint32_t EditorSetUse8BitAlpha(uint32_t on) { return SetFlagFromEditor(FLAG_USE_8BIT_ALPHA, on); }
    uint32_t EditorSetRunLengthEncode(uint32_t on) { return SetFlagFromEditor(FLAG_RUN_LENGTH_ENCODE, on); }
    uint32_t EditorSetDoDither(uint32_t on) { return SetFlagFromEditor(FLAG_DITHER, on); }
    uint32_t EditorSetLossLess(uint32_t on) { return SetFlagFromEditor(FLAG_LOSS_LESS, on); }

    static void SimpleSequenceDeleteAndRebuild(CSequence* sequence);
    static CFrameFilter* GetDefaultFilter();
    static char const* GetNativeDataFileMask() { return "SEQUENCE"; }
    static bool GetLoadingInProgress() { return s_LoadingInProgress; }

    // --- cache files
    // Cache/<folder>/<name>.Sequence
    static void GetCompressedPathAndName(CJString* out, char const* folder, char const* name);
    // Writes the cache layout at the file's position; false when a write
    // failed.
    bool SaveCompressedSequenceToOpenFile(CFile* file, unsigned quality, bool lossLess, bool wasRLE);
    // Replaces the frames and settings with the file's; false when the text
    // part cannot be read or a strip is present but damaged.
    bool LoadCompressedSequenceFromOpenFile(CFile* file);
    // Checks of a cache file from outside, which must decode whole before it
    // is taken (a mouse pointer, an animation): its text reads as a sequence
    // and its frame list, a strip is there when a frame has an area and
    // decodes whole (the built-image cache's check), every frame lies inside
    // it, and nothing follows it. False with the reason otherwise; nothing
    // is reported and nothing ends the process.
    static bool CacheDataIsWhole(unsigned char const* data, size_t size, std::string* reason);
    // The same for the cache file at a path (mounted archives included).
    static bool CacheFileIsWhole(char const* path, unsigned mode, std::string* reason);
    // Loads the cache, trying once more when the first attempt fails; the
    // filter is not used (the cache holds built frames).
    bool LoadIfFailBuildNative(char const* folder, char const* name, CFrameFilter* filter);

private:
    // The load of LoadCompressedSequenceFromOpenFile; with a reason asked
    // for, only a file that decodes whole is taken.
    bool LoadCompressedSequence(CFile* file, std::string* reason);
    void SetRenderOffset(int x, int y);
    void SetFlag(uint32_t mask, bool on);
    // The bit setters' common body: any nonzero value sets the bit; the value
    // is returned as given.
    uint32_t SetFlagFromEditor(uint32_t mask, uint32_t on)
    {
        SetFlag(mask, on != 0);
        return on;
    }
    uint32_t GetFrameCountForText(uint32_t);
    void GrowFramesBy(unsigned extra);

    static bool s_LoadingInProgress; // a load or reset is running: setters only store

    CFrameInterface** m_pFrames;        // owned entries, may be null
    CRect m_BoundingRect;               // union of the frames' clipping rectangles
    uint32_t m_Flags;                   // image-build flag bits
    int32_t m_BlitTypeIndex;            // into the blit type list; -1 none chosen
    float m_FramesPerSecond;            // frame rate
    uint32_t m_FrameCount;              // entries of m_pFrames, as the properties see it
    int32_t m_XOffset;                  // render offset
    int32_t m_YOffset;                  //
    uint32_t m_JPEGQuality;             // 0 ... 100
    uint32_t m_SystemCursorReplacement; // index into the system cursor table
    // The entries m_pFrames really holds. Property resets, copies and binary
    // reads write m_FrameCount directly, so ownership is counted here.
    uint32_t m_FramesAllocated;
};
