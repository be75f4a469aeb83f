/*
 * Measures, trims, compares, searches and converts zero-terminated 8-bit text. The stripping
 * functions edit the caller's buffer in place and can only shorten it, so they need no extra room.
 * Prefix removal and substring search share one bounded, case-folding compare, which stops at a
 * terminator and so keeps both inside their texts. The length estimate walks a printf format along
 * with its arguments, and has to fetch each argument with the type the caller passed or later ones
 * are misread.
 */
#include "core/text/TextFunctions.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

char const* const kWhiteSpaceChars = "\t \r\n";

namespace
{
// The size a length modifier gives an integer argument, so that the estimate
// fetches arguments of the width the caller passed.
enum class ArgWidth
{
    Int,
    Long,
    LongLong,
    Size,
    IntMax,
    PtrDiff,
    LongDouble
};

// The list is taken by reference so that the caller's walk moves on with each fetch. A modifier
// with no integer type of its own falls to the default and fetches an int.
uint64_t FetchInteger(va_list& args, ArgWidth width)
{
    switch (width)
    {
    case ArgWidth::Long:
        return static_cast<uint64_t>(va_arg(args, long));
    case ArgWidth::LongLong:
        return static_cast<uint64_t>(va_arg(args, long long));
    case ArgWidth::Size:
        return static_cast<uint64_t>(va_arg(args, size_t));
    case ArgWidth::IntMax:
        return static_cast<uint64_t>(va_arg(args, intmax_t));
    case ArgWidth::PtrDiff:
        return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    default:
        return static_cast<uint64_t>(va_arg(args, int));
    }
}
} // namespace

