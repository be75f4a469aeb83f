/*
 * Connects the picture list to the frame loader, the editor's browser and a list filter. A load
 * request takes a copy of the list's starting filter, turns a cache folder path back into a source
 * tree path and hands both to CFrame, which finds or builds the picture. Browser items take their
 * picture from the tree's array once, at construction, and draw or measure it from then on.
 */
#include "graphics/images/CFrameList.h"

#include <cstring>
#include <strings.h>

#include "core/files/CFile.h"
#include "core/files/FailedSystemCall.h"
#include "graphics/images/FailedLoad.h"

#include "graphics/images/CStandAloneFrame.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/CTransparentMaskBlitType.h"

CFrameList DefaultFrameList(CStandAloneFrame::SGetClassInfo());

CFrameList::CFrameList(CClassInfo* itemClass)
    : m_StartingFilter(CFrameFilter::FilterType(0)), m_pItemClass(itemClass), m_StartingFilterSet(false)
{
}

CFrameList::~CFrameList() {}

void CFrameList::SetStartingFrameFilter(CFrameFilter const* chain)
{
    // A null chain adds no links but still counts as set, so the default chain is not brought in
    // later.
    if (chain)
        const_cast<CFrameFilter*>(chain)->Copy(&m_StartingFilter);
    m_StartingFilterSet = true;
}

void CFrameList::GetStartingFrameFilter(CFrameFilter* out)
{
    // The default chain is fetched at most once, on the first request; with a null out the call
    // only settles the starting filter.
    if (!m_StartingFilterSet)
    {
        CFrame::GetDefaultFilter()->Copy(&m_StartingFilter);
        m_StartingFilterSet = true;
    }
    if (out)
        m_StartingFilter.Copy(out);
}

CFrame* CFrameList::Load(char const* folder, char const* name, CFrame**)
{
    CFrameFilter chain(CFrameFilter::FilterType(0));
    GetStartingFrameFilter(&chain);
    // A list made from cached pictures (no sources anywhere) has its items
    // below the cache folder; the picture itself is named by its place in
    // the source tree, which the cache then maps back to the same file.
    size_t const cacheLength = strlen(CFile::GetCacheFolderName());
    // The character after the prefix must be a slash or the end. With a cache folder named
    // "Cache", "cache/Skins" becomes "Skins" and "Cache" becomes an empty string, while
    // "Cached/Skins" stays whole.
    if (folder && strncasecmp(folder, CFile::GetCacheFolderName(), cacheLength) == 0 &&
        (folder[cacheLength] == '/' || folder[cacheLength] == 0))
        folder += folder[cacheLength] ? cacheLength + 1 : cacheLength;
    // Read before the load, so that failures from earlier calls on this thread are not blamed on
    // this picture.
    unsigned long const failedBefore = FailedSystemCallsOfThisThread();
    CFrame* frame = CFrame::NewAndLoadAndBuildIfRequired(folder, name, &chain, true, 0, m_pItemClass);
    if (!frame)
        EndIfTheSystemFailedTheLoad(failedBefore, folder, name);
    return frame;
}

ImageBrowserFactory CFrameList::GetImageBrowserBridgeFactory() const
{
    return &FrameToImageBrowserBridgeFactory;
}

CImageBrowserItemBridge* FrameToImageBrowserBridgeFactory(CVirtualTree* tree, unsigned index)
{
    return new CFrameBrowserItem(tree, index);
}

CFrameBrowserItem::CFrameBrowserItem(CVirtualTree* tree, unsigned index)
    : CImageBrowserItemBridge(tree, index), m_pFrame(nullptr)
{
    // Without a tree or an array the picture stays null: Draw then does nothing and the bounding
    // rectangle is empty.
    CVirtualArray* array = tree ? tree->GetVirtualArray() : nullptr;
    if (array)
        m_pFrame = TemplateSafeCast<CFrame>(array->GetCObject(index));
}

CFrameBrowserItem::~CFrameBrowserItem() {}

void CFrameBrowserItem::Draw(CFrameInterface* target, CPoint const* at)
{
    if (!m_pFrame || !target || !at)
        return;
    CStandAloneFrame* standAlone = TemplateSafeCast<CStandAloneFrame>(static_cast<CObject*>(m_pFrame));
    CBlitType const* blitType = standAlone ? standAlone->GetBlitType() : &BlitTrans;
    target->Blit(m_pFrame, at->x, at->y, blitType);
}

void CFrameBrowserItem::GetBoundingRect(CRect* out)
{
    if (!out)
        return;
    if (m_pFrame)
        m_pFrame->GetClippingRect(out);
    else
        *out = CRect{0, 0, 0, 0};
}

bool CFilterFrameListToOnlyPowerOfTwo::ShouldItemBeIncluded(CVirtualArray*, unsigned int index) const
{
    CFrame* frame = m_pList ? m_pList->GetObject(index) : nullptr;
    if (!frame || frame->IsRLE())
        return false;
    // Holds only for exact powers of two: 64 equals 1 << 6, but no shift gives 100.
    return (1u << frame->GetShiftX()) == frame->GetWidth() && (1u << frame->GetShiftY()) == frame->GetHeight();
}
