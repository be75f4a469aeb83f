// qvimage: the picture tool for data authors.
//
//   qvimage info FILE
//       a TGA's, JPEG's or built image's (".Frame") size, depth, flags and
//       hot spot, and for a built image its file layout
//   qvimage build SOURCE [--depth 8|16|24|32] [-o OUT] [--verbose]
//       builds the cache file of a TGA source with its settings (SOURCE's
//       folder / name + ".txt") as the engine does; without -o the file goes
//       where the engine puts it when the working folder is the data folder
//       (Cache/<folder>/<name>.Frame). Silent unless --verbose, which prints
//       one line for the file built ("qvimage info" shows the rest)
//   qvimage png FILE OUT.png
//       writes a TGA or JPEG as the engine's reader reads it, or a built image
//       as the cache gives it, as an 8-bit RGBA PNG
//
// Exit status: 0 success, 1 the input was refused (reason on standard error),
// 2 usage error.
#include <png.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/files/CFile.h"
#include "core/objects/CObject.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/CJPEGFileIO.h"
#include "graphics/images/CStandAloneFrame.h"
#include "graphics/images/CTGAFileIO.h"
#include "graphics/images/FrameCacheFile.h"
#include "os/AtomicFile.h"
#include "os/FileNames.h"
#include "os/Platform.h"

namespace
{

unsigned const kPathMode = FILEMODE_NAME_UNCHANGED;
// The largest picture file read: the engine's lengths are 32-bit.
size_t const kMaxPictureFileBytes = size_t(1) << 31;

int Usage()
{
    fputs("usage: qvimage info FILE\n"
          "       qvimage build SOURCE [--depth 8|16|24|32] [-o OUT] [--verbose]\n"
          "       qvimage png FILE OUT.png\n",
          stderr);
    return 2;
}

int Refuse(std::string const& file, std::string const& reason)
{
    fprintf(stderr, "qvimage: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

enum EKind
{
    KIND_TGA,
    KIND_JPEG,
    KIND_CACHE,
    KIND_OTHER, // no kind qvimage reads; the reason says which it is
};

// The file's bytes, or false with the reason: missing, a folder, no regular
// file, empty, too large, or the failed call's error.
bool ReadWholeFile(std::string const& path, std::vector<unsigned char>* data, std::string* reason)
{
    os::FileNotRead why;
    if (os::ReadOwnFile(path, *data, kMaxPictureFileBytes, &why))
    {
        if (!data->empty())
            return true;
        *reason = "is empty";
        return false;
    }
    if (why.error == ENOENT)
        *reason = "does not exist";
    else if (why.error == 0 && why.type == S_IFDIR)
        *reason = "is a folder, not a picture";
    else
        *reason = "cannot be read: " + why.reason;
    return false;
}

bool EndsWith(std::string const& text, char const* suffix)
{
    size_t const n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool StartsWith(std::vector<unsigned char> const& data, char const* bytes, size_t n)
{
    return data.size() >= n && memcmp(data.data(), bytes, n) == 0;
}

// Picture formats the engine does not read, known by their first bytes.
char const* OtherPictureKind(std::vector<unsigned char> const& data)
{
    if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8))
        return "PNG";
    if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6))
        return "GIF";
    if (StartsWith(data, "BM", 2))
        return "BMP";
    if (StartsWith(data, "RIFF", 4) && data.size() >= 12 && memcmp(data.data() + 8, "WEBP", 4) == 0)
        return "WebP";
    if (StartsWith(data, "II*\0", 4) || StartsWith(data, "MM\0*", 4))
        return "TIFF";
    return nullptr;
}

// Files that are no pictures at all, known by their first bytes: what they
// are, or null. None of these openings is that of a TGA the engine reads
// (their second byte is no colour-map type, or their image type is none).
char const* NonPictureKind(std::vector<unsigned char> const& data)
{
    static struct
    {
        char const* bytes;
        size_t size;
        char const* kind;
    } const kinds[] = {
        {"\x7F"
         "ELF",
         4, "a program (ELF)"},
        {"PK\3\4", 4, "a zip archive"},
        {"PK\5\6", 4, "a zip archive"},
        {"PK\7\x08", 4, "a zip archive"},
        {"\0\1\0\0", 4, "a font (TrueType)"},
        {"true", 4, "a font (TrueType)"},
        {"OTTO", 4, "a font (OpenType)"},
        {"ttcf", 4, "a font collection (TrueType)"},
        {"wOFF", 4, "a font (WOFF)"},
        {"wOF2", 4, "a font (WOFF2)"},
        {"\x1F\x8B", 2, "a gzip file"},
        {"%PDF", 4, "a PDF document"},
    };
    for (auto const& known : kinds)
        if (StartsWith(data, known.bytes, known.size))
            return known.kind;
    return nullptr;
}

