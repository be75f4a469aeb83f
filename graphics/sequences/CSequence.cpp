#include "graphics/sequences/CSequence.h"

#include <cmath>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/files/CMemFileBuf.h"
#include "core/files/CZLibCompressor.h"
#include "core/messages/CMessage.h"
#include "core/objects/CVirtualArray.h"
#include "core/objects/ObjectPathHooks.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CListProperty.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/FrameCacheFile.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"
#include "graphics/sequences/CSequenceFrameInfoList.h"
#include "os/FatalReport.h"
#include "os/Platform.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
CSequence::ClockSource s_Clock = nullptr; // null: the system clock

uint32_t Now()
{
    return s_Clock ? s_Clock() : GetSystemTickCountSafeForFPS();
}

// Sets a flag for the lifetime of the scope and restores its old value.
class CFlagScope
{
public:
    CFlagScope(bool& flag, bool value) : m_Flag(flag), m_Saved(flag) { m_Flag = value; }
    ~CFlagScope() { m_Flag = m_Saved; }
    CFlagScope(CFlagScope const&) = delete;
    CFlagScope& operator=(CFlagScope const&) = delete;

private:
    bool& m_Flag;
    bool m_Saved;
};

// Deleted property names that older sequence files may still carry.
char const* const kDeletedNames[] = {"Loss Less", "JPEG Quality", "Quality",
                                     "Quality2",  "Dither",       "Fixed Width"};

// The widest and highest strip a frame can hold.
constexpr int64_t kMaxStripSide = 65535;

char const* const kLossLessDescription =
    "This controls if the image is saved with lossy or loss less   compression.  Lossy compression makes a "
    "lower "
    "quality image   and a smaller file size, Loss Less is perfect quality but a   larger file size.";
char const* const kQualityDescription =
    "This controls the quality of the lossy compression.  A higher number makes a higher quality image with "
    "a "
    "larger file size.  A lower number will make a lower quality image with a smaller file size.";
} // namespace

bool CSequence::s_LoadingInProgress = false;

NIMBREL_IMPLEMENT_CLASS(CSequence, CObject, 120.0f)

void CSequence::SetClockSource(ClockSource clock)
{
    s_Clock = clock;
}

CSequence::CSequence()
    : m_pFrames(nullptr), m_BoundingRect{0, 0, 0, 0}, m_Flags(0), m_BlitTypeIndex(-1), m_FramesPerSecond(0),
      m_FrameCount(0), m_XOffset(0), m_YOffset(0), m_JPEGQuality(0), m_SystemCursorReplacement(0),
      m_FramesAllocated(0)
{
    InitProperties();
    {
        CFlagScope loading(s_LoadingInProgress, true);
        CObject::ResetToDefault();
    }
    // A sequence made in code centres its hot spot and nothing else, and
    // draws with "Normal" until a blit type is chosen.
    m_Flags = FLAG_CENTER_HOT_SPOT;
    m_BlitTypeIndex = -1;
    m_FrameCount = 0;
    RecalculateBounds();
}

CSequence::~CSequence()
{
    FreeFrames();
    FreeProperties();
}

