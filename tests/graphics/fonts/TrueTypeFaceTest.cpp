// TrueType faces over a real font (DejaVu Sans Mono from fonts-dejavu-core,
// copied into a temporary data folder): sizes, glyph frame layout, the
// library's lifetime, fonts read from inside an archive, and the fatal
// report for files that are not fonts. Expected metrics come from FreeType
// itself; no test pins a glyph's pixels.
#include "core/files/CFile.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "graphics/fonts/CFont.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
char const* const kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string ReadWhole(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What FreeType itself says of the font at a size, in whole pixels.
struct CReference
{
    int advance = 0;   // of the character asked for
    int width = 0;     // its glyph frame's width: the advance, or the coverage when wider
    int ascender = 0;  // size metrics >> 6
    int descender = 0; // negated
};

CReference Reference(float pointSize, unsigned code)
{
    CReference r;
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library))
        return r;
    if (FT_New_Face(library, kMonoFont, 0, &face) == 0)
    {
        FT_F26Dot6 const size = static_cast<FT_F26Dot6>(pointSize * 64.0f);
        FT_Set_Char_Size(face, size, size, 72, 72);
        FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_BITMAP | FT_LOAD_RENDER);
        r.advance = static_cast<int>(face->glyph->advance.x >> 6);
        r.width = std::max({r.advance, 1, static_cast<int>(face->glyph->bitmap.width)});
        r.ascender = static_cast<int>(face->size->metrics.ascender >> 6);
        r.descender = static_cast<int>(-(face->size->metrics.descender >> 6));
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return r;
}

// The data folder of these tests: Resources/!default.ttf (the real font),
// Resources/Sub/Other.ttf (the same) and Resources/NotAFont.ttf.
class TrueTypeFaceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (access(kMonoFont, R_OK) != 0)
            return;
        s_pFolder = new TempDir;
        std::string const font = ReadWhole(kMonoFont);
        s_pFolder->WriteFile("Resources/!default.ttf", font);
        s_pFolder->WriteFile("Resources/Sub/Other.ttf", font);
        s_pFolder->WriteFile("Resources/NotAFont.ttf", "this is plain text, not a font");
        s_pFolder->WriteFile("Resources/Empty.ttf", "");
        CFrame::SetDefaultGraphicBitDepth(16);
    }
    static void TearDownTestSuite()
    {
        delete s_pFolder;
        s_pFolder = nullptr;
    }
    void SetUp() override
    {
        if (!s_pFolder)
            GTEST_SKIP() << kMonoFont << " is missing (fonts-dejavu-core)";
        ASSERT_NE(getcwd(m_Previous, sizeof m_Previous), nullptr);
        ASSERT_EQ(chdir(s_pFolder->Path().c_str()), 0);
        CFreeTypeFontFace::BuildTrueTypeFontList();
    }
    void TearDown() override
    {
        if (s_pFolder)
            EXPECT_EQ(chdir(m_Previous), 0);
    }

    static TempDir* s_pFolder;
    char m_Previous[4096] = {};
};
TempDir* TrueTypeFaceTest::s_pFolder = nullptr;
} // namespace

TEST(TrueTypeFace, PointSizesBecome26Dot6Units)
{
    EXPECT_EQ(CFreeTypeFontFace::PointSizeTo26Dot6(12.5f), 800);
    EXPECT_EQ(CFreeTypeFontFace::PointSizeTo26Dot6(12.99f), 831);
    EXPECT_EQ(CFreeTypeFontFace::PointSizeTo26Dot6(12.0f), 768);
    EXPECT_EQ(CFreeTypeFontFace::PointSizeTo26Dot6(1.0e30f), 0) << "out of range: no size";
}

TEST_F(TrueTypeFaceTest, TheFontFileListHoldsTheResourcesFontsAndFindsTheDefaultByFileName)
{
    CTrueTypeFontFileList& list = CFreeTypeFontFace::GetTrueTypeFontList();
    unsigned const byPath = list.Find("Resources/Sub/Other.ttf");
    ASSERT_NE(byPath, CVirtualArray::kNotFound);
    unsigned const byName = list.Find("!default.ttf");
    ASSERT_NE(byName, CVirtualArray::kNotFound);
    EXPECT_STREQ(list.GetString(byName), "Resources/!default.ttf");
    EXPECT_EQ(list.Find("Missing.ttf"), CVirtualArray::kNotFound);
}

