// The lines of a trial's report: a line written is never longer than a
// reader keeps, whatever its text, and is cut between characters; a reader
// keeps a line to the bound and drops (or cuts) a longer one.
#include "api/update/UpdateReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A refusal of 5,007 bytes naming a set in Latin-1: a run of its symbols
// from 0xA0 to 0xBF, none of them a UTF-8 lead byte.
std::string Latin1Refusal()
{
    std::string text = "the page \"";
    while (text.size() < 5006)
        text += char(0xA0 + text.size() % 32);
    return text + "\"";
}
} // namespace

TEST(UpdateReport, ALineIsWrittenWithinTheBoundAndCutBetweenCharacters)
{
    // The kind, a space and the text make the line: 4096 bytes before its
    // break at most.
    std::string const e = "\xC3\xA9"; // one character, two bytes
    struct
    {
        char const* what;
        std::string text;
        std::string line;
        char kind = 'N';
    } const table[] = {
        {"empty", "", "Y \n", 'Y'},
        {"line breaks become spaces", "a\nb\r\nc", "N a b  c\n"},
        {"exactly the bound", std::string(4094, 'x'), "N " + std::string(4094, 'x') + "\n"},
        {"one past the bound", std::string(4095, 'x'), "N " + std::string(4094, 'x') + "\n"},
        {"a character across the bound", std::string(4093, 'x') + e, "N " + std::string(4093, 'x') + "\n"},
        {"a character that ends at the bound", std::string(4092, 'x') + e + "y",
         "N " + std::string(4092, 'x') + e + "\n"},
        {"far past the bound, with breaks", std::string(9000, '\n'), "N " + std::string(4094, ' ') + "\n"},
        {"a four-byte character across the bound", std::string(4092, 'x') + "\xF0\x9F\x98\x80",
         "N " + std::string(4092, 'x') + "\n"},
        {"a four-byte character with one byte past the bound", std::string(4091, 'x') + "\xF0\x9F\x98\x80",
         "N " + std::string(4091, 'x') + "\n"},
        {"a three-byte character with one byte past the bound", std::string(4092, 'x') + "\xE2\x82\xAC",
         "N " + std::string(4092, 'x') + "\n"},
        // Latin-1, as data set names are: 0x80-0xBF are characters there,
        // and no UTF-8 character is split.
        {"Latin-1 text far past the bound", Latin1Refusal(), "N " + Latin1Refusal().substr(0, 4094) + "\n"},
        {"a Latin-1 letter at the bound", std::string(4093, 'x') + "\xE9t\xE9",
         "N " + std::string(4093, 'x') + "\xE9\n"},
        {"bytes that continue no character", std::string(5000, '\x80'),
         "N " + std::string(4094, '\x80') + "\n"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(UpdateReportLine(row.kind, row.text), row.line);
    }
}

TEST(UpdateReport, AReaderKeepsLinesToTheBound)
{
    auto const read = [](std::string const& bytes, CUpdateReportReader reader)
    {
        std::vector<std::string> lines;
        for (char c : bytes)
            if (reader.Take(c))
                lines.push_back(reader.Line());
        if (reader.TakeEnd())
            lines.push_back(reader.Line() + "<end>");
        return lines;
    };
    using Lines = std::vector<std::string>;
    auto const cut = CUpdateReportReader::ELongLines::Cut;
    EXPECT_EQ(read("Y \n", CUpdateReportReader()), Lines({"Y "}));
    EXPECT_EQ(read("a\n\nb", CUpdateReportReader(4)), Lines({"a", "", "b<end>"}));
    EXPECT_EQ(read("abcd\nabcde\nok\n", CUpdateReportReader(4)), Lines({"abcd", "ok"}))
        << "a line past the bound is dropped whole";
    EXPECT_EQ(read("abcdef\nok\nabcdefg", CUpdateReportReader(4, cut)), Lines({"abcd", "ok", "abcd<end>"}));
    EXPECT_EQ(read("abcdefgh", CUpdateReportReader(4)), Lines()) << "nor kept at the end";
    // A line written within the bound is read whole.
    std::string const written = UpdateReportLine('N', std::string(9000, 'z'));
    Lines const got = read(written, CUpdateReportReader());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "N " + std::string(4094, 'z'));
}
