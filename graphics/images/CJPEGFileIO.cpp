#include "graphics/images/CJPEGFileIO.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "core/files/CFile.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/CBlitNormal.h"

NIMBREL_IMPLEMENT_CLASS(CJPEGFileIO, CFrameImageIO, 1.0f)

CJPEGFileIO::CJPEGFileIO()
{
    InitProperties();
}

CJPEGFileIO::~CJPEGFileIO()
{
    FreeProperties();
}

void CJPEGFileIO::AddProperties() {}

namespace
{

// ---------------------------------------------------------------------------
// Errors: libjpeg's standard manager whose error exit jumps back to the call
// that installed it. Nothing is shown; the reason is kept for the caller.

enum : unsigned
{
    kReasonLength = JMSG_LENGTH_MAX + 96
};

struct SJpegError
{
    jpeg_error_mgr m_Manager;     // libjpeg's part, first
    jmp_buf m_Jump;               // where an error returns to
    char m_Reason[kReasonLength]; // why the call failed; empty until then
    bool m_RanOut;                // the data ended before an end-of-image marker
    bool m_HitMarker;             // a scan's coded data ended before its last block
    unsigned m_ScannedComponents; // bit i: a scan held component i
    char m_Damage[kReasonLength]; // libjpeg's first warning of corrupt data; empty without one
};

// The reason of the last refused decode on this thread.
thread_local char t_LastRefusal[kReasonLength];
// Whether the last decode on this thread was completed past the end of its data.
thread_local bool t_LastDecodeCutShort = false;
// libjpeg's first warning of corrupt data in the last successful decode on
// this thread; empty when there was none.
thread_local char t_LastDecodeDamage[kReasonLength];

void JpegErrorExit(j_common_ptr info)
{
    SJpegError* error = reinterpret_cast<SJpegError*>(info->err);
    if (!error->m_Reason[0])
    {
        (*info->err->format_message)(info, error->m_Reason);
        // libjpeg names the conversion, not the picture: say which kind of
        // picture asked for it.
        if (info->is_decompressor && info->err->msg_code == JERR_CONVERSION_NOTIMPL)
        {
            J_COLOR_SPACE const space = reinterpret_cast<j_decompress_ptr>(info)->jpeg_color_space;
            if (space == JCS_CMYK || space == JCS_YCCK)
            {
                size_t const used = strlen(error->m_Reason);
                snprintf(error->m_Reason + used, sizeof error->m_Reason - used,
                         " (a %s picture; grey and colour pictures are decoded)",
                         space == JCS_CMYK ? "CMYK" : "YCCK");
            }
        }
    }
    longjmp(error->m_Jump, 1);
}

// Ends the call with a reason of our own, through libjpeg's error exit.
void Refuse(j_common_ptr info, char const* format, ...) __attribute__((format(printf, 2, 3)));
void Refuse(j_common_ptr info, char const* format, ...)
{
    SJpegError* error = reinterpret_cast<SJpegError*>(info->err);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(error->m_Reason, sizeof error->m_Reason, format, arguments);
    va_end(arguments);
    (*info->err->error_exit)(info);
}

void JpegSilentMessage(j_common_ptr) {}

// Warnings are counted as libjpeg counts them. Running out of data is noted,
// and so is a scan whose coded data stops before its last block: only the
// latter, or a run out before every scan came, leaves part of the picture
// made up. A whole picture that lacks only its end marker runs out too.
void JpegNoteMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    SJpegError* error = reinterpret_cast<SJpegError*>(info->err);
    int const code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF)
        error->m_RanOut = true;
    else if (code == JWRN_HIT_MARKER)
        error->m_HitMarker = true;
    // The warnings of coded data that does not decode as written: the
    // decoder goes on with made-up pixels.
    bool const corrupt = code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC || code == JWRN_HUFF_BAD_CODE ||
                         code == JWRN_NOT_SEQUENTIAL || code == JWRN_BOGUS_PROGRESSION ||
                         code == JWRN_EXTRANEOUS_DATA;
    if (corrupt && !error->m_Damage[0])
        (*info->err->format_message)(info, error->m_Damage);
}

// Notes the components of the scan being read (libjpeg reports progress
// inside every scan).
void NoteScannedComponents(j_decompress_ptr info)
{
    SJpegError* error = reinterpret_cast<SJpegError*>(info->err);
    for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (info->cur_comp_info[i] && info->cur_comp_info[i]->component_index < 32)
            error->m_ScannedComponents |= 1u << info->cur_comp_info[i]->component_index;
}

