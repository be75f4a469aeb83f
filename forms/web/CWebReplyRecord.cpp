/*
 * Turns the bytes of a server's reply into a navigation mode and a message, or refuses them whole.
 * Parse moves one cursor, pos, from the magic through the two numbers to the message; the helpers
 * advance it past what they accept and never read at or beyond length. The message is decoded to
 * code points first, because the widest of them decides whether the text is stored in 8-bit or
 * 16-bit units.
 */
#include "forms/web/CWebReplyRecord.h"

#include <cstring>
#include <vector>

#include "core/text/Utf16.h"
#include "core/text/Utf8.h"

namespace
{

char const kMagic[] = "QVReply/1 ";

// Reads a line end at *pos ("\n" or "\r\n").
bool ReadLineEnd(unsigned char const* data, uint32_t length, uint32_t* pos)
{
    if (*pos < length && data[*pos] == '\n')
    {
        *pos += 1;
        return true;
    }
    // The subtraction cannot wrap because callers keep *pos at or below length.
    if (length - *pos >= 2 && data[*pos] == '\r' && data[*pos + 1] == '\n')
    {
        *pos += 2;
        return true;
    }
    return false;
}

// 1 to maxDigits decimal digits at *pos, the value at most limit.
bool ReadDecimal(unsigned char const* data, uint32_t length, uint32_t* pos, uint32_t maxDigits,
                 uint64_t limit, uint64_t* value)
{
    uint64_t v = 0;
    uint32_t digits = 0;
    while (*pos < length && data[*pos] >= '0' && data[*pos] <= '9')
    {
        // Leading zeros count as digits too. With at most 10 digits, v stays below 10^10 and
        // cannot overflow 64 bits.
        if (++digits > maxDigits)
            return false;
        v = v * 10 + static_cast<uint64_t>(data[*pos] - '0');
        *pos += 1;
    }
    if (digits == 0 || v > limit)
        return false;
    *value = v;
    return true;
}

bool IsAllowedCharacter(uint32_t code)
{
    if (code == '\t' || code == '\r' || code == '\n')
        return true;
    return code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
}

} // namespace

bool CWebReplyRecord::Parse(unsigned char const* data, uint32_t length)
{
    if (!data || length > kMaxReplyBytes)
        return false;
    uint32_t const magicLength = static_cast<uint32_t>(sizeof kMagic - 1);
    if (length < magicLength || std::memcmp(data, kMagic, magicLength) != 0)
        return false;
    uint32_t pos = magicLength;

    bool negative = false;
    if (pos < length && data[pos] == '-')
    {
        negative = true;
        ++pos;
    }
    uint64_t magnitude = 0;
    // The negative side reaches one further: "-2147483648" gives magnitude 0x80000000, which is
    // negated in 64 bits before narrowing, while the same digits without '-' are refused.
    if (!ReadDecimal(data, length, &pos, 10, negative ? 0x80000000ull : 0x7FFFFFFFull, &magnitude))
        return false;
    int32_t const mode =
        negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);

    if (pos >= length || data[pos] != ' ')
        return false;
    ++pos;
    uint64_t messageLength = 0;
    if (!ReadDecimal(data, length, &pos, 4, kMaxMessageBytes, &messageLength))
        return false;
    if (!ReadLineEnd(data, length, &pos))
        return false;
    if (length - pos < messageLength)
        return false;

    unsigned char const* message = data + pos;
    uint32_t const n = static_cast<uint32_t>(messageLength);
    pos += n;
    // Ending right after the message is fine; otherwise a single line end must use up the
    // remaining bytes.
    if (pos < length && !(ReadLineEnd(data, length, &pos) && pos == length))
        return false;

    // The message: well-formed UTF-8 of allowed characters only.
    std::vector<uint32_t> codes;
    codes.reserve(n);
    bool wide = false;
    for (uint32_t i = 0; i < n;)
    {
        uint32_t code = 0;
        size_t const taken = DecodeUtf8Sequence(message + i, n - i, code);
        if (taken == 0 || !IsAllowedCharacter(code))
            return false;
        wide = wide || code > 0xFF;
        codes.push_back(code);
        i += static_cast<uint32_t>(taken);
    }

    CJString text;
    if (wide)
    {
        std::vector<uint16_t> units;
        // A code point above 0xFFFF takes two UTF-16 units.
        units.reserve(codes.size() * 2);
        for (uint32_t code : codes)
            AppendUtf16(units, code);
        text = CJString(units.data(), static_cast<uint32_t>(units.size()));
    }
    else if (!codes.empty())
    {
        // Each code is at most 0xFF here, so it fits one byte: the UTF-8 pair C3 A9 becomes the
        // single byte E9.
        std::vector<char> bytes(codes.begin(), codes.end());
        text = CJString(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    m_NavigationMode = mode;
    m_Message = text;
    return true;
}
