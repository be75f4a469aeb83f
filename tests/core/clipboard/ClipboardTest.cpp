/*
 * Exercises one shared clipboard that stores data under a flavour name, first with no desktop
 * attached and then through hooks onto a fake desktop. Tests put data with SetText or
 * HAL_SetClipboardData and read it back with Get, GetText or HAL_GetClipboardData. The clipboard
 * instance and the installed hooks outlive a test, so tests without a desktop start by passing
 * nullptr to SetSystemClipboardHooks, while the fixture installs the fake and removes it again.
 * Contents carry over as well, so a test puts its own data before reading.
 */
#include "core/clipboard/CClipboard.h"
#include "os/SystemClipboardHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Takes the size explicitly so that zero bytes stay in the comparison; a string built from the
// pointer alone would end at the first one.
std::string Bytes(unsigned char const* data, uint32_t size)
{
    return std::string(reinterpret_cast<char const*>(data), size);
}

// A stand-in for the desktop's clipboard.
struct FakeDesktop
{
    // The state is static because the hooks are installed as static functions, which have no
    // object to keep it in.
    static std::string text;
    static bool hasText;
    static bool refuse;
    static int clears;

    static bool Set(std::string const& utf8)
    {
        // A refusal returns before anything changes, so earlier text stays in place.
        if (refuse)
            return false;
        text = utf8;
        hasText = true;
        return true;
    }
    static bool Get(std::string& utf8)
    {
        // Only the return value tells a missing text from an empty one, since the string is
        // assigned either way.
        utf8 = text;
        return hasText;
    }
    static void Clear()
    {
        ++clears;
        text.clear();
        hasText = false;
    }
};
std::string FakeDesktop::text;
bool FakeDesktop::hasText = false;
bool FakeDesktop::refuse = false;
int FakeDesktop::clears = 0;

class DesktopClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Static state survives from one test to the next, so it is reset before the hooks go in.
        FakeDesktop::text.clear();
        FakeDesktop::hasText = false;
        FakeDesktop::refuse = false;
        FakeDesktop::clears = 0;
        SSystemClipboardHooks hooks{FakeDesktop::Set, FakeDesktop::Get, FakeDesktop::Clear};
        SetSystemClipboardHooks(&hooks);
    }
    void TearDown() override { SetSystemClipboardHooks(nullptr); }
};
} // namespace

TEST(Clipboard, FlavourNamesIgnoreCase)
{
    struct
    {
        char const* name;
        uint32_t type;
    } const cases[] = {
        {"Text", kClipboardFlavourText},
        {"text", kClipboardFlavourText},
        {"TEXT", kClipboardFlavourText},
        {"UnicodeText", kClipboardFlavourUnicodeText},
        {"unicodetext", kClipboardFlavourUnicodeText},
        {"CObject", kClipboardFlavourCObject},
        {"Dirty CObject", kClipboardFlavourDirtyCObject},
        {"dirty cobject", kClipboardFlavourDirtyCObject},
        {"Picture", kClipboardFlavourUnknown},
        {"", kClipboardFlavourUnknown},
        {nullptr, kClipboardFlavourUnknown},
    };
    for (auto const& c : cases)
        EXPECT_EQ(GetClipboardFlavourType(c.name), c.type) << (c.name ? c.name : "null");
    // The value is four ASCII letters with the first in the highest byte: 'T' 'E' 'X' 'T' gives
    // 0x54455854.
    EXPECT_EQ(kClipboardFlavourText, uint32_t('T') << 24 | uint32_t('E') << 16 | uint32_t('X') << 8 | 'T');
}

TEST(Clipboard, SetTextPutsTheTextWithItsTerminator)
{
    SetSystemClipboardHooks(nullptr);
    ASSERT_EQ(CClipboard::Instance()->SetText("abc"), kClipboardNoError);
    uint32_t size = 0;
    // The caller owns this buffer and frees it with delete[]; pointers from Get and GetText stay
    // with the clipboard and are not freed here.
    unsigned char* data = HAL_GetClipboardData("Text", &size);
    ASSERT_NE(data, nullptr);
    // 'a' 'b' 'c' 0 as stored, then the two zero bytes every read adds.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(Bytes(data, size), std::string("abc\0\0\0", 6));
    delete[] data;
    EXPECT_STREQ(CClipboard::Instance()->GetText(), "abc");
}

