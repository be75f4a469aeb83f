// The 8-bit text functions, the 16-bit text functions and the path helper.
#include "core/text/CWide.h"
#include "core/text/PathNames.h"
#include "core/text/TextFunctions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Wraps the variable arguments in a va_list, the form GetSprintfResultLen takes. The result is
// kept in a local because va_end has to run before the return.
uint32_t Estimate(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    uint32_t n = GetSprintfResultLen(format, args);
    va_end(args);
    return n;
}

// 16-bit copy of an ASCII text (with its terminator).
std::vector<unsigned short> W(char const* ascii)
{
    std::vector<unsigned short> out;
    // The cast keeps bytes above 0x7F from being sign-extended: "\xE9" becomes 0x00E9, not 0xFFE9.
    for (; *ascii; ++ascii)
        out.push_back(static_cast<unsigned char>(*ascii));
    out.push_back(0);
    return out;
}

// Reduces a comparison result to -1, 0 or 1, so the tables below depend on its sign and not on its
// size.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}
} // namespace

// ---- Length estimate ---------------------------------------------------------

TEST(SprintfEstimate, ExactValuesForTheEngineFormats)
{
    EXPECT_EQ(Estimate("%s=%s", "ab", "cde"), 6u);
    // Each integer counts as 32, whatever its value, and the comma as 1: 32 + 1 + 32 = 65. A
    // smaller width, as in "%06u", does not change the 32.
    EXPECT_EQ(Estimate("%d,%d", 1, 2), 65u);
    EXPECT_EQ(Estimate("%06u", 5u), 32u);
    EXPECT_EQ(Estimate("%.2f", 1.0), 64u);
    // A precision caps the text, so 3 characters count as 1; in the next line a width raises 2
    // characters to 10.
    EXPECT_EQ(Estimate("%.1s", "abc"), 1u);
    EXPECT_EQ(Estimate("%10s", "ab"), 10u);
    EXPECT_EQ(Estimate("%%"), 1u);
    EXPECT_EQ(Estimate("abc"), 3u);
    EXPECT_EQ(Estimate("%c", 'x'), 1u);
    // The "#" flag adds 2 to the 32, room for the "0x" prefix.
    EXPECT_EQ(Estimate("%#x", 1u), 34u);
    // The star takes the width 40 from the arguments ahead of the value 1. Being larger than 32,
    // it becomes the estimate.
    EXPECT_EQ(Estimate("%*d", 40, 1), 40u);
    // Here the star supplies the precision: 2 characters of "abcdef" plus the bar make 3.
    EXPECT_EQ(Estimate("%.*s|", 2, "abcdef"), 3u);
    EXPECT_EQ(Estimate(""), 0u);
}

