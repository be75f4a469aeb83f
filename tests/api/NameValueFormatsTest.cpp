// The name-value classes in every stored form, against bytes worked out by
// hand from the file formats (never written by the code under test):
//   class versions: declared 0.0 + 7 per own property + 3 x the base's 7.0,
//     so CNameValuePair (two texts) is 35.0 and CNameValuePairList (one
//     array) is 28.0;
//   binary: format version 27.0, class version, the "Dynamic Properties"
//     count, then each text as a little-endian u32 length and its bytes;
//   text: class line, "{", tab-indented "name=value" lines, "}", all ending
//     CR LF; XML: one line per property between the class's tags.
#include "api/CNameValuePairManager.h"
#include "support/objects/ObjectTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The pair Name "a", Value "b": 22 bytes.
const std::string kPairBinary = Bytes({0x00, 0x00, 0xD8, 0x41,        // format version 27.0
                                       0x00, 0x00, 0x0C, 0x42,        // class version 35.0
                                       0x00, 0x00, 0x00, 0x00,        // no dynamic properties
                                       0x01, 0x00, 0x00, 0x00, 'a',   // Name
                                       0x01, 0x00, 0x00, 0x00, 'b'}); // Value
} // namespace

TEST(NameValueFormats, ClassVersionsFollowFromThePropertyCounts)
{
    EXPECT_EQ(CNameValuePair::SGetClassInfo()->GetVersion(), 35.0f);
    EXPECT_EQ(CNameValuePairList::SGetClassInfo()->GetVersion(), 28.0f);
}

TEST(NameValueFormats, BinaryPairIsTheTwentyTwoBytesOfTheFormat)
{
    CNameValuePair pair;
    pair.m_Name = "a";
    pair.m_Value = "b";
    ASSERT_EQ(kPairBinary.size(), 22u);
    EXPECT_EQ(WriteBinOf(&pair), kPairBinary);

    CNameValuePair read;
    ASSERT_TRUE(ReadBinInto(&read, kPairBinary));
    EXPECT_STREQ(read.m_Name.GetCharPtr(), "a");
    EXPECT_STREQ(read.m_Value.GetCharPtr(), "b");
}

TEST(NameValueFormats, BinaryWithAnotherVersionIsRefused)
{
    std::string otherClassVersion = kPairBinary;
    otherClassVersion[6] = 0x08; // 34.0
    std::string otherFormat = kPairBinary;
    otherFormat[2] = 0xD0; // 26.0
    for (std::string const& bytes : {otherClassVersion, otherFormat})
    {
        CNameValuePair read;
        EXPECT_FALSE(ReadBinInto(&read, bytes));
    }
}

TEST(NameValueFormats, CanonicalTextAndXml)
{
    CNameValuePair pair;
    pair.m_Name = "Support URL";
    pair.m_Value = "https://example.com/help?a=1";
    std::string const text =
        "CNameValuePair\r\n{\r\n\tName=Support URL\r\n\tValue=https://example.com/help?a=1\r\n}\r\n";
    EXPECT_EQ(WriteTextOf(&pair), text);
    EXPECT_EQ(WriteXmlOf(&pair), "<CNameValuePair>\r\n\t<Name>Support URL</Name>\r\n"
                                 "\t<Value>https://example.com/help?a=1</Value>\r\n</CNameValuePair>\r\n");

    CNameValuePair read;
    ASSERT_TRUE(ReadTextInto(&read, text));
    EXPECT_STREQ(read.m_Name.GetCharPtr(), "Support URL");
    EXPECT_STREQ(read.m_Value.GetCharPtr(), "https://example.com/help?a=1");
}
