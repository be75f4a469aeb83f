/*
 * Loads a whole PNG into packed RGB memory through libpng's simplified two-step read.
 */
#include "PngPicture.h"

#include <png.h>

bool ReadPngPicture(std::string const& path, PngPicture& out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // Row stride 0 means rows packed without padding, as PngPicture::At indexes them.
    bool const ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}