TEST_F(TrueTypeFaceTest, GlyphFramesShareOneBaseline)
{
    float const size = 24.0f;
    CFreeTypeFontFace face("Resources/!default.ttf", size);
    CColor colour(10, 20, 30, 255);
    CReference const space = Reference(size, ' ');

    CFrame frame;
    ASSERT_TRUE(face.Generate32BitCharFrame(&frame, ' ', colour));
    EXPECT_EQ(frame.GetBitDepth(), 32u);
    EXPECT_EQ(int(frame.GetWidth()), space.advance);
    EXPECT_EQ(int(frame.GetHeight()), space.ascender + space.descender);
    EXPECT_EQ(frame.GetUpperLeftOffsetY(), 1 - space.descender);
    EXPECT_EQ(frame.GetUpperLeftOffsetX(), 0);
    EXPECT_FALSE(frame.HasBitsSet()) << "a space is fully transparent";
    EXPECT_EQ(face.GetAscenderHeight(), space.ascender);

    // A letter sits on the baseline: its coverage ends on the baseline row,
    // and is the font's colour with the coverage as alpha.
    CFrame letter;
    ASSERT_TRUE(face.Generate32BitCharFrame(&letter, 'H', colour));
    EXPECT_EQ(int(letter.GetWidth()), Reference(size, 'H').width);
    CRect set;
    letter.GetNot0Rect(&set);
    EXPECT_EQ(set.bottom, space.ascender);
    EXPECT_GT(set.bottom - set.top, 10);
    CColor pixel;
    ASSERT_TRUE(letter.PPoint(set.left, set.bottom - 1 + letter.GetUpperLeftOffsetY(), &pixel));
    EXPECT_EQ(pixel.GetRed(), 10u);
    EXPECT_EQ(pixel.GetGreen(), 20u);
    EXPECT_EQ(pixel.GetBlue(), 30u);
    EXPECT_GT(pixel.GetAlpha(), 0u);

    // A character the font lacks gets its missing-glyph outline.
    CFrame missing;
    EXPECT_TRUE(face.Generate32BitCharFrame(&missing, 0xE000, colour));
    EXPECT_EQ(face.GetAscenderHeight(), space.ascender) << "kept from the first glyph";
}

TEST_F(TrueTypeFaceTest, TheLibraryLivesWhileAnyFaceIsOpen)
{
    ASSERT_EQ(CFreeTypeFontFace::GetTotalFacesOpen(), 0u);
    auto first = std::make_unique<CFreeTypeFontFace>("Resources/!default.ttf", 12.0f);
    auto second = std::make_unique<CFreeTypeFontFace>("Resources/Sub/Other.ttf", 14.0f);
    EXPECT_EQ(CFreeTypeFontFace::GetTotalFacesOpen(), 2u);
    first.reset();
    second.reset();
    EXPECT_EQ(CFreeTypeFontFace::GetTotalFacesOpen(), 0u);
    CFreeTypeFontFace third("Resources/!default.ttf", 12.0f);
    CFrame frame;
    CColor colour(255, 255, 255, 255);
    EXPECT_TRUE(third.Generate32BitCharFrame(&frame, 'x', colour));
    EXPECT_EQ(CFreeTypeFontFace::GetTotalFacesOpen(), 1u);
}

