#pragma once
// The description of a sequence cache file's frames: where each frame lies in
// the cache's strip image, and the build settings the frames were made with.
// Both classes are written as object text inside the cache file.

#include <cstdint>

#include "core/objects/CObject.h"

// One frame's place in the strip.
class CFrameInfo : public CObject
{
    NIMBREL_DECLARE_CLASS(CFrameInfo)
public:
    CFrameInfo();
    ~CFrameInfo() override;

    int32_t m_Left;             // first strip column of the frame
    int32_t m_Top;              // first strip row (0 when written)
    int32_t m_Right;            // strip column after the frame
    int32_t m_Bottom;           // strip row after the frame
    int32_t m_UpperLeftXOffset; // the frame's upper-left X offset
    int32_t m_UpperLeftYOffset; // the frame's upper-left Y offset
};

class CSequenceFrameInfoList : public CObject
{
    NIMBREL_DECLARE_CLASS(CSequenceFrameInfoList)
public:
    CSequenceFrameInfoList();
    ~CSequenceFrameInfoList() override;

    uint32_t GetNumFrameInfos() const { return m_FrameInfoCount; }
    // The entry at an index; null for a null entry and past the end.
    CFrameInfo* GetFrameInfo(uint32_t index) const;
    // Appends an entry (null for a frame that has none); the list owns it.
    // False, and the info destroyed, when the array cannot grow.
    bool AddFrameInfo(CFrameInfo* info);

    bool m_WasRLE;              // frames were run-length encoded when written
    uint32_t m_Flags;           // the sequence's image-build flag bits
    uint32_t m_BlitType;        // the sequence's blit type index
    float m_FPS;                // frames per second
    CFrameInfo** m_pFrameInfos; // owned entries, may be null
    uint32_t m_FrameInfoCount;  // entries in use
    uint32_t m_FrameInfoCapacity;
};
