// The UTF-16 codec against Python's: every length boundary, pairs, and
// surrogates without their other half.
#include "core/text/Utf16.h"
#include "support/UnicodeCases.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Utf16, EncodesEveryCodePointAsPythonDoes)
{
    for (unicode_cases::SEncodeCase const& c : unicode_cases::EncodeCases())
    {
        std::vector<uint16_t> out = {0x7A};
        AppendUtf16(out, c.code);
        std::vector<uint16_t> expected = {0x7A};
        expected.insert(expected.end(), c.utf16.begin(), c.utf16.end());
        EXPECT_EQ(out, expected) << std::hex << c.code;
    }
    for (uint32_t code : unicode_cases::UnencodableCodes())
    {
        std::vector<uint16_t> out;
        AppendUtf16(out, code);
        EXPECT_EQ(out, (std::vector<uint16_t>{0xFFFD})) << std::hex << code;
    }
}

TEST(Utf16, DecodesPairsAndReplacesLoneSurrogates)
{
    for (unicode_cases::SUtf16Case const& c : unicode_cases::Utf16Cases())
    {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> codes;
        for (size_t i = 0; i < c.units.size();)
        {
            uint32_t code = 0;
            size_t taken = DecodeUtf16At(c.units.data() + i, c.units.size() - i, code);
            ASSERT_GE(taken, 1u);
            ASSERT_LE(taken, c.units.size() - i);
            codes.push_back(code);
            i += taken;
        }
        EXPECT_EQ(codes, c.codes);
    }
    // A high surrogate is not paired with a low one past the end it is given.
    uint16_t const pair[] = {0xD83D, 0xDE00};
    uint32_t code = 0;
    EXPECT_EQ(DecodeUtf16At(pair, 1, code), 1u);
    EXPECT_EQ(code, 0xFFFDu);
}
