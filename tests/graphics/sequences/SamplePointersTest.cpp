// The sample data set's mouse pointers, as the build made them with qvseq:
// found by name in a sequence list over the built cache files, one frame
// each, drawn with "Transparent Mask", with the hot spot on the arrow's tip,
// the I-beam's centre and the pointing finger's tip.

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>

#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitType.h"
#include "graphics/sequences/CSequenceList.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tests/graphics/sequences/SequenceTestSupport.h"

namespace
{
std::string const kBuiltData = std::string(NIMBREL_BINARY_DIR) + "/sample/pointers/data";
std::string const kBuiltDataSet =
    std::string(NIMBREL_BINARY_DIR) + "/sample/Bundle/CrystalReef.app/Contents/Resources/Lumaro.dat";

bool IsOpaque(CFrameInterface const* frame, long x, long y, unsigned red)
{
    CColor colour;
    return frame->PPoint(x, y, &colour) && colour.GetAlpha() == 255 && colour.GetRed() == red;
}
} // namespace

TEST(SamplePointers, BuiltPointersLoadWithTheirHotSpots)
{
    if (!TempDir::Exists(kBuiltData + "/Cache/Resources/Sequences/MousePointer.Sequence"))
        GTEST_SKIP() << "the sample pointers are not built in " << kBuiltData;
    DepthScope depth(16);
    {
        DataFolderScope scope(kBuiltData);
        CSequenceList list;
        list.BuildObjectList("Sequences", "Resources", 0);
        ASSERT_EQ(list.GetNumItems(), 3u);

        struct
        {
            char const* name;
            CRect rect;      // the frame around its hot spot
            uint32_t cursor; // the system cursor it stands for
            long x, y;       // a pixel of the outline next to the hot spot
        } const pointers[] = {
            {"MousePointer", {0, 0, 12, 19}, 0, 0, 0}, // tip at (0, 0)
            {"MouseText", {-3, -9, 4, 9}, 1, 0, 0},    // beam centre
            {"MouseFinger", {-5, 0, 12, 22}, 2, 0, 0}, // finger tip
        };
        for (auto const& pointer : pointers)
        {
            CSequence* sequence = list.GetObject(pointer.name);
            ASSERT_NE(sequence, nullptr) << pointer.name;
            ASSERT_EQ(sequence->GetTotalFrames(), 1u) << pointer.name;
            EXPECT_EQ(sequence->GetBlitType(), CBlitTypeList::Instance()->GetBlitType(1)) << pointer.name;
            EXPECT_EQ(sequence->GetSystemCursorReplacement(), pointer.cursor) << pointer.name;
            CFrameInterface const* frame = sequence->GetpFrame(0);
            ASSERT_NE(frame, nullptr);
            CRect r;
            frame->GetClippingRect(&r);
            EXPECT_EQ(r.left, pointer.rect.left) << pointer.name;
            EXPECT_EQ(r.top, pointer.rect.top) << pointer.name;
            EXPECT_EQ(r.right, pointer.rect.right) << pointer.name;
            EXPECT_EQ(r.bottom, pointer.rect.bottom) << pointer.name;
            // The hot spot is black outline; the pixel left of the arrow's
            // and the finger's tip is outside, the beam is white beside.
            EXPECT_TRUE(IsOpaque(frame, pointer.x, pointer.y, 0)) << pointer.name;
        }
        // The arrow points up and left: its tip row holds one pixel.
        CFrameInterface const* arrow = list.GetObject("MousePointer")->GetpFrame(0);
        EXPECT_FALSE(IsOpaque(arrow, 1, 0, 0));
        EXPECT_TRUE(IsOpaque(arrow, 0, 18 - 2, 0));
        EXPECT_TRUE(IsOpaque(arrow, 1, 5, 255));
        // The finger points up: above its tip there is nothing, below it the
        // white of the finger.
        CFrameInterface const* finger = list.GetObject("MouseFinger")->GetpFrame(0);
        EXPECT_TRUE(IsOpaque(finger, 0, 2, 255));
        EXPECT_FALSE(IsOpaque(finger, -5, 0, 0));
        // The beam is black with a white halo.
        CFrameInterface const* beam = list.GetObject("MouseText")->GetpFrame(0);
        EXPECT_TRUE(IsOpaque(beam, -1, 0, 255));
        EXPECT_TRUE(IsOpaque(beam, 1, 0, 255));
    }
}

TEST(SamplePointers, LumaroDataSetCarriesThePointers)
{
    if (!TempDir::Exists(kBuiltDataSet))
        GTEST_SKIP() << "the sample data set is not built: " << kBuiltDataSet;
    // Mounting a data set is done once per process: the engine's way of
    // finding the pointers runs in a child.
    TempDir bundle;
    bundle.WriteFile("Lumaro.dat", TempDir::ReadFile(kBuiltDataSet));
    ChildResult r = RunInChild(
        [&]
        {
            if (chdir(bundle.Path().c_str()) != 0)
                return;
            CFile::SetDataPath("Lumaro", 2, 1);
            CFrame::SetDefaultGraphicBitDepth(16);
            CSequenceList list;
            list.BuildObjectList("Sequences", "Resources", 0);
            // The data set carries other animations too (the catalogue's):
            // only the pointers are listed here.
            for (unsigned i = 0; i < list.GetNumItems(); ++i)
                if (strncmp(list.GetString(i), "Sequences/Mouse", 15) == 0)
                    printf("%s %u\n", list.GetString(i), list.GetObject(i)->GetTotalFrames());
            printf("pointer %u\n", list.GetObject("MousePointer")->GetTotalFrames());
        });
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    EXPECT_EQ(r.out, "Sequences/MouseFinger 1\nSequences/MousePointer 1\nSequences/MouseText 1\npointer 1\n");
}