// Whether every scan the picture needs came before the data ran out: each
// component scanned, and in a progressive picture every coefficient
// refined to its last bit. Asked before the decompressor is finished.
bool AllScansCame(j_decompress_ptr info)
{
    SJpegError const* error = reinterpret_cast<SJpegError const*>(info->err);
    for (int c = 0; c < info->num_components && c < 32; ++c)
        if (!(error->m_ScannedComponents & (1u << c)))
            return false;
    if (info->progressive_mode && info->coef_bits)
        for (int c = 0; c < info->num_components; ++c)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (info->coef_bits[c][k] != 0)
                    return false;
    return true;
}

// A progressive picture is decoded scan by scan over the whole image, so a
// file of thousands of tiny scans would take minutes; real pictures have a
// dozen or so.
int const kMaxJpegScans = 500;

void JpegProgress(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    j_decompress_ptr const decompressor = reinterpret_cast<j_decompress_ptr>(info);
    if (decompressor->input_scan_number > kMaxJpegScans)
        Refuse(info, "more than %d scans in a progressive picture", kMaxJpegScans);
    NoteScannedComponents(decompressor);
}

jpeg_error_mgr* InstallErrorManager(SJpegError* error)
{
    error->m_Reason[0] = 0;
    jpeg_error_mgr* manager = jpeg_std_error(&error->m_Manager);
    manager->error_exit = JpegErrorExit;
    manager->output_message = JpegSilentMessage;
    manager->emit_message = JpegNoteMessage;
    error->m_RanOut = false;
    error->m_HitMarker = false;
    error->m_ScannedComponents = 0;
    error->m_Damage[0] = 0;
    return manager;
}

// ---------------------------------------------------------------------------
// The memory source: hands libjpeg the data in place, all of it at the first
// refill; past the end, a fake end-of-image marker so that a truncated file
// still completes (with a warning).

enum : unsigned
{
    kChunkSize = 4096
};

struct SMemorySource
{
    jpeg_source_mgr m_Manager;  // libjpeg's part, first
    JOCTET const* m_pData;      // the whole compressed file
    unsigned m_Length;          // its bytes
    unsigned m_Position;        // bytes handed out so far
    bool m_StartOfFile;         // nothing handed out yet
};

JOCTET const kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

void InitMemorySource(j_decompress_ptr info)
{
    reinterpret_cast<SMemorySource*>(info->src)->m_StartOfFile = true;
}

boolean FillMemoryInputBuffer(j_decompress_ptr info)
{
    SMemorySource* source = reinterpret_cast<SMemorySource*>(info->src);
    if (source->m_Position >= source->m_Length)
    {
        if (source->m_StartOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->m_Manager.next_input_byte = kFakeEndOfImage;
        source->m_Manager.bytes_in_buffer = 2;
    }
    else
    {
        // All that is left at once: the block is in memory already, and
        // libjpeg-turbo's fast entropy decoder runs only while it has a
        // generous amount of data in hand, so small chunks slow every
        // picture down.
        source->m_Manager.next_input_byte = source->m_pData + source->m_Position;
        source->m_Manager.bytes_in_buffer = source->m_Length - source->m_Position;
        source->m_Position = source->m_Length;
    }
    source->m_StartOfFile = false;
    return TRUE;
}

void SkipMemoryInputData(j_decompress_ptr info, long n)
{
    if (n <= 0)
        return;
    SMemorySource* source = reinterpret_cast<SMemorySource*>(info->src);
    jpeg_source_mgr* manager = info->src;
    while (n > static_cast<long>(manager->bytes_in_buffer))
    {
        n -= static_cast<long>(manager->bytes_in_buffer);
        bool const atEnd = source->m_Position >= source->m_Length;
        FillMemoryInputBuffer(info);
        // Skipping past the data: the fake end marker is left to be read.
        if (atEnd)
            return;
    }
    manager->next_input_byte += n;
    manager->bytes_in_buffer -= static_cast<size_t>(n);
}

void TermMemorySource(j_decompress_ptr) {}

void UseMemorySource(j_decompress_ptr info, unsigned char const* data, unsigned length)
{
    if (!info->src)
        info->src = static_cast<jpeg_source_mgr*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(SMemorySource)));
    SMemorySource* source = reinterpret_cast<SMemorySource*>(info->src);
    source->m_Manager.init_source = InitMemorySource;
    source->m_Manager.fill_input_buffer = FillMemoryInputBuffer;
    source->m_Manager.skip_input_data = SkipMemoryInputData;
    source->m_Manager.resync_to_restart = jpeg_resync_to_restart;
    source->m_Manager.term_source = TermMemorySource;
    source->m_Manager.next_input_byte = nullptr;
    source->m_Manager.bytes_in_buffer = 0;
    source->m_pData = data;
    source->m_Length = length;
    source->m_Position = 0;
    source->m_StartOfFile = true;
}

