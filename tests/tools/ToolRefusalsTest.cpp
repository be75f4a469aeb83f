// The authoring tools say why they refuse an input, and agree with the
// checks an update makes: qzip and qvdata name a missing file, a folder, an
// empty file and an archive cut short; qvdata names UTF-16 text; qvimage
// refuses JPEG pictures cut short, names pictures of other formats, and
// refuses damaged built images with the update's reason; and it reads back
// every built image it makes, whatever bytes its upper-left offset puts
// where other kinds of file keep their signatures.
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputNames.h"
#include "tests/support/PngPicture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestJpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The tools with a folder of build files of their own are built in it.
std::string Tool(std::string const& name)
{
    return std::string(NIMBREL_BINARY_DIR) + "/tools/" + (name == "qvimage" ? name + "/" : "") + name;
}

#define REQUIRE_TOOL(name)                                                                                   \
    if (access(Tool(name).c_str(), X_OK) != 0)                                                               \
    GTEST_SKIP() << name << " is not built"

// A stored zip archive of two members, written by Python's zipfile.
std::string PythonZip(TempDir const& dir)
{
    std::string const path = dir.Path("whole.zip");
    ChildResult const made = RunProgram({PythonProgram(), "-c",
                                         "import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                         "    z.writestr('Resources/a.txt', 'first member ' * 40)\n"
                                         "    z.writestr('Resources/b.txt', 'second member ' * 40)\n",
                                         path});
    EXPECT_EQ(0, made.exitCode) << made.err;
    return path;
}

struct SInput
{
    char const* what;
    std::string path;
    char const* reason; // what the tool says after the path
};

std::vector<SInput> ArchiveInputs(TempDir const& dir)
{
    std::string const whole = TempDir::ReadFile(PythonZip(dir));
    dir.WriteFile("folder.zip/inside.txt", "x");
    return {
        {"a missing file", dir.Path("missing.zip"), "does not exist"},
        {"a folder", dir.Path("folder.zip"), "is a folder, not an archive"},
        {"an empty file", dir.WriteFile("empty.zip", ""), "is empty"},
        {"a zip cut in half", dir.WriteFile("half.zip", whole.substr(0, whole.size() / 2)),
         "is cut short: its end record, with the directory of its members, is missing"},
        {"a text file", dir.WriteFile("notes.zip", "just some notes\n"),
         "is not a zip archive (it neither starts with a member nor ends with a directory)"},
    };
}

TEST(ToolRefusals, QzipNamesWhyAnArchiveCannotBeRead)
{
    REQUIRE_TOOL("qzip");
    TempDir dir;
    for (SInput const& input : ArchiveInputs(dir))
        for (char const* command : {"check", "list"})
        {
            SCOPED_TRACE(std::string(input.what) + ", qzip " + command);
            ChildResult const r = RunProgram({Tool("qzip"), command, input.path});
            EXPECT_EQ(1, r.exitCode) << r.Describe();
            EXPECT_EQ("qzip: " + input.path + " " + input.reason + "\n", r.err);
        }
    ChildResult const whole = RunProgram({Tool("qzip"), "check", PythonZip(dir)});
    EXPECT_EQ(0, whole.exitCode) << whole.err;
}

TEST(ToolRefusals, QvdataNamesWhyAnInputCannotBeRead)
{
    REQUIRE_TOOL("qvdata");
    TempDir dir;
    for (SInput const& input : ArchiveInputs(dir))
    {
        if (std::string(input.what) == "a folder")
            continue; // a folder is a data set of its own
        SCOPED_TRACE(input.what);
        ChildResult const r = RunProgram({Tool("qvdata"), input.path});
        EXPECT_EQ(2, r.exitCode) << r.Describe();
        EXPECT_EQ("qvdata: " + input.path + " " + input.reason + "\n", r.err);
    }
}

