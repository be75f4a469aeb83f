#include "ui/UIWindowPicture.h"

#include "ui/UIScript.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ui
{

void WindowPicture::FreeDeleter::operator()(uint8_t* p) const
{
    std::free(p);
}

void WindowPicture::Open(int width, int height)
{
    m_Pixels.reset();
    m_Width = m_Height = 0;
    if (width <= 0 || height <= 0)
        return;
    // calloc of a picture this size maps fresh zero pages instead of writing
    // zeros: the pages are first touched by the first frame drawn or copied.
    m_Pixels.reset(static_cast<uint8_t*>(std::calloc(size_t(width) * size_t(height), 4)));
    if (!m_Pixels)
        return;
    m_Width = width;
    m_Height = height;
}

void WindowPicture::Copy(const uint8_t* pixels, int width, int height, int pitchBytes)
{
    if (!IsOpen() || !pixels || width <= 0 || height <= 0 || pitchBytes < width * 4)
        return;
    if (pixels == m_Pixels.get() && pitchBytes == Pitch())
        return; // drawn in place
    int w = std::min(width, m_Width), h = std::min(height, m_Height);
    for (int y = 0; y < h; ++y)
        std::memmove(m_Pixels.get() + size_t(y) * size_t(Pitch()), pixels + size_t(y) * size_t(pitchBytes),
                     size_t(w) * 4);
}

bool WindowPicture::Dump(const std::string& path, std::string& error) const
{
    return WritePNG(path, m_Pixels.get(), m_Width, m_Height, Pitch(), error);
}

} // namespace ui