// Whether the opening of the data is a built image's, whatever the file's
// name: its upper-left offset (two 32-bit values that hold 16-bit offsets),
// then its body kind and the body's start: 1 (loss-less) and a compressed
// container (marker 1), or 0 (lossy) and the length of JPEG data that
// starts FF D8. No file of another kind qvimage names opens so.
bool OpensLikeABuiltImage(std::vector<unsigned char> const& data)
{
    if (data.size() < 10)
        return false;
    for (size_t at : {size_t(0), size_t(4)})
    {
        bool const negative = (data[at + 1] & 0x80) != 0;
        unsigned const high = negative ? 0xFF : 0x00;
        if (data[at + 2] != high || data[at + 3] != high)
            return false;
    }
    if (data[8] == 1)
        return data[9] == 1;
    return data[8] == 0 && data.size() >= 15 && data[13] == 0xFF && data[14] == 0xD8;
}

char const kReadable[] =
    "the engine reads TGA (type 2 or 10, 24 or 32 bits) and JPEG pictures and built images "
    "(.Frame)";

EKind KindOf(std::string const& path, std::vector<unsigned char> const& data, std::string* reason)
{
    // A built image opens with its upper-left offset, whose bytes may be any
    // other kind's signature (an offset of 256 makes a TrueType font's,
    // 19778 a BMP's): it is recognised before any kind is guessed from its
    // first bytes, by its opening or by its name and a body that reads whole.
    bool const namedAsBuilt = EndsWith(path, ".frame");
    if (OpensLikeABuiltImage(data) ||
        (namedAsBuilt && FrameCacheDataIsWhole(data.data(), data.size(), nullptr)))
        return KIND_CACHE;
    if (char const* other = OtherPictureKind(data))
    {
        *reason = std::string("a ") + other + " picture: " + kReadable;
        return KIND_OTHER;
    }
    if (char const* kind = NonPictureKind(data))
    {
        *reason = std::string(kind) + ", not a picture: " + kReadable;
        return KIND_OTHER;
    }
    if (EndsWith(path, ".tga"))
        return KIND_TGA;
    if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg"))
        return KIND_JPEG;
    // Named as one, but neither opening nor reading like one: the read
    // says what is damaged.
    if (namedAsBuilt)
        return KIND_CACHE;
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return KIND_JPEG;
    STargaHeader header;
    if (ReadTGAInfo(data.data(), static_cast<unsigned>(data.size()), &header))
        return KIND_TGA;
    *reason =
        "not a picture qvimage reads: neither a TGA (type 2 or 10, 24 or 32 bits), a JPEG nor a built image "
        "(.Frame)";
    return KIND_OTHER;
}

std::string FlagNames(uint32_t flags)
{
    static struct
    {
        uint32_t bit;
        char const* name;
    } const names[] = {{FRAME_RLE_COLOR0, "RLE_COLOR0"}, {FRAME_RLE_ALPHA8, "RLE_ALPHA8"}, {FRAME_DEPTH_8, "DEPTH_8"},
                       {FRAME_DEPTH_16, "DEPTH_16"},     {FRAME_DEPTH_24, "DEPTH_24"},     {FRAME_DEPTH_32, "DEPTH_32"}};
    std::string text;
    for (auto const& n : names)
        if (flags & n.bit)
            text += std::string(text.empty() ? "" : "|") + n.name;
    return text.empty() ? "none" : text;
}

void PrintFrame(char const* label, CFrame const& frame)
{
    printf("%s: %u x %u, depth %u, flags 0x%X (%s), hot spot (%d, %d)\n", label, frame.GetWidth(), frame.GetHeight(),
           frame.GetBitDepth(), frame.GetFlags(), FlagNames(frame.GetFlags()).c_str(), -frame.GetUpperLeftOffsetX(),
           -frame.GetUpperLeftOffsetY());
}

uint32_t U32(std::vector<unsigned char> const& data, size_t at)
{
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
}

