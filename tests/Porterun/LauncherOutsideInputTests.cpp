// Damaged or hostile outside input reaching the launcher's drawing: positions
// from the configuration anywhere in the int range, and agreement or title
// texts with very long words.
#include "LauncherFixture.h"
#include "Porterun/PRData.h"
#include "Porterun/PRImage.h"
#include "Porterun/PRText.h"
#include "support/TestJpeg.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

PRImage Solid(int w, int h, uint32_t argb)
{
    PRImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * size_t(h), argb);
    return image;
}

// A progressive JPEG of a gradient, encoded here (w x h, RGB).
std::string ProgressiveJpeg(int w, int h)
{
    return EncodeTestJpeg(w, h, false, true, [](size_t i, size_t y) { return uint8_t(i * 7 + y * 3); });
}

size_t CountColour(const PRCanvas& canvas, uint32_t colour)
{
    size_t n = 0;
    for (size_t i = 0; i < canvas.PixelCount(); ++i)
        n += canvas.Pixels()[i] == colour;
    return n;
}

} // namespace

TEST(LauncherOutsideInput, ConfiguredPositionsAtTheEndsOfTheIntRangeDrawNothing)
{
    // "Brand X=" and "Build Y=" values near INT_MAX or INT_MIN: the clipping
    // sums overflowed before; now the pictures and texts fall off the canvas.
    PRData config;
    config.LoadFromText("Brand X=2147483647\nBrand Y=-2147483648\nBuild X=2147483600\nBuild Y=2147483647\n");
    ASSERT_EQ(config.GetXPositionBranding(), INT_MAX);
    ASSERT_EQ(config.GetYPositionBranding(), INT_MIN);

    PRCanvas canvas;
    canvas.Resize(720, 540, 0xFFFFFF);
    const PRImage branding = Solid(420, 150, 0xFF102030);
    const int far[] = {INT_MAX, INT_MAX - 100, INT_MIN, INT_MIN + 100};
    for (int x : far)
        for (int y : {0, INT_MAX, INT_MIN})
        {
            canvas.DrawImage(branding, x, y);
            canvas.DrawImage(branding, y, x);
            canvas.FillRect(x, y, 1000, 1000, 0x102030);
            canvas.FillRect(y, x, 1000, 1000, 0x102030);
        }
    canvas.DrawImage(branding, config.GetXPositionBranding(), config.GetYPositionBranding());
    PRFont* font = PRFont::Helvetica();
    ASSERT_NE(font, nullptr);
    font->SetSize(10.4);
    for (int x : far)
    {
        font->Draw(canvas, x, 100, "Rev. 1.2.0 - Build 18", 0x102030);
        font->Draw(canvas, 100, x, "Rev. 1.2.0 - Build 18", 0x102030);
        font->DrawWrapped(canvas, x, x, 200, "Rev. 1.2.0 - Build 18", 0x102030, INT_MAX);
    }
    EXPECT_EQ(CountColour(canvas, 0xFFFFFF), canvas.PixelCount()) << "nothing lands on the canvas";

    // Clipping near the canvas still draws the part that is inside.
    canvas.DrawImage(Solid(40, 40, 0xFF102030), -20, 530);
    EXPECT_EQ(CountColour(canvas, 0x102030), size_t(20 * 10));
    EXPECT_EQ(canvas.At(0, 539), 0x102030u);
    EXPECT_EQ(canvas.At(20, 539), 0xFFFFFFu);
}

TEST(LauncherOutsideInput, LongWordsWrapInLinearTimeAndKeepEveryCharacter)
{
    // An agreement (or application name) of one long word was broken by
    // measuring every shorter start of it again and again: a few thousand
    // characters took minutes. Each piece now fits, and the pieces give the
    // text back in order.
    PRFont* font = PRFont::Helvetica();
    ASSERT_NE(font, nullptr);
    font->SetSize(13);
    const int width = 600;
    struct Case
    {
        const char* name;
        std::string text;
    } const cases[] = {
        {"ascii", std::string(100000, 'W')},
        {"two-byte",
         []
         {
             std::string s;
             for (int i = 0; i < 50000; ++i)
                 s += "\xC3\xA9"; // e acute
             return s;
         }()},
        {"mixed words", "Short words first " + std::string(5000, 'm') + " and after"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> lines = font->Wrap(c.text, width);
        ASSERT_GT(lines.size(), 1u) << c.name;
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const std::string& line = lines[i];
            ASSERT_FALSE(line.empty()) << c.name << " line " << i;
            EXPECT_NE(uint8_t(line[0]) & 0xC0, 0x80) << c.name << ": a line starts inside a character";
            EXPECT_LE(font->MeasureWidth(line), width) << c.name << " line " << i;
            if (!joined.empty() && c.text[joined.size()] == ' ')
                joined += ' ';
            joined += line;
        }
        EXPECT_EQ(joined, c.text) << c.name;
    }
}

TEST(LauncherOutsideInput, WrapFillsLinesGreedilyByWords)
{
    PRFont* font = PRFont::Helvetica();
    ASSERT_NE(font, nullptr);
    font->SetSize(13);
    const int width = font->MeasureWidth("alpha beta");
    struct Case
    {
        std::string text;
        std::vector<std::string> lines;
    } const cases[] = {
        {"alpha beta gamma", {"alpha beta", "gamma"}},
        {"alpha\nbeta\r\n\ngamma", {"alpha", "beta", "", "gamma"}},
        {"", {""}},
        {"  alpha", {"alpha"}},                         // blanks at a line's start are dropped
        {"alpha beta  gamma", {"alpha beta", "gamma"}}, // a blank that does not fit ends the line
    };
    for (const Case& c : cases)
        EXPECT_EQ(font->Wrap(c.text, width), c.lines) << c.text;
}

