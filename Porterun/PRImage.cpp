#include "Porterun/PRImage.h"

#include "Porterun/PRUtil.h"
#include "os/FileNames.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <string>

void PRCanvas::Resize(int w, int h, uint32_t colour)
{
    width = w;
    height = h;
    m_Own.assign(size_t(w) * size_t(h), colour);
    m_Pixels = m_Own.data();
}

void PRCanvas::Attach(uint32_t* lent, int w, int h)
{
    std::vector<uint32_t>().swap(m_Own);
    width = lent ? w : 0;
    height = lent ? h : 0;
    m_Pixels = lent;
}

void PRCanvas::Fill(uint32_t colour)
{
    std::fill(m_Pixels, m_Pixels + PixelCount(), colour);
}

// Positions come from the configuration and may be anywhere in the int
// range: clipping is done in 64 bits so that no sum overflows.
void PRCanvas::FillRect(int x, int y, int w, int h, uint32_t colour)
{
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = int(std::min<int64_t>(int64_t(x) + w, width));
    int y1 = int(std::min<int64_t>(int64_t(y) + h, height));
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
            m_Pixels[size_t(yy) * size_t(width) + size_t(xx)] = colour & 0xFFFFFF;
}

void PRCanvas::DrawImage(const PRImage& src, int x, int y)
{
    if (src.width <= 0 || src.height <= 0 || src.pixels.size() < size_t(src.width) * size_t(src.height))
        return;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = int(std::min<int64_t>(int64_t(x) + src.width, width));
    int y1 = int(std::min<int64_t>(int64_t(y) + src.height, height));
    for (int yy = y0; yy < y1; ++yy)
    {
        const uint32_t* s = &src.pixels[size_t(int64_t(yy) - y) * size_t(src.width)];
        uint32_t* d = &m_Pixels[size_t(yy) * size_t(width)];
        for (int xx = x0; xx < x1; ++xx)
        {
            uint32_t p = s[int64_t(xx) - x];
            uint32_t a = p >> 24;
            if (a == 255)
                d[xx] = p & 0xFFFFFF;
            else if (a != 0)
            {
                uint32_t q = d[xx], out = 0;
                for (int shift = 0; shift < 24; shift += 8)
                {
                    uint32_t sc = (p >> shift) & 0xFF, dc = (q >> shift) & 0xFF;
                    out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
                }
                d[xx] = out;
            }
        }
    }
}

namespace
{

struct JpegError
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
    std::string* reason; // where the refusal's reason goes; may be null
};

void SetReason(std::string* reason, const char* text)
{
    if (reason)
        *reason = text;
}

// libjpeg's message of the error that ends the decode, named with the
// picture's kind when libjpeg names only the conversion it cannot make.
void OnJpegError(j_common_ptr info)
{
    JpegError* err = reinterpret_cast<JpegError*>(info->err);
    if (err->reason && err->reason->empty())
    {
        char message[JMSG_LENGTH_MAX];
        (*info->err->format_message)(info, message);
        *err->reason = message;
        if (info->is_decompressor && info->err->msg_code == JERR_CONVERSION_NOTIMPL)
        {
            J_COLOR_SPACE space = reinterpret_cast<j_decompress_ptr>(info)->jpeg_color_space;
            if (space == JCS_CMYK || space == JCS_YCCK)
                *err->reason += space == JCS_CMYK ? " (a CMYK picture; grey and colour pictures are shown)"
                                                  : " (a YCCK picture; grey and colour pictures are shown)";
        }
    }
    longjmp(err->jump, 1);
}

// Ends the decode with a reason of the launcher's own. The text is made
// here, so that the jump leaves no object of the decoder's frame behind.
void Refuse(j_common_ptr info, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Refuse(j_common_ptr info, const char* format, ...)
{
    JpegError* err = reinterpret_cast<JpegError*>(info->err);
    char text[200];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    SetReason(err->reason, text);
    longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

// A progressive picture is read scan by scan over the whole image; a file of
// thousands of tiny scans would keep the launcher busy for minutes. Real
// pictures have a dozen or so.
const int kMaxJpegScans = 500;

void OnJpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans)
        Refuse(info, "more than %d scans in a progressive picture", kMaxJpegScans);
}

