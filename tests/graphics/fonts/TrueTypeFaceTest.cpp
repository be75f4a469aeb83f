// TrueType faces over a real font (DejaVu Sans Mono from fonts-dejavu-core,
// copied into a temporary data folder): sizes, glyph frame layout, the
// library's lifetime, fonts read from inside an archive, and the fatal
// report for files that are not fonts. Small faces built by the tests show
// the character maps and glyph kinds a face is taken or refused for. Expected metrics come from FreeType
// itself; no test pins a glyph's pixels.
#include "core/files/CFile.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "graphics/fonts/CFont.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "support/ChildProcess.h"
#include "support/ScopedFontFileList.h"
#include "support/TempDir.h"
#include "tests/graphics/fonts/BuiltFont.h"
#include "tests/support/HostSandbox.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

// LeakSanitizer's check on demand, when the build has it.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// What FreeType itself says of a font at a size, in whole pixels. The code
// is looked up in the face's Unicode map, or in its only map when it has no
// Unicode map.
struct CReference
{
    unsigned glyphIndex = 0;
    int advance = 0;     // of the character asked for
    int width = 0;       // its glyph frame's width: the advance, or the coverage when wider
    int bitmapWidth = 0; // the coverage bitmap
    int bitmapRows = 0;
    int ascender = 0;  // size metrics >> 6
    int descender = 0; // negated
};

CReference Reference(char const* path, float pointSize, unsigned code)
{
    CReference r;
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library))
        return r;
    if (FT_New_Face(library, path, 0, &face) == 0)
    {
        if (!face->charmap && face->num_charmaps > 0)
            FT_Set_Charmap(face, face->charmaps[0]);
        FT_F26Dot6 const size = static_cast<FT_F26Dot6>(pointSize * 64.0f);
        FT_Set_Char_Size(face, size, size, 72, 72);
        r.glyphIndex = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, r.glyphIndex, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) == 0)
        {
            r.advance = static_cast<int>(face->glyph->advance.x >> 6);
            r.bitmapWidth = static_cast<int>(face->glyph->bitmap.width);
            r.bitmapRows = static_cast<int>(face->glyph->bitmap.rows);
            r.width = std::max({r.advance, 1, r.bitmapWidth});
        }
        r.ascender = static_cast<int>(face->size->metrics.ascender >> 6);
        r.descender = static_cast<int>(-(face->size->metrics.descender >> 6));
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return r;
}

CReference Reference(float pointSize, unsigned code)
{
    return Reference(kMonoFont, pointSize, code);
}

// The data folder of these tests: Resources/!default.ttf (the real font),
// Resources/Sub/Other.ttf (the same), Resources/NotAFont.ttf, and the small
// built faces: Resources/Box.otf (outlines, Unicode map), Resources/Dingbats.ttf
// (a symbol map only), Resources/NoMap.ttf (no character map) and
// Resources/Emoji.ttf (colour bitmaps only), with Resources/Box.woff and
// BoxCff.woff (the box face as web fonts, with TrueType and CFF outlines) and
// Box.ttc and Box.pfb beside them, which the list leaves out. Every fixture
// lists the files of this one folder.
class FontDataFolder
{
public:
    static TempDir& Get()
    {
        static TempDir s_Folder;
        static bool const s_Filled = Fill(&s_Folder);
        (void)s_Filled;
        return s_Folder;
    }
    static bool HasMonoFont() { return access(kMonoFont, R_OK) == 0; }

private:
    static bool Fill(TempDir* folder)
    {
        if (HasMonoFont())
        {
            std::string const font = ReadWhole(kMonoFont);
            folder->WriteFile("Resources/!default.ttf", font);
            folder->WriteFile("Resources/Sub/Other.ttf", font);
        }
        folder->WriteFile("Resources/NotAFont.ttf", "this is plain text, not a font");
        folder->WriteFile("Resources/Empty.ttf", "");
        using namespace builtfont;
        folder->WriteFile("Resources/Box.otf", Font(CharMap::Unicode, Glyphs::Outlines));
        folder->WriteFile("Resources/Dingbats.ttf", Font(CharMap::Symbol, Glyphs::Outlines));
        folder->WriteFile("Resources/NoMap.ttf", Font(CharMap::None, Glyphs::Outlines));
        folder->WriteFile("Resources/Emoji.ttf", Font(CharMap::Unicode, Glyphs::ColourBitmaps));
        // Font files FreeType opens that are not listed as families.
        std::string const box = Font(CharMap::Unicode, Glyphs::Outlines);
        folder->WriteFile("Resources/Box.woff", Woff(box));
        folder->WriteFile("Resources/BoxCff.woff", Woff(CffFont()));
        folder->WriteFile("Resources/Box.ttc", box);
        folder->WriteFile("Resources/Box.pfb", box);
        return true;
    }
};

