// The launcher's logic library piece by piece, in the test process:
// configuration, paths, texts, buttons, preferences, the agreement's RTF,
// the branding archive and the game task.
#include "Porterun/PRData.h"
#include "Porterun/PRPref.h"
#include "Porterun/PRText.h"
#include "Porterun/PRTask.h"
#include "Porterun/PRUtil.h"
#include "Porterun/PRZipArchive.h"
#include "Porterun/PorterunButton.h"
#include "Porterun/PorterunEULAEvent.h"
#include "Porterun/PorterunView.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <fstream>

namespace
{

// A zip archive of stored members, written the plain way.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members)
{
    // Members and their directory entries are built side by side, because a zip file places the
    // whole central directory after the last member. An empty list still gives a valid archive,
    // consisting of the 22-byte end record alone.
    std::string out, dir;
    // Zip numbers are little-endian, so the low byte goes first: 0x0102 is written as 02 01. Going
    // byte by byte keeps the result independent of the host's byte order.
    auto put16 = [](std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
    auto put32 = [&](std::string& s, uint32_t v)
    { put16(s, uint16_t(v & 0xFFFF)), put16(s, uint16_t(v >> 16)); };
    for (const auto& m : members)
    {
        // The checksum is real, so a reader that verifies it accepts these members, and a damaged
        // case fails only for the damage it was given.
        uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.second.data()), uInt(m.second.size())));
        // Must be taken before the local header is appended: the directory entry points at the
        // header's first byte, not at the data.
        uint32_t offset = uint32_t(out.size());
        // The local header is 30 bytes before the name. Method 0 means stored, which is why the
        // packed and unpacked sizes written next are the same number.
        put32(out, 0x04034b50), put16(out, 10), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, uint32_t(m.second.size())), put32(out, uint32_t(m.second.size()));
        put16(out, uint16_t(m.first.size())), put16(out, 0);
        out += m.first + m.second;
        // A directory entry is 46 bytes plus the name, with the packed size at byte 20 and the
        // local header's offset at byte 42. DamagedArchivesGiveNoMember computes positions from
        // this layout, so a field added or moved here must be followed there.
        put32(dir, 0x02014b50), put16(dir, 20), put16(dir, 10), put16(dir, 0), put16(dir, 0), put16(dir, 0),
            put16(dir, 0);
        put32(dir, crc), put32(dir, uint32_t(m.second.size())), put32(dir, uint32_t(m.second.size()));
        put16(dir, uint16_t(m.first.size())), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
        put32(dir, 0), put32(dir, offset);
        dir += m.first;
    }
    uint32_t dirOffset = uint32_t(out.size());
    out += dir;
    // The end record is 22 bytes with no comment after it: the directory's size sits at byte 12
    // and its offset at byte 16. The count appears twice, once for this disk and once for the
    // whole archive.
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, uint16_t(members.size())),
        put16(out, uint16_t(members.size()));
    put32(out, uint32_t(dir.size())), put32(out, dirOffset), put16(out, 0);
    return out;
}

