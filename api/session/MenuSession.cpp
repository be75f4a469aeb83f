// The menu session behind the exports: entering a session (asset lists, the
// scaled 720 x 540 design, back buffer, screen window, branding picture,
// pointer, menu window), drawing each frame into the host's buffer in its
// pixel format, the changed rectangles, the pointer position, the host's
// events, the completion report, the frame time and the return to the game.
#include "api/CLumaroManager.h"
#include "api/CLumaroManagerWindow.h"
#include "api/DataSetLists.h"
#include "api/session/CDrawCallRecorder.h"
#include "api/update/CFormActionProcessUpdateFile.h"
#include "core/files/CFile.h"
#include "core/files/CFileBuf.h"
#include "core/files/CZipArchive.h"
#include "forms/actions/CFormAction.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/frames/CScaledProxyFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/images/CJPEGFileIO.h"
#include "graphics/render/Blit555.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/sequences/CSequenceList.h"
#include "os/Platform.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CSkinThemeList.h"
#include "windows/skins/CThemeSpecifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The menus are designed for 720 x 540 pixels; hosts wider than 4:3 (the
// single-precision value nearest to 4/3) are scaled by their height.
float const kDesignWidth = 720.0f;
float const kDesignHeight = 540.0f;
float const kAspectThreshold = 1.3333334f;
// The step that lets a closing caused by an update take effect.
float const kUpdateCloseStep = 0.033333335f;

// The test hook of the frame time: a fixed number of seconds every frame
// advances by instead of the real time between frames, so that a test's
// frames do not depend on the load of the machine; negative (as the library
// starts) for the real time. The product never sets it.
float s_FixedFrameSeconds = -1.0f;

// The largest menu area: its rectangles are reported in 16-bit fields, and
// the session keeps several pictures of it (back buffer, shown pixels,
// background) at two bytes a pixel, so 2^25 pixels (an 8K UHD screen fits)
// bound its buffers to about 64 MB each.
int const kLargestMenuSide = 32767;
long long const kLargestMenuArea = 1LL << 25;
char const kMenuAreaTooLargeText[] =
    "QV_EnterMenuSession: The menu area is too large (at most 32767 pixels a side and 33554432 in all).";

char const kNoDataSetsText[] =
    "The menu session was refused: the library's data sets were not read (the forced failure of debug "
    "mode 2 initialises the library without them).";

bool MenuAreaFits(int width, int height)
{
    return width <= kLargestMenuSide && height <= kLargestMenuSide &&
           (long long)width * (long long)height <= kLargestMenuArea;
}

CLumaroManager* Manager()
{
    return CLumaroManager::Instance();
}

// Lists are registered with the registry of lists once; later builds only
// enumerate again.
template <class List> void BuildSessionList(List& list, char const* name, char const* root, bool* registered)
{
    list.BuildObjectList(*registered ? nullptr : name, root, 0);
    *registered = true;
}

} // namespace

void BuildSessionObjectLists()
{
    static bool s_FramesRegistered = false, s_FontsRegistered = false, s_SequencesRegistered = false,
                s_ThemesRegistered = false;
    BuildSessionList(DefaultFrameList, "Frames", "Resources", &s_FramesRegistered);
    // The TrueType faces were listed by the initialisation, before any font.
    BuildSessionList(FontList, "Fonts", "Resources", &s_FontsRegistered);
    BuildSessionList(DefaultSequenceList, "Sequences", "Resources", &s_SequencesRegistered);
    DefaultSequenceList.AssertThatEachFileNameIsUnique();
    DefaultFrameList.SetStartingFrameFilter(CFrame::GetDefaultFilter());
    BuildSessionList(CSkinThemeList::Instance(), "Skin Themes", "Resources/Skin Themes", &s_ThemesRegistered);
}

namespace
{
// The frame, sequence, font and theme lists of the session, built after
// every initialisation.
void BuildSessionLists()
{
    BuildSessionObjectLists();
    CRAzadav::pGlobalSystemFont = FontList.GetRequiredObject("Lumaro Main 1024");
    CRAzadav::SetFrameLists(&DefaultFrameList, &DefaultFrameList);
}

// A new back buffer and screen window for a host area of width x height.
void MakeBackBuffer(CLumaroManager* manager, int width, int height)
{
    manager->m_MenuWidth = width;
    manager->m_MenuHeight = height;
    manager->m_OffsetX = 0;
    manager->m_OffsetY = 0;
    float const ratio = static_cast<float>(width) / static_cast<float>(height);
    bool const wide = ratio >= kAspectThreshold;
    float const scale =
        wide ? static_cast<float>(height) / kDesignHeight : static_cast<float>(width) / kDesignWidth;
    manager->m_Scale = scale;
    float const scaledWidth = kDesignWidth * scale;
    float const scaledHeight = kDesignHeight * scale;
    int backWidth = static_cast<int>(scaledWidth);
    int backHeight = static_cast<int>(scaledHeight);
    // A very thin host area still gets a drawable back buffer of one pixel.
    if (backWidth < 1)
        backWidth = 1;
    if (backHeight < 1)
        backHeight = 1;
    if (wide)
        manager->m_OffsetX = (width - backWidth) / 2;
    else
        manager->m_OffsetY = (height - backHeight) / 2;

    if (manager->m_pScreenWindow)
        manager->m_pScreenWindow->Close();
    manager->m_pScreenWindow = nullptr;
    delete manager->m_pDirtyRectFrame;
    manager->m_pDirtyRectFrame = nullptr;
    manager->m_pLastDirtyRectList = nullptr;

    CDirtyRectFrame* back = new CDirtyRectFrame();
    back->SetNumBuffers(1);
    back->Initialize(static_cast<unsigned>(backWidth), static_cast<unsigned>(backHeight),
                     CFrame::GetDefaultGraphicBitDepth());
    manager->m_pDirtyRectFrame = back;
    manager->m_pScreenWindow = new CScreenWindow(back, CRAzadav::pGlobalSystemFont);
    Mouse.SetSequence(DefaultSequenceList.GetRequiredObject("MousePointer"), true, false);
}

// Opens a member of the archive for reading; false when it is missing.
bool OpenMember(CZipArchive& archive, char const* name, CFile* file)
{
    if (!archive.IsFileInArchive(name, FILEMODE_READ))
        return false;
    CFileBuf* source = archive.OpenAFileWithinArchive(name, FILEMODE_READ);
    return source && file->Open(source, FILEMODE_READ);
}

// The width and height a JPEG stream's first frame header gives (the header
// the decoder takes its size from), read from the markers before it; false
// when the stream has no such header within its first bytes.
bool JPEGFrameSize(CFile* file, unsigned* width, unsigned* height)
{
    // Tables and comments before the frame header fit many times over.
    static unsigned const kHeaderBytes = 1u << 16;
    std::vector<uint8_t> bytes(kHeaderBytes);
    unsigned const size = file->Read(bytes.data(), kHeaderBytes);
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    size_t at = 2;
    while (at + 4 <= size)
    {
        if (bytes[at] != 0xFF)
            return false;
        uint8_t const marker = bytes[at + 1];
        if (marker == 0xFF) // fill byte
        {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // the end, or scan data before any frame header
            return false;
        size_t const length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        bool const frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader)
        {
            if (length < 7 || at + 9 > size)
                return false;
            *height = unsigned(bytes[at + 5]) << 8 | bytes[at + 6];
            *width = unsigned(bytes[at + 7]) << 8 | bytes[at + 8];
            return true;
        }
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}

// Decodes a JPEG member whose frame header gives at most maxPixels pixels;
// a larger picture is not decoded at all.
bool LoadMemberJPEG(CZipArchive& archive, char const* name, uint64_t maxPixels, CFrame* frame)
{
    unsigned width = 0, height = 0;
    {
        CFile header;
        if (!OpenMember(archive, name, &header))
            return false;
        bool const sized = JPEGFrameSize(&header, &width, &height);
        header.Close();
        if (!sized || width == 0 || height == 0 || uint64_t(width) * height > maxPixels)
            return false;
    }
    CFile file;
    if (!OpenMember(archive, name, &file))
        return false;
    bool const loaded = CJPEGFileIO::LoadJPEGFromOpenFile(frame, &file) && frame->HasBits() &&
                        frame->GetWidth() > 0 && frame->GetHeight() > 0;
    file.Close();
    return loaded;
}

// The alpha of each branding pixel from the first byte (blue) of the mask's
// pixel at the same place. A mask of another size shapes only the part the
// two pictures share; the rest of the branding stays opaque.
void ApplyBrandingMask(CFrame* branding, CFrame const& mask)
{
    unsigned const width = branding->GetWidth() < mask.GetWidth() ? branding->GetWidth() : mask.GetWidth();
    unsigned const height =
        branding->GetHeight() < mask.GetHeight() ? branding->GetHeight() : mask.GetHeight();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            CColor maskColour, colour;
            if (!mask.PPoint(long(x), long(y), &maskColour) || !branding->PPoint(long(x), long(y), &colour))
                continue;
            colour.SetFast(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), maskColour.GetBlue());
            branding->PSet(long(x), long(y), colour);
        }
}

} // namespace

