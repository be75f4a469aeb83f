#pragma once
// Colour histogram and the box-splitting quantiser that gives an 8-bit frame
// its own best palette: the colour cube (6 bits per channel) is split again and
// again, always the box with the largest squared error, at the plane that
// leaves the smallest total squared error; each box's mean colour becomes one
// palette entry.

#include <cstdint>

class CFrameInterface;

class CColorHistogram
{
public:
    enum : uint32_t
    {
        CELLS = 64 * 64 * 64
    };

    CColorHistogram();
    ~CColorHistogram();
    CColorHistogram(CColorHistogram const&) = delete;
    CColorHistogram& operator=(CColorHistogram const&) = delete;

    // Counts every pixel of a plain 24-bit frame; other frames count nothing.
    void Add(CFrameInterface* frame);
    // Counts one pixel given as its blue, green, red bytes.
    void AddPixel(uint8_t blue, uint8_t green, uint8_t red)
    {
        ++m_Counts[(blue >> 2) * 4096u + (green >> 2) * 64u + (red >> 2)];
    }

    uint32_t* GetCounts() { return m_Counts; }

private:
    uint32_t* m_Counts; // cell (blue >> 2) * 4096 + (green >> 2) * 64 + (red >> 2)
};

// Writes up to colours palette entries of 3 bytes (blue, green, red) from
// palette on and stores the number written in *made. Returns 0 on success and
// 1 when the work memory cannot be had (then nothing is written). A histogram
// without any counted pixel makes no entry.
int quantize(uint32_t* histogram, int colours, unsigned char* palette, int* made);