void CSequence::AddProperties()
{
    typedef CSequence C;
    typedef CUintProperty::Handler UintHandler;
    typedef CIntProperty::Handler IntHandler;
    typedef CBitProperty::Handler BitHandler;
    typedef CListProperty::Handler ListHandler;

    // The frame count: written by binary object files only (text files skip
    // nameless properties, and a text line cannot change it).
    AddProperty(new CUintProperty("", OFS(C, m_FrameCount), SZ(C, m_FrameCount), nullptr, 0, 0,
                                  static_cast<UintHandler>(&C::GetFrameCountForText), 0, 0));
    AddProperty(new CFloatProperty("Image/Frames Per Second", OFS(C, m_FramesPerSecond),
                                   SZ(C, m_FramesPerSecond), nullptr, 1, 15.0f, nullptr, 0.0f, 0.0f, 0.0f));
    AddProperty(new CListProperty("Render/Blit Type", OFS(C, m_BlitTypeIndex), SZ(C, m_BlitTypeIndex),
                                  nullptr, CBlitTypeList::Instance(), 1, "Transparent Mask",
                                  static_cast<ListHandler>(&C::EditorSetBlitType), false));
    AddProperty(new CIntProperty("Render/X Offset", OFS(C, m_XOffset), SZ(C, m_XOffset), nullptr, 1, 0,
                                 static_cast<IntHandler>(&C::SetXOffset), 0, 0));
    AddProperty(new CIntProperty("Render/Y Offset", OFS(C, m_YOffset), SZ(C, m_YOffset), nullptr, 1, 0,
                                 static_cast<IntHandler>(&C::SetYOffset), 0, 0));
    struct
    {
        char const* name;
        uint32_t mask;
        bool on;
        uint32_t (C::*setter)(uint32_t);
    } const bits[] = {
        {"Image/Center Hot Spot", FLAG_CENTER_HOT_SPOT, true, &C::EditorSetCenterHotSpot},
        {"Image/Blended With Black", FLAG_BLENDED_WITH_BLACK, true, &C::EditorSetBlendedWithBlack},
        {"Load/Crop Clor 0", FLAG_CROP_COLOR0, true, &C::EditorSetCropColor0},
        {"Load/Use 8 Bit Alpha", FLAG_USE_8BIT_ALPHA, false, &C::EditorSetUse8BitAlpha},
        {"Load/Run Length Encode", FLAG_RUN_LENGTH_ENCODE, true, &C::EditorSetRunLengthEncode},
        {"Image/Do Dither", FLAG_DITHER, true, &C::EditorSetDoDither},
        {"Image/Loss Less 2", FLAG_LOSS_LESS, false, &C::EditorSetLossLess},
    };
    for (auto const& bit : bits)
    {
        CBitProperty* property = new CBitProperty(bit.name, OFS(C, m_Flags), SZ(C, m_Flags), nullptr,
                                                  bit.mask, 1, bit.on, static_cast<BitHandler>(bit.setter));
        if (bit.mask == FLAG_LOSS_LESS)
            property->SetDescription(kLossLessDescription);
        AddProperty(property);
    }
    CUintProperty* quality =
        new CUintProperty("Image/JPEG Quality 2", OFS(C, m_JPEGQuality), SZ(C, m_JPEGQuality), nullptr, 1, 80,
                          static_cast<UintHandler>(&C::EditorSetQuality), 0, 100);
    quality->SetDescription(kQualityDescription);
    AddProperty(quality);
    AddProperty(new CListProperty("Mouse/System Cursor Replacement", OFS(C, m_SystemCursorReplacement),
                                  SZ(C, m_SystemCursorReplacement), nullptr, &g_SystemCursorTypeTable, 1,
                                  nullptr, nullptr, false));
    for (char const* name : kDeletedNames)
        SGetClassInfo()->AddDeletedPropertyName(name);
}

// ---------------------------------------------------------------------------
// Object files

uint32_t CSequence::GetFrameCountForText(uint32_t)
{
    return m_FrameCount;
}

void CSequence::ReadCustomPropertyAscii(char* name, char* value, CObjectStream* stream)
{
    CObject::ReadCustomPropertyAscii(name, value, stream);
}

void CSequence::WriteCustomPropertiesBin(CObjectStream* stream) const
{
    int32_t const rect[4] = {m_BoundingRect.left, m_BoundingRect.top, m_BoundingRect.right,
                             m_BoundingRect.bottom};
    stream->Write(rect, sizeof rect);
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
    {
        CFrame* frame = TemplateSafeCast<CFrame>(m_pFrames[i]);
        unsigned char const present = frame && frame->GetWidth() && frame->GetHeight() ? 1 : 0;
        stream->Write(&present, 1);
        if (present)
            frame->Save(stream);
    }
}

bool CSequence::ReadCustomPropertiesBin(CObjectStream* stream)
{
    // The count has just been read into m_FrameCount; the frames held until
    // now are counted by m_FramesAllocated.
    uint32_t const count = m_FrameCount;
    m_FrameCount = m_FramesAllocated;
    FreeFrames();
    int32_t rect[4];
    if (stream->Read(rect, sizeof rect) != sizeof rect)
        return false;
    m_BoundingRect = CRect{rect[0], rect[1], rect[2], rect[3]};
    // Every frame takes at least its presence byte.
    if (count > stream->GetBytesLeft())
        return false;
    NewFrames(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        unsigned char present = 0;
        if (stream->Read(&present, 1) != 1)
        {
            FreeFrames();
            return false;
        }
        if (present != 1)
            continue;
        // Held until it is stored, so that nothing leaks when a fatal report
        // does not end the process (as under the data checking tool).
        std::unique_ptr<CFrame> frame(new CFrame());
        if (!frame->Load(stream))
        {
            frame.reset();
            FreeFrames();
            return false;
        }
        m_pFrames[i] = frame.release();
    }
    return true;
}