// "Branding.jpg" of the archive, shaped by "BrandingMask.jpg" when the
// archive holds one. A picture or a mask whose header gives more than
// maxPixels pixels is not decoded.
bool LoadBrandingPicture(CZipArchive& archive, uint64_t maxPixels, CFrame* branding)
{
    if (!LoadMemberJPEG(archive, "Branding.jpg", maxPixels, branding))
        return false;
    CFrame mask;
    if (LoadMemberJPEG(archive, "BrandingMask.jpg", maxPixels, &mask))
    {
        CFrame opaque;
        opaque.Initialize(branding->GetWidth(), branding->GetHeight(), 32);
        CRect source = {0, 0, int32_t(branding->GetWidth()), int32_t(branding->GetHeight())};
        CRect dest = source;
        opaque.Blit(branding, &source, &dest, &BlitNormal);
        branding->Initialize(&opaque);
        ApplyBrandingMask(branding, mask);
    }
    return true;
}

namespace
{
// The branding picture of the program folder's "Channel.dat" becomes the
// frame "BrandingLogoHolder". It is shown scaled into a part of the session:
// a picture (or mask) of more than four times the back buffer's pixels is
// not one the session can show.
void LoadBranding(CDirtyRectFrame const& back)
{
    char folder[kPlatformPathSize];
    if (!GetProgramPath(folder, sizeof folder))
        return;
    std::string const path = std::string(folder) + "/Channel.dat";
    CZipArchive archive;
    if (!archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
        return;
    // A missing, damaged or undecodable picture leaves the holder as it is.
    CFrame branding;
    if (LoadBrandingPicture(archive, 4 * uint64_t(back.GetWidth()) * back.GetHeight(), &branding))
    {
        CFrame* holder = DefaultFrameList.GetRequiredObject("BrandingLogoHolder");
        holder->Initialize(&branding);
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH);
        chain.Add(CFrameFilter::FILTER_RLE_ALPHA8);
        chain.Filter(holder);
    }
    archive.CloseArchive();
}

// Depth, bytes per pixel and blit type of a buffer mode; false for a mode
// the library does not write.
bool BufferModeFormat(unsigned short mode, unsigned* depth, unsigned* bytesPerPixel,
                      CBlitType const** blitType)
{
    switch (mode)
    {
    case QV_BUFFER_MODE_8_PALETTE:
        *depth = 8, *bytesPerPixel = 1, *blitType = &BlitNormal;
        return true;
    case QV_BUFFER_MODE_15_555:
        *depth = 16, *bytesPerPixel = 2, *blitType = &BlitNormalTo555;
        return true;
    case QV_BUFFER_MODE_16_565:
        *depth = 16, *bytesPerPixel = 2, *blitType = &BlitNormal;
        return true;
    case QV_BUFFER_MODE_24:
        *depth = 24, *bytesPerPixel = 3, *blitType = &BlitNormal;
        return true;
    case QV_BUFFER_MODE_32:
        *depth = 32, *bytesPerPixel = 4, *blitType = &BlitNormal;
        return true;
    default:
        return false;
    }
}
} // namespace

void ReleaseSessionWindows()
{
    CLumaroManager* manager = Manager();
    if (manager->m_pScreenWindow)
        manager->m_pScreenWindow->Close();
    manager->m_pScreenWindow = nullptr;
    delete manager->m_pDirtyRectFrame;
    manager->m_pDirtyRectFrame = nullptr;
    manager->m_pLastDirtyRectList = nullptr;
    for (CFormAction* action : manager->m_QueuedFormActions)
        delete action;
    manager->m_QueuedFormActions.RemoveAll();
    manager->m_IsSessionRunning = false;
}

// ---------------------------------------------------------------------------
// Entering a session
// ---------------------------------------------------------------------------

void EndRefusedMenuSession()
{
    CLumaroManager* manager = Manager();
    if (!manager->m_IsSessionRunning)
        return;
    manager->ReturnToGame();
    if (manager->m_pScreenWindow)
        manager->m_pScreenWindow->Update(kUpdateCloseStep);
    manager->m_ReturnedAsEntered = false;
}

