// The sequence itself: choosing frames by index, fraction and clock, building
// in code, render offsets, bounds, blit types and binary object files.

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "core/objects/CObjectStream.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"
#include "tests/graphics/sequences/SequenceTestSupport.h"

namespace
{
// A sequence of count distinct frames (frame i is i + 1 pixels wide).
std::unique_ptr<CSequence> SequenceOf(unsigned count)
{
    std::unique_ptr<CSequence> sequence(new CSequence());
    for (unsigned i = 0; i < count; ++i)
        sequence->AddFrame(NewTestFrame(i + 1, 2), false, false);
    return sequence;
}

unsigned IndexOf(CSequence* sequence, CFrameInterface* frame)
{
    for (unsigned i = 0; i < sequence->GetTotalFrames(); ++i)
        if (sequence->GetpFrame(i) == frame)
            return i;
    return 999;
}
} // namespace

TEST(Sequence, ConstructedSequenceIsEmptyWithCodeDefaults)
{
    CSequence sequence;
    EXPECT_EQ(sequence.GetTotalFrames(), 0u);
    EXPECT_EQ(sequence.GetFlags(), 1u);
    EXPECT_EQ(sequence.GetBlitTypeIndex(), -1);
    EXPECT_FLOAT_EQ(sequence.GetFPS(), 15.0f);
    EXPECT_EQ(sequence.GetXOffset(), 0);
    EXPECT_EQ(sequence.GetJPEGQuality(), 80u);
    EXPECT_EQ(sequence.GetpFrame(0), nullptr);
    EXPECT_EQ(sequence.GetpFrameFloat(0.5f), nullptr);
    EXPECT_EQ(sequence.GetpFrameAmbientAnimation(), nullptr);
}

TEST(Sequence, ResetGivesThePropertyDefaults)
{
    CSequence sequence;
    sequence.ResetToDefault();
    EXPECT_EQ(sequence.GetFlags(), 1u + 2u + 4u + 16u + 32u);
    EXPECT_EQ(sequence.GetBlitTypeIndex(), 1); // "Transparent Mask"
}

TEST(Sequence, FrameByFraction)
{
    std::unique_ptr<CSequence> ten = SequenceOf(10);
    struct
    {
        float fraction;
        unsigned frame;
    } const cases[] = {
        {0.0f, 0},
        {0.5f, 5},
        {0.999f, 9},
        {1.0f, 9},
        {-0.5f, 9},
        {-0.05f, 0},
        {-0.1f, 9},
        {2.5f, 9},
        {0.05f, 0},
        {0.15f, 1},
        {1e30f, 9},
        {-1e30f, 9},
        {std::numeric_limits<float>::infinity(), 9},
        {std::numeric_limits<float>::quiet_NaN(), 9},
    };
    for (auto const& c : cases)
        EXPECT_EQ(IndexOf(ten.get(), ten->GetpFrameFloat(c.fraction)), c.frame) << "fraction " << c.fraction;
}

TEST(Sequence, AmbientFrameFollowsTheClock)
{
    struct
    {
        float fps;
        unsigned count;
        unsigned long offset;
        uint32_t now;
        unsigned index;
    } const cases[] = {
        {15.0f, 10, 0, 2000, 0},            // 30 mod 10
        {15.0f, 10, 0, 2100, 1},            // 31.5 -> 31 mod 10
        {15.0f, 10, 100, 2000, 1},          // the offset shifts the clock
        {15.0f, 10, 0x8000 + 100, 2000, 1}, // only its low 15 bits count
        {10.0f, 4, 0, 0, 0},
        {10.0f, 4, 0, 1000, 2},   // 10 mod 4
        {10.0f, 4, 0, 1099, 2},   // 10.99 -> 10
        {15.0f, 0, 0, 2000, 0},   // no frames: no division
        {-15.0f, 10, 0, 2000, 0}, // a negative rate stays on the first frame
    };
    for (auto const& c : cases)
    {
        FakeClock clock(c.now);
        EXPECT_EQ(CSequence::GetAmbientAnimationFrameIndexX(c.fps, c.count, c.offset), c.index)
            << c.fps << " fps, " << c.count << " frames at " << c.now;
    }
    std::unique_ptr<CSequence> ten = SequenceOf(10);
    ten->SetFPS(15.0f);
    FakeClock clock(2100);
    EXPECT_EQ(IndexOf(ten.get(), ten->GetpFrameAmbientAnimation()), 1u);
}