std::string ReadBinary(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A key counts only when it begins the text or follows a line end, and it is compared byte for
// byte. The result separates a missing key (0) from a key with an empty value (not 0), though both
// leave an empty string in the buffer.
TEST(LauncherConfiguration, LinesAreFoundOnlyAtTheirStart)
{
    struct Case
    {
        const char* text;
        const char* key;
        const char* value;
        bool found;
    } const cases[] = {
        {"Application Name=Reef\n", "Application Name=", "Reef", true},
        {"Application Name=Reef\r\nBuild X=3\r\n", "Application Name=", "Reef", true},
        {"Build X=3\r\nApplication Name=Reef", "Application Name=", "Reef", true}, // last line, no line end
        {"  Application Name=Reef\n", "Application Name=", "", false},             // not at the line's start
        {"Old Application Name=Reef\n", "Application Name=", "", false},           // in the middle of a line
        {"application name=Reef\n", "Application Name=", "", false},               // case matters
        {"Application Name=\n", "Application Name=", "", true},
        {"Application Name=a\rb\n", "Application Name=", "a\rb", true}, // only a '\r' before '\n' goes
        {"", "Application Name=", "", false},
    };
    for (const Case& c : cases)
    {
        // Left uninitialised on purpose of the check below: the cases that find nothing still
        // expect an empty string, so the function has to terminate the buffer itself on that path
        // too.
        char out[64];
        int result = GetStringForLineStartingWith(out, sizeof out, c.text, c.key, '\n');
        EXPECT_STREQ(out, c.value) << c.text;
        EXPECT_EQ(result != 0, c.found) << c.text;
    }
}

TEST(LauncherConfiguration, LongValuesAreCutAndResultsGiveTheEndOffset)
{
    std::string longValue(2000, 'x');
    PRData data;
    // The key after the overlong line is still found, so cutting a value does not disturb the
    // lookup of later lines. The name keeps 1023 of its 2000 characters.
    data.LoadFromText("Application Name=" + longValue + "\nApplication ID=7\n");
    EXPECT_EQ(data.GetAppName(), std::string(1023, 'x'));
    EXPECT_EQ(data.GetAppID(), 7);

    char out[8];
    // Key and value take 2 + 3 characters, so 5 is the offset of the line end.
    EXPECT_EQ(GetStringForLineStartingWith(out, sizeof out, "K=abc\n", "K=", '\n'), 5);
    EXPECT_STREQ(out, "abc");
    // Eight bytes hold seven characters and the terminator, so the value stops at 'g'. The result
    // for a cut value is 8, not the line's end at 12.
    EXPECT_EQ(GetStringForLineStartingWith(out, sizeof out, "K=abcdefghij", "K=", '\n'), 8);
    EXPECT_STREQ(out, "abcdefg");
}

TEST(LauncherConfiguration, EveryKeyAndItsDefault)
{
    // Two separate objects are needed, because PRData keeps values it has read: colours read here
    // as defaults would stay in place after a second LoadFromText on the same object.
    PRData empty;
    empty.LoadFromText("");
    EXPECT_EQ(empty.GetGameFileRevisionString(), "");
    EXPECT_EQ(empty.GetAppID(), 0);
    EXPECT_EQ(empty.GetAppName(), "");
    EXPECT_EQ(empty.GetAppExecPath(), "");
    EXPECT_EQ(empty.GetChannelID(), 0);
    EXPECT_EQ(empty.GetAppPrice(), 0.0f);
    EXPECT_EQ(empty.GetFontColorBuild(), 0xC3C3C3u);
    EXPECT_EQ(empty.GetFontColorAppName(), 0u);
    EXPECT_EQ(empty.GetXPositionBuild(), 450);
    EXPECT_EQ(empty.GetYPositionBuild(), 510);
    EXPECT_EQ(empty.GetXPositionBranding(), 9);
    EXPECT_EQ(empty.GetYPositionBranding(), 22);
    EXPECT_FALSE(empty.TrackChildProcesses());

    PRData full;
    // Every line ends in CR LF, so the string checks also prove that the '\r' is taken off the
    // values. Both colours are read as hexadecimal, whether or not they carry a 0x prefix.
    full.LoadFromText(
        "App Version String=2.5b\r\nApplication ID=4172\r\nApplication Name=Crystal Reef\r\n"
        "Application Exec Path=Game/Reef\r\nDeveloper Channel ID=31\r\nApplication Price=19.99\r\n"
        "Font Color Build=0x102030\r\nFont Color App Name=A0B0C0\r\nBuild X=11\r\nBuild Y=12\r\n"
        "Brand X=13\r\nBrand Y=14\r\nTrack Child Processes=1\r\n");
    EXPECT_EQ(full.GetGameFileRevisionString(), "2.5b");
    EXPECT_EQ(full.GetAppID(), 4172);
    EXPECT_EQ(full.GetAppName(), "Crystal Reef");
    EXPECT_EQ(full.GetAppExecPath(), "Game/Reef");
    EXPECT_EQ(full.GetChannelID(), 31);
    EXPECT_FLOAT_EQ(full.GetAppPrice(), 19.99f);
    EXPECT_EQ(full.GetFontColorBuild(), 0x102030u) << "with 0x";
    EXPECT_EQ(full.GetFontColorAppName(), 0xA0B0C0u) << "without 0x";
    EXPECT_EQ(full.GetXPositionBuild(), 11);
    EXPECT_EQ(full.GetYPositionBuild(), 12);
    EXPECT_EQ(full.GetXPositionBranding(), 13);
    EXPECT_EQ(full.GetYPositionBranding(), 14);
    EXPECT_TRUE(full.TrackChildProcesses());
}

// LoadFromText replaces the text but not the values already read. A getter looks in the text again
// only while its stored value still equals the "not read" mark, which is -1 for positions and the
// empty string for texts.
TEST(LauncherConfiguration, ValuesAreKeptOnceReadButNotReadValuesAreLookedUpAgain)
{
    PRData data;
    data.LoadFromText("Build X=-1\nApplication Name=\n");
    EXPECT_EQ(data.GetXPositionBuild(), -1);
    EXPECT_EQ(data.GetAppName(), "");
    // The first load's -1 and empty name equal those marks, so both are looked up again here. The
    // colour is read for the first time only after this load, and so keeps FFFFFF rather than
    // anything from the third one.
    data.LoadFromText("Build X=40\nApplication Name=Reef\nFont Color Build=FFFFFF\n");
    EXPECT_EQ(data.GetXPositionBuild(), 40) << "-1 marks a position not read yet";
    EXPECT_EQ(data.GetAppName(), "Reef") << "an empty text is looked up again";
    EXPECT_EQ(data.GetFontColorBuild(), 0xFFFFFFu);
    data.LoadFromText("Build X=41\nApplication Name=Other\nFont Color Build=000000\n");
    EXPECT_EQ(data.GetXPositionBuild(), 40);
    EXPECT_EQ(data.GetAppName(), "Reef");
    EXPECT_EQ(data.GetFontColorBuild(), 0xFFFFFFu) << "colours are read once";
}

TEST(LauncherConfiguration, BrandingNeedsBothPicturesOfChannelDat)
{
    // The pictures come from the build folder's sample art, so the sample must be built before
    // this test runs. The two asserts stop at once if it was not, instead of letting the cases
    // fail for the wrong reason.
    std::string branding = ReadBinary(std::string(NIMBREL_BINARY_DIR) + "/sample/art/Branding.jpg");
    std::string mask = ReadBinary(std::string(NIMBREL_BINARY_DIR) + "/sample/art/BrandingMask.jpg");
    ASSERT_FALSE(branding.empty());
    ASSERT_FALSE(mask.empty());
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> members;
        bool picture;
    } const cases[] = {
        {{{"Branding.jpg", branding}, {"BrandingMask.jpg", mask}}, true},
        {{{"branding.JPG", branding}, {"BRANDINGMASK.jpg", mask}}, true}, // names compare without case
        {{{"Branding.jpg", branding}}, false},
        {{{"BrandingMask.jpg", mask}}, false},
        {{{"Branding.jpg", "not a picture"}, {"BrandingMask.jpg", mask}}, false},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        dir.WriteFile("Channel.dat", StoredZip(c.members));
        PRData data;
        // The path is given with its trailing slash, as for PRZipArchive below.
        data.SetResourcesPath(dir.Path() + "/");
        data.LoadFromText("");
        const PRImage* image = data.GetBrandingImage();
        EXPECT_EQ(image != nullptr, c.picture) << c.members.size();
        if (image)
        {
            EXPECT_EQ(image->width, 420);
            EXPECT_EQ(image->height, 150);
            // The mask's black corner is transparent, its white letters opaque.
            EXPECT_LT(image->pixels[0] >> 24, 16u);
        }
    }
}