uint16_t Internal_qvdll_EnterMenuSession(unsigned short menuType, int width, int height)
{
    CLumaroManager* manager = Manager();
    g_LastErrorString = nullptr;
    if (!APIUsageAssert(menuType < 3, "QV_EnterMenuSession: Invalid 'MenuType' parameter.") ||
        !APIUsageAssert(width >= 1, "QV_EnterMenuSession: Invalid 'MenuWidthInPixels' parameter.") ||
        !APIUsageAssert(height >= 1, "QV_EnterMenuSession: Invalid 'MenuHeightInPixels' parameter.") ||
        !APIAssertInitialized("EnterMenuSession") ||
        !APIUsageAssert(MenuAreaFits(width, height), kMenuAreaTooLargeText))
    {
        EndRefusedMenuSession();
        return 0;
    }
    // A session that runs ends here as a refused entry ends it: its menu
    // window closes, and the new session's takes its place.
    EndRefusedMenuSession();
    // Without the data sets every object a session shows is missing, which
    // would be told as a fault of the shipped data and end the host.
    if (!DataSetsMounted())
    {
        g_LastErrorString = kNoDataSetsText;
        return 0;
    }
    manager->m_IsInMenuSession = true;

    bool listsRebuilt = false;
    if (manager->m_ListsNeedBuilding)
    {
        manager->m_ListsNeedBuilding = false;
        BuildSessionLists();
        listsRebuilt = true;
    }

    manager->m_MenuType = menuType;
    manager->m_pFirstFrameBuffer = nullptr;
    manager->m_FirstEventSeen = false;

    // A screen window kept from before a new initialisation holds the font
    // and pointer of the lists that were unloaded: it is made again as for
    // a new size.
    if (!manager->m_pDirtyRectFrame || listsRebuilt || width != manager->m_MenuWidth ||
        height != manager->m_MenuHeight)
        MakeBackBuffer(manager, width, height);
    else
    {
        // Between sessions the host shows its own arrow, whatever shape the
        // kept pointer had last: the pointer starts again as that arrow, so
        // that the first window under it that wants another shape sends it.
        Mouse.SetSequence(DefaultSequenceList.GetRequiredObject("MousePointer"), true, false);
    }

    LoadBranding(*manager->m_pDirtyRectFrame);

    if (g_UseWindowsCursor)
        Mouse.LockSystemUse();
    else
        Mouse.UnlockSystemUse();
    Mouse.SetIsVisible(!g_UseWindowsCursor);

    // The menu window's first page may process an update as it opens, or
    // return to the game: either ends the session in its first frame.
    manager->m_SystemUpdateRequired = false;
    manager->m_ReturnedAsEntered = false;
    manager->m_IsSessionRunning = true;
    CThemeSpecifier* theme = new CThemeSpecifier("Plain");
    CLumaroManagerWindow* window = new CLumaroManagerWindow(theme, menuType, manager->m_Scale);
    manager->m_pScreenWindow->AddChild(window, CRAzadav::WP_TOP_LEFT_2, nullptr, 0, 0, 0);
    delete theme;
    manager->m_ReturnedAsEntered = !manager->m_IsSessionRunning;

    manager->m_IsSessionRunning = true;
    return 0;
}

// ---------------------------------------------------------------------------
// Drawing a frame
// ---------------------------------------------------------------------------

namespace
{
// The first byte at which a and b differ, of size bytes that differ
// somewhere; eight bytes at a time.
size_t FirstDifference(uint8_t const* a, uint8_t const* b, size_t size)
{
    size_t at = 0;
    for (; at + 8 <= size; at += 8)
    {
        uint64_t x, y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if (x != y) // the lowest differing byte of a little-endian word
            return at + size_t(__builtin_ctzll(x ^ y) >> 3);
    }
    while (a[at] == b[at])
        ++at;
    return at;
}

// One past the last byte at which a and b differ, of size bytes that differ
// somewhere; eight bytes at a time from the end.
size_t DifferenceEnd(uint8_t const* a, uint8_t const* b, size_t size)
{
    size_t end = size;
    for (; end >= 8; end -= 8)
    {
        uint64_t x, y;
        std::memcpy(&x, a + end - 8, 8);
        std::memcpy(&y, b + end - 8, 8);
        if (x != y) // the highest differing byte of a little-endian word
            return end - size_t(__builtin_clzll(x ^ y) >> 3);
    }
    while (a[end - 1] == b[end - 1])
        --end;
    return end;
}

// Shrinks each rectangle (host coordinates, the back buffer at offset x, y)
// to the part whose pixels differ from those last shown, drops rectangles
// with no change, and records the new pixels as shown. Rectangles may
// overlap: a later one compares with what an earlier one already recorded.
// With mayDiffer (back-buffer coordinates), pixels outside those rectangles
// are known to be as shown and are not compared.
void KeepOnlyChangedAreas(CDirtyRectFrame* back, uint8_t* shown, int x, int y, CArrayNonPOD<CRect>* rects,
                          std::vector<CRect> const* mayDiffer)
{
    size_t const bytesPerPixel = back->GetBitDepth() / 8;
    size_t const rowBytes = size_t(back->GetScanWidth()) * bytesPerPixel;
    uint8_t const* drawn = back->GetBuffer();
    int32_t const width = int32_t(back->GetWidth()), height = int32_t(back->GetHeight());
    // Widens changed to the pixels of area that differ.
    auto compare = [&](CRect const& area, CRect* changed)
    {
        size_t const spanBytes = size_t(area.right - area.left) * bytesPerPixel;
        for (int32_t row = area.top; row < area.bottom; ++row)
        {
            size_t const offset = size_t(row) * rowBytes + size_t(area.left) * bytesPerPixel;
            uint8_t const* now = drawn + offset;
            uint8_t const* before = shown + offset;
            if (std::memcmp(now, before, spanBytes) == 0)
                continue;
            size_t const first = FirstDifference(now, before, spanBytes);
            size_t const last = DifferenceEnd(now, before, spanBytes);
            changed->left = std::min(changed->left, area.left + int32_t(first / bytesPerPixel));
            changed->right =
                std::max(changed->right, area.left + int32_t((last + bytesPerPixel - 1) / bytesPerPixel));
            changed->top = std::min(changed->top, row);
            changed->bottom = std::max(changed->bottom, row + 1);
        }
    };
    uint32_t kept = 0;
    for (uint32_t i = 0; i < rects->GetCount(); ++i)
    {
        CRect r = (*rects)[i];
        r.Offset(-x, -y);
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, width);
        r.bottom = std::min(r.bottom, height);
        if (r.IsEmpty())
            continue;
        CRect changed = {r.right, r.bottom, r.left, r.top};
        if (!mayDiffer)
            compare(r, &changed);
        else
            for (CRect const& part : *mayDiffer)
            {
                CRect area = r;
                if (CFrameInterface::ClipRect(&part, &area) && !area.IsEmpty())
                    compare(area, &changed);
            }
        if (changed.IsEmpty())
            continue;
        for (int32_t row = changed.top; row < changed.bottom; ++row)
        {
            size_t const offset = size_t(row) * rowBytes + size_t(changed.left) * bytesPerPixel;
            std::memcpy(shown + offset, drawn + offset, size_t(changed.right - changed.left) * bytesPerPixel);
        }
        changed.Offset(x, y);
        (*rects)[kept++] = changed;
    }
    // Shrunk boxes of neighbouring cells of a row that meet at the cell edge
    // with the same top and bottom are one rectangle, as the back buffer's
    // own list joins them.
    if (kept > 0)
        kept = CDirtyRects::JoinAlongRows(&(*rects)[0], kept, x, back->GetCurrentSet().GetShiftX());
    while (rects->GetCount() > kept)
        rects->RemoveByIndex(rects->GetCount() - 1);
}