// The estimate sizes buffers: it must never be below what printf writes for
// the conversions it knows.
TEST(SprintfEstimate, NeverBelowTheRealLength)
{
    char buffer[512];
// The arguments are expanded twice, once for snprintf and once for Estimate, which a variadic
// function could not do by forwarding them. The cast to int64_t keeps the comparison with the int
// result signed, and the stringized arguments name the failing format.
#define CHECK_FORMAT(...)                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        int real = std::snprintf(buffer, sizeof buffer, __VA_ARGS__);                                        \
        EXPECT_GE(static_cast<int64_t>(Estimate(__VA_ARGS__)), real) << #__VA_ARGS__;                        \
    } while (0)
    // INT_MIN gives the longest decimal int, 11 characters with its sign.
    CHECK_FORMAT("%d", INT_MIN);
    CHECK_FORMAT("%u", UINT_MAX);
    CHECK_FORMAT("%i|%i", INT_MAX, INT_MIN);
    CHECK_FORMAT("%+d % d", 5, 6);
    CHECK_FORMAT("%-8d|", 3);
    CHECK_FORMAT("%02d:%02d:%04d", 1, 2, 2024);
    CHECK_FORMAT("%06u", 123456789u);
    CHECK_FORMAT("%ld", LONG_MIN);
    CHECK_FORMAT("%lld", LLONG_MIN);
    CHECK_FORMAT("%llu", ULLONG_MAX);
    CHECK_FORMAT("%zu", static_cast<size_t>(-1));
    // A short is promoted to int when passed as a variable argument, so the walk has to fetch an
    // int for "%hd".
    CHECK_FORMAT("%hd", static_cast<short>(-300));
    CHECK_FORMAT("%x %X %o", UINT_MAX, UINT_MAX, UINT_MAX);
    CHECK_FORMAT("%llx %llo", ULLONG_MAX, ULLONG_MAX);
    // ULLONG_MAX has 22 octal digits and "#" adds a leading zero, so 23 characters are written.
    CHECK_FORMAT("%#llo", ULLONG_MAX);
    CHECK_FORMAT("%g", -1.0e-300);
    // Writes 29 characters: the sign, 21 digits, the point and six decimals. The length of "%f"
    // grows with the value.
    CHECK_FORMAT("%f", -1.0e20);
    CHECK_FORMAT("%.2f", 3.14159);
    CHECK_FORMAT("%e %E", 1.5e300, -2.5e-300);
    CHECK_FORMAT("%G", 1e100);
    CHECK_FORMAT("%20.10f", 1.0);
    CHECK_FORMAT("%s and %s", "first", "second");
    CHECK_FORMAT("%.3s", "truncated");
    CHECK_FORMAT("%-30s|", "left");
    CHECK_FORMAT("%c%c%c", 'a', 'b', 'c');
    CHECK_FORMAT("100%% %s", "done");
    // Each star uses up one int before its value: width 12 for 5, then width 7 for 6. The real
    // length is 12 + 1 + 7 = 20.
    CHECK_FORMAT("%*d|%-*d", 12, 5, 7, 6);
    CHECK_FORMAT("%.*f", 10, 2.0);
    // Flags of the C library beyond the usual ones must not shift the walk
    // off the arguments: the "%s" behind them still reads a text.
    CHECK_FORMAT("%'d|%s", 1234567, "grouped");
    CHECK_FORMAT("%-'12d|%s", -7654321, "both");
#undef CHECK_FORMAT
}

TEST(SprintfEstimate, StaysInsideTheFormat)
{
    // A conversion cut off by the end of the format must not read past it.
    EXPECT_EQ(Estimate("abc%"), 3u);
    // The width counts even though no conversion letter follows: 1 for "x" plus 5.
    EXPECT_EQ(Estimate("x%5"), 6u);
    EXPECT_EQ(Estimate("%l"), 0u);
    EXPECT_EQ(Estimate(nullptr), 0u);
}

// ---- 8-bit functions ---------------------------------------------------------

TEST(TextFunctions, StripSuffixAndPrefix)
{
    // These functions edit the text in place, so the tests pass writable arrays instead of
    // literals.
    char pic[] = "Picture.TGA";
    EXPECT_FALSE(StripSufixIfPresent(pic, ""));
    // The suffix has 12 characters and the text 11, so a comparison aligned at the end would start
    // before the array.
    EXPECT_FALSE(StripSufixIfPresent(pic, "xPicture.TGA"));
    EXPECT_STREQ(pic, "Picture.TGA");
    EXPECT_TRUE(StripSufixIfPresent(pic, ".tga"));
    EXPECT_STREQ(pic, "Picture");

    char path[] = "Resources/x";
    EXPECT_FALSE(StripPrefixIfPresent(path, "Data/"));
    // Case is ignored, and the rest of the text moves to the front of the same array.
    EXPECT_TRUE(StripPrefixIfPresent(path, "resources/"));
    EXPECT_STREQ(path, "x");
    // An empty prefix counts as present, whereas the empty suffix above reports false.
    EXPECT_TRUE(StripPrefixIfPresent(path, ""));
    EXPECT_STREQ(path, "x");
}

