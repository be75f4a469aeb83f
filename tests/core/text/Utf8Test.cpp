// The UTF-8 codec: encodings checked against Python's codec, and the one rule
// for bad bytes (each stands for itself as Latin-1).
#include "core/text/Utf8.h"
#include "support/UnicodeCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Utf8, EncodesAtEveryLengthBoundary)
{
    for (unicode_cases::SEncodeCase const& c : unicode_cases::EncodeCases())
    {
        std::string out;
        AppendUtf8(out, c.code);
        EXPECT_EQ(out, c.utf8) << std::hex << c.code;
    }
    // A surrogate is no character, nor is anything past U+10FFFF.
    for (uint32_t code : unicode_cases::UnencodableCodes())
    {
        std::string out;
        AppendUtf8(out, code);
        EXPECT_EQ(out, "\xef\xbf\xbd") << std::hex << code;
    }
}

TEST(Utf8, DecodesWellFormedTextAndBadBytesAsLatin1)
{
    for (unicode_cases::SUtf8Case const& c : unicode_cases::Utf8Cases())
    {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> expected;
        for (uint32_t code : c.codes)
            expected.push_back(unicode_cases::IsBadByte(code) ? unicode_cases::BadByte(code) : code);
        EXPECT_EQ(DecodeUtf8(c.bytes), expected);
        // A sequence alone is well-formed exactly when Python decodes it as
        // one character.
        if (!c.bytes.empty())
        {
            uint32_t code = 0;
            size_t length = DecodeUtf8Sequence(reinterpret_cast<unsigned char const*>(c.bytes.data()),
                                               c.bytes.size(), code);
            bool const wellFormed = !unicode_cases::IsBadByte(c.codes[0]);
            EXPECT_EQ(length != 0, wellFormed);
            if (wellFormed)
            {
                EXPECT_EQ(code, c.codes[0]);
            }
        }
    }
    // A zero byte is a character like any other.
    EXPECT_EQ(DecodeUtf8(std::string("a\0b", 3)), (std::vector<uint32_t>{0x61, 0x00, 0x62}));
}

TEST(Utf8, AppendAsUtf8KeepsSequencesAndWidensBadBytes)
{
    std::string const in = "a\xe9\xc3\xa9\xe2\x82\xac\xe2\x82";
    std::string out = "x";
    AppendAsUtf8(out, reinterpret_cast<unsigned char const*>(in.data()), in.size());
    EXPECT_EQ(out, "xa\xc3\xa9\xc3\xa9\xe2\x82\xac\xc3\xa2\xc2\x82");
    // The result is valid UTF-8: decoding it gives back every byte's character.
    EXPECT_EQ(DecodeUtf8(out), (std::vector<uint32_t>{'x', 'a', 0xE9, 0xE9, 0x20AC, 0xE2, 0x82}));
}
