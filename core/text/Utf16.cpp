/*
 * Converts between code points and UTF-16 units; a surrogate pair carries the 20 bits left after
 * subtracting 0x10000, ten in each half.
 */
#include "core/text/Utf16.h"

namespace
{
bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
} // namespace

void AppendUtf16(std::vector<uint16_t>& out, uint32_t code)
{
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code >= 0x10000)
    {
        // U+1F600 leaves 0xF600: its upper bits 0x3D give 0xD83D, its low ten bits 0x200 give
        // 0xDE00.
        out.push_back(uint16_t(0xD800 + ((code - 0x10000) >> 10)));
        out.push_back(uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
    else
        out.push_back(uint16_t(code));
}

size_t DecodeUtf16At(uint16_t const* units, size_t n, uint32_t& code)
{
    uint32_t const unit = units[0];
    // n is tested before units[1] is read.
    if (IsHighSurrogate(unit) && n > 1 && IsLowSurrogate(units[1]))
    {
        code = 0x10000 + ((unit - 0xD800) << 10) + (units[1] - 0xDC00u);
        return 2;
    }
    code = IsHighSurrogate(unit) || IsLowSurrogate(unit) ? 0xFFFD : unit;
    return 1;
}
