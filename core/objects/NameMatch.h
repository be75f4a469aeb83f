#pragma once
// Equality of names with their ASCII letters folded, as strcasecmp answers it
// in the C locale. Inline because the object file readers ask on nearly
// every line, and most names differ in their first letter or their length.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline bool EqualNoCase(char const* a, char const* b)
{
    for (;; ++a, ++b)
    {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x != y)
        {
            if (x >= 'A' && x <= 'Z')
                x = static_cast<unsigned char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<unsigned char>(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        if (x == 0)
            return true;
    }
}

namespace NameMatchDetail
{
// The eight bytes of a word with 'A'-'Z' made 'a'-'z'; bytes from 0x80 up
// stay as they are, as the C locale leaves them.
inline uint64_t FoldWord(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t const low7 = word & (0x7F * kOnes);
    uint64_t const aboveZ = low7 + (0x7F - 'Z') * kOnes; // top bit set where the byte is past 'Z'
    uint64_t const fromA = low7 + (0x80 - 'A') * kOnes;  // top bit set where the byte is 'A' or past it
    uint64_t const upper = fromA & ~aboveZ & ~word & (0x80 * kOnes);
    return word | (upper >> 2);
}

inline uint64_t Load8(char const* p)
{
    uint64_t word;
    memcpy(&word, p, 8);
    return word;
}

// Up to seven bytes as one word, read without passing the last of them. The
// two reads may overlap; both names are read the same way.
inline uint64_t LoadShort(char const* p, size_t n)
{
    if (n >= 4)
    {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + n - 4, 4);
        return lo | (static_cast<uint64_t>(hi) << 32);
    }
    if (n >= 2)
    {
        uint16_t lo, hi;
        memcpy(&lo, p, 2);
        memcpy(&hi, p + n - 2, 2);
        return lo | (static_cast<uint32_t>(hi) << 16);
    }
    return n ? static_cast<unsigned char>(*p) : 0;
}

inline bool SameWord(uint64_t a, uint64_t b)
{
    return a == b || FoldWord(a) == FoldWord(b);
}
} // namespace NameMatchDetail

// The n bytes at a and at b are alike with ASCII letters folded: eight bytes
// at a time, folding only a word that differs. Reads exactly n bytes of each.
inline bool EqualNoCaseN(char const* a, char const* b, size_t n)
{
    using namespace NameMatchDetail;
    if (n < 8)
        return SameWord(LoadShort(a, n), LoadShort(b, n));
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!SameWord(Load8(a + i), Load8(b + i)))
            return false;
    return i == n || SameWord(Load8(a + n - 8), Load8(b + n - 8));
}