// ---------------------------------------------------------------------------
// The file destination: 4096-byte blocks written to a CFile; a short write is
// libjpeg's write error.

struct SFileDestination
{
    jpeg_destination_mgr m_Manager; // libjpeg's part, first
    CFile* m_pFile;                 // not owned
    JOCTET* m_pBuffer;              // kChunkSize bytes, image pool
};

unsigned DumpBufferToFile(void* file, unsigned char const* buffer, unsigned count)
{
    return static_cast<CFile*>(file)->Write(buffer, count);
}

void InitFileDestination(j_compress_ptr info)
{
    SFileDestination* destination = reinterpret_cast<SFileDestination*>(info->dest);
    destination->m_pBuffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kChunkSize));
    destination->m_Manager.next_output_byte = destination->m_pBuffer;
    destination->m_Manager.free_in_buffer = kChunkSize;
}

boolean EmptyFileOutputBuffer(j_compress_ptr info)
{
    SFileDestination* destination = reinterpret_cast<SFileDestination*>(info->dest);
    if (DumpBufferToFile(destination->m_pFile, destination->m_pBuffer, kChunkSize) != kChunkSize)
        ERREXIT(info, JERR_FILE_WRITE);
    destination->m_Manager.next_output_byte = destination->m_pBuffer;
    destination->m_Manager.free_in_buffer = kChunkSize;
    return TRUE;
}

void TermFileDestination(j_compress_ptr info)
{
    SFileDestination* destination = reinterpret_cast<SFileDestination*>(info->dest);
    unsigned const used = kChunkSize - static_cast<unsigned>(destination->m_Manager.free_in_buffer);
    if (used && DumpBufferToFile(destination->m_pFile, destination->m_pBuffer, used) != used)
        ERREXIT(info, JERR_FILE_WRITE);
}

void UseFileDestination(j_compress_ptr info, CFile* file)
{
    if (!info->dest)
        info->dest = static_cast<jpeg_destination_mgr*>((*info->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(SFileDestination)));
    SFileDestination* destination = reinterpret_cast<SFileDestination*>(info->dest);
    destination->m_Manager.init_destination = InitFileDestination;
    destination->m_Manager.empty_output_buffer = EmptyFileOutputBuffer;
    destination->m_Manager.term_destination = TermFileDestination;
    destination->m_pFile = file;
    destination->m_pBuffer = nullptr;
}

// ---------------------------------------------------------------------------
// Decoding into a block that the caller's allocator provides once the size is
// known: a new[] block for JpegFileToRGB, the frame's own bits for frames, so
// the rows land where they are used without a copy.

class CJpegPixelSink
{
public:
    virtual ~CJpegPixelSink() {}
    // Width x height x 3 bytes, rows of width x 3; null refuses the picture.
    virtual unsigned char* Allocate(unsigned width, unsigned height) = 0;
    // Drops the block after a failed decode.
    virtual void Release() = 0;
};

