#include "ui/sdl/SDLTextInput.h"

#include <cstddef>
#include <cstdint>

namespace ui
{

namespace
{
bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence at p with its code point in code,
// or 0 when the bytes there are not one. The text ends with a zero byte,
// which is never a continuation, so a sequence cut short stops at it.
size_t DecodeSequence(unsigned char const* p, uint32_t& code)
{
    unsigned char const lead = p[0];
    size_t length;
    uint32_t lowest;
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        lowest = 0x80;
        code = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        lowest = 0x800;
        code = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        lowest = 0x10000;
        code = lead & 0x07;
    }
    else
        return 0; // a continuation, an overlong two-byte lead, or past U+10FFFF
    for (size_t i = 1; i < length; ++i)
    {
        if (!IsContinuation(p[i]))
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}
} // namespace

std::string Latin1FromTypedUtf8(char const* utf8)
{
    std::string out;
    if (!utf8)
        return out;
    unsigned char const* p = reinterpret_cast<unsigned char const*>(utf8);
    while (*p)
    {
        uint32_t code = 0;
        size_t length = DecodeSequence(p, code);
        if (length == 0)
        {
            // One byte at a time: the bytes behind a bad one may begin a
            // good character.
            ++p;
            continue;
        }
        if (code <= 0xFF)
            out += char(code);
        p += length;
    }
    return out;
}

} // namespace ui
