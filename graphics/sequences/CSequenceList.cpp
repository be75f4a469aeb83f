/*
 * Loads animation sequences on demand into a global list and plays them as image browser items.
 * Loading by index joins the root folder with the item's name, splits the result into folder and
 * name, and hands these to the loading by name, which tells a missing cache from one that does not
 * load. The browser items only borrow their sequence from the list, so they must not be used once
 * the list has freed it.
 */
#include "graphics/sequences/CSequenceList.h"

#include <cmath>

#include "core/files/CFile.h"
#include "core/files/FailedSystemCall.h"
#include "graphics/images/FailedLoad.h"
#include "graphics/frames/CFrameInterface.h"

CSequenceList DefaultSequenceList;

// The class info is asked for only for its effect: a static object built by that call is complete
// before this list is, and C++ destroys statics in reverse order, so it outlives the list.
CSequenceList::CSequenceList() : m_StartingFilter(CFrameFilter::FILTER_HEAD), m_StartingFilterMade(false)
{
    (void)CSequence::SGetClassInfo();
}

CSequenceList::~CSequenceList()
{
    // The sequences go before the filter chain and the class registry.
    FreeList();
}

CSequence* CSequenceList::Load(char const* folder, char const* name, CSequence** out)
{
    CSequence* sequence = new CSequence();
    if (out)
        *out = sequence;
    CFrameFilter filter(CFrameFilter::FILTER_HEAD);
    GetStartingFrameFilter(&filter);
    // Taken before the load, so that the check after a failure has an earlier count to compare
    // with.
    unsigned long const failedBefore = FailedSystemCallsOfThisThread();
    if (sequence->LoadIfFailBuildNative(folder, name, &filter))
        return sequence;
    // A sequence without a cache is an empty one; a cache that is there but
    // does not load (cut short) gives no sequence, not an empty one that
    // stands for it; one whose look or read the system failed ends the
    // process.
    CJString cache;
    CSequence::GetCompressedPathAndName(&cache, folder, name);
    int lookError = 0;
    if (!CFile::Exists(cache.GetCharPtr(), 0, &lookError) && lookError == 0)
        return sequence;
    // Cleared before the delete, so that the caller's pointer, set at the start of the load, never
    // refers to a destroyed sequence.
    if (out)
        *out = nullptr;
    delete sequence;
    EndIfTheSystemFailedTheLoad(failedBefore, folder, name);
    return nullptr;
}

CJString CSequenceList::GetSourceRootFolder() const
{
    CJString root(m_AutoBuildPath);
    int const bar = root.FindCharacter('|');
    // A bar at index 9 keeps the 9 characters before it; a bar at index 0 gives an empty root.
    if (bar >= 0)
        root = root.Left(static_cast<uint32_t>(bar));
    return root;
}

void CSequenceList::Load(unsigned i)
{
    DoDelayedSetupNowIfNotDoneAlready();
    if (i >= m_Items.size())
        return;
    Item* item = m_Items[i];
    if (item->m_pObject || item->m_Loading)
        return;
    // Stops a nested call for the same item from starting a second load. When the load gives null,
    // m_pObject stays null and the flag is cleared, so a later call tries again.
    item->m_Loading = true;
    CJString path(GetSourceRootFolder());
    // With an empty root a slash would turn the relative name into an absolute path.
    if (!path.IsEmpty())
        path += "/";
    path += item->m_Name;
    CJString folder, name;
    CJString::SplitPathName(path, &folder, &name);
    item->m_pObject = Load(folder.GetCharPtr(), name.GetCharPtr(), &item->m_pObject);
    item->m_Loading = false;
    item->m_Data.ObjectWasLoaded();
}

bool CSequenceList::GetPropertyFilePathNameForItem(unsigned i, CJString* out)
{
    DoDelayedSetupNowIfNotDoneAlready();
    if (i >= m_Items.size() || !out)
        return false;
    out->MakeDashFolderPathName(GetSourceRootFolder(), m_Items[i]->m_Name, CJString("Properties.txt"), "");
    return true;
}

ImageBrowserFactory CSequenceList::GetImageBrowserBridgeFactory() const
{
    return &SequenceToImageBrowserBridgeFactory;
}

void CSequenceList::GetStartingFrameFilter(CFrameFilter* out)
{
    if (!m_StartingFilterMade)
    {
        // Copy writes into its argument: the default filter is the source here, and
        // m_StartingFilter is the source below.
        CSequence::GetDefaultFilter()->Copy(&m_StartingFilter);
        m_StartingFilterMade = true;
    }
    if (out)
        m_StartingFilter.Copy(out);
}

// ---------------------------------------------------------------------------
// Browser items

CSequenceBrowserItem::CSequenceBrowserItem(CVirtualTree* tree, unsigned index)
    : CImageBrowserItemBridge(tree, index), m_pSequence(nullptr), m_Position(0.0f)
{
    CVirtualArray* array = tree ? tree->GetVirtualArray() : nullptr;
    if (array && array->ContainsCObjects())
    {
        CObject* object = array->GetCObject(index);
        // The tree may hold objects of other classes; the item then has no sequence, and Update
        // and Draw do nothing.
        if (object && object->IsA(CSequence::SGetClassInfo()))
            m_pSequence = static_cast<CSequence*>(object);
    }
}

void CSequenceBrowserItem::Update(float seconds)
{
    if (!m_pSequence)
        return;
    float const count = static_cast<float>(m_pSequence->GetTotalFrames());
    m_Position += m_pSequence->GetFPS() * seconds;
    // Without frames there is nothing to wrap into; a position that is not
    // a number starts again.
    if (count <= 0.0f || !std::isfinite(m_Position))
    {
        m_Position = 0.0f;
        return;
    }
    // With 10 frames at 15 frames per second, position 9.5 after 0.1 seconds becomes 11.0 and
    // wraps to 1.0. fmod keeps the sign, so a negative rate can leave -1.5, which the next step
    // turns into 8.5.
    m_Position = std::fmod(m_Position, count);
    if (m_Position < 0.0f)
        m_Position += count;
}

void CSequenceBrowserItem::Draw(CFrameInterface* dest, CPoint* at)
{
    if (!m_pSequence || !dest || !at)
        return;
    m_pSequence->SetGlobalRenderingContext();
    // The cast drops the fraction: position 2.9 still shows frame 2.
    CFrameInterface* frame = m_pSequence->GetpFrame(static_cast<unsigned>(m_Position));
    if (frame)
        dest->Blit(frame, at->x, at->y, m_pSequence->GetBlitType());
}

void CSequenceBrowserItem::GetBoundingRect(CRect* out) const
{
    if (!out)
        return;
    if (m_pSequence)
        m_pSequence->GetBoundingRect(out);
    else
        *out = CRect{0, 0, 0, 0};
}

CImageBrowserItemBridge* SequenceToImageBrowserBridgeFactory(CVirtualTree* tree, unsigned index)
{
    return new CSequenceBrowserItem(tree, index);
}
