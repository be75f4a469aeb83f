#pragma once
// The pixel layouts the renderer reads and writes, and the constant tables
// that widen 565 channels to 8 bits. Everything here is constant data, ready
// before any static initialiser runs.

#include <cstdint>

// 24-bit pixel: three bytes blue, green, red.
struct Pixel24
{
    uint8_t b;
    uint8_t g;
    uint8_t r;
};

// 32-bit pixel: four bytes blue, green, red, alpha (little-endian 0xAARRGGBB).
struct Pixel32
{
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;
};

static_assert(sizeof(Pixel24) == 3, "Pixel24 is three packed bytes");
static_assert(sizeof(Pixel32) == 4, "Pixel32 is four packed bytes");

namespace PixelFormatDetail
{
struct ExpandTable5
{
    uint32_t v[33];
};
struct ExpandTable6
{
    uint32_t v[65];
};
struct SquareTable
{
    uint32_t v[256];
};
struct RoundTable
{
    uint32_t v[256];
};
// Entry i of levels 0..Top: the nearest 8-bit value (no level is halfway);
// entry Top + 1 reads 255.
template <class Table, unsigned Top> constexpr Table MakeExpand()
{
    Table t{};
    for (unsigned i = 0; i <= Top; ++i)
        t.v[i] = (i * 255 + Top / 2) / Top;
    t.v[Top + 1] = 255;
    return t;
}
constexpr SquareTable MakeSquares()
{
    SquareTable t{};
    for (unsigned i = 0; i < 256; ++i)
        t.v[i] = i * i;
    return t;
}
// The nearest level of an 8-bit value among levels 0..top, computed in single
// precision on purpose: these are the values the data was made with.
constexpr RoundTable MakeRound(float top)
{
    RoundTable t{};
    for (unsigned i = 0; i < 256; ++i)
    {
        float const level = static_cast<float>(i) / 255.0f * top + 0.5f;
        t.v[i] = level > 0 ? static_cast<uint32_t>(level) : 0;
    }
    return t;
}
inline constexpr ExpandTable5 kExpand5 = MakeExpand<ExpandTable5, 31>();
inline constexpr RoundTable kRound5 = MakeRound(31.0f);
inline constexpr RoundTable kRound6 = MakeRound(63.0f);
inline constexpr ExpandTable6 kExpand6 = MakeExpand<ExpandTable6, 63>();
inline constexpr SquareTable kSquares = MakeSquares();
} // namespace PixelFormatDetail

// Entry i: the nearest 8-bit value to the 5-bit (6-bit) level i; one entry
// past the last level reads 255.
inline constexpr uint32_t const* pTable5BitTo8Bit = PixelFormatDetail::kExpand5.v;
inline constexpr uint32_t const* pTable6BitTo8Bit = PixelFormatDetail::kExpand6.v;
// Entry i: the nearest 5-bit (6-bit) level to the 8-bit value i.
inline constexpr uint32_t const* pTable8BitTo5Bit = PixelFormatDetail::kRound5.v;
inline constexpr uint32_t const* pTable8BitTo6Bit = PixelFormatDetail::kRound6.v;
// Entry d = d * d.
inline constexpr uint32_t const* pByteSquareTable = PixelFormatDetail::kSquares.v;

// The 8-bit channels of a 565 value.
inline unsigned GetRed_16_0To255(unsigned p)
{
    return pTable5BitTo8Bit[(p >> 11) & 31];
}
inline unsigned GetGreen_16_0To255(unsigned p)
{
    return pTable6BitTo8Bit[(p >> 5) & 63];
}
inline unsigned GetBlue_16_0To255(unsigned p)
{
    return pTable5BitTo8Bit[p & 31];
}

// 555 and 565 values of 8-bit channels, each channel to its nearest level.
inline unsigned RGBTo555(unsigned r, unsigned g, unsigned b)
{
    return pTable8BitTo5Bit[r & 255] << 10 | pTable8BitTo5Bit[g & 255] << 5 | pTable8BitTo5Bit[b & 255];
}
inline unsigned RGBTo565(unsigned r, unsigned g, unsigned b)
{
    return pTable8BitTo5Bit[r & 255] << 11 | pTable8BitTo6Bit[g & 255] << 5 | pTable8BitTo5Bit[b & 255];
}

// Sets count bytes to the low byte of value.
void FastByteFill(unsigned char* destination, unsigned value, unsigned count);