// An archive whose end is cut short is damaged whatever its members hold:
// qvdata fails on it as qzip check does, and says what is missing, even
// when no member is an object file.
TEST(ToolRefusals, QvdataFailsOnAnArchiveWhoseEndIsCutShort)
{
    REQUIRE_TOOL("qvdata");
    REQUIRE_TOOL("qzip");
    TempDir dir;
    std::string const whole = TempDir::ReadFile(PythonZip(dir));
    // The end record is the last 22 bytes of an archive without a comment.
    ASSERT_EQ(std::string("PK\5\6", 4), whole.substr(whole.size() - 22, 4));
    struct
    {
        char const* what;
        size_t cut;
        char const* damage;
    } const table[] = {
        {"ten bytes of the end record missing", 10,
         "its end record is cut short: 10 of its 22 bytes are missing"},
        {"all but its signature missing", 18, "its end record is cut short: 18 of its 22 bytes are missing"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::string const path = dir.WriteFile("cut.zip", whole.substr(0, whole.size() - row.cut));
        ChildResult const qzip = RunProgram({Tool("qzip"), "check", path});
        EXPECT_EQ(1, qzip.exitCode) << qzip.Describe();
        EXPECT_NE(std::string::npos, qzip.err.find(row.damage)) << qzip.err;

        ChildResult const r = RunProgram({Tool("qvdata"), path});
        EXPECT_EQ(1, r.exitCode) << r.Describe() << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find("FAIL " + path + ": damaged: " + row.damage)) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("0 object files checked, 1 failed")) << r.out;
    }
    // The whole archive is still taken.
    ChildResult const r = RunProgram({Tool("qvdata"), dir.WriteFile("whole2.zip", whole)});
    EXPECT_EQ(0, r.exitCode) << r.Describe() << r.out;
}

TEST(ToolRefusals, QvdataNamesUTF16TextInsteadOfPrintingItsBytes)
{
    REQUIRE_TOOL("qvdata");
    TempDir dir;
    std::string const text = "CFormList\r\n{\r\n}\r\n";
    std::string little = "\xFF\xFE", big = "\xFE\xFF", bare;
    for (char c : text)
    {
        little += std::string(1, c) + '\0';
        big += std::string(1, '\0') + c;
        bare += std::string(1, c) + '\0';
    }
    struct
    {
        char const* name;
        std::string bytes;
        char const* said;
    } const table[] = {
        {"Little.guiform.txt", little, "UTF-16 text (byte-order mark FF FE), which the engine does not read"},
        {"Big.guiform.txt", big, "UTF-16 text (byte-order mark FE FF), which the engine does not read"},
        {"Bare.guiform.txt", bare, "UTF-16 text, which the engine does not read"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.name);
        TempDir set;
        std::string const path = set.WriteFile(std::string("Resources/") + row.name, row.bytes);
        ChildResult const r = RunProgram({Tool("qvdata"), set.Path()});
        EXPECT_EQ(1, r.exitCode) << r.Describe() << r.out;
        EXPECT_NE(std::string::npos, r.out.find("FAIL " + path + ":1: " + row.said)) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("unknown class")) << r.out;
    }
}

