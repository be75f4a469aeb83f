/*
 * Works on zero-terminated 16-bit text: comparing, searching, copying, narrowing to bytes and
 * reading numbers. The public compare and search overloads forward to templates, so the second
 * argument may be 16-bit or 8-bit text under the same rules. The Code overloads bring both kinds
 * to unsigned codes first, and the case-blind variants then pass them through FoldCase. The
 * functions share no state, and the copying ones rely on the caller for room.
 */
#include "core/text/CWide.h"

#include <cstdlib>

namespace
{
// Both argument kinds read as codes: 8-bit bytes unsigned.
inline unsigned int Code(unsigned short ch)
{
    return ch;
}
// Without the cast, byte 0xE9 would become -23 where char is signed and never equal the 16-bit
// code 233.
inline unsigned int Code(char ch)
{
    return static_cast<unsigned char>(ch);
}

template <class B> int CompareT(unsigned short const* a, B const* b)
{
    for (;; ++a, ++b)
    {
        unsigned int ca = Code(*a), cb = Code(*b);
        if (ca != cb)
            return static_cast<int>(ca) - static_cast<int>(cb);
        if (ca == 0)
            return 0;
    }
}

// The 64-bit count lets Stricmp pass UINT64_MAX as "no limit"; a zero met in both texts then ends
// the loop.
template <class B> int CompareNoCaseT(unsigned short const* a, B const* b, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
    {
        unsigned int ca = CWide::FoldCase(static_cast<unsigned short>(Code(a[i])));
        unsigned int cb = CWide::FoldCase(static_cast<unsigned short>(Code(b[i])));
        if (ca != cb)
            return static_cast<int>(ca) - static_cast<int>(cb);
        if (ca == 0)
            return 0;
    }
    return 0;
}

template <class B> uint32_t LengthT(B const* text)
{
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// An empty find text matches at once, even in an empty text. Otherwise each start position is
// tried in turn, and the test of text[i] stops a partial match at the terminator.
template <class B> unsigned short const* FindT(unsigned short const* text, B const* find)
{
    if (!*find)
        return text;
    uint32_t findLen = LengthT(find);
    for (; *text; ++text)
    {
        uint32_t i = 0;
        while (i < findLen && text[i] && Code(text[i]) == Code(find[i]))
            ++i;
        if (i == findLen)
            return text;
    }
    return nullptr;
}

template <class B> unsigned short const* FindNoCaseT(unsigned short const* text, B const* find)
{
    if (!*find)
        return text;
    uint32_t findLen = LengthT(find);
    unsigned short first = CWide::FoldCase(static_cast<unsigned short>(Code(find[0])));
    for (; *text; ++text)
    {
        // Comparing the folded first character skips most full comparisons. The limit findLen
        // leaves find's terminator out, so a match may be followed by more text.
        if (CWide::FoldCase(*text) == first && CompareNoCaseT(text, find, findLen) == 0)
            return text;
    }
    return nullptr;
}

inline bool IsCSpace(unsigned short ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

inline int DigitValue(unsigned short ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    // 99 lies above the largest base, 36, so the one test digit >= base also ends a number at the
    // terminator or at punctuation.
    return 99;
}
} // namespace

uint32_t CWide::Strlen(unsigned short const* text)
{
    return LengthT(text);
}

unsigned short* CWide::Strcpy(unsigned short* dst, unsigned short const* src)
{
    uint32_t i = 0;
    do
    {
        // The unit is copied before it is tested, so the terminator goes across too; dst needs
        // room for the length plus one.
        dst[i] = src[i];
    } while (src[i++]);
    return dst;
}

// Fills exactly n units, padding with zeros. When src has n or more characters, dst gets no
// terminator.
unsigned short* CWide::Strncpy(unsigned short* dst, unsigned short const* src, uint32_t n)
{
    uint32_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

int CWide::Strcmp(unsigned short const* a, unsigned short const* b)
{
    return CompareT(a, b);
}
int CWide::Strcmp(unsigned short const* a, char const* b)
{
    return CompareT(a, b);
}
int CWide::Stricmp(unsigned short const* a, unsigned short const* b)
{
    return CompareNoCaseT(a, b, UINT64_MAX);
}
int CWide::Stricmp(unsigned short const* a, char const* b)
{
    return CompareNoCaseT(a, b, UINT64_MAX);
}
int CWide::Strnicmp(unsigned short const* a, unsigned short const* b, uint32_t n)
{
    return CompareNoCaseT(a, b, n);
}
int CWide::Strnicmp(unsigned short const* a, char const* b, uint32_t n)
{
    return CompareNoCaseT(a, b, n);
}

unsigned short const* CWide::Strstr(unsigned short const* text, unsigned short const* find)
{
    return FindT(text, find);
}
unsigned short const* CWide::Strstr(unsigned short const* text, char const* find)
{
    return FindT(text, find);
}
unsigned short const* CWide::Stristr(unsigned short const* text, unsigned short const* find)
{
    return FindNoCaseT(text, find);
}
unsigned short const* CWide::Stristr(unsigned short const* text, char const* find)
{
    return FindNoCaseT(text, find);
}

// Keeps the low byte of each unit, so 0x0141 becomes 0x41, and returns the number of bytes
// written. No terminator is added; the caller must do that.
uint32_t CWide::UnicodeToAscii(char* out, unsigned short const* text, uint32_t n)
{
    uint32_t i = 0;
    for (; i < n && text[i]; ++i)
        out[i] = static_cast<char>(text[i] & 0xFF);
    return i;
}

float CWide::Atof(unsigned short const* text)
{
    char buffer[256];
    // At most 255 characters are taken, which leaves the last byte of the buffer for the zero.
    uint32_t n = UnicodeToAscii(buffer, text, 255);
    buffer[n] = 0;
    return static_cast<float>(atof(buffer));
}

int32_t CWide::Strtol(unsigned short const* text, unsigned short** end, int base)
{
    unsigned short const* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    if (base < 0 || base == 1 || base > 36)
    {
        if (end)
            *end = const_cast<unsigned short*>(text);
        return 0;
    }
    // A "0x" prefix counts only when a hex digit follows it; otherwise the
    // '0' alone is the number.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
    {
        p += 2;
        base = 16;
    }
    else if (base == 0)
    {
        base = p[0] == '0' ? 8 : 10;
    }
    // The negative range reaches one further: -2147483648 is in range, while +2147483648 counts as
    // overflow.
    int64_t const limit = negative ? 2147483648LL : 2147483647LL;
    int64_t value = 0;
    bool overflow = false, anyDigit = false;
    for (;; ++p)
    {
        int digit = DigitValue(*p);
        if (digit >= base)
            break;
        anyDigit = true;
        // After an overflow the value stays put but digits are still consumed, so end lands behind
        // the whole number. The 64-bit value cannot itself overflow, as it is at most 2147483648
        // before a step.
        if (!overflow)
        {
            value = value * base + digit;
            if (value > limit)
                overflow = true;
        }
    }
    // With no digit, as in "  -", end goes back to the very start, before the skipped spaces and
    // sign.
    if (end)
        *end = const_cast<unsigned short*>(anyDigit ? p : text);
    if (!anyDigit)
        return 0;
    if (overflow)
        return negative ? INT32_MIN : INT32_MAX;
    // Negating in 64 bits lets 2147483648 become INT32_MIN before the narrowing.
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t CWide::Atoi(unsigned short const* text)
{
    return Strtol(text, nullptr, 10);
}
