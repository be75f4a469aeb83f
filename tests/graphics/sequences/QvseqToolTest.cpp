// qvseq, the tool that builds sequence cache files for data authors.

#include <string>

#include <gtest/gtest.h>

#include "graphics/frames/CFrame.h"
#include "graphics/images/CTGAFileIO.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tests/graphics/sequences/SequenceTestSupport.h"

namespace
{
// The path is fixed when the tests are compiled; each test skips if nothing exists there, so a
// build without the tool does not fail.
std::string const kTool = std::string(NIMBREL_BINARY_DIR) + "/tools/qvseq/qvseq";

// A w x h picture with a transparent border of one pixel.
void WritePicture(std::string const& path, unsigned w, unsigned h)
{
    CFrame picture;
    picture.Initialize(w, h, 32);
    // Writing the bound as y + 1 < h avoids h - 1, which would wrap around for an unsigned height
    // of 0. A 3 x 3 picture gets one visible pixel, at (1, 1).
    for (unsigned y = 1; y + 1 < h; ++y)
        for (unsigned x = 1; x + 1 < w; ++x)
            picture.PSet(x, y, CColor(200, 100, 50, 255));
    // A failed ASSERT_TRUE returns from this helper only, so the calling test records the failure
    // but runs on.
    ASSERT_TRUE(CTGAFileIO::InternalSave(&picture, path.c_str(), FILEMODE_NAME_UNCHANGED));
}

// BuildsACacheFromAFolder reads the 6 and the 2 back from the cache, so change its expectations
// along with these values.
char const* const kProperties = "CSequence\r\n{\r\n\tFrames Per Second=6\r\n\tCenter Hot Spot=0\r\n"
                                "\tCrop Clor 0=1\r\n\tX Offset=2\r\n\tDo Dither=0\r\n}\r\n";
} // namespace

TEST(QvseqTool, BuildsACacheFromAFolder)
{
    if (!TempDir::Exists(kTool))
        GTEST_SKIP() << "qvseq is not built: " << kTool;
    TempDir dir;
    dir.WriteFile("-Spin/Properties.txt", kProperties);
    // B is written before A and the sizes differ, so frames stored in order of creation would fail
    // the size checks below.
    WritePicture(dir.Path("-Spin/B.tga"), 6, 5); // second in name order
    WritePicture(dir.Path("-Spin/A.tga"), 5, 4);
    // The count of two frames below also proves that this file did not become a frame.
    dir.WriteFile("-Spin/notes.txt", "not a picture");
    std::string const cache = dir.Path("out/Cache/Resources/Spin.Sequence");
    ChildResult r = RunProgram({kTool, dir.Path("-Spin"), cache});
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;

    CFile file;
    // The engine's own loader reads the cache back, so the test covers the file format as well as
    // the tool's exit code.
    OpenForReading(&file, TempDir::ReadFile(cache));
    CSequence sequence;
    ASSERT_TRUE(sequence.LoadCompressedSequenceFromOpenFile(&file));
    EXPECT_FLOAT_EQ(sequence.GetFPS(), 6.0f);
    EXPECT_EQ(sequence.GetXOffset(), 2);
    ASSERT_EQ(sequence.GetTotalFrames(), 2u);
    // Cropped to the visible pixels, which keep their place; then moved by
    // the render offset.
    struct
    {
        // Each side loses the two border pixels: A goes from 5 x 4 to 3 x 2, B from 6 x 5 to 4 x
        // 3.
        unsigned w, h;
    } const sizes[] = {{3, 2}, {4, 3}};
    for (unsigned i = 0; i < 2; ++i)
    {
        CFrameInterface* frame = sequence.GetpFrame(i);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetWidth(), sizes[i].w) << i;
        EXPECT_EQ(frame->GetHeight(), sizes[i].h) << i;
        // The visible pixels start at x = 1 and the X Offset of 2 is subtracted, giving -1. No Y
        // Offset is set, so y stays 1.
        EXPECT_EQ(frame->GetUpperLeftOffsetX(), 1 - 2) << i;
        EXPECT_EQ(frame->GetUpperLeftOffsetY(), 1) << i;
    }
}