// A failed read must return false and leave the output pointer null. After a successful one the
// caller owns the buffer and releases it with delete[].
TEST(LauncherConfiguration, DamagedArchivesGiveNoMember)
{
    // This archive is 132 bytes: a local header of 30, the 12-character name and 10 bytes of data
    // make 52, the directory entry takes 46 + 12 = 58, and the end record 22.
    std::string good = StoredZip({{"Branding.jpg", "0123456789"}});
    std::vector<std::string> damaged = {
        "",                                   // empty file
        std::string("PK\x05\x06", 4),         // a cut end record alone
        good.substr(0, 20) + good.substr(30), // member moved under its directory entry
    };
    std::string hugeMember = good;
    // Subtracting 22 and 58 gives the start of the directory entry, 20 is its packed size field,
    // and 3 the highest byte of that little-endian number. The size 10 becomes 0x7F00000A, far
    // more than the file holds.
    hugeMember[good.size() - 22 - 58 + 20 + 3] = char(0x7F); // the directory says 2 GB stored
    damaged.push_back(hugeMember);
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        TempDir dir;
        dir.WriteFile("Channel.dat", damaged[i]);
        PRZipArchive archive(dir.Path() + "/");
        uint8_t* data = nullptr;
        uint32_t size = 0;
        EXPECT_FALSE(
            archive.CreateDataBufferFromAFileWithinArchive("Channel.dat", "Branding.jpg", &data, &size))
            << "case " << i;
        EXPECT_EQ(data, nullptr);
        // Releases a buffer that should not exist, so a failed expectation does not leak as well;
        // delete[] on null does nothing.
        delete[] data;
    }
    // An end record whose directory offset points past the directory is
    // passed over as comment bytes, and the members are found by walking
    // their local headers (`unzip` recovers the same member from it).
    std::string badOffset = good;
    // Six bytes from the end is the lowest byte of the directory offset. It changes from 52 (0x34)
    // to 127 (0x7F), while the directory really covers bytes 52 to 109.
    badOffset[badOffset.size() - 6] = char(0x7F);
    for (std::string const& readable : {badOffset, good})
    {
        TempDir dir;
        dir.WriteFile("Channel.dat", readable);
        PRZipArchive archive(dir.Path() + "/");
        uint8_t* data = nullptr;
        uint32_t size = 0;
        // An assert and not an expectation, since the next line reads through the pointer.
        ASSERT_TRUE(archive.CreateDataBufferFromAFileWithinArchive("Channel.dat", "Branding.jpg", &data, &size));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "0123456789");
        delete[] data;
        // No Other.dat was written to the folder, yet opening succeeds: once an archive is open,
        // the name passed in is no longer what decides the result.
        EXPECT_TRUE(archive.OpenArchive("Other.dat")) << "the wrapper serves the one archive it opened";
    }
}