// Describes a compressed container at pos; false when it does not fit.
bool PrintContainer(char const* label, std::vector<unsigned char> const& data, size_t* pos)
{
    if (data.size() - *pos < 9 || data[*pos] != 1)
        return false;
    uint32_t const packed = U32(data, *pos + 1), unpacked = U32(data, *pos + 5);
    printf("  %s: container at %zu, %u bytes packed, %u bytes unpacked\n", label, *pos, packed, unpacked);
    if (packed > data.size() - *pos - 9)
        return false;
    *pos += 9 + packed;
    return true;
}

// The cache file's layout, field by field; false when it is damaged.
bool PrintCacheLayout(std::vector<unsigned char> const& data)
{
    if (data.size() < 9)
        return false;
    printf("layout: upper-left offset (%d, %d), body %s\n", static_cast<int32_t>(U32(data, 0)),
           static_cast<int32_t>(U32(data, 4)), data[8] == 1 ? "loss-less" : data[8] == 0 ? "lossy" : "unknown");
    size_t pos = 9;
    if (data[8] == 1)
    {
        if (!PrintContainer("red, green, blue and alpha planes", data, &pos) || data.size() - pos < 8)
            return false;
        printf("  width %u, height %u at %zu\n", U32(data, pos), U32(data, pos + 4), pos);
        pos += 8;
    }
    else if (data[8] == 0)
    {
        if (data.size() - pos < 4)
            return false;
        uint32_t const length = U32(data, pos);
        if (length < 4 || length > data.size() - pos)
            return false;
        printf("  JPEG colour at %zu, %u bytes\n", pos + 4, length - 4);
        pos += length;
        if (!PrintContainer("alpha plane", data, &pos))
            return false;
    }
    else
        return false;
    if (pos != data.size())
        printf("  %zu bytes after the body\n", data.size() - pos);
    return true;
}

// Decodes a picture the way the engine reads it: a TGA at its own depth, a
// JPEG at 24 bits, a cache file as the 32-bit picture it holds.
bool ReadPicture(std::string const& path, std::vector<unsigned char> const& data, EKind kind, CFrame* frame,
                 std::string* reason)
{
    unsigned const length = static_cast<unsigned>(data.size());
    switch (kind)
    {
    case KIND_TGA:
    {
        CTGAFileIO codec;
        unsigned const depth = codec.GetBitDepth(data.data(), length);
        if (depth == 0)
        {
            *reason = "not a TGA the engine reads (true colour without a colour map, 24 or 32 bits, plain or "
                      "run-length encoded: image type 2 or 10)";
            return false;
        }
        if (!codec.ReadBitsFromBuffer(frame, data.data(), length, path.c_str(), depth))
        {
            *reason = "damaged TGA: truncated, too large, or a packet runs past a row's end";
            return false;
        }
        return true;
    }
    case KIND_JPEG:
    {
        CJPEGFileIO codec;
        if (!codec.ReadBitsFromBuffer(frame, data.data(), length, path.c_str(), 24))
        {
            *reason = std::string("not a JPEG the engine decodes: ") + CJPEGFileIO::GetLastDecodeRefusal();
            return false;
        }
        // The decoder makes up what is missing or damaged; the update's
        // package check refuses such pictures, and so does the tool.
        if (CJPEGFileIO::LastDecodeWasCutShort())
        {
            *reason = "cut short: the picture's data ends before the picture does";
            return false;
        }
        if (CJPEGFileIO::LastDecodeWasDamaged())
        {
            *reason = std::string("damaged JPEG: ") + CJPEGFileIO::GetLastDecodeWarning();
            return false;
        }
        return true;
    }
    case KIND_CACHE:
    {
        // The check an update makes of a built image from outside.
        std::string why;
        if (!FrameCacheDataIsWhole(data.data(), data.size(), &why) ||
            !ReadFrameCacheFile(frame, path.c_str(), kPathMode))
        {
            *reason = "damaged built image: " + (why.empty() ? std::string("it does not read") : why);
            return false;
        }
        return true;
    }
    case KIND_OTHER:
        break;
    }
    return false;
}

