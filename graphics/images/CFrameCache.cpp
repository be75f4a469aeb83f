// The built-image cache: ".Frame" files under the cache folder that hold a
// picture after its source image went through the filter chain, and the
// load-or-build sequence that decides when a cache entry is rebuilt.
//
// ".Frame" file, little-endian:
//   offset 0  s32  upper-left offset x (minus the hot spot)
//   offset 4  s32  upper-left offset y
//   offset 8  u8   body kind: 1 loss-less, 0 lossy
//   loss-less body: a compressed container of 4 x width x height bytes (the
//     red, green, blue and alpha planes, each delta-coded on its own), then
//     width and height as u32
//   lossy body: u32 L (bytes from L itself to the end of the JPEG data), the
//     JPEG data, then a compressed container of the delta-coded alpha plane
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZLibCompressor.h"
#include "core/messages/CSystemSurfacePrinter.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/images/CFrameImageIO.h"
#include "graphics/images/FrameCacheFile.h"
#include "graphics/images/CJPEGFileIO.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/CBlitNormal.h"

bool CFrame::s_DoCompression = true;
bool CFrame::s_ForceLossLess = false;
bool CFrame::s_SingleFrameLossLess = false;
unsigned CFrame::s_SingleFrameLossyQuality0To100 = 65;

namespace
{

enum : uint8_t
{
    BODY_LOSSY = 0,
    BODY_LOSSLESS = 1,
};

enum : unsigned
{
    kCacheZLibLevel = 9,
    // The open mode of a cache write: create, replacing the old file only once
    // the new one is complete, and make missing folders.
    kCacheWriteMode = FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_MAKE_FOLDERS,
};

CJString CacheFileName(char const* folder, char const* name)
{
    CJString path(CFile::GetCacheFolderName());
    if (folder && *folder)
    {
        path += "/";
        path += folder;
    }
    path += "/";
    path += name;
    path += ".Frame";
    return path;
}

CJString PropertyFileName(char const* folder, char const* name)
{
    CJString path;
    path.MakePathName(CJString(folder ? folder : ""), CJString(name), CJString(".txt"));
    return path;
}

void DeltaEncode(unsigned char* plane, size_t n)
{
    // From the end, so every byte is taken against its unchanged neighbour.
    for (size_t i = n; i-- > 1;)
        plane[i] = static_cast<unsigned char>(plane[i] - plane[i - 1]);
}

void DeltaDecode(unsigned char* plane, size_t n)
{
    for (size_t i = 1; i < n; ++i)
        plane[i] = static_cast<unsigned char>(plane[i] + plane[i - 1]);
}

bool WriteU32(CFile* file, uint32_t value)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return file->Write(bytes, 4) == 4;
}

