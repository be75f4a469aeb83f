#include "ui/sdl/SDLTextInput.h"

#include "os/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ui
{

std::string Latin1FromTypedUtf8(char const* utf8)
{
    std::string out;
    if (!utf8)
        return out;
    auto const* p = reinterpret_cast<unsigned char const*>(utf8);
    for (size_t n = std::strlen(utf8); n > 0;)
    {
        uint32_t code = 0;
        size_t length = DecodeUtf8Sequence(p, n, code);
        if (length == 0)
            length = 1; // one byte at a time: the bytes behind a bad one may begin a good character
        else if (code <= 0xFF)
            out += char(code);
        p += length;
        n -= length;
    }
    return out;
}

} // namespace ui
