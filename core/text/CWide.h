// CWide: functions over zero-terminated 16-bit text (units in machine order).
//
// The "mixed" overloads take 8-bit text as the second argument; an 8-bit
// character then stands for the code of its byte value (0-255). Case folding
// maps only 'a'-'z' to 'A'-'Z'.
#pragma once

#include <cstdint>

class CWide
{
public:
    static uint32_t Strlen(unsigned short const* text);
    static unsigned short* Strcpy(unsigned short* dst, unsigned short const* src);
    // strncpy rules: zero-fills after an early terminator, no terminator when
    // n units were copied.
    static unsigned short* Strncpy(unsigned short* dst, unsigned short const* src, uint32_t n);

    static int Strcmp(unsigned short const* a, unsigned short const* b);
    static int Strcmp(unsigned short const* a, char const* b);
    static int Stricmp(unsigned short const* a, unsigned short const* b);
    static int Stricmp(unsigned short const* a, char const* b);
    static int Strnicmp(unsigned short const* a, unsigned short const* b, uint32_t n);
    static int Strnicmp(unsigned short const* a, char const* b, uint32_t n);

    static unsigned short const* Strstr(unsigned short const* text, unsigned short const* find);
    static unsigned short const* Strstr(unsigned short const* text, char const* find);
    static unsigned short const* Stristr(unsigned short const* text, unsigned short const* find);
    static unsigned short const* Stristr(unsigned short const* text, char const* find);

    // Low byte of each of the first min(n, length) units; no terminator.
    static uint32_t UnicodeToAscii(char* out, unsigned short const* text, uint32_t n);

    static float Atof(unsigned short const* text);
    // strtol rules on 16-bit text, saturating at the 32-bit limits.
    static int32_t Strtol(unsigned short const* text, unsigned short** end, int base);
    static int32_t Atoi(unsigned short const* text);

    static unsigned short FoldCase(unsigned short ch) { return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch; }
};