bool ReadU32(CFile* file, uint32_t* value)
{
    unsigned char bytes[4];
    if (file->Read(bytes, 4) != 4)
        return false;
    *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// Reads the compressed container of a loss-less body into a work area kept
// from picture to picture, so that loading a picture needs no new block for
// its planes. Kept process-wide like the registry's load buffer (loads run on
// one thread).
unsigned char const* ReadPlanes(CFile* file, unsigned* n, CZLibCompressor::EReadResult* result)
{
    static std::vector<unsigned char> s_Planes;
    return CZLibCompressor().ReadAndDecompressInto(file, s_Planes, n, result);
}

// False, with the reason kept when one is asked for.
bool Refuse(std::string* reason, std::string const& why)
{
    if (reason)
        *reason = why;
    return false;
}

bool IsPlain32(CFrame const* frame)
{
    return frame->GetBuffer() && frame->GetBitDepth() == 32 && !frame->IsRLE() &&
           frame->GetScanWidth() == frame->GetWidth();
}

// The picture drawn at 32 bits into out (pixel (0, 0) to pixel (0, 0)), the
// form every cache file holds; the upper-left offset is carried over.
void MakeNormalised32(CFrame const* frame, CFrame* out)
{
    out->Initialize(frame->GetWidth(), frame->GetHeight(), 32);
    if (out->GetBuffer())
    {
        if (IsPlain32(frame))
            memcpy(out->GetBuffer(), frame->GetBuffer(), static_cast<size_t>(frame->GetWidth()) * frame->GetHeight() * 4);
        else
            out->Blit(frame, -frame->GetUpperLeftOffsetX(), -frame->GetUpperLeftOffsetY(), &BlitNormal);
    }
    out->SetUpperLeftOffset(frame->GetUpperLeftOffsetX(), frame->GetUpperLeftOffsetY());
}

// Kind byte and body of a 32-bit frame (scan width = width).
bool WriteBody(CFrame const* frame, CFile* file, unsigned quality, bool lossLess)
{
    unsigned const width = frame->GetWidth(), height = frame->GetHeight();
    size_t const n = static_cast<size_t>(width) * height;
    unsigned char const* pixels = frame->GetBuffer();
    unsigned char kind = lossLess ? BODY_LOSSLESS : BODY_LOSSY;
    if (file->Write(&kind, 1) != 1)
        return false;
    CZLibCompressor compressor;
    if (lossLess)
    {
        std::vector<unsigned char> planes(4 * n);
        unsigned char* red = planes.data();
        unsigned char* green = red + n;
        unsigned char* blue = green + n;
        unsigned char* alpha = blue + n;
        for (size_t i = 0; i < n; ++i, pixels += 4)
        {
            blue[i] = pixels[0];
            green[i] = pixels[1];
            red[i] = pixels[2];
            alpha[i] = pixels[3];
        }
        for (int p = 0; p < 4; ++p)
            DeltaEncode(planes.data() + p * n, n);
        return compressor.CompressAndWrite(file, planes.data(), 4 * n, kCacheZLibLevel) && WriteU32(file, width) &&
               WriteU32(file, height);
    }
    int const start = file->GetPosition();
    if (!WriteU32(file, 0))
        return false;
    // The system has no lossy encoder for cache files: the selection asks for
    // none, and the writer falls back to the loss-less body.
    if (!CJPEGFileIO::SaveJPEGToOpenFile(const_cast<CFrame*>(frame), file, quality, CJPEGFileIO::ENCODER_NONE))
        return false;
    int const end = file->GetPosition();
    uint32_t const length = static_cast<uint32_t>(end - start);
    if (!file->SeekAbsolute(start) || !WriteU32(file, length) || !file->SeekAbsolute(end))
        return false;
    std::vector<unsigned char> alpha(n);
    for (size_t i = 0; i < n; ++i)
        alpha[i] = pixels[i * 4 + 3];
    DeltaEncode(alpha.data(), n);
    return compressor.CompressAndWrite(file, alpha.data(), n, kCacheZLibLevel);
}

// A fresh chain of the depth change and, when asked, run-length encoding,
// run over a picture just read from the cache.
void FilterCompressedFrame(CFrame* frame, bool dither, bool encode, unsigned depth)
{
    CFrameFilter chain(CFrameFilter::FilterType(0));
    chain.Add(new CFilterChangeBitDepth(dither, depth));
    if (encode)
        chain.Add(CFrameFilter::FilterType(7));
    chain.Filter(frame);
}

bool ChainDithers(CFrameFilter* chain)
{
    return chain && chain->GetDitherSetting();
}

bool ChainEncodes(CFrameFilter* chain)
{
    return chain && chain->CheckForFilter(CFrameFilter::FilterType(7));
}

} // namespace

bool CFrame::GetDoCompression()
{
    return s_DoCompression;
}

void CFrame::SetSingleFrameLossLess(bool lossLess)
{
    s_SingleFrameLossLess = lossLess;
}

void CFrame::SetSingleFrameLossyQuality0To100(unsigned quality)
{
    s_SingleFrameLossyQuality0To100 = quality;
}

