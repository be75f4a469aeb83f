// A frame's content version changes wherever its pixels, palette or offset
// change, by whichever path they are written, and stays as it is where they are
// only read: a drawing recorder that compares versions must never keep an
// old picture of a frame changed in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "graphics/frames/CFrame.h"
#include "graphics/frames/CPalette.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/images/CTGAFileIO.h"
#include "graphics/render/CBlitNormal.h"

namespace
{

// A plain 32-bit frame of colours that no 16-bit level or game palette entry
// holds exactly, so that dithering changes every one of them.
void FillWithOffLevelColours(CFrame* frame, unsigned width, unsigned height)
{
    frame->Initialize(width, height, 32);
    uint8_t* bits = frame->GetBuffer();
    for (unsigned i = 0; i < width * height; ++i)
    {
        bits[4 * i + 0] = uint8_t(3 + 7 * i);
        bits[4 * i + 1] = uint8_t(5 + 11 * i);
        bits[4 * i + 2] = uint8_t(9 + 13 * i);
        bits[4 * i + 3] = 255;
    }
    frame->NoteContentChanged();
}

TEST(ContentVersion, DitheringInPlaceGivesANewVersion)
{
    // Two pixels wide takes the ditherer's pixel-by-pixel path, five wide
    // the row path for 16 bits.
    struct
    {
        char const* what;
        unsigned width;
        void (*dither)(CFrame*);
    } const table[] = {
        {"to 8 bits", 2, &DitherFrameTo8},
        {"to 8 bits, wide", 5, &DitherFrameTo8},
        {"to 16 bits, narrow", 2, &DitherFrameTo16},
        {"to 16 bits, wide", 5, &DitherFrameTo16},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        CFrame frame;
        FillWithOffLevelColours(&frame, row.width, 3);
        std::string const before(reinterpret_cast<char const*>(frame.GetBuffer()), row.width * 3 * 4);
        uint64_t const version = frame.GetContentVersion();
        row.dither(&frame);
        std::string const after(reinterpret_cast<char const*>(frame.GetBuffer()), row.width * 3 * 4);
        ASSERT_NE(before, after) << "the fixture must change pixels";
        EXPECT_NE(version, frame.GetContentVersion());
        EXPECT_GT(frame.GetContentVersion(), version);
    }
}

// A 2 x 2 true-colour TGA, top row first, of four 32-bit pixels: blue,
// green, red, alpha each, from the first value given.
std::string Tga2x2(uint8_t first)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;     // uncompressed true colour
    bytes[12] = 2;    // width
    bytes[14] = 2;    // height
    bytes[16] = 32;   // bits per pixel
    bytes[17] = 0x28; // top row first, 8 alpha bits
    for (unsigned i = 0; i < 16; ++i)
        bytes += char(first + i);
    return bytes;
}

TEST(ContentVersion, APictureReadIntoTheSameBitsGivesANewVersion)
{
    CTGAFileIO codec;
    CFrame frame;
    std::string const first = Tga2x2(10), second = Tga2x2(100);
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&frame, reinterpret_cast<unsigned char const*>(first.data()),
                                         unsigned(first.size()), "first.tga", 32));
    uint8_t const* bits = frame.GetBuffer();
    uint64_t const version = frame.GetContentVersion();
    // Same size and depth: the bits are kept and written over.
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&frame, reinterpret_cast<unsigned char const*>(second.data()),
                                         unsigned(second.size()), "second.tga", 32));
    ASSERT_EQ(bits, frame.GetBuffer());
    EXPECT_EQ(100, frame.GetBuffer()[0]);
    EXPECT_EQ(115, frame.GetBuffer()[15]);
    EXPECT_GT(frame.GetContentVersion(), version);
}

