// Small fixtures shared by the sequence tests: frames painted in code, a
// fake ambient clock, and memory files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "graphics/sequences/CSequence.h"

// A 32-bit frame of w x h opaque pixels (colour by position) with the
// upper-left offset (x, y).
inline CFrame* NewTestFrame(unsigned w, unsigned h, int x = 0, int y = 0, unsigned char seed = 0)
{
    CFrame* frame = new CFrame();
    frame->Initialize(w, h, 32);
    for (unsigned py = 0; py < h; ++py)
        for (unsigned px = 0; px < w; ++px)
            frame->PSet(px, py, CColor((px * 13 + seed) & 0xFF, (py * 7 + seed) & 0xFF, seed, 255));
    frame->SetUpperLeftOffset(x, y);
    return frame;
}

// Sets the depth that loaded frames are converted to, for one scope.
struct DepthScope
{
    unsigned m_Saved;
    explicit DepthScope(unsigned depth) : m_Saved(CFrame::GetDefaultGraphicBitDepth())
    {
        CFrame::SetDefaultGraphicBitDepth(depth);
    }
    ~DepthScope() { CFrame::SetDefaultGraphicBitDepth(m_Saved); }
};

// Points the data folder at a folder, for one scope.
struct DataFolderScope
{
    char m_Saved[sizeof pDataDir];
    explicit DataFolderScope(std::string const& folder)
    {
        memcpy(m_Saved, pDataDir, sizeof m_Saved);
        snprintf(pDataDir, sizeof pDataDir, "%s/", folder.c_str());
    }
    ~DataFolderScope() { memcpy(pDataDir, m_Saved, sizeof m_Saved); }
};

// The ambient clock of the sequences, set by the test.
struct FakeClock
{
    static inline uint32_t s_Now = 0;
    static uint32_t Now() { return s_Now; }
    FakeClock(uint32_t now)
    {
        s_Now = now;
        CSequence::SetClockSource(&FakeClock::Now);
    }
    ~FakeClock() { CSequence::SetClockSource(nullptr); }
};

// The bytes a writer produced into a memory file.
inline std::string BytesOf(CMemFileBuf const* memory)
{
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}

// A memory file opened for reading over a copy of the bytes.
inline void OpenForReading(CFile* file, std::string const& bytes)
{
    unsigned char* block = new unsigned char[bytes.size() + 1];
    memcpy(block, bytes.data(), bytes.size());
    file->Open(new CMemFileBuf(block, bytes.size()), FILEMODE_READ);
}

inline uint32_t U32At(std::string const& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