bool CFrame::SaveCompressedToOpenFile(CFile* file, unsigned quality, bool lossLess)
{
    if (!file || !IsPlain32(this))
        return false;
    CFile lossLessBody;
    lossLessBody.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE);
    if (!WriteBody(this, &lossLessBody, quality, true))
        return false;
    bool const tryLossy = !s_ForceLossLess && !lossLess;
    CFile lossyBody;
    lossyBody.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE);
    bool const lossyOK = tryLossy ? WriteBody(this, &lossyBody, quality, false) : true;
    float const lengthA = static_cast<float>(lossLessBody.GetLength());
    float const lengthB = lossyOK ? static_cast<float>(lossyBody.GetLength()) : 2147483647.0f;
    CFile* chosen = (tryLossy && lossyOK && (lengthB + 200.0f) * 100.0f / 95.0f < lengthA) ? &lossyBody
                                                                                              : &lossLessBody;
    unsigned const n = chosen->GetLength();
    chosen->SeekAbsolute(0);
    std::vector<unsigned char> bytes(n);
    return chosen->Read(bytes.data(), n) == n && file->Write(bytes.data(), n) == n;
}

bool WriteFrameCacheFile(CFrame const* frame, char const* path, unsigned mode, unsigned quality, bool lossLess,
                         int* error)
{
    if (error)
        *error = 0;
    if (!frame || !frame->GetBuffer() || frame->GetWidth() == 0 || frame->GetHeight() == 0)
        return false;
    CFile file;
    auto failed = [&file, error]
    {
        if (error)
            *error = file.GetSystemError();
        return false;
    };
    if (!file.Open(path, mode | kCacheWriteMode))
        return failed();
    CFrame normalised;
    CFrame const* source = frame;
    if (!IsPlain32(frame))
    {
        MakeNormalised32(frame, &normalised);
        source = &normalised;
    }
    bool ok = WriteU32(&file, static_cast<uint32_t>(frame->GetUpperLeftOffsetX())) &&
              WriteU32(&file, static_cast<uint32_t>(frame->GetUpperLeftOffsetY())) &&
              const_cast<CFrame*>(source)->SaveCompressedToOpenFile(&file, quality, lossLess);
    if (!ok)
    {
        failed();
        file.Discard();
        return false;
    }
    return file.Close() || failed();
}

bool CFrame::SaveCompressed(char const* folder, char const* name, unsigned quality, bool lossLess)
{
    return WriteFrameCacheFile(this, CacheFileName(folder, name).GetCharPtr(), 0, quality, lossLess);
}

