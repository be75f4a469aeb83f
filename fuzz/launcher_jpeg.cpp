// The launcher's JPEG decoding over arbitrary bytes (Background.jpg, the
// button pictures, the branding pictures): a bad picture gives null and
// never ends the process; a good one has its stated size, can be drawn and
// can mask or be masked. Decoding row by row straight onto a canvas or into
// a picture's opacity agrees with drawing or masking with the decoded
// picture, and refuses what the picture decoder refuses.
#include "Porterun/PRImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// The bytes as a canvas straight from the decoder and through the picture
// agree, at an offset that clips the picture on two sides.
void CheckDrawnStraight(uint8_t const* data, size_t size, PRImage const* image)
{
    static PRCanvas straight, through;
    if (straight.width == 0)
    {
        straight.Resize(96, 64, 0);
        through.Resize(96, 64, 0);
    }
    straight.Fill(0x123456);
    through.Fill(0x123456);
    bool const drawn = PRDrawJPEG(straight, data, size, -5, 7);
    if (drawn != (image != nullptr))
        abort();
    if (!image)
        return; // a picture refused late may leave rows drawn
    through.DrawImage(*image, -5, 7);
    if (std::memcmp(straight.Pixels(), through.Pixels(), straight.PixelCount() * 4) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::unique_ptr<PRImage> image = PRDecodeJPEG(data, size);
    CheckDrawnStraight(data, size, image.get());
    PRImage maskedInPlace;
    maskedInPlace.width = 5;
    maskedInPlace.height = 3;
    maskedInPlace.pixels.assign(15, 0xFF808080u);
    bool const maskApplied = PRApplyJPEGMask(maskedInPlace, data, size);
    if (!image)
    {
        if (maskApplied)
            abort();
        return 0;
    }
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
    PRImage grey;
    grey.width = 5;
    grey.height = 3;
    grey.pixels.assign(15, 0xFF808080u);
    std::unique_ptr<PRImage> maskedCopy = CreateMaskedImage(grey, *image);
    if (!maskApplied || !maskedCopy || maskedCopy->pixels != maskedInPlace.pixels)
        abort();
    return 0;
}