TEST(TextFunctions, WhiteSpaceAndCharacters)
{
    EXPECT_TRUE(IsAllWhiteSpace(""));
    EXPECT_TRUE(IsAllWhiteSpace(" \t\r\n"));
    EXPECT_FALSE(IsAllWhiteSpace(" x"));
    EXPECT_FALSE(IsAllWhiteSpace("\v")) << "only tab, space, CR and LF are white space";
    char const* text = " \t x";
    // The result points into the given text: space, tab and space are skipped, which leaves offset
    // 3.
    EXPECT_EQ(FindFirstNonWhiteSpace(text), text + 3);

    char s[] = " a\tb\r\nc ";
    StripWhiteSpace(s);
    EXPECT_STREQ(s, "abc");
    // The second argument is a set of characters to keep. They stay in the order of the text, so
    // "abc" with "ca" gives "ac".
    StripAllBut(s, "ca");
    EXPECT_STREQ(s, "ac");
    StringReplaceChar(s, 'a', 'z');
    EXPECT_STREQ(s, "zc");
}

TEST(TextFunctions, CaseInsensitiveMatching)
{
    EXPECT_EQ(Ostrnicmp("HELLO", "help", 3), 0);
    // The fourth characters decide: "l" sorts before "p" once case is folded.
    EXPECT_LT(Ostrnicmp("HELLO", "help", 4), 0);
    // The comparison ends at the terminators, so a count beyond both texts reads no further.
    EXPECT_EQ(Ostrnicmp("ab", "AB", 100), 0);
    EXPECT_EQ(Ostrnicmp("x", "y", 0), 0);
    // Bytes compare as signed characters.
    EXPECT_LT(Ostrnicmp("\xE9", "a", 1), 0);

    char const* hello = "Hello";
    EXPECT_EQ(stristr(hello, "LL"), hello + 2);
    EXPECT_EQ(stristr(hello, ""), hello);
    // An empty text gives null even for an empty search text, although the line above finds one at
    // the start of "Hello".
    EXPECT_EQ(stristr("", ""), nullptr);
    EXPECT_EQ(stristr(hello, "lox"), nullptr);
}

TEST(TextFunctions, NumbersCopiesAndHex)
{
    char buffer[16];
    // The third argument does not act as a number base: 255 with 16 is still written as "255". The
    // return value is the length without the terminator.
    EXPECT_EQ(Oitoa(255, buffer, 16), 3);
    EXPECT_STREQ(buffer, "255");
    // INT_MIN has no positive counterpart in int, so plain negation would overflow. The text needs
    // 12 bytes with its terminator.
    EXPECT_EQ(Oitoa(INT_MIN, buffer, 10), 11);
    EXPECT_STREQ(buffer, "-2147483648");

    char* copy = AllocateDString("copy me", __FILE__, __LINE__);
    EXPECT_STREQ(copy, "copy me");
    // The caller owns the copy and must free it with delete[].
    delete[] copy;
    EXPECT_EQ(AllocateDString(nullptr), nullptr);

    unsigned char const bytes[] = {0x00, 0xAB};
    // Two upper-case digits per byte and a terminator need 5 characters of the buffer for these 2
    // bytes.
    BinToHexString(buffer, bytes, 2);
    EXPECT_STREQ(buffer, "00AB");

    unsigned char out[4] = {9, 9, 9, 9};
    // The last argument is the room in bytes, and the result is the number of bytes decoded.
    // Lower-case digits are accepted too.
    EXPECT_EQ(HexStringToBin(out, "00ab", 4), 2u);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xAB);
    EXPECT_EQ(HexStringToBin(out, "00AB", 4), 2u);
    EXPECT_EQ(out[1], 0xAB);
    // Fills the array with 9 again, so that a byte the next call should not touch can be
    // recognised.
    std::memset(out, 9, sizeof out);
    EXPECT_EQ(HexStringToBin(out, "123", 4), 1u);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 9) << "only whole digit pairs are decoded";
    EXPECT_EQ(HexStringToBin(out, "AABBCC", 2), 2u) << "never more than the room given";
    EXPECT_EQ(out[2], 9);
}