TEST(Sequence, FrameIndexAndOutOfRange)
{
    std::unique_ptr<CSequence> three = SequenceOf(3);
    EXPECT_EQ(three->GetpFrame(3), nullptr);
    EXPECT_EQ(three->GetpFrame(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(three->GetFrameIndex(three->GetpFrame(2)), 2u);
    CFrame stranger;
    EXPECT_EQ(three->GetFrameIndex(&stranger), 0u);
}

TEST(Sequence, AddFrameCentresBeforeCropping)
{
    // 8 x 6, visible pixels only in {4, 2, 6, 5}: centring gives offset
    // (-4, -3), cropping then keeps the pixels in place: offset (0, -1).
    CFrame* frame = new CFrame();
    frame->Initialize(8, 6, 32);
    for (int y = 2; y < 5; ++y)
        for (int x = 4; x < 6; ++x)
            frame->PSet(x, y, CColor(200, 10, 10, 255));
    CSequence sequence;
    sequence.AddFrame(frame, true, true);
    ASSERT_EQ(sequence.GetTotalFrames(), 1u);
    CFrameInterface* added = sequence.GetpFrame(0);
    EXPECT_EQ(added->GetWidth(), 2u);
    EXPECT_EQ(added->GetHeight(), 3u);
    EXPECT_EQ(added->GetUpperLeftOffsetX(), 0);
    EXPECT_EQ(added->GetUpperLeftOffsetY(), -1);

    sequence.AddFrame(nullptr, true, true);
    EXPECT_EQ(sequence.GetTotalFrames(), 2u);
    EXPECT_EQ(sequence.GetpFrame(1), nullptr);
}

TEST(Sequence, BoundsAreTheUnionOfTheFrames)
{
    CSequence sequence;
    CRect r;
    sequence.GetBoundingRect(&r);
    EXPECT_EQ(r.left, 99999);
    EXPECT_EQ(r.top, 999999);
    EXPECT_EQ(r.right, -999999);
    EXPECT_EQ(r.bottom, -999999);

    sequence.AddFrame(NewTestFrame(8, 10, -3, -4), false, false); // {-3, -4, 5, 6}
    sequence.AddFrame(nullptr, false, false);
    sequence.AddFrame(NewTestFrame(10, 2, 0, 0), false, false); // {0, 0, 10, 2}
    sequence.GetBoundingRect(&r);
    EXPECT_EQ(r.left, -3);
    EXPECT_EQ(r.top, -4);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 6);
}

TEST(Sequence, RenderOffsetMovesEveryFrame)
{
    CSequence sequence;
    sequence.AddFrame(NewTestFrame(4, 4, -1, -2), false, false);
    sequence.AddFrame(NewTestFrame(4, 4, 3, 0), false, false);
    sequence.SetXOffset(5);
    EXPECT_EQ(sequence.GetpFrame(0)->GetUpperLeftOffsetX(), -6);
    sequence.SetXOffset(2);
    EXPECT_EQ(sequence.GetpFrame(0)->GetUpperLeftOffsetX(), -3);
    EXPECT_EQ(sequence.GetpFrame(1)->GetUpperLeftOffsetX(), 1);
    sequence.SetYOffset(-4);
    EXPECT_EQ(sequence.GetpFrame(0)->GetUpperLeftOffsetY(), 2);
    EXPECT_EQ(sequence.GetXOffset(), 2);
    EXPECT_EQ(sequence.GetYOffset(), -4);
    CRect r;
    sequence.GetBoundingRect(&r);
    EXPECT_EQ(r.left, -3); // {-3, 2, 1, 6} and {1, 4, 5, 8}
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 8);
}