TEST(Clipboard, SetTextWithALengthTakesThatManyBytes)
{
    SetSystemClipboardHooks(nullptr);
    // The length is an upper limit in bytes, so 3 cuts "abcdef" to "abc".
    ASSERT_EQ(CClipboard::Instance()->SetText("abcdef", 3), kClipboardNoError);
    EXPECT_STREQ(CClipboard::Instance()->GetText(), "abc");
    ASSERT_EQ(CClipboard::Instance()->SetText("ab", 10), kClipboardNoError) << "stops at the text's end";
    EXPECT_STREQ(CClipboard::Instance()->GetText(), "ab");
    // A zero length stores an empty text, which reads back as "" and not as null.
    ASSERT_EQ(CClipboard::Instance()->SetText("abc", 0), kClipboardNoError);
    EXPECT_STREQ(CClipboard::Instance()->GetText(), "");
    EXPECT_EQ(CClipboard::Instance()->SetText("abc", -1), kClipboardParameterError);
    EXPECT_EQ(CClipboard::Instance()->SetText(nullptr), kClipboardParameterError);
}

TEST(Clipboard, ReadsEndWithTwoZeroBytesForBothTextWidths)
{
    SetSystemClipboardHooks(nullptr);
    unsigned char const object[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(HAL_SetClipboardData("CObject", object, sizeof object), kClipboardNoError);
    uint32_t size = 0;
    // The case differs from the name used for the put, yet both give the same flavour. The 5
    // stored bytes plus 2 zero bytes make 7.
    unsigned char* data = CClipboard::Instance()->Get("cobject", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(Bytes(data, size), std::string("\1\2\3\4\5\0\0", 7));

    uint16_t const wide[] = {0x48, 0x20AC}; // "H€" without a terminator
    ASSERT_EQ(HAL_SetClipboardData("UnicodeText", reinterpret_cast<unsigned char const*>(wide), 4), 0);
    data = CClipboard::Instance()->Get("UnicodeText", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 6u);
    uint16_t units[3];
    // Copied out because the buffer is typed as bytes; the 4 stored bytes plus 2 added ones make
    // three 16-bit units, the last being the terminator the input lacked.
    std::memcpy(units, data, 6);
    EXPECT_EQ(units[0], 0x48);
    EXPECT_EQ(units[1], 0x20AC);
    EXPECT_EQ(units[2], 0) << "16-bit text read from the buffer ends";
}

TEST(Clipboard, PuttingOneFlavourReplacesTheOthers)
{
    SetSystemClipboardHooks(nullptr);
    unsigned char const object[] = {9};
    ASSERT_EQ(CClipboard::Instance()->SetText("text"), 0);
    // One flavour is held at a time, so this put drops the text. CObject and Dirty CObject are
    // separate flavours, and reading one does not find the other.
    ASSERT_EQ(HAL_SetClipboardData("Dirty CObject", object, 1), 0);
    EXPECT_EQ(CClipboard::Instance()->GetText(), nullptr);
    EXPECT_NE(CClipboard::Instance()->Get("Dirty CObject", nullptr), nullptr);
    EXPECT_EQ(CClipboard::Instance()->Get("CObject", nullptr), nullptr);
    // Unknown names share one flavour.
    ASSERT_EQ(HAL_SetClipboardData("Picture", object, 1), 0);
    EXPECT_NE(CClipboard::Instance()->Get("Sound", nullptr), nullptr);
    // A null pointer is an error only together with a size above zero; null with size 0 is a valid
    // empty put.
    EXPECT_EQ(HAL_SetClipboardData("Text", nullptr, 3), kClipboardParameterError);
    EXPECT_EQ(HAL_SetClipboardData("Text", nullptr, 0), kClipboardNoError);
}

TEST(Clipboard, GetTextWithoutTextGivesNullAndFreesTheHeldBuffer)
{
    SetSystemClipboardHooks(nullptr);
    ASSERT_EQ(CClipboard::Instance()->SetText("held"), 0);
    // This successful read leaves the clipboard holding a buffer, which gives the failing read
    // below something to release.
    ASSERT_NE(CClipboard::Instance()->GetText(), nullptr);
    unsigned char const object[] = {1};
    ASSERT_EQ(HAL_SetClipboardData("CObject", object, 1), 0);
    // The held buffer is released here (ASan reports a leak or a double free
    // if the ownership is wrong).
    EXPECT_EQ(CClipboard::Instance()->GetText(), nullptr);
    EXPECT_EQ(HAL_GetClipboardData("Text", nullptr), nullptr);
}

TEST_F(DesktopClipboardTest, TextGoesToTheDesktopAsUtf8)
{
    // Text is Latin-1 on the engine's side: 0xE9 becomes the two bytes C3 A9, and 0xBD becomes C2
    // BD.
    ASSERT_EQ(CClipboard::Instance()->SetText("Caf\xe9 \xbd"), kClipboardNoError);
    EXPECT_EQ(FakeDesktop::text, "Caf\xc3\xa9 \xc2\xbd");
    EXPECT_STREQ(CClipboard::Instance()->GetText(), "Caf\xe9 \xbd");

    uint16_t const wide[] = {'a', 0x20AC, 0xD83D, 0xDE00, 0};
    // The size counts the zero unit, but the desktop's text ends before it. The pair D83D DE00
    // joins into code point 0x1F600, written as the four bytes F0 9F 98 80.
    ASSERT_EQ(HAL_SetClipboardData("UnicodeText", reinterpret_cast<unsigned char const*>(wide), sizeof wide),
              0);
    EXPECT_EQ(FakeDesktop::text, "a\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST_F(DesktopClipboardTest, DesktopTextIsReadInBothWidths)
{
    struct
    {
        char const* utf8;
        char const* latin1;
    } const cases[] = {
        {"plain", "plain"},
        {"na\xc3\xafve", "na\xefve"},
        {"\xe2\x82\xac 5", "? 5"},       // the euro sign is not Latin-1
        {"\xf0\x9f\x98\x80", "?"},       // nor is anything beyond 16 bits
        {"bad \xc3 byte", "bad \xc3 byte"}, // a broken sequence: the byte as Latin-1
        {"\xc0\xaf", "\xc0\xaf"},            // an overlong form is not a '/'
    };
    for (auto const& c : cases)
    {
        // Calling the fake directly acts as another application copying text. The clipboard gets
        // no notice, so GetText has to ask the desktop at each read.
        FakeDesktop::Set(c.utf8);
        EXPECT_STREQ(CClipboard::Instance()->GetText(), c.latin1) << c.utf8;
    }

    FakeDesktop::Set("a\xe2\x82\xac\xf0\x9f\x98\x80");
    uint32_t size = 0;
    unsigned char* data = CClipboard::Instance()->Get("UnicodeText", &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, 12u); // four units, a zero unit, two zero bytes
    uint16_t units[6];
    std::memcpy(units, data, 12);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 0x20AC);
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE00);
    EXPECT_EQ(units[4], 0);

    // Once the desktop is empty, the text read earlier must not be served again.
    FakeDesktop::Clear();
    EXPECT_EQ(CClipboard::Instance()->GetText(), nullptr);
}

TEST_F(DesktopClipboardTest, ObjectsStayInTheProcessAndEmptyTheDesktop)
{
    FakeDesktop::Set("older text");
    unsigned char const object[] = {7, 7};
    ASSERT_EQ(HAL_SetClipboardData("CObject", object, 2), 0);
    // Putting an object clears the desktop exactly once, so the older text cannot be read in place
    // of the object.
    EXPECT_EQ(FakeDesktop::clears, 1);
    EXPECT_FALSE(FakeDesktop::hasText);
    EXPECT_EQ(CClipboard::Instance()->GetText(), nullptr);
    EXPECT_NE(CClipboard::Instance()->Get("CObject", nullptr), nullptr);

    // Copying text in another application replaces the engine's object.
    FakeDesktop::Set("from elsewhere");
    // Text on the desktop outranks the object kept in the process, and this shows only when a read
    // asks the desktop.
    EXPECT_EQ(CClipboard::Instance()->Get("CObject", nullptr), nullptr);
    EXPECT_STREQ(CClipboard::Instance()->GetText(), "from elsewhere");
}

TEST_F(DesktopClipboardTest, ARefusalIsReported)
{
    FakeDesktop::refuse = true;
    // The hook's false result must reach the caller as an error, not be lost behind a success.
    EXPECT_EQ(CClipboard::Instance()->SetText("x"), kClipboardRefused);
}