// Works inside the data folder with the font file list built over it; the
// working folder, the list and the default depth come back afterwards.
class FontDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedDepth = CFrame::GetDefaultGraphicBitDepth();
        CFrame::SetDefaultGraphicBitDepth(16);
        m_Fonts.reset(new ScopedFontFileList(FontDataFolder::Get().Path()));
        ASSERT_TRUE(m_Fonts->Entered());
    }
    void TearDown() override
    {
        m_Fonts.reset();
        if (m_SavedDepth)
            CFrame::SetDefaultGraphicBitDepth(m_SavedDepth);
    }

    unsigned m_SavedDepth = 0;
    std::unique_ptr<ScopedFontFileList> m_Fonts;
};

// The tests that measure against the real font.
class TrueTypeFaceTest : public FontDataTest
{
protected:
    void SetUp() override
    {
        if (!FontDataFolder::HasMonoFont())
            GTEST_SKIP() << kMonoFont << " is missing (fonts-dejavu-core)";
        FontDataTest::SetUp();
    }
};

// The built faces, whose expected results come from FreeType itself.
using BuiltFaceTest = FontDataTest;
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
    CFrame const* a = font.GetFrame('a');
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
    // The report shows FreeType's error when FreeType refused the file, and
    // no code at all when there is none (it showed "error = 0x0000").
    struct Case
    {
        char const* file;
        bool read; // FreeType is given its bytes
    } const cases[] = {
        {"Resources/NotAFont.ttf", true}, {"Resources/Empty.ttf", true}, {"Resources/Missing.ttf", false}};
    for (Case const& c : cases)
    {
        std::string code = "\n";
        if (c.read)
        {
            // FreeType's own verdict on the same bytes.
            std::string const bytes = TempDir::ReadFile(c.file);
            FT_Library library;
            ASSERT_EQ(FT_Init_FreeType(&library), 0);
            FT_Face face = nullptr;
            FT_Error const error = FT_New_Memory_Face(library, reinterpret_cast<FT_Byte const*>(bytes.data()),
                                                      FT_Long(bytes.size()), 0, &face);
            FT_Done_FreeType(library);
            ASSERT_NE(error, 0) << c.file;
            char text[32];
            std::snprintf(text, sizeof text, "\n  error = 0x%04x\n", error);
            code = text;
        }
        ChildResult const r = RunInChild([&] { CFreeTypeFontFace face(c.file, 12.0f); });
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_EQ(r.out, std::string("SYSTEM MESSAGE: FATAL ERROR ... ") + c.file +
                             " is not a font file or could not be opened" + code + "\n")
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

TEST_F(TrueTypeFaceTest, AGlyphWhoseReadTheSystemFailsEndsTheProcessNamingTheError)
{
    // The face is open; then every read of a file fails, as a device that
    // stops answering fails them, and a letter not drawn before is asked
    // for. Its glyph is not loaded, and that is not a glyph the face lacks:
    // the process ends with the face's report, naming the error. Beside
    // them, with nothing failing, the letter is drawn.
    struct Row
    {
        char const* what;
        int error; // of every read once the face is open; 0: none fails
    } const table[] = {
        {"an I/O error", EIO},
        {"a network file system timing out", ETIMEDOUT},
        {"nothing failing", 0},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ChildResult const r = RunInChild(
            [&row]
            {
                CFreeTypeFontFace face("Resources/!default.ttf", 24.0f);
                CColor colour(255, 255, 255, 255);
                int const calls[] = {SYS_read, SYS_pread64, SYS_readv, SYS_preadv};
                if (row.error &&
                    FilterSystemCalls(calls, 4, SECCOMP_RET_ERRNO | (unsigned(row.error) & SECCOMP_RET_DATA)) != 0)
                    std::exit(4);
                CFrame frame;
                bool const drawn = face.Generate32BitCharFrame(&frame, 'W', colour);
                std::printf("drawn %d\n", drawn ? 1 : 0);
            },
            20);
        ASSERT_TRUE(r.exited) << r.Describe() << r.out;
        if (!row.error)
        {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, "drawn 1\n");
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, std::string("SYSTEM MESSAGE: FATAL ERROR ... Resources/!default.ttf could not be read (") +
                             std::strerror(row.error) + ")\n\n");
    }
}

