// The launcher's JPEG decoding over arbitrary bytes (Background.jpg, the
// button pictures, the branding pictures): a bad picture gives null and
// never ends the process; a good one has its stated size, can be drawn and
// can mask or be masked.
#include "Porterun/PRImage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::unique_ptr<PRImage> image = PRDecodeJPEG(data, size);
    if (!image)
        return 0;
    if (image->width <= 0 || image->height <= 0 || image->width > kPRMaxImageWidth ||
        image->height > kPRMaxImageHeight ||
        image->pixels.size() != size_t(image->width) * size_t(image->height))
        abort();
    static PRCanvas canvas;
    if (canvas.width == 0)
        canvas.Resize(720, 540, 0xFFFFFF);
    canvas.DrawImage(*image, 9, 22);
    canvas.DrawImage(*image, -image->width / 2, 500);
    PRImage small;
    small.width = 3;
    small.height = 2;
    small.pixels.assign(6, 0xFFFFFFFFu);
    std::unique_ptr<PRImage> masked = CreateMaskedImage(small, *image);
    std::unique_ptr<PRImage> masked2 = CreateMaskedImage(*image, small);
    if (!masked || !masked2 || masked2->pixels.size() != image->pixels.size())
        abort();
    return 0;
}
