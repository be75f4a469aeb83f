#include "api/update/UpdateReport.h"

#include "os/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

std::string UpdateReportLine(char kind, std::string const& text)
{
    std::string line;
    line.reserve(std::min(text.size(), kUpdateReportLineBytes) + 3);
    line += kind;
    line += ' ';
    size_t length = std::min(text.size(), kUpdateReportLineBytes - line.size());
    // Never half a character: a UTF-8 sequence the bound would split goes
    // whole. Text in another encoding (data set names are Latin-1, where
    // 0x80-0xBF are characters of their own) is cut at the bound.
    if (length < text.size())
    {
        // The character the bound may split begins at most three bytes back
        // (the bound is never 0 here).
        auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
        size_t lead = length - 1;
        while (lead > 0 && length - lead < 3 && (bytes[lead] & 0xC0) == 0x80)
            --lead;
        uint32_t code;
        if (DecodeUtf8Sequence(bytes + lead, text.size() - lead, code) > length - lead)
            length = lead;
    }
    for (size_t i = 0; i < length; ++i)
        line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    line += '\n';
    return line;
}

bool WriteWholeReport(int to, std::string const& bytes)
{
    char const* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0)
    {
        ssize_t const wrote = os::AgainIfInterrupted([&] { return write(to, at, left); });
        if (wrote <= 0)
            return false;
        at += wrote;
        left -= size_t(wrote);
    }
    return true;
}

ssize_t ReadReport(int from, void* into, size_t size)
{
    return os::AgainIfInterrupted([&] { return read(from, into, size); });
}

void CUpdateReportReader::Clear()
{
    m_Line.clear();
    m_TooLong = false;
    m_Ended = false;
}

bool CUpdateReportReader::Ends()
{
    m_Ended = true;
    return !m_TooLong || m_LongLines == ELongLines::Cut;
}

bool CUpdateReportReader::Take(char byte)
{
    if (m_Ended)
        Clear();
    if (byte == '\n')
        return Ends();
    if (m_Line.size() < m_Longest)
        m_Line += byte;
    else
        m_TooLong = true;
    return false;
}

bool CUpdateReportReader::TakeEnd()
{
    if (m_Ended)
        Clear();
    if (m_Line.empty() && !m_TooLong)
        return false;
    return Ends();
}
