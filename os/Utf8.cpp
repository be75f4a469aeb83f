/*
 * Converts between code points and UTF-8 bytes. One strict decoder judges a single sequence and
 * answers 0 for a bad one; the other readers build on it and step over a bad byte by itself, so
 * their loops advance on every pass. No state is kept between calls.
 */
#include "os/Utf8.h"

void AppendUtf8(std::string& out, uint32_t code)
{
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80)
        out += char(code);
    else if (code < 0x800)
    {
        // U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
    else
    {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

size_t DecodeUtf8Sequence(unsigned char const* p, size_t n, uint32_t& code)
{
    unsigned char const lead = p[0];
    size_t length;
    uint32_t minimum;
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    }
    else
        return 0;
    // Must come before the loop, which would otherwise read past the n bytes.
    if (length > n)
        return 0;
    for (size_t k = 1; k < length; ++k)
    {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3F);
    }
    // The minimum catches overlong forms: 0xC0 0x80 yields 0, below 0x80. A four-byte lead can
    // carry values up to 0x1FFFFF, hence the upper bound.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

size_t DecodeUtf8At(std::string const& text, size_t i, uint32_t& code)
{
    // Needs i < text.size(), because the decoder reads the lead byte unchecked.
    auto const* p = reinterpret_cast<unsigned char const*>(text.data()) + i;
    size_t length = DecodeUtf8Sequence(p, text.size() - i, code);
    if (length == 0)
    {
        code = p[0];
        length = 1;
    }
    return length;
}

std::vector<uint32_t> DecodeUtf8(std::string const& text)
{
    std::vector<uint32_t> codes;
    // Each code point takes at least one byte, so this never reallocates.
    codes.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        uint32_t code;
        i += DecodeUtf8At(text, i, code);
        codes.push_back(code);
    }
    return codes;
}

void AppendAsUtf8(std::string& out, unsigned char const* p, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        uint32_t code;
        size_t length = DecodeUtf8Sequence(p + i, n - i, code);
        if (length)
        {
            out.append(reinterpret_cast<char const*>(p + i), length);
            i += length;
        }
        else
        {
            // A lone 0xE9 is written as 0xC3 0xA9.
            AppendUtf8(out, p[i]);
            ++i;
        }
    }
}
