// The reply record of a form post, read as the format its header describes:
// a table of bodies with the record each gives, or none.
#include <gtest/gtest.h>

#include <string>

#include "forms/web/CWebReplyRecord.h"

namespace
{

struct Parsed
{
    bool ok;
    int32_t mode;
    std::string message; // 8-bit text
};

Parsed Parse(std::string const& body)
{
    CWebReplyRecord record;
    record.m_NavigationMode = 12345;
    record.m_Message = "untouched";
    bool const ok =
        record.Parse(reinterpret_cast<unsigned char const*>(body.data()), static_cast<uint32_t>(body.size()));
    return {ok, record.m_NavigationMode,
            record.m_Message.IsUnicode() ? "<unicode>" : record.m_Message.GetCharPtr()};
}

TEST(ReplyRecord, BodiesAndTheirRecords)
{
    std::string const nul("QVReply/1 1 3\nA\0B", 17);
    struct Case
    {
        std::string body;
        bool ok;
        int32_t mode;
        char const* message;
    } const cases[] = {
        {"QVReply/1 2 4\r\nWait", true, 2, "Wait"},
        {"QVReply/1 1 4\nGone", true, 1, "Gone"},
        {"QVReply/1 1 4\nGone\n", true, 1, "Gone"},
        {"QVReply/1 1 4\nGone\r\n", true, 1, "Gone"},
        {"QVReply/1 0 0\n", true, 0, ""},
        {"QVReply/1 -5 2\nno", true, -5, "no"},
        {"QVReply/1 2147483647 1\nx", true, 2147483647, "x"},
        {"QVReply/1 -2147483648 1\nx", true, INT32_MIN, "x"},
        {"QVReply/1 1 12\nTwo\nlines\tok", true, 1, "Two\nlines\tok"},
        {"QVReply/1 1 5\nCaf\xC3\xA9", true, 1, "Caf\xE9"}, // UTF-8 in, ISO 8859-1 text out
        // Refused: no record at all.
        {"", false, 12345, "untouched"},
        {"QVReply/1", false, 12345, "untouched"},
        {"<html>error</html>", false, 12345, "untouched"},
        {"qvreply/1 1 1\nx", false, 12345, "untouched"},
        {"QVReply/2 1 1\nx", false, 12345, "untouched"},
        {" QVReply/1 1 1\nx", false, 12345, "untouched"},
        {"QVReply/1  1 1\nx", false, 12345, "untouched"}, // two blanks
        {"QVReply/1 1  1\nx", false, 12345, "untouched"},
        {"QVReply/1 +1 1\nx", false, 12345, "untouched"},
        {"QVReply/1 1 1 \nx", false, 12345, "untouched"},
        {"QVReply/1 1 1\rx", false, 12345, "untouched"}, // a lone CR is no line end
        {"QVReply/1 1 1x", false, 12345, "untouched"},
        {"QVReply/1 - 1\nx", false, 12345, "untouched"},
        {"QVReply/1 2147483648 1\nx", false, 12345, "untouched"}, // past int32
        {"QVReply/1 -2147483649 1\nx", false, 12345, "untouched"},
        {"QVReply/1 00000000001 1\nx", false, 12345, "untouched"}, // 11 digits
        {"QVReply/1 1 5\nshort", true, 1, "short"},
        {"QVReply/1 1 6\nshort", false, 12345, "untouched"},     // cut short
        {"QVReply/1 1 4\nshort", false, 12345, "untouched"},     // more than announced
        {"QVReply/1 1 5\nshort\n\n", false, 12345, "untouched"}, // two line ends after
        {"QVReply/1 1 4097\nx", false, 12345, "untouched"},      // message too long
        {"QVReply/1 1 04096\nx", false, 12345, "untouched"},     // five digits
        {"QVReply/1 1\nx", false, 12345, "untouched"},
        {nul, false, 12345, "untouched"}, // zero byte
        {"QVReply/1 1 3\nA\x01"
         "B",
         false, 12345, "untouched"}, // control byte
        {"QVReply/1 1 3\nA\x7F"
         "B",
         false, 12345, "untouched"},
        {"QVReply/1 1 2\n\xC2\x85", false, 12345, "untouched"},     // C1 control
        {"QVReply/1 1 1\n\xE9", false, 12345, "untouched"},         // not UTF-8
        {"QVReply/1 1 2\n\xC0\xAF", false, 12345, "untouched"},     // overlong
        {"QVReply/1 1 3\n\xED\xA0\x80", false, 12345, "untouched"}, // surrogate
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.body);
        Parsed const p = Parse(c.body);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(p.message, c.message);
    }
}

TEST(ReplyRecord, TheLongestMessageAndBody)
{
    std::string const longest(CWebReplyRecord::kMaxMessageBytes, 'm');
    Parsed p = Parse("QVReply/1 1 4096\n" + longest + "\r\n");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.message, longest);
    // A body past the limit is refused before it is read.
    std::string big(CWebReplyRecord::kMaxReplyBytes + 1, ' ');
    big.replace(0, 16, "QVReply/1 1 1\nx\n");
    EXPECT_FALSE(Parse(big).ok);
    EXPECT_FALSE(CWebReplyRecord().Parse(nullptr, 0));
}

TEST(ReplyRecord, CharactersBeyondLatin1GiveUnicodeText)
{
    // U+20AC EURO SIGN and U+1F600 (a surrogate pair in 16-bit text).
    std::string const body = "QVReply/1 1 8\n\xE2\x82\xAC"
                             "5\xF0\x9F\x98\x80";
    CWebReplyRecord record;
    ASSERT_TRUE(record.Parse(reinterpret_cast<unsigned char const*>(body.data()),
                             static_cast<uint32_t>(body.size())));
    ASSERT_TRUE(record.m_Message.IsUnicode());
    ASSERT_EQ(record.m_Message.GetLen(), 4u);
    EXPECT_EQ(record.m_Message.GetUnicode(0), 0x20AC);
    EXPECT_EQ(record.m_Message.GetUnicode(1), '5');
    EXPECT_EQ(record.m_Message.GetUnicode(2), 0xD83D);
    EXPECT_EQ(record.m_Message.GetUnicode(3), 0xDE00);
}

} // namespace