TEST_F(TrueTypeFaceTest, AFontFileWhoseOpenOrReadTheSystemFailsEndsNamingTheError)
{
    // Every open, or every read, fails from before the face is made: the
    // face's report names the file and the system's error, not a file that
    // is no font. Beside them, with nothing failing, the face opens.
    struct Row
    {
        char const* what;
        bool reads; // the reads fail, else the opens
        int error;  // 0: none fails
    } const table[] = {
        {"no descriptor left for the open", false, EMFILE},
        {"the open refused", false, EACCES},
        {"the reads failing (I/O error)", true, EIO},
        {"nothing failing", false, 0},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ChildResult const r = RunInChild(
            [&row]
            {
                int const opens[] = {SYS_open, SYS_openat};
                int const reads[] = {SYS_read, SYS_pread64, SYS_readv, SYS_preadv};
                unsigned const action = SECCOMP_RET_ERRNO | (unsigned(row.error) & SECCOMP_RET_DATA);
                if (row.error && (row.reads ? FilterSystemCalls(reads, 4, action)
                                            : FilterSystemCalls(opens, 2, action)) != 0)
                    std::exit(4);
                CFreeTypeFontFace face("Resources/!default.ttf", 24.0f);
                std::printf("opened\n");
            },
            20);
        ASSERT_TRUE(r.exited) << r.Describe() << r.out;
        if (!row.error)
        {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, "opened\n");
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out,
                  std::string("SYSTEM MESSAGE: FATAL ERROR ... Resources/!default.ttf could not be read (") +
                      std::strerror(row.error) + ")\n\n");
    }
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

// ---------------------------------------------------------------------------
// Built faces: character maps, glyph kinds and file endings

namespace
{
std::string FatalReport(std::string const& text)
{
    return "SYSTEM MESSAGE: FATAL ERROR ... " + text + "\n\n";
}
} // namespace

TEST_F(BuiltFaceTest, AFaceWithOnlyASymbolMapDrawsItsCharactersThroughIt)
{
    // FreeType's view: the only map is the symbol map, where the box is
    // U+F041.
    CReference const reference = Reference("Resources/Dingbats.ttf", 20.0f, 0xF041);
    ASSERT_EQ(reference.glyphIndex, 1u);
    ASSERT_GT(reference.bitmapWidth, 0);

    struct Case
    {
        unsigned short code;
        bool drawn;
    } const cases[] = {{'A', true}, {0xF041, true}, {'B', false}};
    for (Case const& c : cases)
    {
        CFreeTypeFontFace face("Resources/Dingbats.ttf", 20.0f);
        CColor colour(255, 255, 255, 255);
        CFrame frame;
        ASSERT_TRUE(face.Generate32BitCharFrame(&frame, c.code, colour)) << c.code;
        EXPECT_EQ(frame.HasBitsSet(), c.drawn) << c.code;
        if (!c.drawn)
            continue;
        EXPECT_EQ(int(frame.GetWidth()), reference.advance);
        CRect set;
        frame.GetNot0Rect(&set);
        EXPECT_EQ(set.right - set.left, reference.bitmapWidth) << c.code;
        EXPECT_EQ(set.bottom - set.top, reference.bitmapRows) << c.code;
    }

    // Through a font, as a menu draws it.
    CFont font;
    font.SetTrueTypeIndex(CFreeTypeFontFace::GetTrueTypeFontList().Find("Resources/Dingbats.ttf"));
    font.SetPointSize(20.0f);
    CFrame target;
    target.Initialize(40, 40, 16);
    font.Print(&target, 5, 5, "A");
    CRect drawn;
    target.GetNot0Rect(&drawn);
    EXPECT_EQ(drawn.right - drawn.left, reference.bitmapWidth);
    EXPECT_EQ(drawn.bottom - drawn.top, reference.bitmapRows);
    EXPECT_EQ(font.GetWidth('A'), unsigned(reference.advance));
}

TEST_F(BuiltFaceTest, FacesThatCannotBeDrawnAreRefusedWhenOpenedWithTheReason)
{
    // FreeType's view of the fixtures: both open; one has no map, the other
    // has colour bitmaps and no outline.
    {
        FT_Library library;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        FT_Face face;
        ASSERT_EQ(FT_New_Face(library, "Resources/NoMap.ttf", 0, &face), 0);
        EXPECT_EQ(face->num_charmaps, 0);
        FT_Done_Face(face);
        ASSERT_EQ(FT_New_Face(library, "Resources/Emoji.ttf", 0, &face), 0);
        EXPECT_FALSE(FT_IS_SCALABLE(face));
        EXPECT_TRUE(FT_HAS_COLOR(face));
        ASSERT_EQ(face->num_fixed_sizes, 1);
        ASSERT_EQ(FT_Select_Size(face, 0), 0);
        ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_COLOR), 0);
        EXPECT_EQ(face->glyph->bitmap.pixel_mode, FT_PIXEL_MODE_BGRA);
        EXPECT_NE(FT_Load_Char(face, 'A', FT_LOAD_NO_BITMAP), 0) << "no outline to draw";
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    struct Case
    {
        char const* file;
        char const* reason;
    } const cases[] = {
        {"Resources/NoMap.ttf", " has no Unicode or symbol character map"},
        {"Resources/Emoji.ttf", " has no outline glyphs (bitmap-only fonts cannot be drawn)"},
    };
    for (Case const& c : cases)
    {
        ChildResult const r = RunInChild([&] { CFreeTypeFontFace face(c.file, 12.0f); });
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(r.exitCode, 1) << c.file << " " << r.Describe();
        EXPECT_EQ(r.out, FatalReport(std::string(c.file) + c.reason));
    }
}

