// Decimal text to double as atof reads it in the C locale (leading blanks,
// signs, hexadecimal, infinity and NaN forms included), with the common plain
// form converted without the C library's locale-aware reader.
#pragma once

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace PropertyDetail
{
inline double AsciiToDouble(char const* text)
{
    // The plain form: an optional '-', then a digit or a '.', and no "0x".
    // std::from_chars rounds it correctly, as strtod does; anything else, and
    // a value out of range, goes to strtod itself.
    char const* p = text + (text[0] == '-');
    bool const plain = (static_cast<unsigned>(p[0] - '0') <= 9 || p[0] == '.') &&
                       !(p[0] == '0' && (p[1] | 0x20) == 'x');
    if (plain)
    {
        char const* end = p + 1;
        while (*end)
            ++end;
        double value = 0;
        std::from_chars_result const r = std::from_chars(text, end, value, std::chars_format::general);
        if (r.ec == std::errc())
            return value;
    }
    return strtod(text, nullptr);
}
} // namespace PropertyDetail
