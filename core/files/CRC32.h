// CRC-32 of ISO 3309 / zip (reflected polynomial 0xEDB88320), over zlib's
// table-driven implementation.
#pragma once

#include <cstdint>

uint32_t InitCRC32();
uint32_t UpdateCRC32(uint32_t crc, void const* bytes, unsigned long n);
uint32_t FinishCRC32(uint32_t crc);
uint32_t CalculateCRC32(void const* bytes, unsigned long n);
