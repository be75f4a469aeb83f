// The qvimage tool: builds a cache file as the engine does, shows a built
// picture's flags and layout, exports pictures as PNG, and answers bad input
// and bad usage with their exit statuses.
#include "ImageTestSupport.h"

#include "graphics/images/FrameCacheFile.h"
#include "support/TestJpeg.h"

namespace
{

std::string Tool()
{
    return std::string(NIMBREL_BINARY_DIR) + "/tools/qvimage/qvimage";
}

#define REQUIRE_TOOL()                                                                                             \
    if (access(Tool().c_str(), X_OK) != 0)                                                                         \
    GTEST_SKIP() << "qvimage is not built"

// A 4 x 4 run-length TGA whose middle 2 x 2 pixels are visible.
Bytes Source()
{
    Bytes data = TGAHeader(0, 0, 10, 4, 4, 32, 0x20);
    for (unsigned y = 0; y < 4; ++y)
    {
        data.push_back(0x03);
        for (unsigned x = 0; x < 4; ++x)
        {
            bool const in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            Bytes const p = in ? Bytes({10, 20, 30, 255}) : Bytes({0, 0, 0, 0});
            data.insert(data.end(), p.begin(), p.end());
        }
    }
    return data;
}

TEST(QvimageTool, BuildsACacheFileAndShowsItsFlagsAndLayout)
{
    REQUIRE_TOOL();
    TempDir dir;
    std::string const source = dir.WriteFile("Art/Pic.tga", AsString(Source()));
    std::string const out = dir.Path("Pic.Frame");
    ChildResult const built = RunProgram({Tool(), "build", source, "-o", out});
    ASSERT_EQ(0, built.exitCode) << built.err;
    EXPECT_EQ("", built.out); // a build says nothing unless asked
    EXPECT_EQ("", built.err);

    // The file is the engine's: the cropped picture with its offset.
    CFrame frame;
    ASSERT_TRUE(ReadFrameCacheFile(&frame, out.c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(2u, frame.GetWidth());
    EXPECT_EQ(1, frame.GetUpperLeftOffsetX());
    EXPECT_EQ(0xFF1E140Au, PixelAt(frame, 0, 0));

    ChildResult const info = RunProgram({Tool(), "info", out});
    ASSERT_EQ(0, info.exitCode) << info.err;
    EXPECT_NE(std::string::npos, info.out.find("layout: upper-left offset (1, 1), body loss-less")) << info.out;
    EXPECT_NE(std::string::npos, info.out.find("16 bytes unpacked")) << info.out;
    EXPECT_NE(std::string::npos, info.out.find("width 2, height 2")) << info.out;
    EXPECT_NE(std::string::npos, info.out.find("flags 0x100 (DEPTH_32), hot spot (-1, -1)")) << info.out;
    EXPECT_NE(std::string::npos, info.out.find("in a 16-bit session: 2 x 2, depth 16, flags 0x44")) << info.out;

    // Settings beside the source change the build: no cropping.
    dir.WriteFile("Art/Pic.txt", "CStandAloneFrame\r\n{\r\n\tCrop Color 0=0\r\n}\r\n");
    ChildResult const uncropped = RunProgram({Tool(), "build", "--verbose", source, "-o", out});
    ASSERT_EQ(0, uncropped.exitCode) << uncropped.err;
    EXPECT_EQ("built " + out + ": 4 x 4, depth 32\n", uncropped.out); // one line for the file
    CFrame whole;
    ASSERT_TRUE(ReadFrameCacheFile(&whole, out.c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(4u, whole.GetWidth());
}

TEST(QvimageTool, ExportsPicturesAsPNG)
{
    REQUIRE_TOOL();
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    std::string const source = dir.WriteFile("Pic.tga", AsString(Source()));
    std::string const png = dir.Path("pic.png");
    ChildResult const r = RunProgram({Tool(), "png", source, png});
    ASSERT_EQ(0, r.exitCode) << r.err;
    Bytes const rgba = MagickRaw(png, "rgba");
    ASSERT_EQ(4u * 4 * 4, rgba.size());
    EXPECT_EQ(Bytes({0, 0, 0, 0}), Bytes(rgba.begin(), rgba.begin() + 4)) << "transparent corner";
    EXPECT_EQ(Bytes({30, 20, 10, 255}), Bytes(rgba.begin() + 20, rgba.begin() + 24)) << "pixel (1, 1)";
}

TEST(QvimageTool, RefusedInputAndUsageErrors)
{
    REQUIRE_TOOL();
    TempDir dir;
    std::string const bad = dir.WriteFile("bad.tga", "not a picture");
    struct Case
    {
        std::vector<std::string> args;
        int status;
    } const cases[] = {
        {{"info", bad}, 1},
        {{"info", dir.Path("missing.Frame")}, 1},
        {{"build", bad, "-o", dir.Path("o.Frame")}, 1},
        {{"png", bad, dir.Path("o.png")}, 1},
        {{}, 2},
        {{"info"}, 2},
        {{"build", bad, "--depth", "12"}, 2},
        {{"convert", bad}, 2},
    };
    for (auto const& c : cases)
    {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), Tool());
        ChildResult const r = RunProgram(argv);
        EXPECT_EQ(c.status, r.exitCode) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(TempDir::Exists(dir.Path("o.Frame")));
    EXPECT_FALSE(TempDir::Exists(dir.Path("o.png")));

    // A refused picture says why: a JPEG by libjpeg's reason, a TGA by the
    // kinds the engine reads (a colour-mapped type 9 file is not one).
    Bytes mapped = TGAHeader(0, 1, 9, 2, 2, 8, 0);
    mapped[5] = 2;  // two colour map entries
    mapped[7] = 24; // of 24 bits
    mapped.resize(mapped.size() + 6 + 4, 0);
    struct Refusal
    {
        char const* name;
        std::string data;
        char const* reason;     // in the message
        char const* notClaimed; // not in it
    } const refusals[] = {
        {"cmyk.jpg", EncodeTestJpegCMYK(8, 8, false), "Unsupported color conversion request", nullptr},
        {"empty.jpg", "", ": is empty", nullptr},
        {"mapped.tga", AsString(mapped), "image type 2 or 10)", "9"},
    };
    for (Refusal const& c : refusals)
    {
        ChildResult const r = RunProgram({Tool(), "info", dir.WriteFile(c.name, c.data)});
        EXPECT_EQ(1, r.exitCode) << c.name;
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
        if (c.notClaimed)
        {
            EXPECT_EQ(std::string::npos, r.err.find(c.notClaimed, r.err.find(": not a"))) << r.err;
        }
    }
}

} // namespace