// Zeroes the bufferBytes of rows pitch bytes apart except the pixels of
// covered (host pixels of bytesPerPixel each, within the rows), which the
// copy-out has just written: one pass over the host buffer instead of two.
void ClearOutside(uint8_t* buffer, size_t bufferBytes, size_t pitch, CRect const& covered,
                  unsigned bytesPerPixel)
{
    if (covered.IsEmpty())
    {
        std::memset(buffer, 0, bufferBytes);
        return;
    }
    size_t const left = size_t(covered.left) * bytesPerPixel;
    size_t const right = size_t(covered.right) * bytesPerPixel;
    // From the end of one row's covered pixels to the start of the next's.
    size_t from = 0;
    for (int32_t y = covered.top; y < covered.bottom; ++y)
    {
        size_t const rowStart = size_t(y) * pitch;
        if (rowStart + left > from) // nothing between rows the copy fills from edge to edge
            std::memset(buffer + from, 0, rowStart + left - from);
        from = rowStart + right;
    }
    std::memset(buffer + from, 0, bufferBytes - from);
}

// The host's rows (pitch bytes apart) and, for a pitch that is not a whole
// number of pixels, the packed rows the copy-out draws into instead. A
// rectangle's pixels are moved between the two before and after the
// copy-out, so that a translucent copy mixes with what the host holds.
struct HostRows
{
    uint8_t* host;      // the host's buffer
    size_t hostPitch;   // bytes from one host row to the next
    uint8_t* packed;    // the packed rows, or null when the copy-out draws into the host's rows
    size_t packedPitch; // bytes of one packed row: the pixels of a host row that fit in its pitch
    unsigned bytesPerPixel;
    int32_t width, height; // host pixels a row holds, and rows

    void ToPacked(CRect const& r) const { Move(r, true); }
    void FromPacked(CRect const& r) const { Move(r, false); }

private:
    void Move(CRect const& rect, bool toPacked) const
    {
        if (!packed)
            return;
        int32_t const left = std::max(rect.left, 0), right = std::min(rect.right, width);
        int32_t const top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height);
        if (left >= right || top >= bottom)
            return;
        size_t const offset = size_t(left) * bytesPerPixel, bytes = size_t(right - left) * bytesPerPixel;
        for (int32_t y = top; y < bottom; ++y)
        {
            uint8_t* h = host + size_t(y) * hostPitch + offset;
            uint8_t* p = packed + size_t(y) * packedPitch + offset;
            if (toPacked)
                std::memcpy(p, h, bytes);
            else
                std::memcpy(h, p, bytes);
        }
    }
};





// The drawing calls of the last drawn frame and of the frame being drawn,
// and the cells the back buffer would have marked for them.
struct SessionDrawing
{
    CDrawCallRecorder recorder;
    CFrame background;             // the back buffer's erase frame: the session's background, opaque
    DrawCallList drawn;            // the calls the back buffer's picture was drawn from
    DrawCallList now;
    bool valid = false;            // drawn describes the back buffer's picture
    bool drawStraight = false;     // the next frame draws the window tree into the back buffer, unrecorded
    bool previousAll = true;       // the last frame was a full draw: every cell counts as drawn then
    CDirtyRects marksNow;          // the cells the frame's calls and the last frame's mark
    CDirtyRects changedCells;      // where the frame's calls differ from the last drawn frame's
    std::vector<CRect> changedParts; // the rectangles of changedCells, within the back buffer
    CRect changedBounds = {0, 0, 0, 0}; // the box around them
    std::vector<uint8_t> changedRows;   // per cell row: whether a changed part lies in it
    std::vector<uint32_t> redrawn;      // the calls that reach changedBounds, drawn again there
    std::vector<uint32_t> differing;    // the calls of now that differ from drawn's at the same place
    std::vector<CRect> wholeSurface;    // the back buffer's whole area, as the one part of a whole picture
    CArrayNonPOD<CRect> shownRects;  // the list of a minimal frame
    CArrayNonPOD<CRect> noRects;     // the list of a frame that changed nothing
    CArrayNonPOD<CRect> wholeHost;   // the host's whole area, the list of a full draw

    // Every cell set covers the back buffer.
    void FitCells(CFrameInterface const& back)
    {
        long const width = long(back.GetWidth()), height = long(back.GetHeight());
        if (marksNow.GetWidth() == width && marksNow.GetHeight() == height)
            return;
        for (CDirtyRects* set : {&marksNow, &changedCells})
            set->SetSize(width, height);
        previousAll = true;
    }

    // The rectangles of the changed cells, within the back buffer, and the
    // rows they lie in.
    void ListChangedParts(CFrameInterface const& back)
    {
        changedParts.clear();
        changedRows.assign(changedCells.GetCellsDown(), 0);
        CRect const surface = {0, 0, int32_t(back.GetWidth()), int32_t(back.GetHeight())};
        changedBounds = CRect{surface.right, surface.bottom, surface.left, surface.top};
        changedCells.ForEachRect(
            [&](CRect r)
            {
                if (!CFrameInterface::ClipRect(&surface, &r) || r.IsEmpty())
                    return;
                changedParts.push_back(r);
                changedRows[size_t(r.top >> changedCells.GetShiftY())] = 1;
                changedBounds.left = std::min(changedBounds.left, r.left);
                changedBounds.top = std::min(changedBounds.top, r.top);
                changedBounds.right = std::max(changedBounds.right, r.right);
                changedBounds.bottom = std::max(changedBounds.bottom, r.bottom);
            });
    }

    // The cells of the calls of this frame and of the frame before (all,
    // after a full draw), in the rows given (all rows without).
    void MarkShownCells(std::vector<uint8_t> const* rows, bool onlyDifferingDrawn)
    {
        marksNow.SetClean();
        if (previousAll)
            marksNow.SetDirty();
        else
        {
            MarkCalls(now, &marksNow, rows);
            // The last frame's calls equal to this frame's at the same place
            // mark nothing new: when the two were compared, those that differ
            // are known.
            if (onlyDifferingDrawn)
                MarkCallsAt(drawn, differing, &marksNow, rows);
            else
                MarkCalls(drawn, &marksNow, rows, &now);
        }
    }

