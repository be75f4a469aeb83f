// The raw frame block: one frame exactly as it lies in memory, a 36-byte
// header followed by each buffer and its scan table. Blocks come from data
// files, so a loaded block is checked whole before the frame takes it.

#include <cstring>
#include <memory>

#include "core/files/CFile.h"
#include "os/FatalReport.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/RLEStream.h"

namespace
{
// Values in a block are little-endian whatever the host's own byte order, because the bytes are
// combined by shifts: 0x34 0x12 reads as 0x1234.
uint16_t Get16(uint8_t const* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would not fit once shifted by 24.
uint32_t Get32(uint8_t const* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where a block is read from.
class CBlockReader
{
public:
    virtual ~CBlockReader() {}
    // Exactly n bytes, or false.
    virtual bool Read(void* data, size_t n) = 0;
};

class CFileBlockReader : public CBlockReader
{
public:
    explicit CFileBlockReader(CFile* file) : m_pFile(file) {}
    bool Read(void* data, size_t n) override
    {
        // CFile::Read takes an unsigned count, so a larger n is refused before the cast could
        // shorten it. A short read counts as failure.
        return n <= 0xFFFFFFFFu && m_pFile->Read(data, static_cast<unsigned>(n)) == n;
    }

private:
    CFile* m_pFile;
};

class CMemoryBlockReader : public CBlockReader
{
public:
    CMemoryBlockReader(uint8_t const* data, size_t size) : m_pData(data), m_Size(size), m_Position(0) {}
    bool Read(void* data, size_t n) override
    {
        // m_Position never passes m_Size, so the subtraction cannot wrap, whereas m_Position + n
        // could overflow for a huge n.
        if (n > m_Size - m_Position)
            return false;
        std::memcpy(data, m_pData + m_Position, n);
        m_Position += n;
        return true;
    }
    size_t GetPosition() const { return m_Position; }

private:
    uint8_t const* m_pData;
    size_t m_Size;
    size_t m_Position;
};

struct CBufferFree
{
    void operator()(uint8_t* p) const { CFrame::FreeBuffer(p); }
};
struct CTableFree
{
    // FreeSLOffset wants the address of the pointer; p is this call's own copy, so the
    // unique_ptr's member is not what it gets.
    void operator()(uint32_t* p) const { CFrame::FreeSLOffset(&p); }
};
typedef std::unique_ptr<uint8_t, CBufferFree> BufferPtr;
typedef std::unique_ptr<uint32_t, CTableFree> TablePtr;

// A block as read, before the frame takes it.
struct CLoadedBlock
{
    int16_t hotSpotX;
    int16_t hotSpotY;
    uint16_t width;
    uint16_t height;
    uint32_t flags;
    uint32_t sizes[RLE_STREAM_COUNT];    // main, 20, 40, 60, 80
    BufferPtr buffers[RLE_STREAM_COUNT]; // null where the size is 0
    // At least two entries, so that IsConsistent can take the scan width from entry 1 even when
    // the frame has a single row.
    TablePtr tables[RLE_STREAM_COUNT];   // max(height, 2) entries each
};


// Whether the buffers fit the header: a plain frame is exactly its rows of
// scan-width pixels, a run-length frame holds valid streams.
bool IsConsistent(CLoadedBlock const& block)
{
    uint32_t const encoding = block.flags & FRAME_RLE_MASK;
    unsigned const width = block.width, height = block.height;
    if (encoding == 0)
    {
        for (int i = 1; i < RLE_STREAM_COUNT; ++i)
            if (block.sizes[i])
                return false;
        if (!block.sizes[0])
            // No pixels: only an empty frame.
            return width == 0 || height == 0;
        unsigned const bytesPerPixel = CFrame::BytesPerPixelOfDepth(CFrame::DepthOfFlags(block.flags));
        if (!bytesPerPixel || !width || !height)
            return false;
        uint32_t const* table = block.tables[0].get();
        // Entry 1 is the start of row 1 counted in pixels, hence the scan width. For a single row
        // the block supplies entry 0 alone, and entry 1 keeps what GetSLOffset gave it.
        uint64_t const scanWidth = table[1];
        if (scanWidth < width)
            return false;
        // Rows must lie back to back. With width 10, height 4, scan width 12 and 2 bytes per
        // pixel, the table must be 0, 12, 24, 36 and the buffer 12 * 4 * 2 = 96 bytes. The
        // products are 64 bits wide so that large header values cannot wrap into a match.
        for (unsigned y = 0; y < height; ++y)
            if (table[y] != y * scanWidth)
                return false;
        return uint64_t(block.sizes[0]) == scanWidth * height * bytesPerPixel;
    }
    // A run-length buffer starts with its own 4-byte length, which BufferSize reads when saving,
    // so a main buffer shorter than that is refused, as are flags with all encoding bits set at
    // once.
    if (encoding == FRAME_RLE_MASK || block.sizes[0] < 4 || !width || !height)
        return false;
    RLEStreamView views[RLE_STREAM_COUNT];
    for (int i = 0; i < RLE_STREAM_COUNT; ++i)
    {
        views[i].bytes = block.buffers[i].get();
        views[i].size = block.sizes[i];
        views[i].rows = block.tables[i].get();
    }
    return ValidateRLEStreams(block.flags, width, height, views);
}

// Collects everything in a local CLoadedBlock and changes the frame only after IsConsistent
// agrees, so a false return leaves the frame as it was and the unique_ptrs free what was read. The
// reader stays wherever reading stopped.
bool ReadBlock(CBlockReader* reader, CFrame* frame)
{
    uint8_t header[FRAME_BLOCK_HEADER_SIZE];
    // The version byte is read alone, so a block of another version is turned down before the rest
    // of its header is consumed.
    if (!reader->Read(header, 1) || header[0] != FRAME_FILE_VERSION)
        return false;
    if (!reader->Read(header + 1, FRAME_BLOCK_HEADER_SIZE - 1))
        return false;
    CLoadedBlock block;
    block.hotSpotX = static_cast<int16_t>(Get16(header + 2));
    block.hotSpotY = static_cast<int16_t>(Get16(header + 4));
    block.width = Get16(header + 6);
    block.height = Get16(header + 8);
    block.flags = Get32(header + 12);
    // The five sizes fill bytes 16 to 35. The depth that Save puts in byte 1 is not consulted; the
    // depth follows from the flags.
    for (int i = 0; i < RLE_STREAM_COUNT; ++i)
        block.sizes[i] = Get32(header + 16 + 4 * i);
    // All five sizes are checked before the first allocation, because they come straight from the
    // data.
    for (int i = 0; i < RLE_STREAM_COUNT; ++i)
        if (block.sizes[i] > FRAME_BLOCK_MAX_BUFFER)
            FatalSystemMessage("Fatal Error loading a frame",
                               "The *.frm file is corrupt, change the FRAME_FILE_VERSION number.");
    unsigned const entries = block.height < 2 ? 2 : block.height;
    for (int i = 0; i < RLE_STREAM_COUNT; ++i)
    {
        if (!block.sizes[i])
            continue;
        block.buffers[i].reset(CFrame::AllocateBuffer(block.sizes[i]));
        if (!reader->Read(block.buffers[i].get(), block.sizes[i]))
            return false;
        block.tables[i].reset(CFrame::GetSLOffset(block.width, entries));
        uint8_t raw[4];
        for (unsigned y = 0; y < block.height; ++y)
        {
            if (!reader->Read(raw, 4))
                return false;
            block.tables[i].get()[y] = Get32(raw);
        }
    }
    if (!IsConsistent(block))
        return false;

    frame->DeallocateBits();
    frame->SetSize(block.width, block.height);
    frame->SetFlags(block.flags);
    frame->SetUpperLeftOffset(-block.hotSpotX, -block.hotSpotY);
    // release() ends the unique_ptr's ownership, so that the buffer and table now held by the
    // frame are not freed when block goes out of scope.
    if (block.buffers[0])
        frame->ReplaceBits(block.buffers[0].release(), block.tables[0].release());
    static unsigned const bands[RLE_STREAM_COUNT] = {0, 20, 40, 60, 80};
    for (int i = 1; i < RLE_STREAM_COUNT; ++i)
        if (block.buffers[i])
            frame->ReplaceBand(bands[i], block.buffers[i].release(), block.tables[i].release());
    return true;
}

// The length of a run-length stream in bytes, its own length word included: Save writes this many
// bytes from the start of the buffer.
uint32_t BufferSize(CFrame const* frame, uint8_t const* buffer)
{
    if (!buffer)
        return 0;
    if (!frame->IsRLE())
        return 0;
    return Get32(buffer);
}
} // namespace

bool CFrame::Save(CFile* file) const
{
    if (!file)
        return false;
    uint32_t sizes[RLE_STREAM_COUNT] = {0, 0, 0, 0, 0};
    uint8_t const* buffers[RLE_STREAM_COUNT] = {m_pBits, m_pBuffer20, m_pBuffer40, m_pBuffer60, m_pBuffer80};
    uint32_t const* tables[RLE_STREAM_COUNT] = {m_pYTable, m_pYTable20, m_pYTable40, m_pYTable60, m_pYTable80};
    if (IsRLE())
    {
        for (int i = 0; i < RLE_STREAM_COUNT; ++i)
            sizes[i] = BufferSize(this, buffers[i]);
    }
    else if (m_pBits)
        // An alpha plane in band 80 of a plain frame is not part of the block.
        sizes[0] = GetScanWidth() * m_Height * GetBytesPerPixel();

    uint8_t header[FRAME_BLOCK_HEADER_SIZE] = {};
    header[0] = FRAME_FILE_VERSION;
    header[1] = static_cast<uint8_t>(GetBitDepth());
    // The block stores the hot spot, which is the negated offset. An offset of 5 becomes -5 and is
    // written as FB FF; ReadBlock reads that as int16_t -5 and negates it back to 5.
    Put16(header + 2, static_cast<uint16_t>(-m_UpperLeftX));
    Put16(header + 4, static_cast<uint16_t>(-m_UpperLeftY));
    Put16(header + 6, m_Width);
    Put16(header + 8, m_Height);
    Put32(header + 12, m_Flags);
    for (int i = 0; i < RLE_STREAM_COUNT; ++i)
        Put32(header + 16 + 4 * i, sizes[i]);
    bool written = file->Write(header, FRAME_BLOCK_HEADER_SIZE) == FRAME_BLOCK_HEADER_SIZE;
    for (int i = 0; i < RLE_STREAM_COUNT && written; ++i)
    {
        if (!sizes[i])
            continue;
        written = file->Write(buffers[i], sizes[i]) == sizes[i];
        for (unsigned y = 0; y < m_Height && written; ++y)
        {
            uint8_t raw[4];
            // A buffer without a table still gets one entry per row, as zeros, because ReadBlock
            // expects height entries after each buffer that is present.
            Put32(raw, tables[i] ? tables[i][y] : 0);
            written = file->Write(raw, 4) == 4;
        }
    }
    return written;
}

bool CFrame::Load(CFile* file)
{
    if (!file)
        return false;
    CFileBlockReader reader(file);
    return ReadBlock(&reader, this);
}

// On success *used is the length of the block, so a caller can step to whatever follows it in
// data. On failure it is not written, and it may be null.
bool CFrame::LoadFromMemory(uint8_t const* data, size_t size, size_t* used)
{
    if (!data)
        return false;
    CMemoryBlockReader reader(data, size);
    if (!ReadBlock(&reader, this))
        return false;
    if (used)
        *used = reader.GetPosition();
    return true;
}