// Decodes the JPEG row by row: onSize(width, height) once the header is read
// (false stops the decode, nothing drawn), then onRow(y, rgb) for each row of
// width red, green, blue triples. False when the data is no JPEG libjpeg can
// read, is refused by its size or fails part way; the reason then goes to
// *reason when it is given.
template <class OnSize, class OnRow>
bool DecodeJPEGRows(const uint8_t* data, size_t size, OnSize onSize, OnRow onRow, std::string* reason)
{
    if (reason)
        reason->clear();
    if (!data)
    {
        SetReason(reason, "no data");
        return false;
    }
    if (size > (64u << 20))
    {
        SetReason(reason, "larger than 64 MB");
        return false;
    }
    jpeg_decompress_struct info;
    JpegError err;
    err.reason = reason;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.output_message = OnJpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = OnJpegProgress;
    std::vector<uint8_t> row;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > unsigned(kPRMaxImageWidth) ||
        info.image_height > unsigned(kPRMaxImageHeight))
        Refuse(reinterpret_cast<j_common_ptr>(&info),
               "a picture of %u x %u pixels is larger than the launcher shows (at most %d x %d)", info.image_width,
               info.image_height, kPRMaxImageWidth, kPRMaxImageHeight);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3)
        Refuse(reinterpret_cast<j_common_ptr>(&info), "%d components per pixel where 3 were asked for",
               info.output_components);
    if (!onSize(int(info.output_width), int(info.output_height)))
    {
        jpeg_destroy_decompress(&info);
        SetReason(reason, "refused by its size");
        return false;
    }
    row.resize(size_t(info.output_width) * 3);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[1] = {row.data()};
        unsigned y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        onRow(int(y), row.data());
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Red, green, blue triples as 32-bit pixels with the given top byte.
void RGBToPixels(const uint8_t* rgb, uint32_t* out, int count, uint32_t top)
{
    for (int x = 0; x < count; ++x)
        out[x] = top | (uint32_t(rgb[size_t(x) * 3]) << 16) | (uint32_t(rgb[size_t(x) * 3 + 1]) << 8) |
                 rgb[size_t(x) * 3 + 2];
}

} // namespace

std::unique_ptr<PRImage> PRDecodeJPEG(const uint8_t* data, size_t size, std::string* reason)
{
    auto image = std::make_unique<PRImage>();
    bool ok = DecodeJPEGRows(
        data, size,
        [&](int w, int h)
        {
            image->width = w;
            image->height = h;
            // Rows a broken stream never delivers stay opaque black.
            image->pixels.assign(size_t(w) * size_t(h), 0xFF000000u);
            return true;
        },
        [&](int y, const uint8_t* rgb)
        { RGBToPixels(rgb, &image->pixels[size_t(y) * size_t(image->width)], image->width, 0xFF000000u); },
        reason);
    return ok ? std::move(image) : nullptr;
}

bool PRDrawJPEG(PRCanvas& canvas, const uint8_t* data, size_t size, int x, int y, std::string* reason)
{
    // The clipped columns of the picture, as in DrawImage; every JPEG pixel is
    // opaque, so a drawn pixel is the picture's colour.
    int x0 = 0, x1 = 0, height = 0, delivered = 0;
    auto rowAt = [&](int row) -> uint32_t*
    {
        int64_t yy = int64_t(y) + row;
        if (yy < 0 || yy >= canvas.height || x0 >= x1)
            return nullptr;
        return canvas.Pixels() + size_t(yy) * size_t(canvas.width) + size_t(x0);
    };
    bool ok = DecodeJPEGRows(
        data, size,
        [&](int w, int h)
        {
            height = h;
            x0 = std::max(x, 0);
            x1 = int(std::min<int64_t>(int64_t(x) + w, canvas.width));
            return true;
        },
        [&](int row, const uint8_t* rgb)
        {
            delivered = row + 1;
            if (uint32_t* d = rowAt(row))
                RGBToPixels(rgb + size_t(int64_t(x0) - x) * 3, d, x1 - x0, 0);
        },
        reason);
    // Rows a broken stream never delivers are black, as the picture's own are.
    for (int row = delivered; ok && row < height; ++row)
        if (uint32_t* d = rowAt(row))
            std::fill(d, d + (x1 - x0), 0u);
    return ok;
}