// GetContentsPath drops the last two parts of an absolute program path, whatever they are called,
// and gives an empty string when nothing is left before them. PRBundlePathFromResources goes by
// folder names, ignoring case and a trailing slash, and gives the folder that holds the bundle.
TEST(LauncherPaths, ContentsAndBundleFolders)
{
    struct Case
    {
        const char* program;
        const char* contents;
    } const contents[] = {
        {"/games/Reef.app/Contents/MacOS/Porterun", "/games/Reef.app/Contents"},
        {"/Porterun", ""},
        {"Porterun", ""},
        {"a/b", ""},
        {"/a/b", ""},
        {"/x/a/b", "/x"},
    };
    for (const Case& c : contents)
        EXPECT_STREQ(GetContentsPath(c.program), c.contents) << c.program;

    struct Bundle
    {
        const char* resources;
        const char* bundle;
    } const bundles[] = {
        {"/games/Reef.app/Contents/Resources/", "/games"},
        {"/games/Reef.app/contents/RESOURCES", "/games"},
        {"/Reef.app/Contents/Resources", ""},
        {"/a/Resources", "/a"},
    };
    for (const Bundle& b : bundles)
        EXPECT_EQ(PRBundlePathFromResources(b.resources), b.bundle) << b.resources;
}

// The suffix is joined to the text before any placeholder is filled, and then each placeholder is
// replaced at its first occurrence only. So "Build [BUILD] " with the suffix "[BUILD]" keeps the
// second one unfilled. A null suffix and an empty one both add nothing.
TEST(LauncherTexts, PlaceholdersAreReplacedOnceEach)
{
    EXPECT_EQ(ReplaceString("[A] and [A]", "[A]", "x"), "x and [A]");
    EXPECT_EQ(ReplaceString("none", "[A]", "x"), "none");
    EXPECT_EQ(PRCutTo255(std::string(300, 'a')).size(), 255u);

    struct Case
    {
        const char* text;
        const char* suffix;
        const char* result;
    } const cases[] = {
        {"Rev. [REVISION] - Build [BUILD]", nullptr, "Rev. 1.2.0 - Build 18"}, // the revision line
        {"[GAME_TITLE] and [GAME_TITLE]", nullptr, "Crystal Reef and [GAME_TITLE]"},
        {"Build [BUILD] ", "[BUILD]", "Build 18 [BUILD]"},
        {"Welcome to ", "[GAME_TITLE]", "Welcome to Crystal Reef"}, // the suffix is filled in too
        {"[REVISION][GAME_TITLE]", "", "1.2.0Crystal Reef"},
    };
    // Title and revision are passed in, while the build number 18 comes from the library itself,
    // so these expectations change whenever that number does.
    for (const Case& c : cases)
        EXPECT_EQ(PRDoStringReplacements(c.text, c.suffix, "Crystal Reef", "1.2.0"), c.result) << c.text;
}

// The margins fit a column 122 pixels wide: (122 - 100) / 2 = 11, so a picture in the column at
// 452 starts at 463.
TEST(LauncherButtons, PicturesAreCentredInTheirColumn)
{
    // A 100-pixel picture: margin 11.
    PorterunButton play(452, 465, 5, "Play Game", nullptr, 100, 30);
    EXPECT_EQ(play.left, 463);
    EXPECT_EQ(play.right, 563);
    EXPECT_EQ(play.top, 465);
    EXPECT_EQ(play.bottom, 495);
    // The label's place follows the column and not the picture: 452 + 5 + 20 = 477. labelOffset
    // therefore takes the margin off again, 5 - 11 = -6, and 463 - 6 + 20 gives the same 477.
    EXPECT_EQ(play.left + play.labelOffset + 20, 477);
    PorterunButton other(577, 465, -4, "Other Games", nullptr, 100, 30);
    EXPECT_EQ(other.left, 588);
    EXPECT_EQ(other.right, 688);
    EXPECT_EQ(other.left + other.labelOffset + 20, 593);

    // Edges: right and bottom are outside.
    EXPECT_TRUE(play.Contains(463, 465));
    EXPECT_FALSE(play.Contains(563, 470));
    EXPECT_FALSE(play.Contains(470, 495));

    // A release outside leaves the press; hover follows the pointer.
    play.pressed = true;
    // The result tells whether the button was clicked, so a release elsewhere gives false.
    EXPECT_FALSE(play.MouseUp(10, 10));
    EXPECT_TRUE(play.pressed);
    // MouseMove returns true only when the hover state changes, so the second move inside the
    // button gives false. The release inside then clears both the press and the hover.
    EXPECT_TRUE(play.MouseMove(470, 470));
    EXPECT_FALSE(play.MouseMove(471, 470));
    EXPECT_TRUE(play.MouseUp(470, 470));
    EXPECT_FALSE(play.pressed);
    EXPECT_FALSE(play.hover);

    // A missing picture gives an empty button.
    PorterunButton none(452, 465, 5, "Play Game", nullptr, 0, 0);
    // With no width the margin is half the column, 452 + 61 = 513. Left and right coincide, and as
    // the right edge lies outside, no point can hit the button.
    EXPECT_EQ(none.left, 513);
    EXPECT_EQ(none.right, 513);
    EXPECT_FALSE(none.Contains(513, 465));
}