// A decompressor of its own for every picture: libjpeg keeps the Huffman
// and quantization tables of one picture for the next on purpose (for
// abbreviated streams), so a kept one would decode a picture that lacks its
// tables (a Motion-JPEG frame, a damaged file) with the tables of whatever
// came before. Making one costs well under a microsecond.
bool DecodeJpeg(unsigned char const* data, unsigned length, CJpegPixelSink* sink)
{
    jpeg_decompress_struct info;
    SJpegError error;
    jpeg_progress_mgr progress;
    memset(&info, 0, sizeof info);
    memset(&progress, 0, sizeof progress);
    progress.progress_monitor = JpegProgress;
    info.err = InstallErrorManager(&error);
    if (setjmp(error.m_Jump))
    {
        memcpy(t_LastRefusal, error.m_Reason, sizeof t_LastRefusal);
        jpeg_destroy_decompress(&info);
        sink->Release();
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    UseMemorySource(&info, data, length);
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > 0xFFFF ||
        info.image_height > 0xFFFF ||
        static_cast<uint64_t>(info.image_width) * info.image_height > kMaxImagePixels)
        Refuse(reinterpret_cast<j_common_ptr>(&info),
               "a picture of %u x %u pixels is larger than the engine takes (at most 65535 on a side and %u "
               "pixels)",
               info.image_width, info.image_height, static_cast<unsigned>(kMaxImagePixels));
    // libjpeg-turbo writes blue, green, red itself, from colour and from grey.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_components != 3)
        Refuse(reinterpret_cast<j_common_ptr>(&info), "%d components per pixel where 3 were asked for",
               info.output_components);
    unsigned const width = info.output_width, height = info.output_height;
    unsigned char* pixels = sink->Allocate(width, height);
    if (!pixels)
        ERREXIT(&info, JERR_OUT_OF_MEMORY);
    size_t const stride = static_cast<size_t>(width) * 3;
    JSAMPROW rows[16];
    while (info.output_scanline < height)
    {
        unsigned const first = info.output_scanline;
        unsigned n = height - first;
        if (n > 16)
            n = 16;
        for (unsigned i = 0; i < n; ++i)
            rows[i] = pixels + (first + i) * stride;
        if (jpeg_read_scanlines(&info, rows, n) == 0)
            ERREXIT(&info, JERR_INPUT_EOF);
    }
    // Every row is out: a run out from here on (looking for the end marker)
    // cost no pixel.
    NoteScannedComponents(&info);
    bool const cutShort = error.m_HitMarker || (error.m_RanOut && !AllScansCame(&info));
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    t_LastRefusal[0] = 0;
    t_LastDecodeCutShort = cutShort;
    memcpy(t_LastDecodeDamage, error.m_Damage, sizeof t_LastDecodeDamage);
    return true;
}

class CNewBlockSink : public CJpegPixelSink
{
public:
    unsigned char* Allocate(unsigned width, unsigned height) override
    {
        m_pBlock = new (std::nothrow) unsigned char[static_cast<size_t>(width) * height * 3];
        m_Width = width;
        m_Height = height;
        return m_pBlock;
    }
    void Release() override
    {
        delete[] m_pBlock;
        m_pBlock = nullptr;
        m_Width = m_Height = 0;
    }
    unsigned char* m_pBlock = nullptr;
    unsigned m_Width = 0;
    unsigned m_Height = 0;
};

class CFrameSink : public CJpegPixelSink
{
public:
    explicit CFrameSink(CFrame* frame) : m_pFrame(frame) {}
    unsigned char* Allocate(unsigned width, unsigned height) override
    {
        // libjpeg writes every row before the decode succeeds; a failure
        // frees the bits.
        if (m_pFrame->AllocateBitsToOverwrite(width, height, 24) == 0)
            return nullptr;
        return static_cast<unsigned char*>(m_pFrame->GetBuffer());
    }
    void Release() override { m_pFrame->DeallocateBits(); }

private:
    CFrame* m_pFrame;
};

// Where an empty picture's bytes are: libjpeg is handed the empty input
// and names it.
unsigned char const kNoData = 0;

// The bytes from the file's position to its end: in place for memory
// sources, otherwise read into *copy. Null, with the refusal noted, when the
// file cannot be read.
unsigned char const* ReadRestOfFile(CFile* file, unsigned* length, std::vector<unsigned char>* copy)
{
    unsigned const n = file->GetBytesLeft();
    *length = n;
    if (n && file->GetCanDoVirtualRead())
        if (unsigned char const* inPlace = file->VirtualRead(n))
            return inPlace;
    // An empty file is data too: libjpeg names it.
    if (n == 0)
        return &kNoData;
    copy->resize(n);
    if (file->Read(copy->data(), n) != n)
    {
        snprintf(t_LastRefusal, sizeof t_LastRefusal, "the file could not be read");
        return nullptr;
    }
    return copy->data();
}

bool DecodeIntoFrame(CFrame* frame, unsigned char const* data, unsigned length)
{
    frame->DeallocateBits();
    CFrameSink sink(frame);
    if (!DecodeJpeg(data, length, &sink))
        return false;
    frame->SetStates(frame->GetWidth(), 1);
    frame->SetDepthFlags(24);
    return true;
}

} // namespace

unsigned char* JpegFileToRGB(CFile* file, unsigned* width, unsigned* height)
{
    *width = *height = 0;
    if (!file)
        return nullptr;
    unsigned length = 0;
    std::vector<unsigned char> copy;
    unsigned char const* data = ReadRestOfFile(file, &length, &copy);
    if (!data)
        return nullptr;
    CNewBlockSink sink;
    if (!DecodeJpeg(data, length, &sink))
        return nullptr;
    *width = sink.m_Width;
    *height = sink.m_Height;
    return sink.m_pBlock;
}