void CSequence::ResetToDefault()
{
    CFlagScope loading(s_LoadingInProgress, true);
    CObject::ResetToDefault();
    m_FrameCount = m_FramesAllocated;
}

bool CSequence::Copy(CObject const* other)
{
    // The frames are not copied, so the count stays that of this sequence.
    bool const copied = CObject::Copy(other);
    m_FrameCount = m_FramesAllocated;
    return copied;
}

unsigned CSequence::GetMemorySize() const
{
    unsigned size = SGetClassInfo()->GetObjectSize();
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
    {
        if (m_pFrames[i])
            size += m_pFrames[i]->GetMemorySize();
        size += 4;
    }
    return size;
}

// ---------------------------------------------------------------------------
// Frame access

bool CSequence::Load(char const*, char const*)
{
    return false;
}

CFrameInterface* CSequence::GetpFrame(unsigned index)
{
    return index < m_FrameCount && index < m_FramesAllocated ? m_pFrames[index] : nullptr;
}

CFrameInterface const* CSequence::GetpFrame(unsigned index) const
{
    return index < m_FrameCount && index < m_FramesAllocated ? m_pFrames[index] : nullptr;
}

CFrameInterface* CSequence::GetpFrameFloat(float fraction)
{
    unsigned const count = GetTotalFrames();
    if (count == 0)
        return nullptr;
    // The index is trunc(count x fraction); an index below 0 or at or past
    // the count (NaN and infinities included) is the last frame. Values
    // outside (-1, count) are settled before the conversion, which could
    // not hold them.
    float const position = static_cast<float>(count) * fraction;
    if (!(position > -1.0f) || !(position < static_cast<float>(count)))
        return GetpFrame(count - 1);
    int64_t const index = static_cast<int64_t>(position);
    if (index < 0 || static_cast<uint64_t>(index) >= count)
        return GetpFrame(count - 1);
    return GetpFrame(static_cast<unsigned>(index));
}

unsigned CSequence::GetAmbientAnimationFrameIndexX(float fps, unsigned frameCount, unsigned long offset)
{
    if (frameCount == 0)
        return 0;
    uint32_t const t = static_cast<uint32_t>(offset & 0x7FFF) + Now();
    float const frames = static_cast<float>(t) * fps / 1000.0f;
    // A negative, huge or undefined rate stays on the first frame.
    if (!(frames >= 0.0f) || !(frames < 4294967296.0f))
        return 0;
    return static_cast<unsigned>(static_cast<uint64_t>(frames) % frameCount);
}

CFrameInterface* CSequence::GetpFrameAmbientAnimation()
{
    return GetpFrame(GetAmbientAnimationFrameIndexX(GetFPS(), GetTotalFrames(), 0));
}

unsigned CSequence::GetFrameIndex(CFrameInterface* frame) const
{
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
        if (m_pFrames[i] == frame)
            return i;
    return 0;
}

CBlitType const* CSequence::GetBlitType() const
{
    // No blit type chosen yet (a sequence built in code) and an index from
    // outside the list both draw with "Normal".
    CBlitTypeList* list = CBlitTypeList::Instance();
    CBlitType const* blitType =
        m_BlitTypeIndex < 0 ? nullptr : list->GetBlitType(static_cast<uint32_t>(m_BlitTypeIndex));
    return blitType ? blitType : &BlitNormal;
}

void CSequence::GetBoundingRect(CRect* out) const
{
    if (out)
        *out = m_BoundingRect;
}

void CSequence::RecalculateBounds()
{
    m_BoundingRect = CRect{99999, 999999, -999999, -999999};
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
    {
        if (!m_pFrames[i])
            continue;
        CRect r;
        m_pFrames[i]->GetClippingRect(&r);
        if (r.left < m_BoundingRect.left)
            m_BoundingRect.left = r.left;
        if (r.top < m_BoundingRect.top)
            m_BoundingRect.top = r.top;
        if (r.right > m_BoundingRect.right)
            m_BoundingRect.right = r.right;
        if (r.bottom > m_BoundingRect.bottom)
            m_BoundingRect.bottom = r.bottom;
    }
}