TEST(LauncherOutsideInput, TheLauncherRunsWithItsConfiguredPlacesAtTheIntLimits)
{
    // The whole start screen with the branding and revision line placed at
    // the ends of the int range: drawn without them, no fault.
    LauncherBundle bundle(Engine::Stub);
    ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
    bundle.Agree();
    bundle.SetConfig("Brand X=", "2147483647");
    bundle.SetConfig("Brand Y=", "-2147483648");
    bundle.SetConfig("Build X=", "2147483647");
    bundle.SetConfig("Build Y=", "2147483647");
    std::string shot = bundle.Path("limits.png");
    LauncherRun run = bundle.Run("dump " + shot + "\ncommand quit\n");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    PngPicture start;
    ASSERT_TRUE(ReadPngPicture(shot, start));
    EXPECT_EQ(start.width, 720);
}

TEST(LauncherOutsideInput, AnAgreementOfOneLongWordIsShownAndDeclined)
{
    // 200,000 characters without a blank: laid out in one pass, the window
    // comes up and declining ends the run as usual.
    LauncherBundle bundle(Engine::Stub);
    ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
    std::filesystem::remove(bundle.Resources() + "/EULA.rtf");
    std::ofstream(bundle.Resources() + "/EULA.txt") << std::string(200000, 'W');
    std::string shot = bundle.Path("agreement.png");
    LauncherRun run = bundle.Run("dump " + shot + "\nkey end\ncommand not!\n", {}, {"--headless"}, 60);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("showing the agreement"), 1) << run.result.out;
    PngPicture window;
    EXPECT_TRUE(ReadPngPicture(shot, window));
}

TEST(LauncherOutsideInput, AnAgreementThatCannotBeReadIsReportedNotTakenAsDeclined)
{
    // Before, the launcher ended with status 0 and no word, as if the player
    // had declined.
    struct Case
    {
        const char* name;
        const char* file; // the agreement file the launcher picks
        const char* reason;
    };
    const Case cases[] = {
        {"plain text over 4 MiB", "EULA.txt", "it is larger than 4 MiB"},
        {"RTF that is a folder", "EULA.rtf", "Is a directory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LauncherBundle bundle(Engine::Stub);
        ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        std::filesystem::remove(bundle.Resources() + "/EULA.rtf");
        std::string path = bundle.Resources() + "/" + c.file;
        if (std::string(c.file) == "EULA.txt")
            std::ofstream(path) << std::string(5000000, 'W');
        else
            std::filesystem::create_directory(path);
        LauncherRun run = bundle.Run("command quit\n");
        EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe() << run.result.err;
        std::string line = "the agreement " + path + " could not be read: " + c.reason;
        EXPECT_EQ(run.CountErr("Porterun: " + line), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("ALERT (stop)"), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("The game cannot run due to an internal error"), 1) << run.result.err;
        EXPECT_EQ(run.CountErr(line), 2) << "the console line and the alert: " << run.result.err;
        EXPECT_EQ(run.CountErr("stub engine: qvdll_Initialize"), 0);
    }
}

TEST(LauncherOutsideInput, PicturesLargerThanTwiceTheWindowAreRefusedBeforeDecoding)
{
    // A few hundred bytes claiming thousands of pixels a side took a quarter
    // of a second and tens of megabytes to decode.
    struct Case
    {
        int width, height;
        bool accepted;
    };
    const Case cases[] = {{1440, 1080, true}, {1441, 16, false}, {16, 1081, false}, {720, 540, true}};
    for (const Case& c : cases)
    {
        std::string jpeg = ProgressiveJpeg(c.width, c.height);
        auto image = PRDecodeJPEG(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
        EXPECT_EQ(image != nullptr, c.accepted) << c.width << "x" << c.height;
    }
    // A small picture whose frame header claims 3634 x 2564.
    std::string jpeg = ProgressiveJpeg(16, 16);
    size_t sof = jpeg.find("\xFF\xC2");
    ASSERT_NE(sof, std::string::npos);
    const unsigned char claim[4] = {2564 >> 8, 2564 & 0xFF, 3634 >> 8, 3634 & 0xFF};
    jpeg.replace(sof + 5, 4, reinterpret_cast<const char*>(claim), 4);
    EXPECT_EQ(PRDecodeJPEG(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()), nullptr);
}

TEST(LauncherOutsideInput, APictureOfThousandsOfScansIsRefused)
{
    // Each scan of a progressive picture is applied to the whole image: a
    // file that repeats its last scan thousands of times took seconds per
    // hundred kilobytes to decode. Ordinary progressive pictures still decode.
    std::string jpeg = ProgressiveJpeg(64, 48);
    auto decoded = PRDecodeJPEG(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 48);

    size_t lastScan = jpeg.rfind("\xFF\xDA");
    size_t end = jpeg.rfind("\xFF\xD9");
    ASSERT_TRUE(lastScan != std::string::npos && end != std::string::npos && lastScan < end);
    std::string scan = jpeg.substr(lastScan, end - lastScan);
    for (int extra : {100, 2000})
    {
        std::string repeated = jpeg.substr(0, end);
        for (int i = 0; i < extra; ++i)
            repeated += scan;
        repeated += jpeg.substr(end);
        auto image = PRDecodeJPEG(reinterpret_cast<const uint8_t*>(repeated.data()), repeated.size());
        EXPECT_EQ(image != nullptr, extra < 400) << extra << " scans more";
    }
}