TEST(QvseqTool, RenderOffsetsAtTheEndsOfTheIntRangeBuild)
{
    if (!TempDir::Exists(kTool))
        GTEST_SKIP() << "qvseq is not built: " << kTool;
    TempDir dir;
    // Subtracting the lowest int from a position of 0 or more gives a result too large for an int,
    // which makes these values the edge case.
    dir.WriteFile("-Far/Properties.txt", "CSequence\r\n{\r\n\tCenter Hot Spot=0\r\n\tCrop Clor 0=0\r\n"
                                         "\tX Offset=-2147483648\r\n\tY Offset=2147483647\r\n}\r\n");
    WritePicture(dir.Path("-Far/A.tga"), 3, 3);
    std::string const cache = dir.Path("Far.Sequence");
    ChildResult r = RunProgram({kTool, dir.Path("-Far"), cache});
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    CFile file;
    OpenForReading(&file, TempDir::ReadFile(cache));
    CSequence sequence;
    ASSERT_TRUE(sequence.LoadCompressedSequenceFromOpenFile(&file));
    // Written as a subtraction because 2147483648 alone does not fit an int.
    EXPECT_EQ(sequence.GetXOffset(), -2147483647 - 1);
    EXPECT_EQ(sequence.GetYOffset(), 2147483647);
    EXPECT_EQ(sequence.GetTotalFrames(), 1u);
}

TEST(QvseqTool, RefusesWhatItCannotBuild)
{
    if (!TempDir::Exists(kTool))
        GTEST_SKIP() << "qvseq is not built: " << kTool;
    TempDir dir;
    dir.WriteFile("-NoProperties/A.txt", "x");
    WritePicture(dir.Path("-NoProperties/A.tga"), 3, 3);
    // The properties are the ones that build in the first test, so only the lack of pictures can
    // cause the refusal.
    dir.WriteFile("-NoPictures/Properties.txt", kProperties);
    dir.WriteFile("-BadPicture/Properties.txt", kProperties);
    dir.WriteFile("-BadPicture/A.tga", "not a TGA file at all");
    dir.WriteFile("-WrongClass/Properties.txt", "CFrameInfo\r\n{\r\n}\r\n");
    WritePicture(dir.Path("-WrongClass/A.tga"), 3, 3);
    // A name that is not in a list is the engine's fatal report: the tool
    // reports it as a property file it cannot build from.
    dir.WriteFile("-UnknownBlitType/Properties.txt", "CSequence\r\n{\r\n\tBlit Type=No Such Blit\r\n}\r\n");
    WritePicture(dir.Path("-UnknownBlitType/A.tga"), 3, 3);

    struct
    {
        // Status 2 answers a command line without both a folder and an output path; status 1
        // answers a build that was tried and failed.
        std::vector<std::string> arguments;
        int status;
    } const cases[] = {
        {{}, 2},
        {{"--help"}, 2},
        {{dir.Path("-NoProperties")}, 2},
        {{dir.Path("missing"), dir.Path("out.Sequence")}, 1},
        {{dir.Path("-NoProperties"), dir.Path("out.Sequence")}, 1},
        {{dir.Path("-NoPictures"), dir.Path("out.Sequence")}, 1},
        {{dir.Path("-BadPicture"), dir.Path("out.Sequence")}, 1},
        {{dir.Path("-WrongClass"), dir.Path("out.Sequence")}, 1},
        {{dir.Path("-UnknownBlitType"), dir.Path("out.Sequence")}, 1},
    };
    for (auto const& c : cases)
    {
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ChildResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, c.status) << (c.arguments.empty() ? "" : c.arguments[0]) << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
        // The cases share one output path and nothing removes it in between, so a file left by one
        // case also fails the later ones.
        EXPECT_FALSE(TempDir::Exists(dir.Path("out.Sequence")));
    }
}
