/*
 * Holds a picture either as a plain grid of 8, 16, 24 or 32-bit pixels or as run-length streams,
 * with up to four more buffers (bands 20 to 80) beside the main one. Each buffer is reached
 * through a table of row starts. New bits take two steps, AllocateBits for the memory and then
 * SetStates for the row table, and Initialize does both. The frame frees its bits unless they were
 * borrowed through WrapBuffer. Code that changes what the frame shows calls NoteContentChanged,
 * and the palette lives outside the members, in a dynamic property.
 */
#include "graphics/frames/CFrame.h"

#include <algorithm>
#include <atomic>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/properties/CPObjectProperty.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"

// ---------------------------------------------------------------------------
// Classes and the "Palette" property

NIMBREL_IMPLEMENT_CLASS(CPaletteHolder, CObject, 1.0f)

CPaletteHolder::CPaletteHolder()
{
    InitProperties();
}

CPaletteHolder::~CPaletteHolder()
{
    FreeProperties();
}

void CPaletteHolder::AddProperties() {}

NIMBREL_IMPLEMENT_CLASS(CFrame, CFrameInterface, 2.0f)

void CFrame::AddProperties() {}

namespace
{
// The frame's one dynamic property: an owned CPaletteHolder. Made on first
// use so that any static initialiser may reach it.
CPObjectProperty* PaletteProperty()
{
    // A local static is initialised once even when several threads arrive together, so the
    // property is made and registered a single time.
    static CPObjectProperty* s_Property = []
    {
        CPObjectProperty* property =
            new CPObjectProperty("Palette", 0, static_cast<unsigned>(sizeof(CObject*)), nullptr,
                                 CPaletteHolder::SGetClassInfo(), 1, nullptr, nullptr);
        CFrame::SGetClassInfo()->RegisterDynamicProperty(property, 0);
        return property;
    }();
    return s_Property;
}
// The one instance below runs this constructor during static initialisation, so the property is
// registered even if no frame ever asks for a palette.
struct CPalettePropertyRegistration
{
    CPalettePropertyRegistration() { PaletteProperty(); }
} s_PalettePropertyRegistration;

// 0 means not set; GetDefaultGraphicBitDepth then answers 8.
unsigned s_DefaultGraphicBitDepth = 0;
} // namespace

// ---------------------------------------------------------------------------
// Construction and size

CFrame::CFrame()
    : m_UpperLeftX(0), m_UpperLeftY(0), m_pBits(nullptr), m_ShiftX(0), m_ShiftY(0), m_Width(0), m_Height(0),
      m_pYTable(nullptr), m_pBuffer20(nullptr), m_pYTable20(nullptr), m_pBuffer40(nullptr), m_pYTable40(nullptr),
      m_pBuffer60(nullptr), m_pYTable60(nullptr), m_pBuffer80(nullptr), m_pYTable80(nullptr), m_Flags(0),
      m_OwnsBits(true)
{
    InitProperties();
}

namespace
{
// The last content version handed out, over every frame of the process.
std::atomic<uint64_t> s_LastContentVersion{0};
} // namespace