int Info(std::string const& path)
{
    std::vector<unsigned char> data;
    std::string why;
    if (!ReadWholeFile(path, &data, &why))
        return Refuse(path, why);
    EKind const kind = KindOf(path, data, &why);
    if (kind == KIND_OTHER)
        return Refuse(path, why);
    if (kind == KIND_TGA)
    {
        STargaHeader header;
        if (ReadTGAInfo(data.data(), static_cast<unsigned>(data.size()), &header))
            printf("TGA: %u x %u, %u bits per pixel, image type %u (%s), %s row first, identification field %u "
                   "bytes\n",
                   header.m_Width, header.m_Height, header.m_BitsPerPixel, header.m_ImageType,
                   header.m_ImageType == 10 ? "run-length encoded" : "plain",
                   (header.m_Descriptor & 0x20) ? "top" : "bottom", header.m_IdLength);
    }
    else if (kind == KIND_JPEG)
        printf("JPEG: %zu bytes\n", data.size());
    else if (!PrintCacheLayout(data))
    {
        FrameCacheDataIsWhole(data.data(), data.size(), &why);
        return Refuse(path, "damaged built image: " + why);
    }

    CFrame frame;
    std::string reason;
    if (!ReadPicture(path, data, kind, &frame, &reason))
        return Refuse(path, reason);
    PrintFrame("frame", frame);
    if (kind == KIND_CACHE)
    {
        // What a 16-bit menu session makes of it with the default settings:
        // dithered to 16 bits and run-length encoded.
        unsigned const saved = CFrame::GetDefaultGraphicBitDepth();
        CFrame::SetDefaultGraphicBitDepth(16);
        CFrameFilter chain(CFrameFilter::FilterType(0));
        chain.Add(CFrameFilter::FilterType(11));
        chain.Add(CFrameFilter::FilterType(7));
        chain.Filter(&frame);
        CFrame::SetDefaultGraphicBitDepth(saved);
        PrintFrame("in a 16-bit session", frame);
    }
    return 0;
}

int Build(std::string const& source, unsigned depth, std::string out, bool verbose)
{
    std::string folder, file = source;
    size_t const slash = source.find_last_of('/');
    if (slash != std::string::npos)
    {
        folder = source.substr(0, slash);
        file = source.substr(slash + 1);
    }
    size_t const dot = file.find_last_of('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    std::string const settingsPath = (folder.empty() ? name : folder + "/" + name) + ".txt";
    if (!name.empty() && name[0] == '-')
        name.erase(0, 1);
    if (out.empty())
    {
        if (!source.empty() && source[0] == '/')
        {
            fputs("qvimage: an absolute SOURCE needs -o OUT\n", stderr);
            return 2;
        }
        char cachePath[4096];
        out = FrameCacheFileName(folder.c_str(), name.c_str(), cachePath, sizeof cachePath);
    }

    std::vector<unsigned char> data;
    std::string why;
    if (!ReadWholeFile(source, &data, &why))
        return Refuse(source, why);
    if (char const* other = OtherPictureKind(data))
        return Refuse(source, std::string("a ") + other +
                                  " picture: a build reads TGA sources (type 2 or 10, 24 or 32 bits)");
    if (char const* kind = NonPictureKind(data))
        return Refuse(source, std::string(kind) +
                                  ", not a picture: a build reads TGA sources (type 2 or 10, 24 or 32 bits)");
    CFrame::SetDefaultGraphicBitDepth(depth);

    // The settings file decides the class and the build settings; without
    // one the defaults of a stand-alone frame apply.
    std::unique_ptr<CObject> settings;
    CJString const settingsName(settingsPath.c_str());
    settings.reset(CObject::NewAndLoad(&settingsName, kPathMode, false, nullptr));
    if (settings && !settings->IsA(CFrame::SGetClassInfo()))
        return Refuse(settingsPath, "the settings file names a class that is not a picture");
    if (!settings)
    {
        settings.reset(CStandAloneFrame::SGetClassInfo()->New(__FILE__, __LINE__));
        settings->ResetToDefault();
    }
    CStandAloneFrame* standAlone = TemplateSafeCast<CStandAloneFrame>(settings.get());
    CFrameFilter chain(CFrameFilter::FilterType(0));
    if (standAlone)
        standAlone->MakeBuildChain(nullptr, &chain);
    else
        CFrame::GetDefaultFilter()->Copy(&chain);
    // As in the engine: the source is filtered at full depth and unencoded.
    chain.Remove(CFrameFilter::FilterType(10));
    chain.Remove(CFrameFilter::FilterType(7));
    chain.Remove(CFrameFilter::FilterType(8));

    CFrame frame;
    std::string reason;
    if (!ReadPicture(source, data, KIND_TGA, &frame, &reason))
        return Refuse(source, reason);
    chain.Filter(&frame);
    if (!frame.GetBuffer())
        return Refuse(source, "no pixel is left after filtering (the picture is fully transparent)");
    bool const lossLess = standAlone && (standAlone->GetBuildFlags() & CStandAloneFrame::BUILD_LOSS_LESS);
    unsigned const quality = standAlone ? standAlone->GetJPEGQuality() : 65;
    int error = 0;
    if (!WriteFrameCacheFile(&frame, out.c_str(), kPathMode, quality, lossLess, &error))
        return Refuse(out, std::string("cannot be written") + (error ? std::string(": ") + strerror(error) : ""));
    if (verbose)
        printf("built %s: %u x %u, depth %u\n", out.c_str(), frame.GetWidth(), frame.GetHeight(), frame.GetBitDepth());
    return 0;
}

void WritePngData(png_structp png, png_bytep data, png_size_t n)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + n);
}