namespace
{
// Reads the kind byte and body at the file's position into the frame, the
// way LoadCompressedFromOpenFile does; false with the reason (a text of the
// system's own, or libjpeg's) when the body does not decode as its layout
// says.
bool ReadCacheBody(CFrame* frame, CFile* file, std::string* reason)
{
    frame->DeallocateBits();
    frame->DeallocatePalette();
    unsigned char kind;
    if (!file || file->Read(&kind, 1) != 1)
        return Refuse(reason, "it is cut short: its body is missing");
    CZLibCompressor compressor;
    CZLibCompressor::EReadResult read = CZLibCompressor::READ_OK;
    if (kind == BODY_LOSSLESS)
    {
        unsigned m = 0;
        unsigned char const* const planeBlock = ReadPlanes(file, &m, &read);
        if (!planeBlock)
            return Refuse(reason,
                          read == CZLibCompressor::READ_NOT_CONTAINER ? "its planes are not in a compressed container"
                          : read == CZLibCompressor::READ_NO_MEMORY
                              ? "the system refused the memory to unpack its planes: " + std::string(std::strerror(ENOMEM))
                              : "its compressed planes are damaged (cut short, or they do not unpack to "
                                "the length they state with a matching checksum)");
        uint32_t width = 0, height = 0;
        if (!ReadU32(file, &width) || !ReadU32(file, &height))
            return Refuse(reason, "it is cut short: its width and height are missing");
        // The planes must be exactly the stated picture's; anything else is a
        // damaged file, never read beyond.
        if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
            static_cast<uint64_t>(width) * height > kMaxImagePixels)
            return Refuse(reason, "its width and height (" + std::to_string(width) + " x " +
                                      std::to_string(height) +
                                      ") are not those of a picture the engine takes");
        if (static_cast<uint64_t>(width) * height * 4 != m)
            return Refuse(reason, "its width and height (" + std::to_string(width) + " x " +
                                      std::to_string(height) + ") do not match its planes (" +
                                      std::to_string(m) + " bytes)");
        size_t const n = static_cast<size_t>(width) * height;
        uint8_t* bits = CFrame::AllocateBufferToOverwrite(4 * n); // every pixel is written below
        unsigned char const* red = planeBlock;
        unsigned char const* green = red + n;
        unsigned char const* blue = green + n;
        unsigned char const* alpha = blue + n;
        // Undoing the delta coding and interleaving in one pass.
        unsigned char r = red[0], g = green[0], b = blue[0], a = alpha[0];
        uint8_t* out = bits;
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = a;
        for (size_t i = 1; i < n; ++i)
        {
            out += 4;
            r = static_cast<unsigned char>(r + red[i]);
            g = static_cast<unsigned char>(g + green[i]);
            b = static_cast<unsigned char>(b + blue[i]);
            a = static_cast<unsigned char>(a + alpha[i]);
            out[0] = b;
            out[1] = g;
            out[2] = r;
            out[3] = a;
        }
        frame->ReplaceBits(bits, CFrame::GetSLOffset(width, height));
        frame->SetSize(width, height);
        frame->SetDepthFlags(32);
        frame->SetStates(width, 0);
        return true;
    }
    if (kind != BODY_LOSSY)
        return Refuse(reason,
                      "its body kind is " + std::to_string(kind) + ", neither 1 (loss-less) nor 0 (lossy)");
    int const start = file->GetPosition();
    uint32_t length = 0;
    if (!ReadU32(file, &length))
        return Refuse(reason, "it is cut short: the length of its JPEG data is missing");
    if (length < 4)
        return Refuse(reason, "the length of its JPEG data (" + std::to_string(length) +
                                  ") is less than its own 4 bytes");
    if (length - 4 > file->GetBytesLeft())
        return Refuse(reason, "the length of its JPEG data (" + std::to_string(length) +
                                  ") runs past the end of the file");
    std::vector<unsigned char> jpeg(length - 4);
    if (!jpeg.empty() && file->Read(jpeg.data(), length - 4) != length - 4)
        return Refuse(reason, "its JPEG data cannot be read");
    CFrame colour;
    CJPEGFileIO codec;
    if (!codec.ReadBitsFromBuffer(&colour, jpeg.data(), length - 4, nullptr, 24))
        return Refuse(reason,
                      std::string("its JPEG data does not decode: ") + CJPEGFileIO::GetLastDecodeRefusal());
    // The decoder completes data cut short or damaged with made-up pixels:
    // the stated length holds the whole picture, so such data is refused.
    if (CJPEGFileIO::LastDecodeWasCutShort())
        return Refuse(reason, "its JPEG data ends before its picture does");
    if (CJPEGFileIO::LastDecodeWasDamaged())
        return Refuse(reason,
                      std::string("its JPEG data is damaged: ") + CJPEGFileIO::GetLastDecodeWarning());
    if (!file->SeekAbsolute(start + static_cast<int>(length)))
        return Refuse(reason, "it is cut short after its JPEG data");
    unsigned count = 0;
    std::unique_ptr<unsigned char[]> alphaPlane(compressor.ReadAndDecompress(file, &count, &read));
    unsigned const width = colour.GetWidth(), height = colour.GetHeight();
    if (!alphaPlane)
        return Refuse(reason,
                      read == CZLibCompressor::READ_NOT_CONTAINER ? "its alpha plane is not in a compressed container"
                      : read == CZLibCompressor::READ_NO_MEMORY
                          ? "the system refused the memory to unpack its alpha plane: " + std::string(std::strerror(ENOMEM))
                          : "its compressed alpha plane is damaged (cut short, or it does not unpack to the "
                            "length it states with a matching checksum)");
    if (static_cast<uint64_t>(width) * height != count)
        return Refuse(reason, "its alpha plane (" + std::to_string(count) +
                                  " bytes) does not match its picture (" + std::to_string(width) + " x " +
                                  std::to_string(height) + ")");
    DeltaDecode(alphaPlane.get(), count);
    frame->Initialize(width, height, 32);
    if (!frame->GetBuffer())
        return Refuse(reason, "there is no memory for its pixels");
    unsigned char const* in = colour.GetBuffer();
    uint8_t* out = frame->GetBuffer();
    for (unsigned i = 0; i < count; ++i, in += 3, out += 4)
    {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = alphaPlane[i];
    }
    return true;
}
} // namespace

