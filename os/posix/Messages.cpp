// Fatal reports and the no-op event services of this platform.
#include "os/Platform.h"

#include <cstdio>

void ShowSystemMessage(char const* title, char const* text)
{
    title = title ? title : "(null)";
    text = text ? text : "(null)";
    // The caller usually ends the process next; the report must not be lost
    // in a buffer if it ends by a signal instead.
    bool const shown =
        std::printf("SYSTEM MESSAGE: %s ... %s\n", title, text) >= 0 && std::fflush(stdout) == 0;
    // It is the player's only word of why the program ends: one that
    // standard output did not take (a pipe whose reader left, a full disk,
    // no standard output) goes to standard error.
    if (!shown)
    {
        std::fprintf(stderr, "SYSTEM MESSAGE: %s ... %s\n", title, text);
        std::fflush(stderr);
    }
}

void GlobalShowWarningMessage(char const*) {}

void ProcessSystemEvents() {}

int LaunchProgram(char const*, char const*)
{
    return 0;
}

bool IsLaunchedProgramStillRunning(uint32_t)
{
    return false;
}

void MinimizeGameWindow() {}

bool HalIsBadPointer(void const*)
{
    return false;
}

char* itoa(int value, char* buffer, int radix)
{
    if (!buffer)
        return buffer;
    if (radix < 2 || radix > 36)
    {
        buffer[0] = '\0';
        return buffer;
    }
    char digits[34];
    int count = 0;
    bool negative = radix == 10 && value < 0;
    // Work in unsigned arithmetic so that INT_MIN has a magnitude.
    uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
    do
    {
        uint32_t digit = magnitude % uint32_t(radix);
        digits[count++] = char(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        magnitude /= uint32_t(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative)
        *out++ = '-';
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return buffer;
}