    // The rectangles of the cells MarkShownCells noted, row by row, each
    // within one cell row, moved into the host frame at (x, y) and clipped
    // to it; with rows, those of the rows given.
    CArrayNonPOD<CRect>* ListShownRects(CFrameInterface const& back, CFrameInterface* host, int x, int y,
                                        std::vector<uint8_t> const* rows)
    {
        shownRects.Zero();
        CRect hostClip;
        host->GetClippingRect(&hostClip);
        int32_t const width = int32_t(back.GetWidth()), height = int32_t(back.GetHeight());
        marksNow.ForEachRect(
            [&](CRect source)
            {
                if (rows && !(*rows)[size_t(source.top >> marksNow.GetShiftY())])
                    return;
                // The last, partial cells reach beyond the back buffer.
                source.right = std::min(source.right, width);
                source.bottom = std::min(source.bottom, height);
                CRect dest = source;
                dest.Offset(x, y);
                if (CFrameInterface::ClipRects(&hostClip, &source, &dest) && !dest.IsEmpty())
                    shownRects.Add(dest);
            });
        return &shownRects;
    }
};

SessionDrawing& Drawing()
{
    static SessionDrawing s_Drawing;
    return s_Drawing;
}

// The background at r (back-buffer coordinates), unmarked.
void RestoreBackground(CDirtyRectFrame* back, CRect const& r)
{
    CFrameInterface const* erase = back->GetEraseFrame();
    if (!erase)
        return;
    CRect source = r, dest = r;
    CRect const area = {0, 0, int32_t(erase->GetWidth()), int32_t(erase->GetHeight())};
    if (CFrameInterface::ClipRects(&area, &dest, &source) && !dest.IsEmpty())
        back->CFrame::BlitFast(erase, &source, &dest, &BlitNormal);
}

// Whether the session ends in this frame: by a return to the game (an
// action of this frame's, or of the first page as the session was
// entered) or by an update processed. The closing takes effect at once.
bool SessionEndsNow(CLumaroManager* manager, CScreenWindow* screen)
{
    if (manager->m_IsSessionRunning && !manager->m_SystemUpdateRequired && !manager->m_ReturnedAsEntered)
        return false;
    if (manager->m_SystemUpdateRequired)
    {
        manager->ReturnToGame();
        screen->Update(kUpdateCloseStep);
    }
    manager->m_ReturnedAsEntered = false;
    manager->m_IsSessionRunning = false;
    return true;
}
} // namespace