// ---------------------------------------------------------------------------
// Building in code

void CSequence::NewFrames(unsigned count)
{
    FreeFrames();
    if (count == 0)
        return;
    m_pFrames = new CFrameInterface*[count]();
    m_FramesAllocated = m_FrameCount = count;
}

void CSequence::FreeFrames()
{
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
        delete m_pFrames[i];
    delete[] m_pFrames;
    m_pFrames = nullptr;
    m_FramesAllocated = m_FrameCount = 0;
}

void CSequence::AddFrame(CFrameInterface* frame, bool cropColor0, bool centerHotSpot)
{
    if (frame)
    {
        CRect area{0, 0, static_cast<int32_t>(frame->GetWidth()), static_cast<int32_t>(frame->GetHeight())};
        if (centerHotSpot)
        {
            CFilterCenterHotSpot centre;
            centre.ProcessFrame(frame, &area);
        }
        if (cropColor0)
        {
            CFilterCropColor0 crop;
            crop.ProcessFrame(frame, &area);
        }
    }
    CFrameInterface** frames = new CFrameInterface*[m_FramesAllocated + 1];
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
        frames[i] = m_pFrames[i];
    frames[m_FramesAllocated] = frame;
    delete[] m_pFrames;
    m_pFrames = frames;
    m_FrameCount = ++m_FramesAllocated;
    RecalculateBounds();
}

// ---------------------------------------------------------------------------
// Render offset

// Render offsets come from object files: they are added and negated with
// wrap-around arithmetic, so that any value read is undone exactly by the
// next change and none can overflow.
namespace
{
int WrappingNegate(int value)
{
    return static_cast<int>(0u - static_cast<unsigned>(value));
}

int WrappingSubtract(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}
} // namespace

void CSequence::OffsetHotSpot(int x, int y)
{
    if (x == 0 && y == 0)
        return;
    uint32_t const count = m_FramesAllocated;
    for (uint32_t i = 0; i < count; ++i)
        if (CFrame* frame = TemplateSafeCast<CFrame>(m_pFrames[i]))
            frame->SetUpperLeftOffset(WrappingSubtract(frame->GetUpperLeftOffsetX(), x),
                                      WrappingSubtract(frame->GetUpperLeftOffsetY(), y));
}

// The hot spots move from the old render offset to the new one, and the
// anti-aliasing caches hear of the change.
void CSequence::SetRenderOffset(int x, int y)
{
    OffsetHotSpot(WrappingNegate(m_XOffset), WrappingNegate(m_YOffset));
    m_XOffset = x;
    m_YOffset = y;
    OffsetHotSpot(m_XOffset, m_YOffset);
    RecalculateBounds();
    CChangedAntiAliasingMessage message;
    CGamePlugInManager::Instance()->HandleMessage(&message);
}

int CSequence::SetXOffset(int x)
{
    SetRenderOffset(x, m_YOffset);
    return m_XOffset;
}

int CSequence::SetYOffset(int y)
{
    SetRenderOffset(m_XOffset, y);
    return m_YOffset;
}

void CSequence::PostLoadCleanUp()
{
    OffsetHotSpot(m_XOffset, m_YOffset);
    RecalculateBounds();
}

// ---------------------------------------------------------------------------
// Build settings

CSequence::DeleteAndRebuildCallBack CSequence::GetDeleteAndRebuildCallBack() const
{
    return &CSequence::SimpleSequenceDeleteAndRebuild;
}

void CSequence::SetFlag(uint32_t mask, bool on)
{
    if (((m_Flags & mask) != 0) == on)
        return;
    if (on)
        m_Flags |= mask;
    else
        m_Flags &= ~mask;
    GetDeleteAndRebuildCallBack()(this);
}

uint32_t CSequence::EditorSetBlitType(uint32_t index)
{
    if (static_cast<uint32_t>(m_BlitTypeIndex) != index)
    {
        m_BlitTypeIndex = static_cast<int32_t>(index);
        GetDeleteAndRebuildCallBack()(this);
    }
    return index;
}

uint32_t CSequence::EditorSetQuality(uint32_t quality)
{
    if (m_JPEGQuality != quality)
    {
        m_JPEGQuality = quality;
        GetDeleteAndRebuildCallBack()(this);
    }
    return quality;
}