TEST(ToolRefusals, QvimageRefusesWhatTheUpdateCheckRefusesAndSaysWhy)
{
    REQUIRE_TOOL("qvimage");
    TempDir dir;
    auto noisy = [](size_t i, size_t y) { return uint8_t((i * 2654435761u + y * 40503u) >> 7 ^ (i + y)); };
    std::string const jpeg = EncodeTestJpeg(97, 61, false, false, noisy);
    std::string const progressive = EncodeTestJpeg(97, 61, false, true, noisy);
    dir.WriteFile("folder.jpg/inside.txt", "x");
    struct
    {
        char const* what;
        std::string path;
        int status;
        char const* reason; // empty: taken
    } const table[] = {
        {"a whole JPEG", dir.WriteFile("whole.jpg", jpeg), 0, ""},
        {"a JPEG without its end marker", dir.WriteFile("noend.jpg", jpeg.substr(0, jpeg.size() - 2)), 0, ""},
        {"a progressive JPEG without its end marker",
         dir.WriteFile("noendp.jpg", progressive.substr(0, progressive.size() - 2)), 0, ""},
        {"a JPEG cut in half", dir.WriteFile("half.jpg", jpeg.substr(0, jpeg.size() / 2)), 1,
         "cut short: the picture's data ends before the picture does"},
        {"a progressive JPEG cut in half",
         dir.WriteFile("halfp.jpg", progressive.substr(0, progressive.size() / 2)), 1,
         "cut short: the picture's data ends before the picture does"},
        {"a PNG", dir.WriteFile("picture.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)), 1,
         "a PNG picture: the engine reads TGA (type 2 or 10, 24 or 32 bits) and JPEG pictures and built "
         "images "
         "(.Frame)"},
        {"a PNG named as a built image",
         dir.WriteFile("picture.Frame", std::string("\x89PNG\r\n\x1A\n\0\0\0\r", 12)), 1,
         "a PNG picture: the engine reads TGA (type 2 or 10, 24 or 32 bits) and JPEG pictures and built "
         "images "
         "(.Frame)"},
        {"a built image of zeros", dir.WriteFile("zeros.Frame", std::string(300, '\0')), 1,
         "damaged built image: the length of its JPEG data (0) is less than its own 4 bytes"},
        {"a missing file", dir.Path("missing.jpg"), 1, "does not exist"},
        {"a folder", dir.Path("folder.jpg"), 1, "is a folder, not a picture"},
        {"an empty file", dir.WriteFile("empty.jpg", ""), 1, "is empty"},
        // Said to be empty before: its length is no size, only a regular
        // file's is.
        {"a pipe", [&] { return mkfifo(dir.Path("pipe.jpg").c_str(), 0600) == 0 ? dir.Path("pipe.jpg") : ""; }(),
         1, "cannot be read: it is not a regular file"},
    };
    for (auto const& row : table)
        for (char const* command : {"info", "png"})
        {
            SCOPED_TRACE(std::string(row.what) + ", qvimage " + command);
            std::vector<std::string> argv = {Tool("qvimage"), command, row.path};
            if (std::string(command) == "png")
                argv.push_back(dir.Path("out.png"));
            ChildResult const r = RunProgram(argv);
            EXPECT_EQ(row.status, r.exitCode) << r.Describe() << r.err;
            EXPECT_EQ(row.status ? "qvimage: " + row.path + ": " + row.reason + "\n" : std::string(), r.err);
        }
}

TEST(ToolRefusals, QvimageWritesItsPictureWhereTheNameGivenLeads)
{
    REQUIRE_TOOL("qvimage");
    TempDir dir;
    std::string const jpeg =
        dir.WriteFile("source.jpg", EncodeTestJpeg(97, 61, false, false, [](size_t i, size_t y)
                                                   { return uint8_t(i * 7 + y * 3); }));
    ExpectAPictureWrittenAsItsNameMeans(
        [&](std::string const& name, std::string const& outputFile)
        {
            std::vector<std::string> const argv = {Tool("qvimage"), "png", jpeg, name};
            return outputFile.empty() ? RunProgram(argv) : RunProgramWithOutputIn(argv, outputFile);
        },
        97, 61);

    // What it must still refuse, at once and saying why: a FIFO no one
    // reads, and a folder.
    ASSERT_EQ(mkfifo(dir.Path("unread.png").c_str(), 0600), 0);
    ::mkdir(dir.Path("folder.png").c_str(), 0700);
    struct
    {
        std::string name;
        char const* reason;
    } const refused[] = {
        {dir.Path("unread.png"), "cannot be written: No such device or address"},
        {dir.Path("folder.png"), "cannot be written: Is a directory"},
    };
    for (auto const& row : refused)
    {
        ChildResult const r = RunProgram({Tool("qvimage"), "png", jpeg, row.name});
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.err, "qvimage: " + row.name + ": " + row.reason + "\n");
    }
}