// Offsets at the ends of the int range move the frames with wrap-around
// arithmetic, so that every change is undone exactly by the next one.
TEST(Sequence, ExtremeRenderOffsetsAreUndoneExactly)
{
    int const lowest = std::numeric_limits<int>::min();
    int const highest = std::numeric_limits<int>::max();
    struct Case
    {
        int x, y;
    } const cases[] = {{lowest, 0}, {0, lowest}, {lowest, lowest}, {highest, lowest}, {highest, highest}};
    for (Case const& c : cases)
    {
        CSequence sequence;
        sequence.AddFrame(NewTestFrame(4, 4, -1, -2), false, false);
        sequence.AddFrame(NewTestFrame(4, 4, 3, 0), false, false);
        sequence.SetXOffset(c.x);
        sequence.SetYOffset(c.y);
        EXPECT_EQ(sequence.GetXOffset(), c.x);
        EXPECT_EQ(sequence.GetYOffset(), c.y);
        sequence.SetXOffset(lowest);
        sequence.SetYOffset(highest);
        sequence.SetXOffset(0);
        sequence.SetYOffset(0);
        EXPECT_EQ(sequence.GetpFrame(0)->GetUpperLeftOffsetX(), -1) << c.x << "," << c.y;
        EXPECT_EQ(sequence.GetpFrame(0)->GetUpperLeftOffsetY(), -2) << c.x << "," << c.y;
        EXPECT_EQ(sequence.GetpFrame(1)->GetUpperLeftOffsetX(), 3) << c.x << "," << c.y;
        EXPECT_EQ(sequence.GetpFrame(1)->GetUpperLeftOffsetY(), 0) << c.x << "," << c.y;
        sequence.SetXOffset(c.x);
        sequence.PostLoadCleanUp();
    }
}

TEST(Sequence, BlitTypeOfIndex)
{
    CSequence sequence;
    EXPECT_EQ(sequence.GetBlitType(), &BlitNormal); // none chosen yet
    sequence.EditorSetBlitType(1);
    EXPECT_EQ(sequence.GetBlitType(), CBlitTypeList::Instance()->GetBlitType(1));
    sequence.EditorSetBlitType(100000);
    EXPECT_EQ(sequence.GetBlitType(), &BlitNormal); // outside the list
}

TEST(Sequence, RebuildingASequenceMadeInCodeKeepsItsFrames)
{
    std::unique_ptr<CSequence> three = SequenceOf(3);
    three->EditorSetDoDither(false);
    three->EditorSetCenterHotSpot(false);
    three->EditorSetQuality(20);
    EXPECT_EQ(three->GetTotalFrames(), 3u);
    EXPECT_EQ(three->GetFlags() & (CSequence::FLAG_DITHER | CSequence::FLAG_CENTER_HOT_SPOT), 0u);
    EXPECT_EQ(three->GetJPEGQuality(), 20u);
}

TEST(Sequence, TextFilesCannotChangeTheFrameCount)
{
    std::unique_ptr<CSequence> three = SequenceOf(3);
    CObjectStream stream;
    std::string const text = "CSequence\r\n{\r\n\t=99\r\n\tFrames Per Second=7\r\n}\r\n";
    OpenForReading(&stream, text);
    ASSERT_TRUE(three->ReadAscii(&stream));
    EXPECT_EQ(three->GetTotalFrames(), 3u);
    EXPECT_FLOAT_EQ(three->GetFPS(), 7.0f);
    EXPECT_EQ(three->GetpFrame(3), nullptr);
}

TEST(Sequence, BinaryObjectFileKeepsFramesAndWritesZeroForEmptyOnes)
{
    CSequence sequence;
    sequence.AddFrame(NewTestFrame(3, 2, -1, -2), false, false);
    CFrame* empty = new CFrame();
    sequence.AddFrame(empty, false, false);
    sequence.AddFrame(nullptr, false, false);

    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream out;
    out.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    sequence.WriteBin(&out);
    std::string const bytes = BytesOf(memory);
    // The last two frames are one zero byte each.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);

    CSequence back;
    back.AddFrame(NewTestFrame(1, 1), false, false); // replaced by the read
    CObjectStream in;
    OpenForReading(&in, bytes);
    ASSERT_TRUE(back.ReadBin(&in));
    ASSERT_EQ(back.GetTotalFrames(), 3u);
    ASSERT_NE(back.GetpFrame(0), nullptr);
    EXPECT_EQ(back.GetpFrame(0)->GetWidth(), 3u);
    EXPECT_EQ(back.GetpFrame(0)->GetUpperLeftOffsetX(), -1);
    EXPECT_EQ(back.GetpFrame(0)->GetUpperLeftOffsetY(), -2);
    EXPECT_EQ(back.GetpFrame(1), nullptr);
    EXPECT_EQ(back.GetpFrame(2), nullptr);

    // A count larger than the bytes that follow is refused before any
    // array is made, and a cut-off frame frees what was read.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 3, bytes.size() / 2})
    {
        CSequence partial;
        CObjectStream shortIn;
        OpenForReading(&shortIn, bytes.substr(0, cut));
        EXPECT_FALSE(partial.ReadBin(&shortIn) && partial.GetTotalFrames() == 3u) << cut;
    }
}
