// Free functions over zero-terminated 8-bit text.
//
// They fix what the rest of the engine relies on: white space is exactly
// "\t \r\n", case-insensitive matching folds ASCII letters only, and every
// printf-style result can be sized ahead by an upper estimate.
#pragma once

#include <cstdarg>
#include <cstdint>

// The white-space set of the whole engine.
extern char const* const kWhiteSpaceChars; // "\t \r\n"
inline bool IsWhiteSpaceChar(int ch)
{
    return ch == '\t' || ch == ' ' || ch == '\r' || ch == '\n';
}

// Value of a hexadecimal digit (either case), or -1 when c is none.
inline int ParseHexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// FNV-1a over the text with its ASCII letters folded, so that names equal
// under the engine's case-insensitive compare hash alike. Null hashes as "".
inline uint32_t FoldedHash(char const* text)
{
    uint32_t hash = 2166136261u;
    for (char const* p = text ? text : ""; *p; ++p)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// Upper estimate of the length of the printf-style result (terminator not
// counted). Knows %% %c %d %i %u %e %E %f %g %G %p %s %S; any other
// conversion is estimated generously. The C library's extra flags (digit
// grouping, locale digits) are skipped as printf skips them. args is consumed.
uint32_t GetSprintfResultLen(char const* format, va_list args);

bool StripSufixIfPresent(char* text, char const* suffix);
bool StripPrefixIfPresent(char* text, char const* prefix);
void StripAllBut(char* text, char const* allowed);
void StripWhiteSpace(char* text);
void StringReplaceChar(char* text, char from, char to);
char* FindFirstNonWhiteSpace(char* text);
char const* FindFirstNonWhiteSpace(char const* text);
bool IsAllWhiteSpace(char const* text);

// Compares at most n bytes after tolower; bytes taken as signed characters.
int Ostrnicmp(char const* a, char const* b, unsigned int n);
// First position of find in text ignoring case; null when none (empty text
// never matches).
char const* stristr(char const* text, char const* find);
char* stristr(char* text, char const* find);

// Decimal only: radix is not used. Returns the number of characters written
// (buffer needs room for 12).
int Oitoa(int value, char* buffer, int radix);

// A new[] copy of text, freed by the caller with delete[]; null for null.
char* AllocateDString(char const* text, char const* file = nullptr, unsigned int line = 0);

// 2n upper-case hex digits and a terminator (out needs 2n + 1 bytes).
void BinToHexString(char* out, unsigned char const* bytes, unsigned int n);
// Decodes min(n, strlen(hex) / 2) bytes; returns the number written.
unsigned int HexStringToBin(unsigned char* out, char const* hex, unsigned int n);