// Files that are no pictures at all are called what they are, never a
// damaged built image: fonts, programs, archives (whose first member,
// stored, puts a 0 where a built image's body kind stands) and other bytes.
TEST(ToolRefusals, QvimageSaysWhatAFileIsWhenItIsNoPicture)
{
    REQUIRE_TOOL("qvimage");
    TempDir dir;
    std::string const readable =
        "the engine reads TGA (type 2 or 10, 24 or 32 bits) and JPEG pictures and built "
        "images (.Frame)";
    // The opening of a TrueType font: version 1.0, 12 tables, search range
    // 128, entry selector 3, range shift 64 (big-endian), then a table record.
    std::string const trueType("\0\1\0\0\0\x0C\0\x80\0\x03\0\x40glyf\0\0\0\0\0\0\0\xCC\0\0\x10\0", 28);
    std::string const openType = "OTTO" + trueType.substr(4);
    // Bytes of no known kind with a 0 at offset 8 and a 1 after it.
    std::string const other("QVX-DATA\0\1\x7F\x13 and more bytes of nothing in particular", 52);
    struct
    {
        char const* what;
        std::string path;
        std::string reason;
    } const table[] = {
        {"a TrueType font", dir.WriteFile("Face.ttf", trueType),
         "a font (TrueType), not a picture: " + readable},
        {"an OpenType font", dir.WriteFile("Face.otf", openType),
         "a font (OpenType), not a picture: " + readable},
        {"a program", Tool("qvimage"), "a program (ELF), not a picture: " + readable},
        {"a zip archive whose first member is stored", PythonZip(dir),
         "a zip archive, not a picture: " + readable},
        {"a zip archive named as a built image",
         dir.WriteFile("archive.Frame", TempDir::ReadFile(PythonZip(dir))),
         "a zip archive, not a picture: " + readable},
        {"bytes of no known kind", dir.WriteFile("unknown.bin", other),
         "not a picture qvimage reads: neither a TGA (type 2 or 10, 24 or 32 bits), a JPEG nor a built image "
         "(.Frame)"},
    };
    for (auto const& row : table)
        for (char const* command : {"info", "png"})
        {
            SCOPED_TRACE(std::string(row.what) + ", qvimage " + command);
            std::vector<std::string> argv = {Tool("qvimage"), command, row.path};
            if (std::string(command) == "png")
                argv.push_back(dir.Path("out.png"));
            ChildResult const r = RunProgram(argv);
            EXPECT_EQ(1, r.exitCode) << r.Describe() << r.err;
            EXPECT_EQ("qvimage: " + row.path + ": " + row.reason + "\n", r.err);
            EXPECT_EQ(std::string::npos, r.err.find("built image:")) << r.err;
        }
}

// A built image begins with its upper-left offset, so its first bytes are
// whatever that offset makes them: an offset of 256 puts 00 01 00 00 there
// (a TrueType font's opening), one of 19778 "BM" (a BMP's). Each image reads
// back, named as a built image or not, whatever else its first bytes say:
// info gives its layout and hot spot, png its pixels as libpng reads them.
int const kSide = 32; // the pictures' width and height

// The loss-less source picture as 0xRRGGBB: every pixel of a row different
// and every row another, so that a pixel out of place shows.
uint32_t SourceColour(int x, int y)
{
    return 0x200000u + uint32_t(x) * 0x060100u + uint32_t(y) * 0x000206u;
}

// A 32-bit TGA, rows top first: `left` transparent columns, then the source
// picture. qvimage's build crops the transparent columns away, and their
// count becomes the built image's upper-left offset.
std::string SourceTga(int left)
{
    int const width = left + kSide;
    std::string bytes = {
        0,           0, 2,  0,         0, 0, 0, 0, 0, 0, 0, 0, char(width & 255), char(width >> 8),
        char(kSide), 0, 32, char(0x28)};
    for (int y = 0; y < kSide; ++y)
    {
        bytes.append(size_t(left) * 4, '\0');
        for (int x = 0; x < kSide; ++x)
        {
            uint32_t const rgb = SourceColour(x, y);
            bytes += {char(rgb & 255), char(rgb >> 8 & 255), char(rgb >> 16), char(255)};
        }
    }
    return bytes;
}

std::string LE32(uint32_t value)
{
    return {char(value & 255), char(value >> 8 & 255), char(value >> 16 & 255), char(value >> 24)};
}

uint8_t JpegSample(size_t i, size_t y)
{
    return uint8_t(i * 5 + y * 7);
}

