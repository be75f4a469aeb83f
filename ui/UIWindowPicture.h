// The kept picture of a backend's window: what was presented last, for
// dumps and for clients that draw in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ui
{

// The last picture presented in the window, 32-bit rows of the window's size.
class WindowPicture
{
public:
    // A black picture of the size. Its pages are the system's zero pages
    // until written, so opening costs nothing in memory or time.
    void Open(int width, int height);
    bool IsOpen() const { return m_Width > 0; }
    // Copies a presented picture, clipped to the window; nothing before Open
    // or for a pitch shorter than a row. The picture's own pixels (Buffer)
    // are already in place.
    void Copy(const uint8_t* pixels, int width, int height, int pitchBytes);
    // Writes the picture as PNG; false with the reason in error.
    bool Dump(const std::string& path, std::string& error) const;

    const uint8_t* Data() const { return m_Pixels.get(); }
    // The picture's pixels for a client to draw into; null before Open.
    uint8_t* Buffer() { return m_Pixels.get(); }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int Pitch() const { return m_Width * 4; }

private:
    struct FreeDeleter
    {
        void operator()(uint8_t* p) const;
    };
    int m_Width = 0, m_Height = 0;
    std::unique_ptr<uint8_t, FreeDeleter> m_Pixels; // m_Height rows of m_Width pixels
};

} // namespace ui
