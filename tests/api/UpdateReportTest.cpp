// The lines of a trial's report: a line written is never longer than a
// reader keeps, whatever its text, and is cut between characters; a reader
// keeps a line to the bound and drops (or cuts) a longer one.
#include "api/update/UpdateReport.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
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

namespace
{
std::atomic<int> s_ReportInterruptions{0};

void CountInterruption(int)
{
    ++s_ReportInterruptions;
}
} // namespace

TEST(UpdateReport, AWriteOrReadASignalInterruptsEveryTimeFailsAfterAFewTries)
{
    // A report's pipe that nobody reads from and that is full, or that
    // nobody writes to and that is empty: the call waits there, and a
    // signal whose handler does not restart calls interrupts it every 5 ms.
    // An interrupted call is made again a few times, as the file layer makes
    // one (8 in all), and then fails as any other, with EINTR; it never
    // waits without end. Beside them, a call that can go on goes on.
    struct Row
    {
        char const* what;
        bool write;
        bool blocked;
        std::string out;
    } const table[] = {
        {"a write to a full pipe", true, true, "failed EINTR\n"},
        {"a read of an empty pipe", false, true, "failed EINTR\n"},
        {"a write with room", true, false, "wrote\n"},
        {"a read with a line waiting", false, false, "read 9\n"}, // "R Frames" and its break
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ChildResult r = RunInChild(
            [&]
            {
                int ends[2];
                if (pipe(ends) != 0)
                    std::exit(3);
                std::string const line = UpdateReportLine('R', "Frames");
                if (row.write && row.blocked)
                {
                    fcntl(ends[1], F_SETFL, O_NONBLOCK);
                    std::string const fill(65536, 'x');
                    while (write(ends[1], fill.data(), fill.size()) > 0)
                    {
                    }
                    fcntl(ends[1], F_SETFL, 0);
                }
                if (!row.write && !row.blocked &&
                    write(ends[1], line.data(), line.size()) != ssize_t(line.size()))
                    std::exit(3);
                struct sigaction action = {};
                action.sa_handler = CountInterruption;
                sigemptyset(&action.sa_mask);
                sigaction(SIGALRM, &action, nullptr);
                itimerval every = {{0, 5000}, {0, 5000}};
                setitimer(ITIMER_REAL, &every, nullptr);
                char bytes[64];
                bool done;
                ssize_t got = 0;
                errno = 0;
                if (row.write)
                    done = WriteWholeReport(ends[1], line);
                else
                    done = (got = ReadReport(ends[0], bytes, sizeof bytes)) >= 0;
                int const error = errno;
                itimerval off = {};
                setitimer(ITIMER_REAL, &off, nullptr);
                if (!done)
                    std::printf("failed %s\n", error == EINTR ? "EINTR" : std::strerror(error));
                else if (row.write)
                    std::printf("wrote\n");
                else
                    std::printf("read %zd\n", got);
            },
            20);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}