// ---- 16-bit functions --------------------------------------------------------

TEST(WideText, LengthsAndCopies)
{
    auto hello = W("hello");
    EXPECT_EQ(CWide::Strlen(hello.data()), 5u);
    unsigned short dst[8];
    // 0xEEEE marks untouched units. "hello" and its terminator fill units 0 to 5, so unit 6 must
    // still hold the mark.
    std::fill(std::begin(dst), std::end(dst), 0xEEEE);
    CWide::Strcpy(dst, hello.data());
    EXPECT_EQ(CWide::Strcmp(dst, "hello"), 0);
    EXPECT_EQ(dst[6], 0xEEEE);

    std::fill(std::begin(dst), std::end(dst), 0xEEEE);
    CWide::Strncpy(dst, hello.data(), 3);
    EXPECT_EQ(dst[2], 'l');
    EXPECT_EQ(dst[3], 0xEEEE) << "no terminator after n units";
    // The source is shorter than n = 5, so units 2 to 4 become zero and unit 5 keeps its mark.
    CWide::Strncpy(dst, W("ab").data(), 5);
    EXPECT_EQ(dst[1], 'b');
    EXPECT_EQ(dst[2], 0);
    EXPECT_EQ(dst[4], 0) << "zero-filled up to n";
    EXPECT_EQ(dst[5], 0xEEEE);

    char ascii[8];
    std::memset(ascii, 'X', sizeof ascii);
    unsigned short mixed[] = {'a', 0x263A, 'c', 0};
    // Each unit is cut to its low byte, so 0x263A becomes 0x3A. The result counts the characters,
    // and the caller has to add a terminator if it needs one.
    EXPECT_EQ(CWide::UnicodeToAscii(ascii, mixed, 8), 3u);
    EXPECT_EQ(ascii[1], 0x3A);
    EXPECT_EQ(ascii[3], 'X') << "no terminator is written";
    EXPECT_EQ(CWide::UnicodeToAscii(ascii, mixed, 2), 2u);
}

TEST(WideText, ComparisonsByCodeAndFolding)
{
    struct Case
    {
        std::vector<unsigned short> a;
        char const* b;
        // Expected signs, case-sensitive and case-insensitive. The 0xE9 row is equal only if the
        // 8-bit side is read as unsigned, unlike in Ostrnicmp.
        int cmp, icmp;
    };
    Case const cases[] = {
        {W("b"), "a", 1, 1},      {{0xE9, 0}, "\xE9", 0, 0}, {W("ABC"), "abc", -1, 0},
        {W("ab"), "abc", -1, -1}, {W(""), "", 0, 0},         {{0xC9, 0}, "\xE9", -1, -1}, // only a-z fold
    };
    for (Case const& c : cases)
    {
        // The same text in 16-bit form, so each row checks both overloads of each comparison.
        auto b16 = W(c.b);
        EXPECT_EQ(Sign(CWide::Strcmp(c.a.data(), c.b)), c.cmp) << c.b;
        EXPECT_EQ(Sign(CWide::Strcmp(c.a.data(), b16.data())), c.cmp) << c.b;
        EXPECT_EQ(Sign(CWide::Stricmp(c.a.data(), c.b)), c.icmp) << c.b;
        EXPECT_EQ(Sign(CWide::Stricmp(c.a.data(), b16.data())), c.icmp) << c.b;
    }
    EXPECT_EQ(CWide::Strnicmp(W("HELLO").data(), "help", 3), 0);
    EXPECT_LT(CWide::Strnicmp(W("HELLO").data(), "help", 4), 0);
    EXPECT_EQ(CWide::Strnicmp(W("x").data(), W("y").data(), 0), 0);
}