uint64_t CFrame::NextContentVersion()
{
    // fetch_add answers the value before the addition, so the first version handed out is 1 and 0
    // can stand for none. Relaxed order is enough: the numbers must differ, but they order no
    // other memory.
    return s_LastContentVersion.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t CFrame::GetLastContentVersion()
{
    return s_LastContentVersion.load(std::memory_order_relaxed);
}

CFrame::~CFrame()
{
    // The palette is found and removed through the frame's properties, so this comes before
    // FreeProperties.
    DeallocatePalette();
    DeallocateBits();
    FreeProperties();
}

namespace
{
// A block the system refuses is handled as operator new handles one: the
// new handler runs and the block is asked for again (the trial of an
// update's sets ends there, to be judged by the limit that refused it), and
// with no handler std::bad_alloc is thrown. No caller is handed null.
template <class Allocate>
void* Allocated(Allocate allocate)
{
    // Left only with a block or by an exception. The handler is fetched anew on each round, since
    // a handler may install another one or remove itself.
    for (;;)
    {
        if (void* block = allocate())
            return block;
        std::new_handler const handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}
} // namespace

uint8_t* CFrame::AllocateBuffer(size_t bytes)
{
    // Zero bytes are asked for as one: calloc may answer null for a size of 0, which the loop
    // would take for a refusal. The block comes zeroed.
    return static_cast<uint8_t*>(Allocated([bytes] { return std::calloc(bytes ? bytes : 1, 1); }));
}

uint8_t* CFrame::AllocateBufferToOverwrite(size_t bytes)
{
    // The block's content is undefined, so the caller has to write all of it before it is read.
    return static_cast<uint8_t*>(Allocated([bytes] { return std::malloc(bytes ? bytes : 1); }));
}

void CFrame::FreeBuffer(uint8_t* buffer)
{
    // Blocks come from calloc or malloc, so a buffer handed to ReplaceBits or ReplaceBand must
    // come from the allocators above and not from new. Null is allowed.
    std::free(buffer);
}

uint32_t* CFrame::AllocateScanTable(unsigned entries)
{
    return static_cast<uint32_t*>(
        Allocated([entries] { return std::calloc(entries ? entries : 1, sizeof(uint32_t)); }));
}

uint32_t* CFrame::GetSLOffset(unsigned stride, unsigned height)
{
    // Entries count pixels, not bytes: a stride of 640 gives 0, 640, 1280, and readers multiply by
    // the pixel size. There are at least two, so that entry 1 holds the stride even for a frame
    // one row high.
    unsigned const entries = height < 2 ? 2 : height;
    uint32_t* table = AllocateScanTable(entries);
    for (unsigned i = 0; i < entries; ++i)
        table[i] = i * stride;
    return table;
}

void CFrame::FreeSLOffset(uint32_t** table)
{
    // Takes the address of the table pointer so that it can be nulled, which makes a second call
    // harmless.
    if (!table)
        return;
    std::free(*table);
    *table = nullptr;
}

unsigned CFrame::ShiftOf(unsigned v)
{
    // The base-2 logarithm rounded down: 256 and 300 both give 8, while 0 and 1 give 0.
    unsigned shift = 0;
    while (v > 1)
    {
        v >>= 1;
        ++shift;
    }
    return shift;
}

unsigned CFrame::BytesPerPixelOfDepth(unsigned depth)
{
    switch (depth)
    {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        // 0 marks a depth no frame can have; AllocateBits and WrapBuffer refuse on it.
        return 0;
    }
}

uint32_t CFrame::DepthFlagOf(unsigned depth)
{
    switch (depth)
    {
    case 8:
        return FRAME_DEPTH_8;
    case 16:
        return FRAME_DEPTH_16;
    case 24:
        return FRAME_DEPTH_24;
    case 32:
        return FRAME_DEPTH_32;
    default:
        return 0;
    }
}

unsigned CFrame::GetDefaultGraphicBitDepth()
{
    return s_DefaultGraphicBitDepth ? s_DefaultGraphicBitDepth : 8;
}

void CFrame::SetDefaultGraphicBitDepth(unsigned depth)
{
    s_DefaultGraphicBitDepth = depth;
}

void CFrame::Initialize(unsigned width, unsigned height, unsigned depth)
{
    // AllocateBits answers the stride that SetStates needs for the row table. After a refused size
    // or depth the height is 0 and no table is built. Pixels are not cleared when the old buffer
    // is kept.
    SetStates(AllocateBits(width, height, depth), 1);
}

unsigned CFrame::AllocateBits(unsigned width, unsigned height, unsigned depth)
{
    return AllocateBits(width, height, depth, &AllocateBuffer);
}

unsigned CFrame::AllocateBitsToOverwrite(unsigned width, unsigned height, unsigned depth)
{
    return AllocateBits(width, height, depth, &AllocateBufferToOverwrite);
}

unsigned CFrame::AllocateBits(unsigned width, unsigned height, unsigned depth, uint8_t* (*allocate)(size_t))
{
    NoteContentChanged();
    unsigned const bytesPerPixel = BytesPerPixelOfDepth(depth);
    // Owned plain bits of the same size and depth are used again, old pixels included, whichever
    // allocator was passed. A caller that needs a blank frame must erase it.
    if (m_pBits && m_OwnsBits && !IsRLE() && m_Width == width && m_Height == height && GetBitDepth() == depth &&
        bytesPerPixel)
        return GetScanWidth();
    // The old content goes before the request is judged, so a refused one leaves the frame empty
    // instead of unchanged.
    DeallocateBits();
    // Sizes are 16-bit fields.
    if (!bytesPerPixel || width > 0xFFFF || height > 0xFFFF)
        return 0;
    SetSize(width, height);
    SetDepthFlags(depth);
    // An empty frame keeps its size and depth but gets no buffer. The product is formed in size_t
    // because 65535 x 65535 pixels of 4 bytes do not fit 32 bits.
    if (width && height)
        m_pBits = allocate(size_t(width) * height * bytesPerPixel);
    return width;
}

void CFrame::DeallocateBits()
{
    // Afterwards the frame has no size, depth, encoding, buffers or tables; its upper left offset
    // and its palette stay.
    NoteContentChanged();
    m_Width = m_Height = 0;
    m_ShiftX = m_ShiftY = 0;
    // Borrowed bits are only forgotten. Ownership is then set back to true, so that a buffer
    // allocated next will be freed.
    if (m_OwnsBits)
        FreeBuffer(m_pBits);
    m_pBits = nullptr;
    m_OwnsBits = true;
    FreeBuffer(m_pBuffer20);
    FreeBuffer(m_pBuffer40);
    FreeBuffer(m_pBuffer60);
    FreeBuffer(m_pBuffer80);
    m_pBuffer20 = m_pBuffer40 = m_pBuffer60 = m_pBuffer80 = nullptr;
    FreeSLOffset(&m_pYTable);
    FreeSLOffset(&m_pYTable20);
    FreeSLOffset(&m_pYTable40);
    FreeSLOffset(&m_pYTable60);
    FreeSLOffset(&m_pYTable80);
    m_Flags &= ~(FRAME_DEPTH_MASK | FRAME_RLE_MASK);
}

void CFrame::SetStates(unsigned stride, unsigned rebuild)
{
    NoteContentChanged();
    // Every caller loses the frame's offset here; one that wants to keep it must set it again
    // afterwards.
    m_UpperLeftX = m_UpperLeftY = 0;
    m_ShiftX = static_cast<uint8_t>(ShiftOf(m_Width));
    m_ShiftY = static_cast<uint8_t>(ShiftOf(m_Height));
    // The stride is in pixels. With a rebuild other than 1 the present table stays and has to fit
    // the bits already.
    if (rebuild == 1 && m_Height)
    {
        FreeSLOffset(&m_pYTable);
        m_pYTable = GetSLOffset(stride, m_Height);
    }
}

void CFrame::SetDepthFlags(unsigned depth)
{
    NoteContentChanged();
    m_Flags = (m_Flags & ~FRAME_DEPTH_MASK) | DepthFlagOf(depth);
}

void CFrame::SetUpperLeftOffset(int x, int y)
{
    // Where the frame lands when drawn at a point is part of what it shows.
    int16_t const newX = static_cast<int16_t>(x);
    int16_t const newY = static_cast<int16_t>(y);
    // Compared after narrowing to 16 bits. Setting the same place again takes no new version, so
    // the frame does not look changed.
    if (newX == m_UpperLeftX && newY == m_UpperLeftY)
        return;
    NoteContentChanged();
    m_UpperLeftX = newX;
    m_UpperLeftY = newY;
}

void CFrame::AddToUpperLeftOffset(int dx, int dy)
{
    SetUpperLeftOffset(m_UpperLeftX + dx, m_UpperLeftY + dy);
}

void CFrame::SetSize(unsigned width, unsigned height)
{
    NoteContentChanged();
    // Only the fields are written: neither buffer nor table is adapted, and a value above 0xFFFF
    // would lose its upper bits. The caller checks the range and supplies bits that match.
    m_Width = static_cast<uint16_t>(width);
    m_Height = static_cast<uint16_t>(height);
    m_ShiftX = static_cast<uint8_t>(ShiftOf(m_Width));
    m_ShiftY = static_cast<uint8_t>(ShiftOf(m_Height));
}

void CFrame::WrapBuffer(void* bits, unsigned width, unsigned height, unsigned scanWidth, unsigned depth)
{
    NoteContentChanged();
    // The old content is dropped even when the arguments are refused below.
    DeallocateBits();
    if (!bits || !BytesPerPixelOfDepth(depth) || width > 0xFFFF || height > 0xFFFF || scanWidth < width)
        return;
    SetSize(width, height);
    SetDepthFlags(depth);
    m_pBits = static_cast<uint8_t*>(bits);
    // The caller keeps the buffer and must let it live as long as the frame uses it. scanWidth is
    // in pixels and may exceed the width, as for a window into a wider surface.
    m_OwnsBits = false;
    m_pYTable = GetSLOffset(scanWidth, height);
}

void CFrame::ReplaceBits(uint8_t* bits, uint32_t* yTable)
{
    NoteContentChanged();
    // The frame takes over both the buffer and the table. Passing the present pointer for one of
    // them keeps it, so either can be replaced alone. Size and flags are not touched; the caller
    // sets those to match.
    if (m_OwnsBits && m_pBits != bits)
        FreeBuffer(m_pBits);
    if (m_pYTable != yTable)
        FreeSLOffset(&m_pYTable);
    m_pBits = bits;
    m_pYTable = yTable;
    m_OwnsBits = true;
}

bool CFrame::BandSlots(unsigned band, uint8_t*** buffer, uint32_t*** table) const
{
    // One lookup serves the const getters and ReplaceBand, which writes through the slots; the
    // getters only read them.
    CFrame* self = const_cast<CFrame*>(this);
    switch (band)
    {
    case 20:
        *buffer = &self->m_pBuffer20;
        *table = &self->m_pYTable20;
        return true;
    case 40:
        *buffer = &self->m_pBuffer40;
        *table = &self->m_pYTable40;
        return true;
    case 60:
        *buffer = &self->m_pBuffer60;
        *table = &self->m_pYTable60;
        return true;
    case 80:
        *buffer = &self->m_pBuffer80;
        *table = &self->m_pYTable80;
        return true;
    default:
        return false;
    }
}

uint8_t* CFrame::GetBandBuffer(unsigned band) const
{
    uint8_t** buffer;
    uint32_t** table;
    return BandSlots(band, &buffer, &table) ? *buffer : nullptr;
}

uint32_t* CFrame::GetBandYTable(unsigned band) const
{
    uint8_t** buffer;
    uint32_t** table;
    return BandSlots(band, &buffer, &table) ? *table : nullptr;
}

void CFrame::ReplaceBand(unsigned band, uint8_t* buffer, uint32_t* yTable)
{
    NoteContentChanged();
    uint8_t** slot;
    uint32_t** table;
    // For any other band number nothing is taken over, and the caller still owns the buffer and
    // the table.
    if (!BandSlots(band, &slot, &table))
        return;
    // As with the main bits, a pointer that is already in the slot is kept and not freed.
    if (*slot != buffer)
        FreeBuffer(*slot);
    if (*table != yTable)
        FreeSLOffset(table);
    *slot = buffer;
    *table = yTable;
}

uint8_t* CFrame::DetachBits(uint32_t** yTable)
{
    NoteContentChanged();
    // Borrowed bits are not the frame's to give away: the answer is null and the frame keeps them.
    if (!m_OwnsBits)
    {
        if (yTable)
            *yTable = nullptr;
        return nullptr;
    }
    uint8_t* bits = m_pBits;
    // The caller now owns the bits, and the table too if it asked for it; otherwise the table is
    // freed here. Size and flags stay, but ToPixel refuses every point while there are no bits.
    if (yTable)
        *yTable = m_pYTable;
    else
        FreeSLOffset(&m_pYTable);
    m_pBits = nullptr;
    m_pYTable = nullptr;
    return bits;
}

void CFrame::Initialize(CFrameInterface const* source, CRect const* area)
{
    NoteContentChanged();
    if (!source || !area)
        return;
    if (source == this)
    {
        // Copying a part of itself: build the copy aside, then take it over.
        CFrame copy;
        // The source is no longer the frame being filled, so this call takes the normal path below
        // and does not come back here.
        copy.Initialize(source, area);
        // Freed first, so that the swaps hand nulls to the copy, whose destructor then has nothing
        // of this frame to free.
        DeallocatePalette();
        DeallocateBits();
        std::swap(m_pBits, copy.m_pBits);
        std::swap(m_pYTable, copy.m_pYTable);
        // Band 80 is the only band the normal path can make, so the others need no swap.
        std::swap(m_pBuffer80, copy.m_pBuffer80);
        m_Flags = copy.m_Flags;
        SetSize(copy.m_Width, copy.m_Height);
        m_UpperLeftX = m_UpperLeftY = 0;
        // as_const picks the const getter, which takes no new content version for a mere read.
        if (CPalette const* palette = std::as_const(copy).GetPaletteIfAllocated())
            SetPalette(palette);
        return;
    }
    // Computed in 64 bits because right - left can overflow 32. An empty, reversed or too large
    // area, such as one 70000 pixels wide, becomes 0 and yields an empty frame.
    int64_t const areaWidth = int64_t(area->right) - area->left;
    int64_t const areaHeight = int64_t(area->bottom) - area->top;
    unsigned const width = areaWidth > 0 && areaWidth <= 0xFFFF ? unsigned(areaWidth) : 0;
    unsigned const height = areaHeight > 0 && areaHeight <= 0xFFFF ? unsigned(areaHeight) : 0;
    SetStates(AllocateBits(width, height, source->GetBitDepth()), 1);
    if (m_pBits)
    {
        CRect sourceRect = *area;
        // The area is given where the source is drawn, the blit wants the source's own pixels:
        // with an offset of 100 a left edge of 110 becomes 10.
        sourceRect.Offset(-source->GetUpperLeftOffsetX(), -source->GetUpperLeftOffsetY());
        CRect destRect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        // AllocateBits may have kept the old buffer together with its pixels.
        Erase();
        // Only the part of the area that lies on the source is copied; the
        // rest stays 0.
        CRect const sourceArea = {0, 0, static_cast<int32_t>(source->GetWidth()),
                                  static_cast<int32_t>(source->GetHeight())};
        if (ClipRects(&sourceArea, &destRect, &sourceRect) && !sourceRect.IsEmpty())
            BlitFast(source, &sourceRect, &destRect, &BlitNormal);
        uint8_t const* alpha = source->GetBuffer80();
        uint32_t const* alphaRows = source->GetYTable80();
        // A plain 16-bit pixel has no room for alpha, so such a frame can carry a plane of one
        // byte per pixel in band 80. It is copied by hand, with its row table counting bytes.
        if (!(source->GetFlags() & FRAME_RLE_MASK) && source->GetBitDepth() == 16 && alpha && alphaRows)
        {
            uint8_t* plane = AllocateBuffer(size_t(width) * height);
            // The source pixel that falls on column 0 of the new frame. At x0 = -4 the columns 0
            // to 3 have no source pixel and keep the 0 that AllocateBuffer gave them; column 4
            // takes source column 0.
            int const x0 = area->left - source->GetUpperLeftOffsetX();
            int const y0 = area->top - source->GetUpperLeftOffsetY();
            for (unsigned y = 0; y < height; ++y)
            {
                int const sy = y0 + int(y);
                if (sy < 0 || sy >= int(source->GetHeight()))
                    continue;
                for (unsigned x = 0; x < width; ++x)
                {
                    int const sx = x0 + int(x);
                    if (sx >= 0 && sx < int(source->GetWidth()))
                        plane[size_t(y) * width + x] = alpha[alphaRows[sy] + unsigned(sx)];
                }
            }
            ReplaceBand(80, plane, GetSLOffset(width, height));
        }
    }
    CFrame const* sourceFrame = TemplateSafeCast<CFrame>(static_cast<CObject const*>(source));
    // A source that is no CFrame or has no palette leaves this frame's palette as it is.
    if (sourceFrame && sourceFrame->GetPaletteIfAllocated())
        SetPalette(sourceFrame->GetPaletteIfAllocated());
}

void CFrame::Initialize(CFrameInterface const* source)
{
    if (!source)
        return;
    CRect area;
    source->GetClippingRect(&area);
    // Read before the copy, because the copy sets this frame's offset to 0 and the source may be
    // this very frame.
    int const x = source->GetUpperLeftOffsetX();
    int const y = source->GetUpperLeftOffsetY();
    Initialize(source, &area);
    SetUpperLeftOffset(x, y);
}

// ---------------------------------------------------------------------------
// Palette

void CFrame::AllocatePalette()
{
    NoteContentChanged();
    CPObjectProperty* property = PaletteProperty();
    // An existing palette is kept with its entries; calling this again is harmless.
    if (TemplateSafeCast<CPaletteHolder>(property->GetValue(this)))
        return;
    property->SetValue(this, new CPaletteHolder());
}

CPalette const* CFrame::GetPaletteIfAllocated() const
{
    // Reading through a const frame leaves the content version alone, so code that only looks
    // should use this overload. Null when the frame has no palette.
    CPaletteHolder const* holder = TemplateSafeCast<CPaletteHolder>(PaletteProperty()->GetValue(this));
    return holder ? &holder->m_Palette : nullptr;
}

CPalette* CFrame::GetPaletteIfAllocated()
{
    CPaletteHolder* holder = TemplateSafeCast<CPaletteHolder>(PaletteProperty()->GetValue(this));
    if (!holder)
        return nullptr;
    // Whoever asks for the palette to change may write any of its entries
    // or its table's bytes: what drawing the frame shows is new from here.
    NoteContentChanged();
    return &holder->m_Palette;
}

void CFrame::SetPalette(CPalette const* palette)
{
    NoteContentChanged();
    // The entries go into the frame's own holder, made here if need be; the frame does not hold on
    // to the pointer it was given.
    AllocatePalette();
    if (CPalette* own = GetPaletteIfAllocated())
        own->Set(palette);
}

void CFrame::DeallocatePalette()
{
    NoteContentChanged();
    CPObjectProperty* property = PaletteProperty();
    if (HasA(property))
        Remove(property);
}

// ---------------------------------------------------------------------------
// Getters

unsigned CFrame::GetBitDepth() const
{
    return DepthOfFlags(m_Flags);
}

unsigned CFrame::DepthOfFlags(uint32_t flags)
{
    switch (flags & FRAME_DEPTH_MASK)
    {
    case FRAME_DEPTH_8:
        return 8;
    case FRAME_DEPTH_16:
        return 16;
    case FRAME_DEPTH_24:
        return 24;
    case FRAME_DEPTH_32:
        return 32;
    default:
        return 0;
    }
}

unsigned CFrame::GetBytesPerPixel() const
{
    return BytesPerPixelOfDepth(GetBitDepth());
}

void CFrame::GetClippingRect(CRect* out) const
{
    // In drawing coordinates, right and bottom exclusive: 100 x 50 pixels at offset (10, 20) give
    // {10, 20, 110, 70}.
    out->left = m_UpperLeftX;
    out->top = m_UpperLeftY;
    out->right = m_UpperLeftX + int32_t(m_Width);
    out->bottom = m_UpperLeftY + int32_t(m_Height);
}

namespace
{
uint32_t BufferSizeWord(uint8_t const* buffer)
{
    // A stream's first four bytes are its length in the machine's byte order. memcpy reads them
    // whatever the alignment; a missing buffer counts as 0.
    uint32_t size = 0;
    if (buffer)
        std::memcpy(&size, buffer, 4);
    return size;
}
} // namespace

unsigned CFrame::GetMemorySize() const
{
    unsigned size = GetClassInfo()->GetObjectSize();
    if (IsRLE())
    {
        // Streams report their own lengths, since the size of an encoded picture does not follow
        // from width and height.
        size += BufferSizeWord(m_pBits) + BufferSizeWord(m_pBuffer20) + BufferSizeWord(m_pBuffer40) +
                BufferSizeWord(m_pBuffer60) + BufferSizeWord(m_pBuffer80) + 4u * m_Height;
    }
    else
        size += unsigned(m_Width) * m_Height * GetBytesPerPixel();
    return size;
}

// ---------------------------------------------------------------------------
// Pixels

bool CFrame::ToPixel(long x, long y, unsigned* px, unsigned* py) const
{
    // Turns drawing coordinates into pixels of the frame and is the bounds check the pixel methods
    // rely on. px and py are written only on success. The comparison is signed: at an offset of
    // 100, x = 99 gives -1 and is refused.
    if (!m_pBits || !m_pYTable)
        return false;
    long const rx = x - m_UpperLeftX;
    long const ry = y - m_UpperLeftY;
    if (rx < 0 || ry < 0 || rx >= long(m_Width) || ry >= long(m_Height))
        return false;
    *px = static_cast<unsigned>(rx);
    *py = static_cast<unsigned>(ry);
    return true;
}

namespace
{
// The bytes of pixel x in row y of a run-length stream, or null when the
// row's records do not cover it. alphaOrdinal receives the index of the
// pixel's alpha byte within the row's alpha bytes. Every read stays inside
// the buffer's own length word.
uint8_t const* FindRLEPixel(uint8_t const* buffer, uint32_t const* rows, unsigned height, unsigned width,
                            unsigned pixelSize, unsigned x, unsigned y, unsigned* alphaOrdinal)
{
    // Walks the row's records from its start, as runs have no fixed length. With one-byte pixels,
    // 0x83, 0x42 A B, 0x05 C means three skipped pixels, the two literals A and B, then five times
    // C: x = 1 answers null, x = 4 the address of B, and x = 5 to 9 that of C.
    if (!buffer || !rows || y >= height || !pixelSize)
        return nullptr;
    uint32_t const size = BufferSizeWord(buffer);
    uint32_t position = rows[y];
    unsigned start = 0;
    unsigned alpha = 0;
    while (start < width && position < size)
    {
        uint8_t const c = buffer[position++];
        // A skip keeps its count in the low seven bits, literals and fills in the low six, because
        // bit 0x40 tells those two apart.
        unsigned const n = (c & 0x80) ? (c & 0x7Fu) : (c & 0x3Fu);
        if (c & 0x80)
        {
            start += n;
            if (x < start)
                return nullptr;
            continue;
        }
        bool const literal = (c & 0x40) != 0;
        // A fill stores its pixel once, however long the run is.
        uint32_t const dataBytes = literal ? n * pixelSize : pixelSize;
        // Added in 64 bits so that the sum cannot wrap and pass the test.
        if (uint64_t(position) + dataBytes > size)
            return nullptr;
        if (x < start + n)
        {
            if (alphaOrdinal)
                *alphaOrdinal = alpha + (literal ? x - start : 0);
            return buffer + position + (literal ? (x - start) * pixelSize : 0);
        }
        position += dataBytes;
        // A fill has a single alpha byte, like its single colour. In the row above, seen as
        // translucent colours, x = 4 has ordinal 1 and every pixel of the fill has ordinal 2.
        alpha += literal ? n : 1;
        start += n;
    }
    return nullptr;
}

unsigned ReadPixelValue(uint8_t const* p, unsigned pixelSize)
{
    // The lowest byte comes first: 0x34, 0x12 reads as 0x1234.
    unsigned v = 0;
    for (unsigned i = 0; i < pixelSize && i < 4; ++i)
        v |= unsigned(p[i]) << (8 * i);
    return v;
}
} // namespace

// Pixel size inside the streams: 8-bit frames with 8-bit alpha keep 565
// values.
static unsigned StreamPixelSize(CFrame const* frame)
{
    if (frame->GetBitDepth() == 8 && (frame->GetFlags() & FRAME_RLE_ALPHA8))
        return 2;
    return frame->GetBytesPerPixel();
}

unsigned CFrame::PPoint(long x, long y) const
{
    unsigned px, py;
    // Outside the frame the answer is 0, the same as for a pixel of value 0.
    if (!ToPixel(x, y, &px, &py))
        return 0;
    unsigned const bpp = GetBytesPerPixel();
    if (!IsRLE())
    {
        if (!bpp)
            return 0;
        return ReadPixelValue(m_pBits + (size_t(m_pYTable[py]) + px) * bpp, bpp);
    }
    unsigned const size = StreamPixelSize(this);
    // For encoded frames the answer is no colour, only whether some stream covers the pixel: all
    // bits set or 0.
    if ((m_Flags & FRAME_RLE_MASK) == FRAME_RLE_COLOR0)
    {
        uint8_t const* buffers[5] = {m_pBits, m_pBuffer80, m_pBuffer60, m_pBuffer40, m_pBuffer20};
        uint32_t const* tables[5] = {m_pYTable, m_pYTable80, m_pYTable60, m_pYTable40, m_pYTable20};
        for (int i = 0; i < 5; ++i)
            if (FindRLEPixel(buffers[i], tables[i], m_Height, m_Width, size, px, py, nullptr))
                return 0xFFFFFFFFu;
        return 0;
    }
    if ((m_Flags & FRAME_RLE_MASK) == FRAME_RLE_ALPHA8 && GetBitDepth() == 16)
    {
        if (FindRLEPixel(m_pBits, m_pYTable, m_Height, m_Width, size, px, py, nullptr) ||
            FindRLEPixel(m_pBuffer80, m_pYTable80, m_Height, m_Width, size, px, py, nullptr))
            return 0xFFFFFFFFu;
    }
    return 0;
}

bool CFrame::PPoint(long x, long y, CColor* out) const
{
    unsigned px, py;
    // False means outside the frame or no bits. A point inside answers true even when nothing is
    // drawn there, and the colour is then 0 with alpha 0. out may be null.
    if (!ToPixel(x, y, &px, &py))
    {
        if (out)
            out->SetFast(0, 0, 0, 0);
        return false;
    }
    CColor colour;
    colour.SetFast(0, 0, 0, 0);
    unsigned const depth = GetBitDepth();
    if (!IsRLE())
    {
        uint8_t const* p = m_pBits + size_t(m_pYTable[py] + px) * GetBytesPerPixel();
        switch (depth)
        {
        case 8:
            colour.SetFromIndex(*p);
            break;
        case 16:
        {
            unsigned const v = ReadPixelValue(p, 2);
            colour.SetFast(GetRed_16_0To255(v), GetGreen_16_0To255(v), GetBlue_16_0To255(v), 255);
            break;
        }
        case 24:
            // The bytes lie blue, green, red in memory, with alpha last in 32-bit pixels, so red
            // is p[2].
            colour.SetFast(p[2], p[1], p[0], 255);
            break;
        case 32:
            colour.SetFast(p[2], p[1], p[0], p[3]);
            break;
        default:
            break;
        }
    }
    else if ((m_Flags & FRAME_RLE_MASK) == FRAME_RLE_COLOR0)
    {
        unsigned const size = StreamPixelSize(this);
        uint8_t const* buffers[5] = {m_pBits, m_pBuffer80, m_pBuffer60, m_pBuffer40, m_pBuffer20};
        uint32_t const* tables[5] = {m_pYTable, m_pYTable80, m_pYTable60, m_pYTable40, m_pYTable20};
        // The opaque stream is asked first, then the bands from 80 down to 20; the first one with
        // an index other than 0 decides.
        for (int i = 0; i < 5; ++i)
        {
            uint8_t const* p = FindRLEPixel(buffers[i], tables[i], m_Height, m_Width, size, px, py, nullptr);
            if (p && *p)
            {
                colour.SetFromIndex(*p);
                break;
            }
        }
    }
    else if ((m_Flags & FRAME_RLE_MASK) == FRAME_RLE_ALPHA8 && StreamPixelSize(this) == 2)
    {
        // In this form the main stream holds the opaque pixels, band 80 the translucent colours
        // and band 60 their alpha bytes. Alpha is looked up only when the opaque stream does not
        // cover the pixel.
        uint8_t const* p = FindRLEPixel(m_pBits, m_pYTable, m_Height, m_Width, 2, px, py, nullptr);
        if (p)
        {
            unsigned const v = ReadPixelValue(p, 2);
            colour.SetFast(GetRed_16_0To255(v), GetGreen_16_0To255(v), GetBlue_16_0To255(v), 255);
        }
        else
        {
            unsigned ordinal = 0;
            p = FindRLEPixel(m_pBuffer80, m_pYTable80, m_Height, m_Width, 2, px, py, &ordinal);
            if (p && m_pBuffer60 && m_pYTable60)
            {
                uint32_t const alphaSize = BufferSizeWord(m_pBuffer60);
                // The row's first alpha byte plus the ordinal counted while walking the colours.
                // Beyond the buffer's length word the alpha is taken as 0, and the colour stays
                // fully transparent.
                uint64_t const at = uint64_t(m_pYTable60[py]) + ordinal;
                unsigned const a = at < alphaSize ? m_pBuffer60[at] : 0;
                if (a)
                {
                    unsigned const v = ReadPixelValue(p, 2);
                    colour.SetFast(GetRed_16_0To255(v), GetGreen_16_0To255(v), GetBlue_16_0To255(v), a);
                }
            }
        }
    }
    if (out)
        *out = colour;
    return true;
}

void CFrame::PSet(long x, long y, CColor const& colour)
{
    NoteContentChanged();
    unsigned px, py;
    // A run-length stream has no fixed place for a pixel, so encoded frames are left alone, as are
    // points outside the frame.
    if (IsRLE() || !ToPixel(x, y, &px, &py))
        return;
    unsigned const bpp = GetBytesPerPixel();
    uint8_t* p = m_pBits + (size_t(m_pYTable[py]) + px) * bpp;
    switch (GetBitDepth())
    {
    case 8:
        *p = static_cast<uint8_t>(colour.GetColor8());
        break;
    case 16:
    {
        uint16_t const v = colour.Get16();
        // memcpy because a borrowed buffer need not be aligned for 16-bit access.
        std::memcpy(p, &v, 2);
        break;
    }
    case 24:
        std::memcpy(p, colour.Get24Bytes(), 3);
        break;
    case 32:
    {
        uint32_t const v = colour.Get32();
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        break;
    }
}

bool CFrame::Touching(long x, long y) const
{
    unsigned px, py;
    if (!ToPixel(x, y, &px, &py))
        return false;
    switch (m_Flags & FRAME_RLE_MASK)
    {
    case 0:
        return PPoint(x, y) != 0;
    case FRAME_RLE_COLOR0:
        return GetBitDepth() == 8 && PPoint(x, y) != 0;
    case FRAME_RLE_ALPHA8:
    {
        unsigned const depth = GetBitDepth();
        if (depth != 8 && depth != 16 && depth != 24)
            return false;
        // The streams are searched directly because PPoint answers for this encoding only at 16
        // bits. Being covered is enough; the alpha byte is not looked at.
        unsigned const size = StreamPixelSize(this);
        return FindRLEPixel(m_pBits, m_pYTable, m_Height, m_Width, size, px, py, nullptr) ||
               FindRLEPixel(m_pBuffer80, m_pYTable80, m_Height, m_Width, size, px, py, nullptr);
    }
    default:
        return false;
    }
}

bool CFrame::HasBitsSet() const
{
    // Run-length streams are not a pixel grid.
    if (!m_pBits || IsRLE())
        return false;
    size_t const count = size_t(m_Width) * m_Height;
    switch (GetBitDepth())
    {
    case 8:
        for (size_t i = 0; i < count; ++i)
            if (m_pBits[i])
                return true;
        return false;
    case 24:
        for (size_t i = 0; i < count * 3; ++i)
            if (m_pBits[i])
                return true;
        return false;
    case 32:
        // Only the alpha byte counts: colour left under alpha 0 is not seen as set.
        for (size_t i = 0; i < count; ++i)
            if (m_pBits[4 * i + 3])
                return true;
        return false;
    default:
        return false;
    }
}

void CFrame::GetNot0Rect(CRect* out) const
{
    *out = CRect{0, 0, 0, 0};
    // Plain 32-bit frames are judged by alpha, and values up to 3 pass for empty. The others go
    // through PPoint, which subtracts the upper left offset, so isSet adds it first.
    bool const alphaTest = GetBitDepth() == 32 && !IsRLE() && m_pBits;
    auto isSet = [&](unsigned x, unsigned y)
    {
        if (alphaTest)
            return m_pBits[(size_t(m_pYTable[y]) + x) * 4 + 3] > 3;
        return PPoint(long(x) + m_UpperLeftX, long(y) + m_UpperLeftY) != 0;
    };
    unsigned const w = m_Width, h = m_Height;
    // The rectangle is closed in from the four sides and counted in the frame's own pixels,
    // without its offset. If no row has a set pixel, the answer stays {0, 0, 0, 0}.
    int top = -1;
    for (unsigned y = 0; y < h && top < 0; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (isSet(x, y))
            {
                top = int(y);
                break;
            }
    if (top < 0)
        return;
    int bottom = top + 1;
    // The test comes before the decrement, so y runs from h - 1 down to top itself. With rows 3 to
    // 6 set out of 10, it passes 9, 8 and 7, stops at 6 and gives bottom = 7, exclusive.
    for (unsigned y = h; y-- > unsigned(top);)
    {
        bool found = false;
        for (unsigned x = 0; x < w && !found; ++x)
            found = isSet(x, y);
        if (found)
        {
            bottom = int(y) + 1;
            break;
        }
    }
    int left = 0;
    for (unsigned x = 0; x < w; ++x)
    {
        bool found = false;
        for (unsigned y = 0; y < h && !found; ++y)
            found = isSet(x, y);
        if (found)
        {
            left = int(x);
            break;
        }
    }
    int right = left + 1;
    // The same walk from the right edge back to left; it finds at least the column left itself.
    for (unsigned x = w; x-- > unsigned(left);)
    {
        bool found = false;
        for (unsigned y = 0; y < h && !found; ++y)
            found = isSet(x, y);
        if (found)
        {
            right = int(x) + 1;
            break;
        }
    }
    *out = CRect{left, top, right, bottom};
}

bool CFrame::Render(CRenderableObject const& object)
{
    // The version changes whatever the object's Render answers.
    NoteContentChanged();
    return object.Render(this);
}

bool CFrame::CopyContentInto(CFrame* copy) const
{
    // Streams are copied as they are, without decoding, and plain pixels row by row. The palette
    // is not part of the copy.
    unsigned const height = GetHeight();
    if (IsRLE())
    {
        // Size and flags are set by hand because ReplaceBits and ReplaceBand leave them alone;
        // without them the copied streams could not be read.
        copy->SetSize(GetWidth(), height);
        copy->SetFlags(GetFlags());
        for (unsigned band : {0u, 20u, 40u, 60u, 80u})
        {
            uint8_t const* stream = band ? GetBandBuffer(band) : GetBuffer();
            uint32_t const* rows = band ? GetBandYTable(band) : GetYTable();
            if (!stream || !rows)
                continue;
            uint32_t size = 0;
            std::memcpy(&size, stream, 4); // a stream starts with its length in bytes
            // The smallest table GetSLOffset makes has two entries, so both are copied even for a
            // frame one row high.
            unsigned const entries = std::max(height, 2u);
            uint8_t* streamCopy = AllocateBufferToOverwrite(size);
            uint32_t* rowsCopy = AllocateScanTable(entries);
            std::memcpy(streamCopy, stream, size);
            std::memcpy(rowsCopy, rows, size_t(entries) * 4);
            if (band)
                copy->ReplaceBand(band, streamCopy, rowsCopy);
            else
                copy->ReplaceBits(streamCopy, rowsCopy);
        }
    }
    else if (GetBuffer() && GetYTable())
    {
        copy->Initialize(GetWidth(), height, GetBitDepth());
        if (!copy->GetBuffer())
            return false;
        // Source and copy may have different strides. A borrowed 16-bit frame 100 wide in a
        // surface 128 wide steps 256 bytes per row, the packed copy 200, and 200 bytes are copied
        // each time.
        size_t const rowBytes = size_t(GetWidth()) * GetBytesPerPixel();
        size_t const from = size_t(GetScanWidth()) * GetBytesPerPixel();
        size_t const to = size_t(copy->GetScanWidth()) * copy->GetBytesPerPixel();
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(copy->GetBuffer() + y * to, GetBuffer() + y * from, rowBytes);
        // The rows were written straight into the buffer after Initialize had noted its change, so
        // the change is noted once more.
        copy->NoteContentChanged();
    }
    // Comes last because Initialize sets the copy's offset to 0.
    copy->SetUpperLeftOffset(GetUpperLeftOffsetX(), GetUpperLeftOffsetY());
    return true;
}