void Internal_qvdll_DrawNextFrameIntoBuffer(unsigned char* buffer, int pitch, unsigned short bufferMode,
                                            unsigned short drawType, unsigned char,
                                            unsigned char notifyUserOfFailedUpdate)
{
    CLumaroManager* manager = Manager();
    if (!APIUsageAssert(buffer != nullptr,
                        "QV_DrawNextFrameIntoBuffer: Invalid 'pDestinationBuffer' parameter.") ||
        !APIUsageAssert(pitch > 0, "QV_DrawNextFrameIntoBuffer: Invalid 'PitchInBytes' parameter.") ||
        !APIUsageAssert(bufferMode < 5, "QV_DrawNextFrameIntoBuffer: Invalid 'BufferMode' parameter.") ||
        !APIUsageAssert(drawType < 2, "QV_DrawNextFrameIntoBuffer: Invalid 'DrawType' parameter.") ||
        !APIAssertInitialized("DrawNextFrameIntoBuffer") ||
        !APIUsageAssert(
            manager->m_IsInMenuSession,
            "QV_DrawNextFrameIntoBuffer: Must call QV_EnterMenuSession before calling this function."))
    {
        // A refused frame writes nothing, and the host is told so.
        if (manager->m_pLastDirtyRectList)
        {
            Drawing().noRects.RemoveAll();
            manager->m_pLastDirtyRectList = &Drawing().noRects;
        }
        return;
    }
    manager->m_RectCountAskedSinceLastDraw = false;
    if (!manager->m_IsSessionRunning)
        return;

    if (manager->m_FirstEventSeen)
        Mouse.SetIsVisible(!g_UseWindowsCursor);

    CDirtyRectFrame* back = manager->m_pDirtyRectFrame;
    CScreenWindow* screen = manager->m_pScreenWindow;
    // After a new palette every 8-bit pixel the host holds is stale.
    bool fullDraw = drawType == QV_DRAW_TYPE_FULL || manager->m_PaletteChanged;
    if (!manager->m_pFirstFrameBuffer)
    {
        manager->m_pFirstFrameBuffer = buffer;
        CFrameInterface* background = DefaultFrameList.GetRequiredObject("Purchase_Background");
        if (background->GetWidth() != back->GetWidth() || background->GetHeight() != back->GetHeight())
            background = GetFrameScaledCopy(background, back->GetWidth(), back->GetHeight());
        // The background over black, opaque: restoring it gives the same
        // pixels whatever the back buffer held (a scaled copy's edges are
        // translucent).
        SessionDrawing& drawing = Drawing();
        CFrame& opaque = drawing.background;
        opaque.Initialize(back->GetWidth(), back->GetHeight(), back->GetBitDepth());
        if (opaque.GetBuffer())
        {
            std::memset(opaque.GetBuffer(), 0,
                        size_t(opaque.GetScanWidth()) * opaque.GetHeight() * opaque.GetBytesPerPixel());
            CRect source = {0, 0, int32_t(std::min(background->GetWidth(), opaque.GetWidth())),
                            int32_t(std::min(background->GetHeight(), opaque.GetHeight()))};
            CRect dest = source;
            opaque.BlitFast(background, &source, &dest, &BlitNormal);
            background = &opaque;
        }
        back->SetEraseFrame(background);
        back->Erase();
        fullDraw = true;
        drawing.valid = false;
    }

    // An update processed while the session was entered (by the first
    // page's enter action) ends the session in its first frame; one
    // processed later ends it in the frame that ran it. Entering clears it.
    if (notifyUserOfFailedUpdate)
        if (CFormManagerWindow* host = CFormManagerWindow::Instance())
            host->GotoPage("LastUpdateFailed");

    // The trial of an update's new sets runs beside the session: a frame
    // only looks whether it has ended, and one that sees it pass ends the
    // session below.
    CFormActionProcessUpdateFile::PollUpdateTrial();

    float const elapsed = manager->GetElapsedTime();
    Mouse.Update(elapsed);
    screen->Update(elapsed);

    // The frame in which the session ends (a return to the game, or an
    // update that was processed) shows nothing new: the host's buffer is left
    // as it was, as the host is told by no changed rectangle.
    if (SessionEndsNow(manager, screen))
        return;

    // The host guarantees pitch x height bytes; nothing is written past them.
    // A requested full draw clears them all: the copy-out below fills the
    // back buffer's place and the rest is zeroed around it.
    size_t const bufferBytes = pitch > 0 ? size_t(pitch) * size_t(manager->m_MenuHeight) : 0;
    bool const clearHost = fullDraw;
    size_t const backBytes = size_t(back->GetScanWidth()) * back->GetHeight() * (back->GetBitDepth() / 8);
    // A new back buffer: nothing of it has been shown.
    bool const newBackBuffer = manager->m_PresentedPixels.size() != backBytes;
    if (newBackBuffer)
        fullDraw = true;

    // The back buffer holds the picture drawn last. The frame's drawing calls
    // are recorded first: the same calls as the last drawn frame's draw
    // nothing new, and calls that differ only in some cells redraw those
    // cells alone, the rest staying as it is; the others are all drawn again.
    // This is the frame's one draw of the window tree. A full draw copies the
    // whole picture out all the same.
    SessionDrawing& drawing = Drawing();
    drawing.FitCells(*back);
    // A frame drawn straight (for tests, to hold the recorded frames
    // against) records nothing: its picture comes from the window tree
    // below, drawn once as every frame draws it.
    bool const straight = drawing.drawStraight;
    drawing.drawStraight = false;
    if (straight)
        drawing.now.Clear();
    else
    {
        COffsetClippedProxyFrame* drawFrame = screen->GetDrawFrame();
        drawing.recorder.Start(back, &drawing.now);
        drawFrame->SetTarget(&drawing.recorder);
        screen->Draw();
        Mouse.Draw(&drawing.recorder);
        drawFrame->SetTarget(back);
        drawing.recorder.DropUnusedCopies();
        // An action run while the picture was drawn may have ended the session.
        if (SessionEndsNow(manager, screen))
        {
            drawing.valid = false;
            return;
        }
    }
    CRect const surface = {0, 0, int32_t(back->GetWidth()), int32_t(back->GetHeight())};
    FrameChange change = FrameChange::All;
    if (!straight && !newBackBuffer && drawing.valid && drawing.recorder.IsComplete())
        change = CompareDrawCalls(drawing.now, drawing.drawn, surface, &drawing.changedCells, &drawing.differing);
    drawing.valid = !straight && drawing.recorder.IsComplete();
    if (change == FrameChange::Nothing && !fullDraw)
    {
        std::swap(drawing.now, drawing.drawn);
        drawing.noRects.RemoveAll();
        manager->m_pLastDirtyRectList = &drawing.noRects;
        drawing.previousAll = false;
        return;
    }
    // The cells the whole picture drawn into the back buffer would mark, in
    // this frame and the one before: where a minimal frame's changes are
    // looked for. When only some cells changed, no other row can hold one.
    if (change == FrameChange::Part)
    {
        drawing.ListChangedParts(*back);
        // A source changed after its call (later in the frame) cannot
        // give that call's pixels again: the whole picture is drawn.
        if (!CallsToDrawAgain(drawing.now, drawing.changedBounds, &drawing.redrawn))
            change = FrameChange::All;
    }
    std::vector<uint8_t> const* rowsToList = change == FrameChange::Part ? &drawing.changedRows : nullptr;
    if (!fullDraw)
        drawing.MarkShownCells(rowsToList, change == FrameChange::Part);
    std::swap(drawing.now, drawing.drawn);
    bool drawnFromTree = false;
    if (change == FrameChange::All && drawing.valid &&
        CallsToDrawAgain(drawing.drawn, surface, &drawing.redrawn))
    {
        // The background everywhere, then every call of the frame drawn
        // again. The window tree is drawn once a frame: a draw changes what
        // the next one draws (a button shows its press in the one draw after
        // it, an action waits for a number of draws).
        drawing.wholeSurface.assign(1, surface);
        RestoreBackground(back, surface);
        DrawCallsAgain(drawing.drawn, drawing.redrawn, back, drawing.wholeSurface);
    }
    else if (change == FrameChange::All)
    {
        // Calls that cannot be drawn again (one the recorder could not keep,
        // a source changed after its call), or none recorded: the background
        // everywhere, then the window tree and the pointer drawn (once more).
        back->SetAllBuffersDirty();
        back->Erase();
        back->SetAllBuffersDirty();
        screen->Draw();
        Mouse.Draw(back);
        // The picture comes from this draw, not from the recorded calls:
        // they neither tell where it changed nor describe it to the next
        // frame, which counts every cell as drawn.
        drawing.valid = false;
        drawnFromTree = true;
        if (!fullDraw)
            drawing.marksNow.SetDirty();
        // An action run by this drawing (one waiting for a number of draws)
        // may have ended the session: the host's buffer is left as it was.
        if (SessionEndsNow(manager, screen))
            return;
    }
    else if (change == FrameChange::Part)
    {
        // The background within the changed cells' boxes, then every call
        // of the frame drawn again clipped to them.
        for (CRect const& part : drawing.changedParts)
            RestoreBackground(back, part);
        DrawCallsAgain(drawing.drawn, drawing.redrawn, back, drawing.changedParts);
    }
    // Else a full draw of the picture the back buffer holds: the whole back
    // buffer is copied out below, whatever its cells say.

    unsigned depth = 0, bytesPerPixel = 0;
    CBlitType const* blitType = nullptr;
    bool const knownMode = BufferModeFormat(bufferMode, &depth, &bytesPerPixel, &blitType);
    // Host rows are pitch bytes apart, and a row holds as many whole pixels
    // as fit in the pitch.
    unsigned const rowPixels = knownMode && pitch > 0 ? unsigned(pitch) / bytesPerPixel : 0;
    unsigned const wrapWidth =
        unsigned(manager->m_MenuWidth) < rowPixels ? unsigned(manager->m_MenuWidth) : rowPixels;
    unsigned const height = unsigned(manager->m_MenuHeight);
    // A frame's rows are a whole number of pixels apart: a pitch that is not
    // is drawn through rows packed in a frame of the library's own, then
    // moved to the host's rows.
    bool const staged = knownMode && wrapWidth > 0 && unsigned(pitch) % bytesPerPixel != 0;
    HostRows rows = {buffer,        size_t(pitch),      nullptr,        size_t(wrapWidth) * bytesPerPixel,
                     bytesPerPixel, int32_t(wrapWidth), int32_t(height)};
    if (staged)
    {
        manager->m_StagedHostRows.resize(rows.packedPitch * height);
        rows.packed = manager->m_StagedHostRows.data();
    }
    CFrame host;
    host.WrapBuffer(staged ? rows.packed : buffer, wrapWidth, height,
                    staged ? wrapWidth : (rowPixels ? rowPixels : 1), knownMode ? depth : 32);
    // A full draw reports the whole host area whatever is dirty; a minimal
    // one the cells drawn in this frame and the one before, each shrunk to
    // what differs from the pixels the host already shows.
    CArrayNonPOD<CRect>* rects =
        fullDraw ? &drawing.wholeHost
                 : drawing.ListShownRects(*back, &host, manager->m_OffsetX, manager->m_OffsetY, rowsToList);
    manager->m_pLastDirtyRectList = rects;
    if (fullDraw)
    {
        rects->RemoveAll();
        CRect const whole = {0, 0, manager->m_MenuWidth, manager->m_MenuHeight};
        rects->Add(whole);
        // The shown pixels already are those of the picture outside what was
        // drawn again.
        if (change == FrameChange::All)
            manager->m_PresentedPixels.assign(back->GetBuffer(), back->GetBuffer() + backBytes);
        else if (change == FrameChange::Part)
        {
            size_t const pixelBytes = back->GetBitDepth() / 8;
            size_t const rowBytes = size_t(back->GetScanWidth()) * pixelBytes;
            for (CRect const& part : drawing.changedParts)
                for (int32_t row = part.top; row < part.bottom; ++row)
                {
                    size_t const offset = size_t(row) * rowBytes + size_t(part.left) * pixelBytes;
                    std::memcpy(manager->m_PresentedPixels.data() + offset, back->GetBuffer() + offset,
                                size_t(part.right - part.left) * pixelBytes);
                }
        }
        bool const copy = knownMode && wrapWidth > 0;
        // An opaque copy replaces every pixel it writes: only the rest needs
        // clearing, after it. A translucent one mixes with zeroes.
        bool const clearAround = clearHost && copy && !staged && blitType->IsOpaque();
        if (clearHost && !clearAround)
            std::memset(buffer, 0, bufferBytes);
        if (copy)
        {
            // The whole back buffer in one piece, clipped to the host's rows.
            CRect source = {0, 0, int32_t(back->GetWidth()), int32_t(back->GetHeight())};
            CRect dest = source;
            dest.Offset(manager->m_OffsetX, manager->m_OffsetY);
            CRect hostClip;
            host.GetClippingRect(&hostClip);
            rows.ToPacked(whole);
            if (CFrameInterface::ClipRects(&hostClip, &source, &dest) && !dest.IsEmpty())
                host.Blit(back, &source, &dest, blitType);
            rows.FromPacked(whole);
        }
        if (clearAround)
        {
            // The whole back buffer was copied, clipped to the host's rows.
            CRect const covered = {
                std::max(manager->m_OffsetX, 0), std::max(manager->m_OffsetY, 0),
                std::min(manager->m_OffsetX + int32_t(back->GetWidth()), int32_t(wrapWidth)),
                std::min(manager->m_OffsetY + int32_t(back->GetHeight()), manager->m_MenuHeight)};
            ClearOutside(buffer, bufferBytes, size_t(pitch), covered, bytesPerPixel);
        }
    }
    else
    {
        // Only the parts that differ from what the host already shows are
        // reported and copied; outside the cells drawn again nothing can.
        KeepOnlyChangedAreas(back, manager->m_PresentedPixels.data(), manager->m_OffsetX, manager->m_OffsetY,
                             rects, change == FrameChange::Part ? &drawing.changedParts : nullptr);
        if (knownMode && wrapWidth > 0)
        {
            for (CRect const& r : *rects)
                rows.ToPacked(r);
            back->DrawRectsWithOffset(&host, manager->m_OffsetX, manager->m_OffsetY, blitType, *rects);
            for (CRect const& r : *rects)
                rows.FromPacked(r);
        }
    }
    drawing.previousAll = fullDraw || drawnFromTree;
    if (fullDraw)
        manager->m_PaletteChanged = false;
}