TEST(LauncherButtons, LabelsStayInsideTheirPictures)
{
    // The labels start where the layout puts them (x + offset + 20) in the
    // launcher's stand-in face; their ink must end clear of the picture's
    // right edge, for the sample's pictures and for the narrower 100-pixel ones.
    auto font = PRFont::Load(std::string(NIMBREL_BINARY_DIR) +
                             "/sample/Bundle/CrystalReef.app/Contents/Resources/DejaVuSans.ttf");
    // Font size and drawing below go through this pointer, so the test stops here if the sample
    // bundle's font is missing.
    ASSERT_TRUE(font);
    struct Case
    {
        int x, offset;
        const char* label;
        int pictureWidth;
    } const cases[] = {
        {452, 5, "Play Game", 112},
        {577, -4, "Other Games", 112},
        {452, 5, "Play Game", 100},
        {577, -4, "Other Games", 100},
    };
    for (const Case& c : cases)
    {
        PRImage picture;
        picture.width = c.pictureWidth;
        picture.height = 32;
        // An opaque white picture leaves dark label pixels as the only thing the scan below can
        // count. The same picture is handed over for all three states, so the state drawn makes no
        // difference.
        picture.pixels.assign(size_t(picture.width) * 32, 0xFFFFFFFFu);
        PorterunButton button(c.x, 465, c.offset, c.label, nullptr, picture.width, picture.height);
        PRCanvas canvas;
        // The grey background has a low byte of exactly 0x80, and the scan counts only values
        // below that, so the background is never taken for ink.
        canvas.Resize(720, 540, 0x808080);
        font->SetSize(15);
        // Measured before Draw, to show afterwards that drawing left no lasting change in the
        // shared font's widths.
        int naturalWidth = font->MeasureWidth(c.label);
        button.Draw(canvas, &picture, &picture, &picture, font.get());
        // The limits start reversed, at 720 and -1, so the first ink pixel sets both. The scan
        // covers the canvas's full width and not just the button, as otherwise ink running over an
        // edge would go unseen.
        int inkLeft = 720, inkRight = -1, ink = 0;
        for (int y = button.top; y < button.bottom; ++y)
            for (int x = 0; x < 720; ++x)
                if ((canvas.At(x, y) & 0xFF) < 0x80)
                {
                    ++ink;
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
        // Without this count a label that was not drawn at all would pass, because the untouched
        // limits 720 and -1 satisfy both checks below.
        EXPECT_GT(ink, 60) << c.label << " " << c.pictureWidth;
        EXPECT_GE(inkLeft, button.left + button.labelOffset + 20) << c.label << " " << c.pictureWidth;
        // A 100-pixel picture in the column at 452 ends at 563, so its label has from 477 to 558
        // at most.
        EXPECT_LE(inkRight, button.right - 5) << c.label << " " << c.pictureWidth << ": ink reaches the edge";
        // The face is back at its own widths for the texts drawn after it.
        font->SetSize(15);
        EXPECT_EQ(font->MeasureWidth(c.label), naturalWidth);
    }
}

TEST(LauncherPreferences, AgreementValueIsFourBytesInItsOwnFile)
{
    TempHome home;
    PRPref pref("com.NimbrelSolution", 4172);
    EXPECT_EQ(pref.GetAgreedKey(), "4172.eula_agreed");
    EXPECT_FALSE(pref.GetEulaAgreed());
    // Spelled out by hand rather than asked of PRPref, so the test also fixes where the file lies
    // under the configuration folder.
    std::string file = home.ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs";
    // Other values of the file are kept when the agreement is stored.
    ASSERT_TRUE(PRPref::WriteValue(file, "other", {0xAB}));
    ASSERT_TRUE(pref.SetEulaAgreed());
    EXPECT_TRUE(pref.GetEulaAgreed());
    auto values = PRPref::ReadAll(file);
    // The agreement is the number 1 in four bytes, lowest first, and stands in the file as the
    // hexadecimal text 01000000.
    EXPECT_EQ(values["4172.eula_agreed"], (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(values["other"], (std::vector<uint8_t>{0xAB}));
    EXPECT_EQ(TempDir::Mode(home.ConfigHome() + "/NimbrelSolution"), 0700);
    // Another application's agreement is its own.
    EXPECT_FALSE(PRPref("com.NimbrelSolution", 4173).GetEulaAgreed());
    // Damaged lines are ignored.
    std::ofstream(file) << "4172.eula_agreed=0\n=01\nnoequals\n";
    EXPECT_FALSE(pref.GetEulaAgreed());
    // The file separates key and value by '=', so a key containing one could not be read back and
    // is refused.
    EXPECT_FALSE(PRPref::WriteValue(file, "bad=key", {1}));
}

// Storing replaces the first line of its key in place, drops later repeats, appends the line when
// the key is absent and leaves foreign lines as they are, even unreadable ones. When the old file
// cannot be read in full or the new one would be too long, the call fails and the file stays
// untouched.
TEST(LauncherPreferences, StoringKeepsEveryLineAndNeverRewritesAFileItCannotRead)
{
    const std::vector<uint8_t> one{1, 0, 0, 0};
    const std::string big(size_t(1) << 20, '#');
    struct Case
    {
        const char* name;
        const char* before; // nullptr: no file; "<dir>": a folder in its place; "<big>": over 1 MiB
        bool stored;
        const char* after; // the file's text afterwards (nullptr: as before)
    };
    const Case cases[] = {
        {"no file yet", nullptr, true, "4172.eula_agreed=01000000\n"},
        {"other games and damaged lines are kept",
         "9999.eula_agreed=01000000\n=01\nnoequals\nodd=abc\n4172.eula_agreed=0\r\nlast=zz", true,
         "9999.eula_agreed=01000000\n=01\nnoequals\nodd=abc\n4172.eula_agreed=01000000\nlast=zz\n"},
        {"a repeated key is stored once, in the first place",
         "4172.eula_agreed=00\nx=01\n4172.eula_agreed=02\n", true, "4172.eula_agreed=01000000\nx=01\n"},
        {"a folder in the file's place", "<dir>", false, nullptr},
        {"a file over 1 MiB", "<big>", false, nullptr},
        // A file its new line would take past what is read back: stored, it
        // would be unreadable, every game's values lost with it.
        {"a file the new line takes past 1 MiB", "<full>", false, nullptr},
        {"a file the new line fills to 1 MiB", "<room>", true, "<room>"},
    };
    const std::string line = "4172.eula_agreed=01000000\n";
    // Another game's value, as long as a file of size bytes needs.
    auto filler = [](size_t size) { return "9999.other=" + std::string(size - 12, 'a') + "\n"; };
    // The names in angle brackets are marks for this loop and are never written to a file. They
    // stand for contents too long for the table or whose length depends on kMostBytes.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempHome home;
        std::string file = PRPref::PreferencesFile("com.NimbrelSolution");
        ASSERT_FALSE(file.empty());
        // A std::string must not be built from a null pointer, so "no file" becomes an empty text
        // here, and c.before itself is tested further down to tell it from a given text.
        std::string before = c.before ? c.before : "";
        if (before == "<dir>")
            home.WriteFile(file.substr(home.Path().size() + 1) + "/inside", "x");
        else if (before == "<big>")
            home.WriteFile(file.substr(home.Path().size() + 1), "9999.eula_agreed=01000000\n" + big);
        else if (before == "<full>")
            home.WriteFile(file.substr(home.Path().size() + 1), filler(PRPref::kMostBytes - line.size() + 1));
        else if (before == "<room>")
            home.WriteFile(file.substr(home.Path().size() + 1), filler(PRPref::kMostBytes - line.size()));
        else if (c.before)
            home.WriteFile(file.substr(home.Path().size() + 1), before);
        std::string oldText = TempDir::ReadFile(file);

        PRPref pref("com.NimbrelSolution", 4172);
        EXPECT_EQ(pref.SetEulaAgreed(), c.stored);
        // Stores the same value a second time. The expected text below holds one line for the key,
        // so a repeat must replace it and not append another; in the "<room>" case an append would
        // also pass the limit.
        EXPECT_EQ(PRPref::WriteValue(file, pref.GetAgreedKey(), one), c.stored);
        if (before == "<dir>")
            EXPECT_TRUE(TempDir::Exists(file + "/inside"));
        else if (c.after && std::string(c.after) == "<room>")
            EXPECT_EQ(TempDir::ReadFile(file), oldText + line);
        else
            EXPECT_EQ(TempDir::ReadFile(file), c.after ? std::string(c.after) : oldText);
        EXPECT_EQ(pref.GetEulaAgreed(), c.stored);
    }
}

namespace
{
// The error every fsync of a folder fails with while a test asks; 0: none.
std::atomic<int> g_FolderSyncError{0};
} // namespace

// Every fsync of the test program passes here: the launcher's code linked
// into it calls this one.
extern "C" int fsync(int fd)
{
    struct stat info;
    // Only folders are made to fail, so the data of the preferences file itself still reaches the
    // disk and the test meets just the last step's error.
    if (int const error = g_FolderSyncError.load())
        if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
            return errno = error, -1;
    // Goes straight to the kernel, since a call to fsync here would come back to this very
    // function without end.
    return int(syscall(SYS_fsync, fd));
}

TEST(LauncherPreferences, AnAgreementInPlaceWhoseFolderCannotBePutOnDiskSaysSo)
{
    // It said the agreement "could not be stored", though the file was in
    // place and read at the next start.
    TempHome home;
    std::string const file = PRPref::PreferencesFile("com.NimbrelSolution");
    // The child confines the forced error to itself and lets both of its output streams be
    // compared whole. The call must report success, because the file is already in place, and must
    // still say on stderr that the folder's sync failed.
    ChildResult const r = RunInChild(
        []
        {
            g_FolderSyncError = EIO;
            std::printf("stored %d\n", PRPref("com.NimbrelSolution", 4172).SetEulaAgreed());
            g_FolderSyncError = 0;
        });
    EXPECT_EQ(r.out, "stored 1\n") << r.Describe();
    EXPECT_EQ(r.err, "Porterun: the agreement is stored in " + file +
                         ", but its folder could not be put on disk: Input/output error\n");
    // Read from this process after the child is done, which shows that the value is really in the
    // file and not just in the child's memory.
    EXPECT_TRUE(PRPref("com.NimbrelSolution", 4172).GetEulaAgreed());
}

// Control words end at one space, which belongs to the word: of the two spaces after \b0 one
// remains. Font, colour and info groups and those marked \* give no text. Bytes written as \'xx
// are read as Windows-1252, so 93 becomes a left quotation mark, and the output is UTF-8.
TEST(LauncherAgreementText, RTFGivesItsPlainTextWithParagraphs)
{
    struct Case
    {
        const char* rtf;
        const char* text;
    } const cases[] = {
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 Hello\\par World}", "Hello\nWorld"},
        {"{\\rtf1 A\\line B\\tab C}", "A\nB\tC"},
        {"{\\rtf1 \\b bold\\b0  plain}", "bold plain"},
        {"{\\rtf1 caf\\'e9 \\'93q\\'94}", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
        {"{\\rtf1 \\{braces\\} and \\\\}", "{braces} and \\"},
        {"{\\rtf1{\\*\\generator Writer;}{\\info{\\title T}}Body}", "Body"},
        {"{\\rtf1\\uc1 \\u8364?uro}", "\xE2\x82\xACuro"},
        {"{\\rtf1 {\\colortbl;\\red0\\green0\\blue0;}x}", "x"},
        {"{\\rtf1 unterminated \\", "unterminated "},
        {"{\\rtf1 \\'zz}", "zz"}, // a bad escape is dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(PRRTFToPlainText(c.rtf), c.text) << c.rtf;
    // Deep nesting is not a document: no crash, bounded work.
    std::string deep = "{\\rtf1 " + std::string(100000, '{') + "x";
    EXPECT_NO_FATAL_FAILURE(PRRTFToPlainText(deep));
}

// The path is judged part by part: one equal to ".." is refused wherever it stands, even in
// "a/..", while "..game" is an ordinary name. Empty and absolute paths are refused as well.
TEST(LauncherGameTask, ExecPathsMustStayInTheGameFolder)
{
    struct Case
    {
        const char* path;
        bool safe;
    } const cases[] = {
        {"CrystalReef", true},    {"bin/game", true}, {"..game", true},     {"", false},
        {"/usr/bin/true", false}, {"../x", false},    {"a/../../x", false}, {"a/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PRIsSafeExecPath(c.path), c.safe) << c.path;

    PRTask refused("../escape", false);
    // The refusal arrives as an errno value from the start call, not from the constructor, and no
    // process is started.
    EXPECT_EQ(refused.StartOpenTaskIn("/tmp"), EINVAL);
    EXPECT_FALSE(refused.IsRunning());
}

TEST(LauncherGameTask, TheGameStartsWithEverySignalAtItsDefaultAndNoneBlocked)
{
    // The game got the C library's own signals (32 and 33) ignored. The
    // launcher ignores SIGPIPE and SIGXFSZ; here it blocks every signal
    // besides. The stand-in game notes its state as it starts (read by the
    // shell itself: one that forks blocks every signal for a moment).
    TempDir bundle;
    std::string const status = bundle.Path("status");
    // The script writes to a .part file and renames it when complete, so the waiting loop cannot
    // see a half-written status. The task below is named just "record", so the start looks for it
    // in the bundle's .Game folder.
    std::string const game = bundle.WriteFile(
        ".Game/record",
        "#!/bin/sh\nwhile IFS= read -r l; do printf '%s\\n' \"$l\"; done < /proc/$$/status > '" + status +
            ".part'\nmv '" + status + ".part' '" + status + "'\n");
    // The script has to be executable, or the start itself would fail.
    ASSERT_EQ(chmod(game.c_str(), 0700), 0);
    ChildResult const r = RunInChild(
        [&]
        {
            // Done in a child so that the test program keeps its own signal state. Ignored and
            // blocked signals are both inherited through fork and exec, so the game would show
            // them if the launcher did not reset them.
            sigset_t every;
            sigfillset(&every);
            if (signal(SIGPIPE, SIG_IGN) == SIG_ERR || signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
                sigprocmask(SIG_BLOCK, &every, nullptr) != 0)
                _exit(125);
            PRTask task("record", false);
            int const started = task.StartOpenTaskIn(bundle.Path());
            // Waits up to 3000 times 10 ms, 30 seconds, for the renamed file, and not at all when
            // the start failed.
            for (int i = 0; started == 0 && i < 3000 && !TempDir::Exists(status); ++i)
                usleep(10000);
            std::printf("%d %s\n", started, task.GetStartFailure().c_str());
        },
        60);
    // "0 \n" is a start result of 0 followed by an empty failure text; anything else means there
    // is no status worth reading.
    ASSERT_EQ(r.out, "0 \n") << r.Describe() << r.err;
    std::string const shown = TempDir::ReadFile(status);
    EXPECT_EQ(SignalsShown(shown, "SigIgn"), std::vector<int>()) << shown;
    EXPECT_EQ(SignalsShown(shown, "SigBlk"), std::vector<int>()) << shown;
}

// An id of 0 or below names no single process, and the answer is -1, which cannot be mistaken for
// a parent's id.
TEST(LauncherGameTask, ParentIdsComeFromTheProcessTable)
{
    EXPECT_EQ(OPParentIDForProcessID(getpid()), getppid());
    EXPECT_EQ(OPParentIDForProcessID(0), -1);
    EXPECT_EQ(OPParentIDForProcessID(-5), -1);
}

TEST(LauncherOutsideInput, DamagedInputTakesTheFailurePathsOnly)
{
    // Random and mutated inputs for every reader of outside data; the
    // sanitizers report any read outside its buffer.
    std::string jpeg = ReadBinary(std::string(NIMBREL_BINARY_DIR) + "/sample/art/button_normal.jpg");
    std::string rtf = ReadBinary(std::string(NIMBREL_SOURCE_DIR) + "/sample/launcher/EULA.rtf");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(rtf.empty());
    // The fixed seed makes every run use the same inputs, so a failure can be repeated. The
    // generator's lowest bits repeat after short cycles, which is why they are shifted out before
    // use.
    uint32_t seed = 7;
    auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    TempHome home;
    std::string prefs = home.ConfigHome() + "/prefs";
    for (int round = 0; round < 300; ++round)
    {
        std::string damagedJpeg = jpeg;
        // One to eight bytes are overwritten, depending on the round. Every fifth round also cuts
        // the file short, possibly to nothing.
        for (int i = 0; i < 1 + round % 8; ++i)
            damagedJpeg[next() % damagedJpeg.size()] = char(next());
        if (round % 5 == 0)
            damagedJpeg.resize(next() % damagedJpeg.size());
        auto image = PRDecodeJPEG(reinterpret_cast<const uint8_t*>(damagedJpeg.data()), damagedJpeg.size());
        // Either outcome is accepted, as some damage still decodes. A picture that is returned
        // must have one pixel for each place in width times height, since drawing relies on that.
        if (image)
        {
            EXPECT_EQ(image->pixels.size(), size_t(image->width) * size_t(image->height));
        }

        std::string damagedRtf = rtf;
        // The ten replacement characters are those that steer an RTF reader, such as braces,
        // backslash and signs of numbers, so the damage hits its structure more often than random
        // bytes would. The cut afterwards can leave anything from an empty text to the whole.
        for (int i = 0; i < 1 + round % 16; ++i)
            damagedRtf[next() % damagedRtf.size()] = "{}\\'*0a u-"[next() % 10];
        PRRTFToPlainText(damagedRtf.substr(0, next() % (damagedRtf.size() + 1)));

        std::string noise;
        for (int i = 0; i < int(next() % 200); ++i)
            noise += char(next());
        char out[16];
        // The noise may contain zero bytes, in which case the search sees only what comes before
        // the first. Whatever it finds, the 16-byte buffer must end up terminated, which the
        // length check shows.
        GetStringForLineStartingWith(out, sizeof out, noise.c_str(), "K=", '\n');
        EXPECT_LT(std::strlen(out), sizeof out);
        PRData config;
        config.LoadFromText(noise);
        // The getters are called for their parsing alone, and their results are dropped because
        // noise has no expected value.
        config.GetAppName();
        config.GetFontColorBuild();

        std::ofstream(prefs, std::ios::binary) << noise;
        PRPref::ReadAll(prefs);
    }
}