namespace
{

// The compressor over rows of components bytes per pixel; apart from
// libjpeg's own record nothing here changes after the jump point is set.
bool CompressRows(CFile* file, JSAMPLE const* rows, unsigned width, unsigned height, bool colour, int quality)
{
    jpeg_compress_struct info;
    SJpegError error;
    info.err = InstallErrorManager(&error);
    if (setjmp(error.m_Jump))
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    UseFileDestination(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(
            rows + static_cast<size_t>(info.next_scanline) * info.image_width * info.input_components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool RGBToJpegFile(CFile* file, unsigned char const* pixels, unsigned width, unsigned height, bool colour,
                   int quality)
{
    if (!file || !pixels || width == 0 || height == 0)
        return false;
    if (colour)
        return CompressRows(file, pixels, width, height, true, quality);
    std::vector<unsigned char> grey(static_cast<size_t>(width) * height);
    unsigned char const* p = pixels;
    for (size_t i = 0; i < grey.size(); ++i, p += 3)
        grey[i] = static_cast<unsigned char>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    return CompressRows(file, grey.data(), width, height, false, quality);
}

char const* CJPEGFileIO::GetLastDecodeRefusal()
{
    return t_LastRefusal;
}

bool CJPEGFileIO::LastDecodeWasCutShort()
{
    return t_LastDecodeCutShort;
}

bool CJPEGFileIO::LastDecodeWasDamaged()
{
    return t_LastDecodeDamage[0] != 0;
}

char const* CJPEGFileIO::GetLastDecodeWarning()
{
    return t_LastDecodeDamage;
}

bool CJPEGFileIO::LoadJPEGFromOpenFile(CFrame* frame, CFile* file)
{
    if (!frame || !file)
        return false;
    unsigned length = 0;
    std::vector<unsigned char> copy;
    unsigned char const* data = ReadRestOfFile(file, &length, &copy);
    if (!data)
    {
        frame->DeallocateBits();
        return false;
    }
    return DecodeIntoFrame(frame, data, length);
}

bool CJPEGFileIO::ReadBitsFromBuffer(CFrame* frame, unsigned char const* data, unsigned length, char const*,
                                     unsigned)
{
    if (!frame || (!data && length))
    {
        snprintf(t_LastRefusal, sizeof t_LastRefusal, "no %s", frame ? "data" : "frame to decode into");
        return false;
    }
    // An empty file comes as no block at all.
    return DecodeIntoFrame(frame, data ? data : &kNoData, length) && frame->GetWidth() != 0;
}

bool CJPEGFileIO::SaveJPEGToOpenFile(CFrameInterface* frame, CFile* file, unsigned quality,
                                     ENCODER_TO_USE encoder)
{
    if (encoder != ENCODER_LIBJPEG || !frame || !file)
        return false;
    unsigned const width = frame->GetWidth(), height = frame->GetHeight();
    if (width == 0 || height == 0)
        return false;
    CFrame drawn;
    CFrameInterface const* source = frame;
    bool const direct = frame->GetBuffer() && frame->GetScanWidth() == width &&
                        (frame->GetFlags() & (FRAME_RLE_COLOR0 | FRAME_RLE_ALPHA8)) == 0 &&
                        frame->GetBitDepth() == 24;
    if (!direct)
    {
        drawn.Initialize(width, height, 24);
        CRect clip;
        frame->GetClippingRect(&clip);
        drawn.Blit(frame, -clip.left, -clip.top, &BlitNormal);
        source = &drawn;
    }
    // libjpeg takes red, green, blue; frames store blue, green, red.
    size_t const bytes = static_cast<size_t>(width) * height * 3;
    std::vector<unsigned char> rgb(bytes);
    unsigned char const* bgr = static_cast<unsigned char const*>(source->GetBuffer());
    if (!bgr)
        return false;
    for (size_t i = 0; i < bytes; i += 3)
    {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
    }
    return RGBToJpegFile(file, rgb.data(), width, height, true, static_cast<int>(quality));
}

bool CJPEGFileIO::SaveJPEG(CFrameInterface* frame, char const* path, unsigned quality, unsigned openFlags,
                           ENCODER_TO_USE encoder)
{
    CFile file;
    if (!file.Open(path, openFlags))
        return false;
    if (!SaveJPEGToOpenFile(frame, &file, quality, encoder))
    {
        file.Discard();
        return false;
    }
    return file.Close();
}

bool CJPEGFileIO::Save(CFrame* frame, char const* path, unsigned openFlags)
{
    return SaveJPEG(frame, path, 90, openFlags | FILEMODE_CREATE | FILEMODE_WRITE, ENCODER_LIBJPEG);
}