void CSequence::SimpleSequenceDeleteAndRebuild(CSequence* sequence)
{
    static bool s_Running = false;
    if (s_LoadingInProgress || s_Running || !sequence)
        return;
    // A sequence made in code has no property file and nothing to rebuild
    // from: its frames stay.
    CJString path;
    if (!GetObjectPathName(sequence, &path) || path.IsEmpty())
        return;
    CFlagScope running(s_Running, true);
    SaveObjectProperties(sequence);
    // <parent>/-<name>/Properties.txt: the cache is <parent>/<name>.
    CJString folder, parent, last;
    CJString::SplitPathName(path, &folder, nullptr);
    CJString::SplitPathName(folder, &parent, &last);
    if (last.GetLen() > 0)
        last.RemovePartOfString(0, 1);
    sequence->FreeFrames();
    sequence->LoadIfFailBuildNative(parent.GetCharPtr(), last.GetCharPtr(), nullptr);
}

CFrameFilter* CSequence::GetDefaultFilter()
{
    static CFrameFilter s_DefaultFilter(CFrameFilter::FILTER_HEAD);
    s_DefaultFilter.RemoveAll();
    for (CFrameFilter::FilterType type :
         {CFrameFilter::FILTER_REMOVE_DEAD_ALPHA, CFrameFilter::FILTER_CROP_COLOR0,
          CFrameFilter::FILTER_REMOVE_BLACK_BLENDING, CFrameFilter::FILTER_CHANGE_BIT_DEPTH,
          CFrameFilter::FILTER_RLE_COLOR0})
        s_DefaultFilter.Add(type);
    return &s_DefaultFilter;
}

// ---------------------------------------------------------------------------
// Cache files

void CSequence::GetCompressedPathAndName(CJString* out, char const* folder, char const* name)
{
    CJString cacheFolder;
    cacheFolder.MakePathName(CJString(CFile::GetCacheFolderName()), CJString(folder ? folder : ""));
    out->Format("%s/%s.Sequence", cacheFolder.GetCharPtr(), name ? name : "");
}

bool CSequence::SaveACompressedSequence(char const* folder, char const* name, unsigned quality, bool lossLess,
                                        bool wasRLE)
{
    CJString path;
    GetCompressedPathAndName(&path, folder, name);
    CObjectStream stream;
    if (!stream.Open(path.GetCharPtr(), FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_MAKE_FOLDERS,
                     CObjectStream::kReferencesDisabled))
        return false;
    // The file is written beside its name and renamed into place on a
    // clean close; a failed write keeps the old cache.
    if (!SaveCompressedSequenceToOpenFile(&stream, quality, lossLess, wasRLE))
    {
        stream.Discard();
        return false;
    }
    return stream.Close();
}