bool CFrame::LoadCompressedFromOpenFile(CFile* file)
{
    return ReadCacheBody(this, file, nullptr);
}

bool ReadWholeCacheBody(CFile* file, CFrame* frame, std::string* reason)
{
    std::string ignored;
    return ReadCacheBody(frame, file, reason ? reason : &ignored);
}

bool FrameCacheDataIsWhole(unsigned char const* data, size_t size, std::string* reason)
{
    std::string ignored;
    if (!reason)
        reason = &ignored;
    if (size < 8)
        return Refuse(reason, "it is cut short: it ends within its upper-left offset");
    if (size > CZLibCompressor::kMaxContainerLength + 64)
        return Refuse(reason, "it is larger than any picture's cache file");
    unsigned char* block = new unsigned char[size];
    memcpy(block, data, size);
    CFile file;
    if (!file.Open(new CMemFileBuf(block, static_cast<unsigned>(size)), FILEMODE_READ) ||
        !file.SeekAbsolute(8))
        return Refuse(reason, "it cannot be read");
    CFrame frame;
    if (!ReadCacheBody(&frame, &file, reason))
        return false;
    if (unsigned const left = file.GetBytesLeft())
        return Refuse(reason, std::to_string(left) + " bytes follow its body, where the file should end");
    return true;
}

bool CheckCacheFileWhole(char const* path, unsigned mode, std::string* reason,
                         bool (*check)(unsigned char const*, size_t, std::string*))
{
    std::string ignored;
    if (!reason)
        reason = &ignored;
    CFile file;
    if (!path || !file.Open(path, mode | FILEMODE_READ))
        return Refuse(reason, "it cannot be opened");
    std::vector<unsigned char> bytes(file.GetLength());
    if (!bytes.empty() && file.Read(bytes.data(), static_cast<unsigned>(bytes.size())) != bytes.size())
        return Refuse(reason, "it cannot be read");
    return check(bytes.data(), bytes.size(), reason);
}

bool FrameCacheFileIsWhole(char const* path, unsigned mode, std::string* reason)
{
    return CheckCacheFileWhole(path, mode, reason, &FrameCacheDataIsWhole);
}