void FlushPng(png_structp) {}

// Rows of red, green, blue, alpha; alpha 0 where the frame is transparent.
// The file is encoded whole first, then written as the name means it (see
// WriteFileThroughLinks): through a link to its target, straight into a
// pipe or device, atomically over a regular file. False with the reason.
bool WritePng(CFrame const& frame, std::string const& path, std::string* reason)
{
    unsigned const width = frame.GetWidth(), height = frame.GetHeight(), depth = frame.GetBitDepth();
    unsigned const bytes = depth / 8, scan = frame.GetScanWidth();
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    unsigned char const* bits = frame.GetBuffer();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            unsigned char const* p = bits + (static_cast<size_t>(y) * scan + x) * bytes;
            unsigned char* q = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = bytes == 4 ? p[3] : 255;
        }

    std::vector<unsigned char> encoded;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info)
    {
        png_destroy_write_struct(&png, &info);
        *reason = "cannot be encoded: out of memory";
        return false;
    }
    std::vector<png_bytep> rows(height);
    for (unsigned y = 0; y < height; ++y)
        rows[y] = &rgba[static_cast<size_t>(y) * width * 4];
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        *reason = "cannot be encoded";
        return false;
    }
    png_set_write_fn(png, &encoded, WritePngData, FlushPng);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (!WriteFileThroughLinks(path.c_str(), encoded.data(), encoded.size(), 0644))
    {
        *reason = std::string("cannot be written: ") + strerror(errno);
        return false;
    }
    return true;
}

int Png(std::string const& path, std::string const& out)
{
    std::vector<unsigned char> data;
    std::string reason;
    if (!ReadWholeFile(path, &data, &reason))
        return Refuse(path, reason);
    EKind const kind = KindOf(path, data, &reason);
    if (kind == KIND_OTHER)
        return Refuse(path, reason);
    CFrame frame;
    if (!ReadPicture(path, data, kind, &frame, &reason))
        return Refuse(path, reason);
    if (frame.GetBitDepth() != 24 && frame.GetBitDepth() != 32)
        return Refuse(path, "unexpected depth");
    if (!WritePng(frame, out, &reason))
        return Refuse(out, reason);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "info")
        return Info(args[1]);
    if (args.size() == 3 && args[0] == "png")
        return Png(args[1], args[2]);
    if (args.size() >= 2 && args[0] == "build")
    {
        std::string source, out;
        unsigned depth = 16;
        bool verbose = false;
        for (size_t i = 1; i < args.size(); ++i)
        {
            if (args[i] == "--depth" && i + 1 < args.size())
            {
                std::string const value = args[++i];
                if (value != "8" && value != "16" && value != "24" && value != "32")
                    return Usage();
                depth = static_cast<unsigned>(atoi(value.c_str()));
            }
            else if (args[i] == "-o" && i + 1 < args.size())
                out = args[++i];
            else if (args[i] == "--verbose")
                verbose = true;
            else if (source.empty() && !args[i].empty() && args[i][0] != '-')
                source = args[i];
            else if (source.empty() && args[i].size() > 1 && args[i][0] == '-' && args[i] != "--depth" &&
                     args[i] != "-o" && args[i] != "--verbose" && EndsWith(args[i], ".tga"))
                source = args[i]; // a "-Name.tga" source
            else
                return Usage();
        }
        if (source.empty())
            return Usage();
        return Build(source, depth, out, verbose);
    }
    return Usage();
}