bool CSequence::SaveCompressedSequenceToOpenFile(CFile* file, unsigned quality, bool lossLess, bool wasRLE)
{
    CSequenceFrameInfoList infos;
    infos.m_WasRLE = wasRLE;
    infos.m_Flags = m_Flags;
    infos.m_BlitType = static_cast<uint32_t>(m_BlitTypeIndex);
    infos.m_FPS = m_FramesPerSecond;

    int64_t x = 0, width = 0, height = 0;
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
    {
        CFrameInterface* frame = m_pFrames[i];
        if (!frame)
        {
            if (!infos.AddFrameInfo(nullptr))
                return false;
            continue;
        }
        CRect r;
        frame->GetClippingRect(&r);
        CFrameInfo* info = new CFrameInfo();
        info->m_Left = static_cast<int32_t>(x);
        info->m_Right = static_cast<int32_t>(x + (int64_t(r.right) - r.left));
        info->m_Top = 0;
        info->m_Bottom = r.bottom - r.top;
        info->m_UpperLeftXOffset = frame->GetUpperLeftOffsetX();
        info->m_UpperLeftYOffset = frame->GetUpperLeftOffsetY();
        x += int64_t(r.right) - r.left;
        if (x > kMaxStripSide)
        {
            delete info;
            return false;
        }
        if (info->m_Bottom > height)
            height = info->m_Bottom;
        if (x > width)
            width = x;
        if (!infos.AddFrameInfo(info))
            return false;
    }

    // A frame holds at most 65535 x 65535 pixels; a longer strip cannot be
    // made, and nothing is written.
    if (width > kMaxStripSide || height > kMaxStripSide)
        return false;

    bool ok;
    {
        CMemFileBuf* memory = new CMemFileBuf();
        CObjectStream text;
        text.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
        WriteAscii(&text, true);
        infos.WriteAscii(&text, true);
        if (text.HasFailed())
            return false;
        CZLibCompressor compressor;
        ok = compressor.CompressAndWrite(file, memory->GetBlock(), memory->GetLength(), 9);
    }
    if (!ok || width <= 0 || height <= 0)
        return ok;

    CFrame strip;
    strip.Initialize(static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
    strip.Erase();
    for (uint32_t i = 0; i < m_FramesAllocated; ++i)
    {
        CFrameInfo const* info = infos.GetFrameInfo(i);
        if (!info)
            continue;
        strip.Blit(m_pFrames[i], info->m_Left - info->m_UpperLeftXOffset,
                   info->m_Top - info->m_UpperLeftYOffset, &BlitNormal);
    }
    return strip.SaveCompressedToOpenFile(file, quality, lossLess);
}

namespace
{
// False, with the reason kept when one is asked for.
bool Refuse(std::string* reason, std::string const& why)
{
    if (reason)
        *reason = why;
    return false;
}
} // namespace

bool CSequence::LoadCompressedSequenceFromOpenFile(CFile* file)
{
    return LoadCompressedSequence(file, nullptr);
}

bool CSequence::LoadCompressedSequence(CFile* file, std::string* reason)
{
    CFlagScope loading(s_LoadingInProgress, true);
    FreeFrames();

    unsigned length = 0;
    CZLibCompressor compressor;
    CZLibCompressor::EReadResult read = CZLibCompressor::READ_OK;
    std::unique_ptr<unsigned char[]> text(compressor.ReadAndDecompress(file, &length, &read));
    if (!text)
        return Refuse(reason,
                      read == CZLibCompressor::READ_NOT_CONTAINER
                          ? "it does not start with a compressed container of its properties"
                      : read == CZLibCompressor::READ_NO_MEMORY
                          ? "the system refused the memory to unpack its properties: " + std::string(std::strerror(ENOMEM))
                          : "its compressed properties are damaged (cut short, or they do not unpack to "
                            "the length they state with a matching checksum)");
    CObjectStream stream;
    stream.Open(new CMemFileBuf(text.release(), length), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    std::unique_ptr<CSequenceFrameInfoList> infos(new CSequenceFrameInfoList());
    bool const textRead = ReadAscii(&stream) && infos->ReadAscii(&stream);
    stream.Close();
    // Whatever the text said, the sequence holds no frames yet.
    m_FrameCount = m_FramesAllocated;
    if (!textRead)
        return Refuse(reason, "its properties do not read as a sequence followed by its frame list");

    m_Flags = infos->m_Flags;
    m_BlitTypeIndex = static_cast<int32_t>(infos->m_BlitType);
    m_FramesPerSecond = infos->m_FPS;

    uint32_t const count = infos->GetNumFrameInfos();
    bool anyInfo = false;
    for (uint32_t i = 0; i < count && !anyInfo; ++i)
        anyInfo = infos->GetFrameInfo(i) != nullptr;

    // A cache written without a strip (no frame with an area) loads as null
    // frames; a strip that is there but cannot be read fails the load. A
    // file checked whole must hold the strip its frames lie in.
    CFrame strip;
    bool haveStrip = false;
    if (anyInfo && file->GetBytesLeft() > 0)
    {
        if (!ReadWholeCacheBody(file, &strip, reason))
        {
            if (reason)
                *reason = "its strip of frames does not decode: " + *reason;
            return false;
        }
        haveStrip = true;
    }
    else if (anyInfo && reason)
        return Refuse(reason, "it is cut short: the strip of its frames is missing");
    if (reason && file->GetBytesLeft() > 0)
        return Refuse(reason, std::to_string(file->GetBytesLeft()) + " bytes follow its " +
                                  (haveStrip ? "strip" : "properties") + ", where the file should end");
    // One entry per frame info, filled in place: appending one frame at a
    // time would copy the array for every entry of a long list.
    NewFrames(count);
    if (!haveStrip)
    {
        RecalculateBounds();
        return true;
    }

    int64_t const stripWidth = strip.GetWidth(), stripHeight = strip.GetHeight();
    // A frame must lie inside the strip: the file cannot make a frame from
    // outside its pixels.
    for (uint32_t i = 0; i < count; ++i)
    {
        CFrameInfo const* info = infos->GetFrameInfo(i);
        if (info &&
            (info->m_Left < 0 || info->m_Top < 0 || info->m_Right <= info->m_Left ||
             info->m_Bottom <= info->m_Top || info->m_Right > stripWidth || info->m_Bottom > stripHeight))
        {
            FreeFrames();
            return Refuse(reason, "its frame " + std::to_string(i) + " does not lie inside its strip of " +
                                      std::to_string(stripWidth) + " x " + std::to_string(stripHeight) +
                                      " pixels");
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        CFrameInfo const* info = infos->GetFrameInfo(i);
        if (!info)
            continue;
        CRect const area{info->m_Left, info->m_Top, info->m_Right, info->m_Bottom};
        CFrame* frame = new CFrame();
        frame->Initialize(&strip, &area);
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add((m_Flags & FLAG_DITHER) ? CFrameFilter::FILTER_CHANGE_BIT_DEPTH_DITHER
                                          : CFrameFilter::FILTER_CHANGE_BIT_DEPTH);
        if (infos->m_WasRLE)
            chain.Add(CFrameFilter::FILTER_RLE_COLOR0);
        chain.Filter(frame);
        frame->SetUpperLeftOffset(info->m_UpperLeftXOffset, info->m_UpperLeftYOffset);
        m_pFrames[i] = frame;
    }
    RecalculateBounds();
    return true;
}

namespace
{
// A fatal report raised while a file from outside is checked.
struct CFatalReportCaught
{
    std::string text; // the report's title and text
};

// The report's title and its first paragraph, which names what is missing;
// the advice after it is for the game's own developers.
[[noreturn]] void ThrowFatalReport(char const* title, char const* text)
{
    std::string what = title && *title ? std::string(title) + ": " : std::string();
    std::string const body = text ? text : "";
    what += body.substr(0, body.find("\n\n"));
    throw CFatalReportCaught{what};
}
} // namespace

bool CSequence::CacheDataIsWhole(unsigned char const* data, size_t size, std::string* reason)
{
    std::string ignored;
    if (!reason)
        reason = &ignored;
    if (!data || size == 0)
        return Refuse(reason, "it is empty");
    if (size > 2 * size_t(CZLibCompressor::kMaxContainerLength))
        return Refuse(reason, "it is larger than any sequence's cache file");
    unsigned char* block = new unsigned char[size];
    std::memcpy(block, data, size);
    CFile file;
    if (!file.Open(new CMemFileBuf(block, static_cast<unsigned>(size)), FILEMODE_READ))
        return Refuse(reason, "it cannot be read");
    CSequence sequence;
    // Loading the game's own file reports what the engine lacks (a blit type
    // or a system pointer it has no entry for) as fatal; a file checked here
    // is refused with that report instead, and the hook in place before is
    // put back.
    FatalReportHook const previous = ExchangeFatalReportHook(&ThrowFatalReport);
    bool whole = false;
    try
    {
        whole = sequence.LoadCompressedSequence(&file, reason);
    }
    catch (CFatalReportCaught const& report)
    {
        *reason = "loading it gives the engine's fatal report \"" + report.text + "\"";
    }
    ExchangeFatalReportHook(previous);
    return whole;
}

bool CSequence::CacheFileIsWhole(char const* path, unsigned mode, std::string* reason)
{
    return CheckCacheFileWhole(path, mode, reason, &CacheDataIsWhole);
}

bool CSequence::LoadACompressedSequence(char const* folder, char const* name)
{
    CJString path;
    GetCompressedPathAndName(&path, folder, name);
    CLastPropertyFileScope scope;
    LastPropertyFileOpened = path;
    CObjectStream stream;
    if (!stream.Open(path.GetCharPtr(), FILEMODE_READ | FILEMODE_INTO_MEMORY,
                     CObjectStream::kReferencesDisabled))
        return false;
    bool const loaded = LoadCompressedSequenceFromOpenFile(&stream);
    stream.Close();
    return loaded;
}

bool CSequence::LoadIfFailBuildNative(char const* folder, char const* name, CFrameFilter*)
{
    if (LoadACompressedSequence(folder, name))
        return true;
    return LoadACompressedSequence(folder, name);
}