bool ReadFrameCacheFile(CFrame* frame, char const* path, unsigned mode)
{
    CFile file;
    if (!frame || !file.Open(path, mode | FILEMODE_READ))
        return false;
    uint32_t x = 0, y = 0;
    if (!ReadU32(&file, &x) || !ReadU32(&file, &y))
    {
        frame->DeallocateBits();
        return false;
    }
    bool const loaded = frame->LoadCompressedFromOpenFile(&file);
    frame->SetUpperLeftOffset(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return loaded;
}

char const* FrameCacheFileName(char const* folder, char const* name, char* out, unsigned size)
{
    snprintf(out, size, "%s", CacheFileName(folder, name).GetCharPtr());
    return out;
}

bool CFrame::LoadCompressed(char const* folder, char const* name)
{
    return ReadFrameCacheFile(this, CacheFileName(folder, name).GetCharPtr(), 0);
}

bool CFrame::LoadAndBuildIfRequired(char const* folder, char const* name, CFrameFilter* filter, bool,
                                    unsigned mode)
{
    DeallocatePalette();
    DeallocateBits();
    CJString const cache = CacheFileName(folder, name);
    unsigned const depth = (filter ? filter : GetDefaultFilter())->GetDepthToLoad();

    // A cache entry inside a mounted archive is used as it is: no source is
    // looked for.
    std::unique_ptr<CFrameImageIO> codec;
    bool build = false;
    if (!CFile::IsFileInAnArchive(cache.GetCharPtr(), mode))
    {
        CJString dashed("-");
        dashed += name;
        // A source the system failed to look for may be there, and newer
        // than the cache: the picture is not taken from what was found.
        int lookError = 0;
        codec.reset(
            CFrameImageIO::CreateCompatibleImageIOForExistingFile(folder, dashed.GetCharPtr(), mode, &lookError));
        if (!codec && lookError == 0)
            codec.reset(CFrameImageIO::CreateCompatibleImageIOForExistingFile(folder, name, mode, &lookError));
        if (lookError != 0)
            return false;
        bool newer = codec && CFile::IsNewer(codec->GetPath().GetCharPtr(), mode, cache.GetCharPtr(), mode);
        newer = CFile::IsNewer(PropertyFileName(folder, name).GetCharPtr(), mode, cache.GetCharPtr(), mode) || newer;
        build = codec && (newer || codec->MustAlwaysLoadFromSource());
    }

    if (!build)
    {
        bool const loaded = LoadCompressed(folder, name);
        if (loaded || !codec)
        {
            FilterCompressedFrame(this, ChainDithers(filter), ChainEncodes(filter), depth);
            return loaded;
        }
        // A damaged or unreadable cache entry with its source at hand is
        // rebuilt rather than reported missing.
    }

    char status[600];
    snprintf(status, sizeof status, "Building Frame \"%s\" from Source File", name);
    CSystemSurfacePrinter::Instance()->Print(status, true, 0);

    // The source is filtered at full depth and unencoded; the depth change
    // and the encoding run after the cache round trip.
    CFrameFilter local(CFrameFilter::FilterType(0));
    (filter ? filter : GetDefaultFilter())->Copy(&local);
    bool const dither = ChainDithers(&local);
    bool const encode = ChainEncodes(&local);
    local.Remove(CFrameFilter::FilterType(10));
    local.Remove(CFrameFilter::FilterType(7));
    local.Remove(CFrameFilter::FilterType(8));
    DeallocatePalette();
    DeallocateBits();
    if (!codec->LoadAndProcessFrame(this, &local, mode))
        return false;

    // What a later load of the cache gives: the 32-bit picture. When the
    // cache cannot be written or read back (a read-only install), that same
    // picture is kept from memory.
    CFrame built;
    MakeNormalised32(this, &built);
    bool const saved = built.SaveCompressed(folder, name, s_SingleFrameLossyQuality0To100, s_SingleFrameLossLess);
    if (!saved || !LoadCompressed(folder, name))
    {
        Initialize(&built);
    }
    FilterCompressedFrame(this, dither, encode, depth);
    return true;
}

CFrame* CFrame::NewAndLoadAndBuildIfRequired(char const* folder, char const* name, CFrameFilter* filter, bool flag,
                                             unsigned mode, CClassInfo* classInfo)
{
    CJString const properties = PropertyFileName(folder, name);
    CObject* object = nullptr;
    // A property file that does not load (a read of it failed), or one the
    // system failed to open, is not one that is absent: the picture without
    // its properties is not there.
    int lookError = 0;
    bool const hasProperties = CFile::Exists(properties.GetCharPtr(), mode, &lookError);
    if (lookError != 0)
        return nullptr;
    if (hasProperties && (object = CObject::NewAndLoad(&properties, mode, false, nullptr)) == nullptr)
        return nullptr;
    if (object && !object->IsA(CFrame::SGetClassInfo()))
    {
        // A property file of another class cannot stand for a picture.
        delete object;
        return nullptr;
    }
    if (!object)
    {
        CClassInfo* info = classInfo ? classInfo : CFrame::SGetClassInfo();
        object = info->New(__FILE__, __LINE__);
        if (!object || !object->IsA(CFrame::SGetClassInfo()))
        {
            delete object;
            return nullptr;
        }
        object->ResetToDefault();
    }
    CFrame* frame = static_cast<CFrame*>(object);
    if (!frame->LoadAndBuildIfRequired(folder, name, filter, flag, mode))
    {
        delete frame;
        return nullptr;
    }
    return frame;
}
