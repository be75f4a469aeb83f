// Fatal reports and the no-op event services of this platform.
#include "os/Platform.h"

#include <cstdio>

void ShowSystemMessage(char const* title, char const* text)
{
    std::printf("SYSTEM MESSAGE: %s ... %s\n", title ? title : "(null)", text ? text : "(null)");
    // The caller usually ends the process next; the report must not be lost
    // in a buffer if it ends by a signal instead.
    std::fflush(stdout);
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