uint32_t GetSprintfResultLen(char const* format, va_list callerArgs)
{
    if (!format)
        return 0;
    // A local copy: a va_list parameter cannot be passed on by reference.
    va_list args;
    va_copy(args, callerArgs);
    uint64_t total = 0;
    char const* p = format;
    while (*p)
    {
        // Text outside a conversion counts one for each byte.
        if (*p != '%')
        {
            ++total;
            ++p;
            continue;
        }
        ++p; // past '%'
        uint64_t c = 0;
        // dot tells whether the next number is a width or a precision; havePrecision is set only
        // once a usable precision was read, so a negative '*' after the dot leaves it false.
        bool haveWidth = false, havePrecision = false, dot = false;
        uint64_t width = 0, precision = 0;
        ArgWidth argWidth = ArgWidth::Int;
        bool done = false;
        // Each pass takes one flag, number, length modifier or conversion letter, and only a
        // conversion letter sets done. A format that ends in mid-conversion stops at its
        // terminator.
        while (*p && !done)
        {
            char ch = *p;
            // The C library also takes '\'' (digit grouping) and 'I' (locale
            // digits) as flags: skipping them keeps the walk on the same
            // arguments as printf, so a later "%s" reads a text.
            if (ch == ' ' || ch == '+' || ch == '-' || (ch == '0' && !dot) || ch == '\'' || ch == 'I')
            {
                ++p;
            }
            else if (ch == '#')
            {
                // Room for a "0x" prefix.
                c += 2;
                ++p;
            }
            else if (ch == '.')
            {
                dot = true;
                ++p;
            }
            else if ((ch >= '0' && ch <= '9') || ch == '*')
            {
                uint64_t number = 0;
                bool valid = true;
                if (ch == '*')
                {
                    // The '*' argument comes before the value it formats, so it has to be fetched
                    // here to keep the list in step.
                    int n = va_arg(args, int);
                    if (n < 0)
                    {
                        // A negative width means left-justified; a negative
                        // precision means none.
                        valid = !dot;
                        // Widened before the sign is changed, because negating the smallest int
                        // would overflow in 32 bits.
                        number = static_cast<uint64_t>(-static_cast<int64_t>(n));
                    }
                    else
                    {
                        number = static_cast<uint64_t>(n);
                    }
                    ++p;
                }
                else
                {
                    while (*p >= '0' && *p <= '9')
                    {
                        // Digits stop counting once the number has reached the 32-bit limit, so a
                        // long run of them cannot wrap the 64-bit value; the remaining digits are
                        // still skipped.
                        if (number < 0xFFFFFFFFull)
                            number = number * 10 + static_cast<uint64_t>(*p - '0');
                        ++p;
                    }
                }
                if (dot)
                {
                    if (valid)
                    {
                        havePrecision = true;
                        precision = number;
                    }
                }
                else
                {
                    haveWidth = true;
                    width = number;
                    dot = false;
                }
            }
            else
            {
                ++p;
                switch (ch)
                {
                case '%':
                    c += 1;
                    done = true;
                    break;
                // A char passed through "..." is promoted to int, so int is the type to fetch.
                case 'c':
                    (void)va_arg(args, int);
                    c += 1;
                    done = true;
                    break;
                case 'C':
                    (void)va_arg(args, wint_t);
                    // One wide character can turn into several bytes, at most MB_LEN_MAX.
                    c += MB_LEN_MAX;
                    done = true;
                    break;
                case 'd':
                case 'i':
                case 'u':
                case 'x':
                case 'X':
                case 'o':
                    // 32 covers every 64-bit value in any of these bases,
                    // prefix included.
                    (void)FetchInteger(args, argWidth);
                    c += 32;
                    done = true;
                    break;
                case 'e':
                case 'E':
                case 'f':
                case 'F':
                case 'g':
                case 'G':
                case 'a':
                case 'A':
                    if (argWidth == ArgWidth::LongDouble)
                        (void)va_arg(args, long double);
                    else
                        (void)va_arg(args, double);
                    c += 64;
                    done = true;
                    break;
                case 'p':
                    (void)va_arg(args, void*);
                    c += 10;
                    done = true;
                    break;
                case 's':
                {
                    // The argument's real length is measured. With a precision, the text need not
                    // be terminated within that many bytes, hence strnlen rather than strlen.
                    char const* s = va_arg(args, char const*);
                    if (!s)
                        c += 6; // "(null)"
                    else if (havePrecision)
                        c += strnlen(
                            s, static_cast<size_t>(precision < 0xFFFFFFFFull ? precision : 0xFFFFFFFFull));
                    else
                        c += strlen(s);
                    // A precision also caps the "(null)" text: "%.3s" with a null pointer counts
                    // 3, not 6.
                    if (havePrecision && c > precision)
                        c = precision;
                    done = true;
                    break;
                }
                case 'S':
                    (void)va_arg(args, void*);
                    done = true;
                    break;
                // Prints nothing, yet its pointer has to be taken off the list.
                case 'n':
                    (void)va_arg(args, void*);
                    done = true;
                    break;
                // Short and char arguments arrive promoted to int, so the width stays as it is.
                case 'h':
                    break;
                case 'l':
                    // The first 'l' selects long and a second one long long.
                    argWidth = argWidth == ArgWidth::Long ? ArgWidth::LongLong : ArgWidth::Long;
                    break;
                case 'q':
                    argWidth = ArgWidth::LongLong;
                    break;
                case 'L':
                    argWidth = ArgWidth::LongDouble;
                    break;
                case 'z':
                case 'Z':
                    argWidth = ArgWidth::Size;
                    break;
                case 'j':
                    argWidth = ArgWidth::IntMax;
                    break;
                case 't':
                    argWidth = ArgWidth::PtrDiff;
                    break;
                default:
                    // Not a conversion the engine uses: printf prints it as it
                    // stands, so count it and end here.
                    c += 2;
                    done = true;
                    break;
                }
            }
        }
        // The width is a minimum: "%10s" with "abc" raises 3 to 10, while "%2s" leaves 3.
        if (haveWidth && width > c)
            c = width;
        total += c;
        // Saturates rather than wrapping, so the cast to 32 bits below cannot turn a huge result
        // into a small one.
        if (total >= 0xFFFFFFFFull)
        {
            total = 0xFFFFFFFFull;
            break;
        }
    }
    va_end(args);
    return static_cast<uint32_t>(total);
}

bool StripSufixIfPresent(char* text, char const* suffix)
{
    if (!text || !suffix || !*suffix)
        return false;
    // The length test keeps the start of the compare inside text. For "track.MP3" and ".mp3" it
    // starts at 9 - 4 = 5, and the cut there leaves "track".
    size_t textLen = strlen(text), suffixLen = strlen(suffix);
    if (suffixLen > textLen)
        return false;
    if (strcasecmp(text + textLen - suffixLen, suffix) != 0)
        return false;
    text[textLen - suffixLen] = 0;
    return true;
}

bool StripPrefixIfPresent(char* text, char const* prefix)
{
    if (!text || !prefix)
        return false;
    size_t prefixLen = strlen(prefix);
    // A text shorter than the prefix differs at its terminator, so nothing behind it is read. An
    // empty prefix matches and leaves the text unchanged.
    if (Ostrnicmp(text, prefix, static_cast<unsigned int>(prefixLen)) != 0)
        return false;
    // Source and target overlap, which memmove allows and memcpy does not; the extra byte moves
    // the terminator too.
    memmove(text, text + prefixLen, strlen(text + prefixLen) + 1);
    return true;
}