TEST_F(BuiltFaceTest, OpenTypeFilesAreListedBesideTrueTypeFiles)
{
    CTrueTypeFontFileList& list = CFreeTypeFontFace::GetTrueTypeFontList();
    unsigned const index = list.Find("Box.otf");
    ASSERT_NE(index, CVirtualArray::kNotFound);
    EXPECT_STREQ(list.GetString(index), "Resources/Box.otf");

    // A font file naming the face loads and draws with it.
    FontDataFolder::Get().WriteFile(
        "Resources/Fonts/Boxes.FONT.TXT",
        "CFont\r\n{\r\n\tFont Family=Resources/Box.otf\r\n\tPoint Size=20\r\n}\r\n");
    CReference const reference = Reference("Resources/Box.otf", 20.0f, 'A');
    ChildResult const r = RunInChild(
        [&]
        {
            CFont font;
            if (!font.ReadAscii("Resources/Fonts/Boxes.FONT.TXT", 0))
                _exit(3);
            CFrame target;
            target.Initialize(40, 40, 16);
            font.Print(&target, 5, 5, "A");
            CRect drawn;
            target.GetNot0Rect(&drawn);
            printf("%d %d %u\n", drawn.right - drawn.left, drawn.bottom - drawn.top, font.GetWidth('A'));
        });
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.out;
    EXPECT_EQ(r.out, std::to_string(reference.bitmapWidth) + " " + std::to_string(reference.bitmapRows) +
                         " " + std::to_string(reference.advance) + "\n");
}

// FreeType unwraps a web font into a stream of its own in place of the
// engine's; with CFF outlines the face is made by a second driver, which
// takes that stream for the engine's.
TEST_F(BuiltFaceTest, WebFontFacesDrawAsFreeTypeDrawsThemAndLeaveNothingBehindWhenClosed)
{
    for (char const* file : {"Resources/Box.woff", "Resources/BoxCff.woff"})
    {
        SCOPED_TRACE(file);
        CReference const reference = Reference(file, 20.0f, 'A');
        ASSERT_EQ(reference.glyphIndex, 1u) << "FreeType opens the built web font";
        ASSERT_GT(reference.bitmapWidth, 0);
        for (int i = 0; i < 3; ++i)
        {
            CFreeTypeFontFace face(file, 20.0f);
            CColor colour(255, 255, 255, 255);
            CFrame frame;
            ASSERT_TRUE(face.Generate32BitCharFrame(&frame, 'A', colour));
            EXPECT_EQ(int(frame.GetWidth()), reference.width);
            CRect set;
            frame.GetNot0Rect(&set);
            EXPECT_EQ(set.right - set.left, reference.bitmapWidth);
            EXPECT_EQ(set.bottom - set.top, reference.bitmapRows);
        }
    }
    EXPECT_EQ(CFreeTypeFontFace::GetTotalFacesOpen(), 0u);
    if (!__lsan_do_recoverable_leak_check)
        GTEST_SKIP() << "no LeakSanitizer in this build to count what is left";
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the faces left memory behind (report above)";
}

TEST_F(BuiltFaceTest, AFamilyOfAKindTheListLeavesOutIsReportedAsSuch)
{
    struct Case
    {
        char const* family;
        bool listedKind; // .ttf or .otf: missing means deleted
    } const cases[] = {
        {"Resources/Box.ttc", false},
        {"Resources/Box.pfb", false},
        {"Resources/Box.woff", false},
        {"Resources/Gone.ttf", true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.family);
        FontDataFolder::Get().WriteFile("Resources/Fonts/Kind.FONT.TXT", std::string("CFont\r\n{\r\n\tFont Family=") +
                                                                            c.family + "\r\n}\r\n");
        ChildResult const r = RunInChild(
            []
            {
                CFont font;
                font.ReadAscii("Resources/Fonts/Kind.FONT.TXT", 0);
            });
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_NE(r.exitCode, 0) << r.Describe();
        EXPECT_NE(r.out.find(c.family), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Resources/Fonts/Kind.FONT.TXT"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("deleted") != std::string::npos, c.listedKind) << r.out;
        EXPECT_EQ(r.out.find("only .ttf and .otf files are listed") != std::string::npos, !c.listedKind) << r.out;
    }
}