TEST_F(TrueTypeFaceTest, AFontRendersRunLengthEncodedGlyphsInTheDefaultDepth)
{
    CFont font;
    EXPECT_STREQ(CFreeTypeFontFace::GetTrueTypeFontList().GetString(font.GetTrueTypeIndex()),
                 "Resources/!default.ttf");
    font.SetPointSize(12.0f);
    CReference const reference = Reference(12.0f, 'a');
    CFrame* a = font.GetFrame('a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetBitDepth(), 16u);
    EXPECT_NE(a->GetFlags() & FRAME_RLE_MASK, 0u);
    EXPECT_EQ(int(a->GetWidth()), reference.width);
    unsigned sum = 0;
    for (char c = ' '; c < 127; ++c)
    {
        unsigned const width = unsigned(Reference(12.0f, static_cast<unsigned>(c)).width);
        EXPECT_EQ(font.GetWidth(static_cast<unsigned>(c)), width) << c;
        sum += width;
    }
    char all[96] = {};
    for (int i = 0; i < 95; ++i)
        all[i] = static_cast<char>(' ' + i);
    EXPECT_EQ(font.GetWidth(all), sum);
    EXPECT_EQ(font.GetFrame('a'), a) << "cached";
    EXPECT_EQ(font.GetFrame(0x10000u), nullptr);
    EXPECT_EQ(int(font.GetHeightWithoutDecenders()), reference.ascender);
    EXPECT_EQ(font.GetHeightBetweenBottomAndTopLine(), reference.ascender + 1 - reference.descender);

    font.SetGeneratedAllCaps(true);
    EXPECT_EQ(font.GetFrame('a'), font.GetFrame('A'));
    EXPECT_NE(font.GetFrame(0xE9u), font.GetFrame(0xC9u)) << "only ASCII letters fold";
}

TEST_F(TrueTypeFaceTest, TheFirstLineHeightOfAnEmptyCacheIsTheHeightWithoutDescenders)
{
    CFont font;
    CReference const reference = Reference(12.0f, 'A');
    EXPECT_EQ(font.GetHeightBetweenBottomAndTopLine(), reference.ascender);
    EXPECT_EQ(font.GetHeightBetweenBottomAndTopLine(), reference.ascender + 1 - reference.descender);
}

TEST_F(TrueTypeFaceTest, TextPrintedThroughAClippedProxyStaysInsideTheClip)
{
    CFont font;
    font.SetPointSize(20.0f);
    CFrame target;
    target.Initialize(200, 100, 16);
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetUpperLeftOffset(10, 10);
    CRect clip = {10, 10, 60, 40};
    proxy.SetClippingRect(&clip);
    font.Print(&proxy, 0, 0, "WWWWWWWWWWWWWWWWWWWWWWWWWW");
    uint16_t const* bits = reinterpret_cast<uint16_t const*>(target.GetBuffer());
    unsigned inside = 0;
    for (unsigned y = 0; y < 100; ++y)
        for (unsigned x = 0; x < 200; ++x)
            if (bits[y * target.GetScanWidth() + x])
            {
                ASSERT_TRUE(x < 50 && y < 30) << x << "," << y;
                ++inside;
            }
    EXPECT_GT(inside, 0u);
}

TEST_F(TrueTypeFaceTest, AFontInsideAnArchiveIsReadInPlaceAndCountsAsAnOpenMember)
{
    TempDir zipFolder;
    std::string const font = ReadWhole(kMonoFont);
    CZipWriter writer;
    std::string const zipPath = zipFolder.Path("fonts.zip");
    ASSERT_TRUE(writer.Begin(zipPath.c_str(), FILEMODE_NAME_UNCHANGED));
    ASSERT_TRUE(writer.AddMember("Zipped/Inner.ttf", font.data(), static_cast<uint32_t>(font.size())));
    ASSERT_TRUE(writer.Finish());
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    ASSERT_TRUE(tree->AddArchiveToTree(zipPath.c_str(), 1, 0, "", false, FILEMODE_NAME_UNCHANGED));
    bool const wasUsing = UsingZipFile;
    UsingZipFile = true;
    ASSERT_FALSE(TempDir::Exists("Zipped/Inner.ttf")) << "not on disk";
    {
        CFreeTypeFontFace face("Zipped/Inner.ttf", 16.0f);
        CFrame frame;
        CColor colour(255, 255, 255, 255);
        EXPECT_TRUE(face.Generate32BitCharFrame(&frame, 'Q', colour));
        EXPECT_EQ(int(frame.GetWidth()), Reference(16.0f, 'Q').width);
        EXPECT_FALSE(tree->Reset()) << "the face's member is open";
    }
    EXPECT_TRUE(tree->Reset());
    UsingZipFile = wasUsing;
}

TEST_F(TrueTypeFaceTest, AFileThatIsNotAFontEndsTheProcessWithStatus1)
{
    struct Case
    {
        char const* file;
    } const cases[] = {{"Resources/NotAFont.ttf"}, {"Resources/Empty.ttf"}, {"Resources/Missing.ttf"}};
    for (Case const& c : cases)
    {
        ChildResult const r = RunInChild([&] { CFreeTypeFontFace face(c.file, 12.0f); });
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_EQ(r.out, std::string("SYSTEM MESSAGE: FATAL ERROR ... ") + c.file +
                             " is not a font file or could not be opened\n  error = 0x0000\n\n")
            << c.file;
    }
    // A font whose family names no entry of the list takes the same path.
    ChildResult const r = RunInChild(
        []
        {
            CFont font;
            font.SetTrueTypeIndex(CVirtualArray::kNotFound);
            font.GetFrame('a');
        });
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
}

TEST_F(TrueTypeFaceTest, GlyphsLargerThan1024PixelsAreRefusedAndTheFrameIsLeftAsItWas)
{
    CColor colour(255, 255, 255, 255);
    CFreeTypeFontFace large("Resources/!default.ttf", 700.0f);
    CFrame frame;
    ASSERT_TRUE(large.Generate32BitCharFrame(&frame, 'H', colour)) << "about 500 pixels high";
    EXPECT_LE(frame.GetHeight(), 1024u);

    CFreeTypeFontFace huge("Resources/!default.ttf", 3000.0f);
    CFrame untouched;
    untouched.Initialize(3, 2, 32);
    EXPECT_FALSE(huge.Generate32BitCharFrame(&untouched, 'H', colour));
    EXPECT_EQ(untouched.GetWidth(), 3u);
    EXPECT_EQ(untouched.GetHeight(), 2u);
}