// ---------------------------------------------------------------------------
// Changed rectangles
// ---------------------------------------------------------------------------

int Internal_qvdll_GetNumberOfRectsToUpdate()
{
    CLumaroManager* manager = Manager();
    // Without a session there is no rectangle, also before initialising.
    manager->m_RectCountAskedSinceLastDraw = true;
    if (!manager->m_IsSessionRunning || !manager->m_pLastDirtyRectList)
        return 0;
    return int(manager->m_pLastDirtyRectList->GetCount());
}

QVUpdateRect Internal_qvdll_GetUpdateRect(int index)
{
    CLumaroManager* manager = Manager();
    int const count = manager->m_pLastDirtyRectList ? int(manager->m_pLastDirtyRectList->GetCount()) : 0;
    // Without a running session (also before initialising) the answer is
    // the one-pixel rectangle, whatever the index.
    if (!manager->m_IsSessionRunning)
    {
        QVUpdateRect const noSession = {0, 0, 1, 1};
        return noSession;
    }
    QVUpdateRect const empty = {0, 0, 0, 0};
    // An index outside the list has no rectangle to give.
    if (!APIUsageAssert(index >= 0 && index < count, "QV_GetUpdateRect: Invalid 'Index' parameter.") ||
        !APIUsageAssert(
            manager->m_RectCountAskedSinceLastDraw,
            "QV_GetUpdateRect: Must call QV_GetNumberOfRectsToUpdate before calling this function."))
        return empty;
    CRect const& r = (*manager->m_pLastDirtyRectList)[uint32_t(index)];
    QVUpdateRect result;
    result.top = int16_t(r.top);
    result.left = int16_t(r.left);
    result.bottom = int16_t(r.bottom);
    result.right = int16_t(r.right);
    return result;
}

// ---------------------------------------------------------------------------
// Pointer and host events
// ---------------------------------------------------------------------------

namespace
{
// Host coordinates are any int. The pointer's own arithmetic (its picture's
// far edge, the windows' hit tests) must not overflow, so a position far off
// the back buffer is kept at a distance that is just as far off it for every
// purpose.
int32_t const kFarthestPointerPosition = 1 << 24;

int32_t PointerCoordinate(int hostValue, int offset)
{
    int64_t const value = int64_t(hostValue) - int64_t(offset);
    return int32_t(std::clamp<int64_t>(value, -kFarthestPointerPosition, kFarthestPointerPosition));
}
} // namespace

void SetMousePosition(int x, int y)
{
    CLumaroManager* manager = Manager();
    Mouse.SetPositionOnly(PointerCoordinate(x, manager->m_OffsetX), PointerCoordinate(y, manager->m_OffsetY));
}

void SetModiferKeyStateByBit(uint32_t modifiers, uint32_t bit, unsigned int key)
{
    CKeyboard* keyboard = CKeyboard::Instance();
    bool const down = keyboard->ModifierKeyIsDown(key);
    if ((modifiers & bit) && !down)
        keyboard->SetKeyDown(key);
    else if (!(modifiers & bit) && down)
        keyboard->SetKeyUp(key);
}