// A lossy picture cache as another writer makes it: the offset, body kind 0,
// the length of the JPEG data with its own 4 bytes, the JPEG data (libjpeg's),
// and the alpha plane (opaque, each byte less the one before) in a container:
// marker 1, packed and unpacked lengths, zlib stream (Python's).
std::string LossyPictureCache(int offsetX, std::string const& jpeg)
{
    std::string alpha(size_t(kSide) * kSide, '\0');
    alpha[0] = char(255);
    ChildResult const packed =
        RunProgram({PythonProgram(), "-c",
                    "import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))"},
                   alpha);
    EXPECT_EQ(0, packed.exitCode) << packed.err;
    return LE32(uint32_t(offsetX)) + LE32(0) + std::string(1, '\0') + LE32(uint32_t(jpeg.size() + 4)) + jpeg +
           '\1' + LE32(uint32_t(packed.out.size())) + LE32(uint32_t(alpha.size())) + packed.out;
}
TEST(ToolRefusals, QvimageReadsEveryBuiltImageWhateverItsOffsetOpensWith)
{
    REQUIRE_TOOL("qvimage");
    std::string const jpeg = EncodeTestJpeg(kSide, kSide, false, false, JpegSample);
    // The lossy pictures' pixels as libjpeg decodes their JPEG data.
    TestJpegPicture const decoded = DecodeTestJpeg(jpeg, false);
    ASSERT_EQ(kSide, decoded.width);
    auto decodedColour = [&](int x, int y)
    {
        uint8_t const* p = &decoded.pixels[(size_t(y) * kSide + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    struct
    {
        int offset;          // the upper-left offset's x
        char const* opening; // the first four bytes it gives the file
    } const offsets[] = {{256, "\0\1\0\0"}, {19778, "BM\0\0"}};
    for (auto const& offset : offsets)
    {
        std::string const at = std::to_string(offset.offset);
        TempDir dir;
        // Built by qvimage: with -o, and without, into the cache below the
        // working folder where the engine keeps its built images.
        dir.WriteFile("Art/Tile.tga", SourceTga(offset.offset));
        dir.WriteFile("Art/Tile.txt", "CStandAloneFrame\r\n{\r\n\tCrop Color 0=1\r\n\tChange Bit Depth=0\r\n"
                                      "\tBlended With Black=0\r\n\tLoss Less 2=1\r\n}\r\n");
        std::string const built = dir.Path("Tile.Frame"), inCache = dir.Path("Cache/Art/Tile.Frame");
        ChildResult r = RunProgram({Tool("qvimage"), "build", dir.Path("Art/Tile.tga"), "-o", built});
        ASSERT_EQ(0, r.exitCode) << r.Describe() << r.err;
        r = RunProgram({"env", "-C", dir.Path(), Tool("qvimage"), "build", "Art/Tile.tga"});
        ASSERT_EQ(0, r.exitCode) << r.Describe() << r.err;
        std::string const lossLess = TempDir::ReadFile(built);
        ASSERT_EQ(lossLess, TempDir::ReadFile(inCache));
        std::string const lossy = LossyPictureCache(offset.offset, jpeg);

        struct
        {
            std::string path;
            bool lossLess;
        } const files[] = {
            {built, true},
            {inCache, true},
            {dir.WriteFile("tile.bin", lossLess), true}, // a name that says nothing
            {dir.WriteFile("Lossy.Frame", lossy), false},
            {dir.WriteFile("lossy.bin", lossy), false},
        };
        for (auto const& file : files)
        {
            SCOPED_TRACE(file.path);
            ASSERT_EQ(std::string(offset.opening, 4), TempDir::ReadFile(file.path).substr(0, 4));
            ChildResult const info = RunProgram({Tool("qvimage"), "info", file.path});
            EXPECT_EQ(0, info.exitCode) << info.Describe() << info.err;
            EXPECT_EQ("", info.err);
            EXPECT_EQ(0u, info.out.find("layout: upper-left offset (" + at + ", 0), body " +
                                        (file.lossLess ? "loss-less" : "lossy") + "\n"))
                << info.out;
            EXPECT_NE(std::string::npos, info.out.find("\nframe: 32 x 32, depth 32, ")) << info.out;
            EXPECT_NE(std::string::npos, info.out.find("hot spot (-" + at + ", 0)\n")) << info.out;

            std::string const png = dir.Path("out.png");
            std::remove(png.c_str());
            ChildResult const written = RunProgram({Tool("qvimage"), "png", file.path, png});
            EXPECT_EQ(0, written.exitCode) << written.Describe() << written.err;
            PngPicture picture;
            if (!ReadPngPicture(png, picture))
            {
                ADD_FAILURE() << "no PNG written";
                continue;
            }
            ASSERT_EQ(kSide, picture.width);
            ASSERT_EQ(kSide, picture.height);
            // Loss-less: every pixel as the source has it; lossy: as libjpeg
            // decodes the picture, give or take the rounding of a decoder.
            int worst = 0;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                {
                    uint32_t const want = file.lossLess ? SourceColour(x, y) : decodedColour(x, y);
                    for (int shift : {0, 8, 16})
                        worst = std::max(
                            worst, std::abs(int(want >> shift & 255) - int(picture.At(x, y) >> shift & 255)));
                }
            EXPECT_LE(worst, file.lossLess ? 0 : 2);
        }
    }
}

} // namespace