TEST(WideText, Searching)
{
    auto text = W("Hello World");
    EXPECT_EQ(CWide::Strstr(text.data(), ""), text.data());
    EXPECT_EQ(CWide::Strstr(text.data(), W("").data()), text.data());
    EXPECT_EQ(CWide::Strstr(text.data(), "World"), text.data() + 6);
    EXPECT_EQ(CWide::Strstr(text.data(), "world"), nullptr);
    EXPECT_EQ(CWide::Stristr(text.data(), "WORLD"), text.data() + 6);
    // Matches "o W" across the space, starting at the last letter of "Hello".
    EXPECT_EQ(CWide::Stristr(text.data(), W("o w").data()), text.data() + 4);
    EXPECT_EQ(CWide::Stristr(text.data(), "worlds"), nullptr);
}

TEST(WideText, NumberParsing)
{
    struct Case
    {
        char const* text;
        int base;
        int32_t value;
        int consumed; // units read, -1: none (end is the text itself)
    };
    // Base 0 picks the base from the prefix: "0x1F" is 31 and "017" is octal 15, while base 10
    // stops at the "x". "0x" without a digit reads only the zero. In base 36 "zz" is 35 * 36 + 35
    // = 1295. Overflow clamps the value but still consumes all the digits, and bases 1 and 37 are
    // refused.
    Case const cases[] = {
        {" -12x", 10, -12, 4},
        {"0x1F", 10, 0, 1},
        {"0x1F", 0, 31, 4},
        {"0X1f", 16, 31, 4},
        {"1F", 16, 31, 2},
        {"017", 0, 15, 3},
        {"0", 0, 0, 1},
        {"0x", 16, 0, 1},
        {"zz", 36, 1295, 2},
        {"+7", 10, 7, 2},
        {"\t\n 42", 10, 42, 5},
        {"", 10, 0, -1},
        {"-", 10, 0, -1},
        {"abc", 10, 0, -1},
        {"2147483647", 10, INT32_MAX, 10},
        {"2147483648", 10, INT32_MAX, 10},
        {"-2147483648", 10, INT32_MIN, 11},
        {"-99999999999999999999", 10, INT32_MIN, 21},
        {"12", 1, 0, -1},
        {"12", 37, 0, -1},
    };
    for (Case const& c : cases)
    {
        auto text = W(c.text);
        // Starts as null, so a call that leaves it unset fails even in the rows where nothing is
        // read.
        unsigned short* end = nullptr;
        EXPECT_EQ(CWide::Strtol(text.data(), &end, c.base), c.value) << c.text << " base " << c.base;
        // When no number is found, the end goes back to the start of the text, before a lone "-"
        // as well.
        unsigned short const* expectedEnd = c.consumed < 0 ? text.data() : text.data() + c.consumed;
        EXPECT_EQ(end, expectedEnd) << c.text;
    }
    EXPECT_EQ(CWide::Atoi(W(" -12x").data()), -12);
    EXPECT_EQ(CWide::Atoi(W("0x1F").data()), 0);
    EXPECT_FLOAT_EQ(CWide::Atof(W("2.5e1").data()), 25.0f);
    // Even 255 ones are about 1.1e254, far beyond the range of float, so the check asks only for a
    // large value.
    std::vector<unsigned short> longNumber(400, '1');
    longNumber.push_back(0);
    EXPECT_GT(CWide::Atof(longNumber.data()), 1e30f) << "reads the first 255 units only, without overrun";
}

// ---- Path helper -------------------------------------------------------------

TEST(PathNames, FileNameFromPathName)
{
    // Both kinds of slash separate, and the last one of either kind decides.
    EXPECT_STREQ(GetFileNameFromPathName("a\\b/c.txt"), "c.txt");
    EXPECT_STREQ(GetFileNameFromPathName("c.txt"), "c.txt");
    EXPECT_STREQ(GetFileNameFromPathName("dir/"), "");
    // A null path gives a fixed text rather than null, so the result can still be read as a
    // string.
    EXPECT_STREQ(GetFileNameFromPathName(static_cast<char const*>(nullptr)), "In Path Name Null!");
    char path[] = "x/y";
    // The result points into the argument, so it is valid only as long as the path itself.
    EXPECT_EQ(GetFileNameFromPathName(path), path + 2);
}