void StripAllBut(char* text, char const* allowed)
{
    if (!text)
        return;
    // The write position never gets ahead of the read position, so no byte is overwritten before
    // it was examined. A null allowed set empties the text.
    char* out = text;
    for (char const* in = text; *in; ++in)
    {
        if (allowed && strchr(allowed, *in))
            *out++ = *in;
    }
    *out = 0;
}

void StripWhiteSpace(char* text)
{
    if (!text)
        return;
    char* out = text;
    for (char const* in = text; *in; ++in)
    {
        if (!IsWhiteSpaceChar(*in))
            *out++ = *in;
    }
    *out = 0;
}

void StringReplaceChar(char* text, char from, char to)
{
    if (!text)
        return;
    for (; *text; ++text)
        if (*text == from)
            *text = to;
}

char* FindFirstNonWhiteSpace(char* text)
{
    return const_cast<char*>(FindFirstNonWhiteSpace(static_cast<char const*>(text)));
}

char const* FindFirstNonWhiteSpace(char const* text)
{
    // The terminator is not white space, so the scan ends there at the latest.
    while (IsWhiteSpaceChar(*text))
        ++text;
    return text;
}

bool IsAllWhiteSpace(char const* text)
{
    // Null has to be tested first because the scan reads through the pointer.
    return !text || *FindFirstNonWhiteSpace(text) == 0;
}

namespace
{
// tolower of the C locale on a byte taken as a signed character.
inline int LowerSigned(char ch)
{
    // The explicit signed cast gives the same order whether plain char is signed or not: byte 0xE9
    // becomes -23 and sorts before every ASCII letter.
    int c = static_cast<signed char>(ch);
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
} // namespace

int Ostrnicmp(char const* a, char const* b, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
    {
        int ca = LowerSigned(a[i]), cb = LowerSigned(b[i]);
        if (ca != cb)
            return ca - cb;
        // Both texts ended together, so they are equal even though n was not reached.
        if (ca == 0)
            return 0;
    }
    return 0;
}

char const* stristr(char const* text, char const* find)
{
    if (!text || !find)
        return nullptr;
    // With an empty find the length is 0, and the compare succeeds at the first character of a
    // non-empty text.
    unsigned int findLen = static_cast<unsigned int>(strlen(find));
    for (char const* p = text; *p; ++p)
    {
        if (Ostrnicmp(p, find, findLen) == 0)
            return p;
    }
    return nullptr;
}

char* stristr(char* text, char const* find)
{
    return const_cast<char*>(stristr(static_cast<char const*>(text), find));
}

int Oitoa(int value, char* buffer, int /*radix*/)
{
    // The longest result, "-2147483648", has 11 characters, which with the terminator makes 12.
    return snprintf(buffer, 12, "%d", value);
}

char* AllocateDString(char const* text, char const* /*file*/, unsigned int /*line*/)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = new char[n];
    memcpy(copy, text, n);
    return copy;
}

void BinToHexString(char* out, unsigned char const* bytes, unsigned int n)
{
    static char const digits[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < n; ++i)
    {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0xF];
    }
    *out = 0;
}

namespace
{
// Any byte gives a value; non-digits are not rejected.
inline unsigned int HexDigitValue(unsigned char b)
{
    // The ranges are tested from the top down, as lower-case letters have the highest codes: 'a'
    // is 97 - 87 = 10 and 'A' is 65 - 55 = 10.
    if (b >= 'a')
        return b - 87u;
    if (b >= 'A')
        return b - 55u;
    return static_cast<unsigned int>(b - '0');
}
} // namespace

unsigned int HexStringToBin(unsigned char* out, char const* hex, unsigned int n)
{
    if (!hex)
        return 0;
    // An odd last digit is dropped: "3FA" holds one pair and gives the single byte 0x3F.
    size_t pairs = strlen(hex) / 2;
    unsigned int count = pairs < n ? static_cast<unsigned int>(pairs) : n;
    for (unsigned int i = 0; i < count; ++i)
    {
        unsigned int hi = HexDigitValue(static_cast<unsigned char>(hex[2 * i]));
        unsigned int lo = HexDigitValue(static_cast<unsigned char>(hex[2 * i + 1]));
        out[i] = static_cast<unsigned char>((hi * 16u) | lo);
    }
    return count;
}
