// Typed UTF-8 text turned into the engine's 8-bit character codes.
#include "support/UnicodeCases.h"
#include "ui/sdl/SDLTextInput.h"

#include <gtest/gtest.h>

namespace
{

TEST(SDLTextInput, KeepsWhatLatin1CarriesAndDropsEverythingElse)
{
    struct Case
    {
        char const* name;
        char const* utf8;
        std::string latin1;
    } const cases[] = {
        {"empty", "", ""},
        {"ASCII", "Comet 7!", "Comet 7!"},
        {"two-byte", "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
        {"two-byte ends of the set", "\xC2\x80\xC2\xA0\xC3\xBF", "\x80\xA0\xFF"},
        {"two-byte outside the set", "a\xC4\x80z", "az"},   // U+0100
        {"three-byte", "1\xE2\x82\xAC", "1"},               // U+20AC
        {"three-byte CJK between", "x\xE6\x97\xA5y", "xy"}, // U+65E5
        {"four-byte", "\xF0\x9F\x98\x80ok", "ok"},          // U+1F600
        {"highest code point", "\xF4\x8F\xBF\xBF.", "."},   // U+10FFFF
        {"above U+10FFFF", "\xF4\x90\x80\x80.", "."},
        {"lead bytes that begin nothing", "\xF5\x80\x80\x80\xFF\xFE.", "."},
        {"stray continuation", "x\x80\xBFy", "xy"},
        {"cut short before ASCII", "\xC3Z\xE2\x82Y\xF0\x9F\x98X", "ZYX"},
        {"cut short at the end", "ok\xE2\x82", "ok"},
        {"overlong ASCII", "\xC0\xAF\xC1\xBFz", "z"},
        {"overlong e-acute", "\xE0\x83\xA9z", "z"}, // U+00E9 in three bytes
        {"overlong four-byte", "\xF0\x80\x83\xA9z", "z"},
        {"surrogates", "\xED\xA0\x80\xED\xBF\xBFz", "z"},    // U+D800, U+DFFF
        {"just below the surrogates", "\xED\x9F\xBFz", "z"}, // U+D7FF: well-formed, not in the set
        {"mixed", "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve", "Caf\xE9  na\xEFve"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::Latin1FromTypedUtf8(c.utf8), c.latin1);
    }
    EXPECT_EQ(ui::Latin1FromTypedUtf8(nullptr), "");
}

// The cases every codec shares: a bad byte is dropped, and so is a
// character above U+00FF.
TEST(SDLTextInput, DropsWhatTheSharedCasesCallBad)
{
    for (unicode_cases::SUtf8Case const& c : unicode_cases::Utf8Cases())
    {
        SCOPED_TRACE(c.what);
        std::string expected;
        for (uint32_t code : c.codes)
            if (code <= 0xFF)
                expected += char(code);
        EXPECT_EQ(ui::Latin1FromTypedUtf8(c.bytes.c_str()), expected);
    }
}

// Every code the set carries comes back from its two-byte UTF-8 form.
TEST(SDLTextInput, EveryLatin1CharacterRoundTrips)
{
    std::string utf8, expected;
    for (unsigned code = 1; code <= 0xFF; ++code)
    {
        if (code < 0x80)
            utf8 += char(code);
        else
        {
            utf8 += char(0xC0 | (code >> 6));
            utf8 += char(0x80 | (code & 0x3F));
        }
        expected += char(code);
    }
    ASSERT_EQ(utf8.size(), 383u); // Python: len(bytes(range(1, 256)).decode("latin-1").encode())
    EXPECT_EQ(ui::Latin1FromTypedUtf8(utf8.c_str()), expected);
}

} // namespace
