#include "core/files/CRC32.h"

#include <zlib.h>

// zlib keeps the register complemented between calls; these functions keep
// the classic form (start at all ones, complement at the end) on top of it.

uint32_t InitCRC32()
{
    return 0xFFFFFFFFu;
}

uint32_t UpdateCRC32(uint32_t crc, void const* bytes, unsigned long n)
{
    unsigned char const* p = static_cast<unsigned char const*>(bytes);
    uLong z = (uLong)(crc ^ 0xFFFFFFFFu);
    while (n > 0)
    {
        uInt chunk = n > 0x40000000ul ? 0x40000000u : (uInt)n;
        z = crc32(z, p, chunk);
        p += chunk;
        n -= chunk;
    }
    return (uint32_t)z ^ 0xFFFFFFFFu;
}

uint32_t FinishCRC32(uint32_t crc)
{
    return crc ^ 0xFFFFFFFFu;
}

uint32_t CalculateCRC32(void const* bytes, unsigned long n)
{
    return FinishCRC32(UpdateCRC32(InitCRC32(), bytes, n));
}