TEST(ContentVersion, APaletteEditedThroughTheFrameGivesANewVersion)
{
    CFrame frame;
    frame.Initialize(4, 2, 8);
    CPalette palette;
    palette.Allocate(PALETTE_RGB_256);
    frame.SetPalette(&palette);

    // Each edit a holder of the frame's palette can make.
    struct
    {
        char const* what;
        void (*edit)(CPalette*);
    } const edits[] = {
        {"one entry", [](CPalette* p) { p->SetColorIndex(7, 200, 10, 30); }},
        {"the table's bytes", [](CPalette* p) { p->GetTable()[3 * 9] = 77; }},
        {"another palette's contents",
         [](CPalette* p)
         {
             CPalette other;
             other.Allocate(PALETTE_RGB_256);
             other.SetColorIndex(1, 1, 2, 3);
             p->Set(&other);
         }},
    };
    for (auto const& row : edits)
    {
        SCOPED_TRACE(row.what);
        uint64_t const version = frame.GetContentVersion();
        CPalette* own = frame.GetPaletteIfAllocated();
        ASSERT_NE(own, nullptr);
        row.edit(own);
        EXPECT_GT(frame.GetContentVersion(), version);
    }
}

TEST(ContentVersion, AMovedOffsetGivesANewVersionAndTheSameOffsetKeepsIt)
{
    // The offset places the frame's pixels when it is drawn at a point: a
    // one-pixel frame drawn at (2, 2) lands at (2 + offset).
    struct
    {
        char const* what;
        void (*move)(CFrame*);
        int landsX, landsY; // where the pixel lands afterwards
        bool renewed;
    } const moves[] = {
        {"set", [](CFrame* f) { f->SetUpperLeftOffset(1, -1); }, 3, 1, true},
        {"added", [](CFrame* f) { f->AddToUpperLeftOffset(0, 2); }, 2, 4, true},
        {"set to the same", [](CFrame* f) { f->SetUpperLeftOffset(0, 0); }, 2, 2, false},
        {"nothing added", [](CFrame* f) { f->AddToUpperLeftOffset(0, 0); }, 2, 2, false},
    };
    for (auto const& row : moves)
    {
        SCOPED_TRACE(row.what);
        CFrame frame;
        frame.Initialize(1, 1, 32);
        frame.GetBuffer()[1] = 200;
        frame.GetBuffer()[3] = 255;
        frame.NoteContentChanged();
        uint64_t const version = frame.GetContentVersion();
        row.move(&frame);
        CFrame target;
        target.Initialize(6, 6, 32);
        ASSERT_TRUE(target.Blit(&frame, 2L, 2L, &BlitNormal));
        EXPECT_EQ(200, target.GetBuffer()[(row.landsY * 6 + row.landsX) * 4 + 1]);
        if (row.renewed)
            EXPECT_GT(frame.GetContentVersion(), version);
        else
            EXPECT_EQ(frame.GetContentVersion(), version);
    }
}

TEST(ContentVersion, ReadingAFrameKeepsItsVersion)
{
    // An 8-bit frame with a palette drawn into a 32-bit one: the draw reads
    // the source's palette and must leave the source as it was.
    CFrame source;
    source.Initialize(3, 2, 8);
    source.GetBuffer()[0] = 5;
    CPalette palette;
    palette.Allocate(PALETTE_RGB_256);
    palette.SetColorIndex(5, 10, 20, 30);
    source.SetPalette(&palette);
    source.NoteContentChanged();
    CFrame target;
    target.Initialize(3, 2, 32);

    uint64_t const version = source.GetContentVersion();
    ASSERT_TRUE(target.Blit(&source, 0L, 0L, &BlitNormal));
    CFrame const& readOnly = source;
    ASSERT_NE(readOnly.GetPaletteIfAllocated(), nullptr);
    unsigned r = 0, g = 0, b = 0;
    readOnly.GetPaletteIfAllocated()->GetRGB(5, &r, &g, &b);
    EXPECT_EQ(10u, r);
    EXPECT_EQ(version, source.GetContentVersion());
    // The draw did read the palette: the pixel has its colour.
    EXPECT_EQ(30, target.GetBuffer()[0]);
    EXPECT_EQ(20, target.GetBuffer()[1]);
    EXPECT_EQ(10, target.GetBuffer()[2]);
}

} // namespace
