// The reports of an update's trial, a line each ("<kind> <text>"): the
// trial's to its program, and the program's to the host. Every line is
// bounded: a writer cuts its text to fit, so that a line always arrives
// whole, and a reader keeps no more of a line than the bound, so that what
// it holds never grows with what it is sent.
#pragma once

#include "core/files/FailedSystemCall.h"

#include <cstddef>
#include <sys/types.h>
#include <string>

// The longest line a report carries, its line break left out.
size_t const kUpdateReportLineBytes = 4096;

// "<kind> <text>\n": the text's line breaks become spaces, and a text too
// long for the line is cut at the end of a character so that the line,
// without its break, is at most kUpdateReportLineBytes.
std::string UpdateReportLine(char kind, std::string const& text);

// Writes all the bytes, a write a signal interrupts made again; false once
// the reader's end is gone or a write fails (one a signal interrupted
// kInterruptedCallTries times in a row fails with EINTR, as the file
// layer's calls do).
bool WriteWholeReport(int to, std::string const& bytes);

// One read of a report: read(2) made again where a signal interrupted it,
// at most kInterruptedCallTries times in all (then -1 with EINTR).
ssize_t ReadReport(int from, void* into, size_t size);

// Splits the bytes of a report into lines, a byte at a time, keeping at most
// the longest of each: a longer line is dropped whole, or, read as cut, kept
// to its first bytes.
class CUpdateReportReader
{
public:
    enum class ELongLines
    {
        Dropped, // a line that goes past the bound is no line of the report
        Cut,     // its first bytes are kept
    };

    explicit CUpdateReportReader(size_t longest = kUpdateReportLineBytes,
                                 ELongLines longLines = ELongLines::Dropped)
        : m_Longest(longest), m_LongLines(longLines)
    {
    }

    // True when the byte ends a line that is kept: Line() is then that
    // line, until the next byte.
    bool Take(char byte);
    // At the end of the report: true when the bytes after the last line
    // break make a line that is kept, which Line() then is.
    bool TakeEnd();
    std::string const& Line() const { return m_Line; }
    // Forgets what was read of a line.
    void Clear();

private:
    bool Ends();

    size_t m_Longest;
    ELongLines m_LongLines;
    std::string m_Line;     // the line read so far, at most m_Longest bytes
    bool m_TooLong = false; // the line went past m_Longest
    bool m_Ended = false;   // m_Line is a whole line already given
};
