#pragma once
// Rectangles of surfaces and drawing. Right and bottom are exclusive, so the
// width is right - left and a rectangle with right <= left or bottom <= top
// is empty.

#include <cstdint>

struct CRect
{
    int32_t left;   // first column inside
    int32_t top;    // first row inside
    int32_t right;  // first column after the rectangle
    int32_t bottom; // first row below the rectangle

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Offset(int32_t dx, int32_t dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
};

// The same four edges in surface units as floats (line clipping of
// anti-aliased lines).
struct CFRect
{
    float left;
    float top;
    float right;
    float bottom;
};