std::unique_ptr<PRImage> PRLoadJPEGFile(const char* path, std::string* reason)
{
    std::vector<uint8_t> data;
    os::FileNotRead why;
    if (!path || !os::ReadOwnFile(path, data, 64u << 20, &why))
    {
        SetReason(reason, ("the file could not be read: " + (path ? why.reason : std::string("no file named"))).c_str());
        return nullptr;
    }
    return PRDecodeJPEG(data.data(), data.size(), reason);
}

namespace
{

// Device grey of a mask pixel (luminance of its red, green, blue).
uint32_t MaskGrey(uint32_t r, uint32_t g, uint32_t b)
{
    return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

// The mask is scaled to the image: nearest mask pixel by centre.
int MaskIndex(int i, int maskSize, int imageSize)
{
    return int((int64_t(i) * 2 + 1) * maskSize / (int64_t(imageSize) * 2));
}

} // namespace

std::unique_ptr<PRImage> CreateMaskedImage(const PRImage& image, const PRImage& mask)
{
    if (image.width <= 0 || image.height <= 0 || mask.width <= 0 || mask.height <= 0)
        return nullptr;
    auto out = std::make_unique<PRImage>(image);
    for (int y = 0; y < image.height; ++y)
    {
        int my = MaskIndex(y, mask.height, image.height);
        for (int x = 0; x < image.width; ++x)
        {
            int mx = MaskIndex(x, mask.width, image.width);
            uint32_t m = mask.pixels[size_t(my) * size_t(mask.width) + size_t(mx)];
            uint32_t grey = MaskGrey((m >> 16) & 0xFF, (m >> 8) & 0xFF, m & 0xFF);
            uint32_t& p = out->pixels[size_t(y) * size_t(image.width) + size_t(x)];
            p = (p & 0xFFFFFF) | (grey << 24);
        }
    }
    return out;
}

bool PRApplyJPEGMask(PRImage& image, const uint8_t* data, size_t size, std::string* reason)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < size_t(image.width) * size_t(image.height))
    {
        SetReason(reason, "the picture to mask is empty");
        return false;
    }
    int maskHeight = 0, nextY = 0;
    std::vector<int> maskX; // the mask column of each image column
    auto setRow = [&](int y, const uint8_t* rgb)
    {
        uint32_t* p = &image.pixels[size_t(y) * size_t(image.width)];
        for (int x = 0; x < image.width; ++x)
        {
            // Rows a broken stream never delivers are black, as in a decoded mask.
            uint32_t grey = 0;
            if (rgb)
            {
                const uint8_t* m = rgb + size_t(maskX[size_t(x)]) * 3;
                grey = MaskGrey(m[0], m[1], m[2]);
            }
            p[x] = (p[x] & 0xFFFFFF) | (grey << 24);
        }
    };
    bool ok = DecodeJPEGRows(
        data, size,
        [&](int w, int h)
        {
            maskHeight = h;
            maskX.resize(size_t(image.width));
            for (int x = 0; x < image.width; ++x)
                maskX[size_t(x)] = MaskIndex(x, w, image.width);
            return true;
        },
        [&](int row, const uint8_t* rgb)
        {
            // Mask rows come in order; each sets the image rows whose nearest
            // mask row it is.
            while (nextY < image.height && MaskIndex(nextY, maskHeight, image.height) == row)
                setRow(nextY++, rgb);
        },
        reason);
    for (; ok && nextY < image.height; ++nextY)
        setRow(nextY, nullptr);
    return ok;
}