int TranslateHostKeyCode(uint8_t character)
{
    // The host's character codes of the keys that are not plain characters.
    enum : uint8_t
    {
        kHostHome = 1,
        kHostEnter = 3,
        kHostEnd = 4,
        kHostHelp = 5,
        kHostBell = 7,
        kHostBackspace = 8,
        kHostTab = 9,
        kHostLineFeed = 10,
        kHostPageUp = 11,
        kHostPageDown = 12,
        kHostReturn = 13,
        kHostFunctionKey = 16, // and the codes up to 20
        kHostEscape = 27,
        kHostLeftArrow = 28,
        kHostRightArrow = 29,
        kHostUpArrow = 30,
        kHostDownArrow = 31,
        kHostSpace = 32,
        kHostDelete = 127,
        kHostIgnoredCode = 0xA5,
    };
    switch (character)
    {
    case 0:
    case kHostHelp:
    case kHostBell:
    case kHostLineFeed:
    case kHostFunctionKey:
    case kHostFunctionKey + 1:
    case kHostFunctionKey + 2:
    case kHostFunctionKey + 3:
    case kHostFunctionKey + 4:
    case kHostIgnoredCode:
        return -1;
    case kHostHome:
        return kKeyHome;
    case kHostEnter:
    case kHostReturn:
        return kKeyEnter;
    case kHostEnd:
        return kKeyEnd;
    case kHostBackspace:
        return kKeyBackspace;
    case kHostTab:
        return kKeyTab;
    case kHostPageUp:
        return kKeyPageUp;
    case kHostPageDown:
        return kKeyPageDown;
    case kHostEscape:
        return kKeyEscape;
    case kHostLeftArrow:
        return kKeyLeft;
    case kHostRightArrow:
        return kKeyRight;
    case kHostUpArrow:
        return kKeyUp;
    case kHostDownArrow:
        return kKeyDown;
    case kHostSpace:
        return ' ';
    case kHostDelete:
        return kKeyDelete;
    default:
        return character; // host codes are unsigned: 128 to 255 stand for themselves
    }
}

namespace
{

bool HandleKeyboardEvent(QVHostEvent const& event)
{
    switch (event.eventKind)
    {
    case 1: // down
    case 2: // repeat
    {
        // Shortcuts of the host's menus are the host's.
        if (event.modifiers & (QV_MODIFIER_COMMAND | QV_MODIFIER_CONTROL | QV_MODIFIER_RIGHT_CONTROL))
            return true;
        int const code = TranslateHostKeyCode(event.character);
        if (code >= 0)
            CKeyboard::Instance()->PutInAsciiBuffer(unsigned(code));
        return true;
    }
    case 3: // up
        return true;
    case 4: // modifiers changed
        SetModiferKeyStateByBit(event.modifiers, QV_MODIFIER_SHIFT, kScanLeftShift);
        SetModiferKeyStateByBit(event.modifiers, QV_MODIFIER_RIGHT_SHIFT, kScanRightShift);
        return true;
    default:
        return false;
    }
}

bool HandleMouseEvent(QVHostEvent const& event)
{
    unsigned const bit = event.mouseButton == 1 ? 1u : event.mouseButton == 2 ? 2u : 4u;
    switch (event.eventKind)
    {
    case 1:
        Mouse.SetButtons(Mouse.ReadButtons() | bit);
        return true;
    case 2:
        Mouse.SetButtons(Mouse.ReadButtons() & ~bit);
        return true;
    default:
        return false;
    }
}

bool HandleCommandEvent(QVHostEvent const& event)
{
    CScreenWindow* screen = Manager()->m_pScreenWindow;
    if (!screen)
        return false;
    switch (event.command)
    {
    case QV_COMMAND_CUT:
        screen->Cut(CRAzadav::CLIPBOARD_PERFORM);
        return true;
    case QV_COMMAND_COPY:
        screen->Copy(CRAzadav::CLIPBOARD_PERFORM);
        return true;
    case QV_COMMAND_PASTE:
        screen->Paste(CRAzadav::CLIPBOARD_PERFORM);
        return true;
    case QV_COMMAND_CLEAR:
        screen->Delete(CRAzadav::CLIPBOARD_PERFORM);
        return true;
    case QV_COMMAND_SELECT_ALL:
        screen->KeyDown(1);
        return true;
    default:
        return false;
    }
}
} // namespace

bool Internal_qvdll_HandleMacEvent(QVEventRef eventRef)
{
    CLumaroManager* manager = Manager();
    // Not the library's event whenever no session runs, also before
    // initialising.
    if (manager->m_IsInitializing || !manager->m_IsSessionRunning)
        return false;
    if (!manager->m_FirstEventSeen)
    {
        manager->m_FirstEventSeen = true;
        POINT cursor = {0, 0};
        if (GetCursorPos(&cursor))
            SetMousePosition(int(cursor.x), int(cursor.y));
    }
    // A missing record is no event of the session's.
    if (!eventRef)
        return false;
    QVHostEvent event;
    std::memcpy(&event, eventRef, sizeof event);
    switch (event.eventClass)
    {
    case QV_EVENT_CLASS_KEYBOARD:
        return HandleKeyboardEvent(event);
    case QV_EVENT_CLASS_MOUSE:
        return HandleMouseEvent(event);
    case QV_EVENT_CLASS_COMMAND:
        return HandleCommandEvent(event);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Completion, frame time, return to the game
// ---------------------------------------------------------------------------

bool Internal_qvdll_IsTheMenuSessionComplete()
{
    CLumaroManager* manager = Manager();
    // Without an initialisation no session runs: a host that draws until
    // the session is complete stops at once. Never misuse.
    if (manager->m_IsSessionRunning)
        return false;
    Mouse.LockSystemUse();
    Mouse.SetIsVisible(false);
    manager->m_IsInMenuSession = false;
    return true;
}

// The next frame is drawn whole from the window tree straight into the
// back buffer, not from a recording: what recorded frames are held against.
void ForgetSessionPictureForTesting()
{
    Drawing().valid = false;
    Drawing().drawStraight = true;
}

void SetFixedFrameTimeForTesting(float seconds)
{
    s_FixedFrameSeconds = seconds >= 0.0f ? std::min(seconds, 1.0f) : -1.0f;
}

float CLumaroManager::GetElapsedTime()
{
    double const now = double(GetPerformanceCounter());
    double const elapsed = (now - m_LastPerformanceCount) / double(GetPerformanceFrequency());
    m_LastPerformanceCount = now;
    if (s_FixedFrameSeconds >= 0.0f)
        return s_FixedFrameSeconds;
    if (elapsed < 0)
        return 0.0f;
    return elapsed < 1.0 ? float(elapsed) : 1.0f;
}

void CLumaroManager::ReturnToGame()
{
    // The player leaves: an update still being tried is left as it was. A
    // frame leaves, or a new entry: neither waits for the trial's program.
    CFormActionProcessUpdateFile::CancelUpdateTrial(false);
    for (CFormAction* action : m_QueuedFormActions)
        delete action;
    m_QueuedFormActions.RemoveAll();
    if (CFormManagerWindow* host = CFormManagerWindow::Instance())
    {
        host->DestroyExistingWindowControls();
        host->MarkForClose();
    }
    m_IsSessionRunning = false;
}
