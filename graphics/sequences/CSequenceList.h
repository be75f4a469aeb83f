#pragma once
// The global list of animations, "Sequences". Sequences are found under the
// list's root folder as source folders ("-" and the sequence's name, holding
// its images and "Properties.txt") or, when there is no source folder at all,
// as cache files below "Cache/" and the root folder. A sequence is loaded from
// its cache file the first time it is asked for; one whose cache is missing
// is an empty sequence.

#include "core/objects/CObjectFileArray.h"
#include "core/properties/CPObjectProperty.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/sequences/CSequence.h"

template <> struct CObjectListItemTraits<CSequence>
{
    // Source folders carry no extension; cache files are "<name>.Sequence".
    static char const* SourceDataFileMask() { return ""; }
    static char const* NativeDataFileMask() { return CSequence::GetNativeDataFileMask(); }
    static bool ItemsAreFolders() { return true; }
    static char const* SaveExtension() { return ""; }
};

class CSequenceList : public CObjectArrayTemplate<CSequence, CSequence>
{
public:
    CSequenceList();
    ~CSequenceList() override;

    bool ContainsCObjects() const override { return true; }
    CObject* GetCObject(unsigned i) override { return GetObject(i); }

    using CObjectArrayTemplate<CSequence, CSequence>::Load;
    // A new sequence filled from the cache of folder/name; it is returned
    // (and stored through out) whatever the load reported.
    CSequence* Load(char const* folder, char const* name, CSequence** out) override;
    // Item i loads from the list's root folder joined with its name, also
    // when the items were found among the cache files.
    void Load(unsigned i) override;
    // <root>/<folder>/-<name>/Properties.txt
    bool GetPropertyFilePathNameForItem(unsigned i, CJString* out) override;
    ImageBrowserFactory GetImageBrowserBridgeFactory() const override;

    // Copies the starting filter (made from CSequence's default filter on
    // the first call) into out.
    void GetStartingFrameFilter(CFrameFilter* out);

private:
    // The root folder the list was built with, without any cache prefix.
    CJString GetSourceRootFolder() const;

    CFrameFilter m_StartingFilter; // chain head, filled on first use
    bool m_StartingFilterMade;
};

extern CSequenceList DefaultSequenceList;

// The image browser's item for one sequence of the list: plays the sequence
// at its frame rate.
class CSequenceBrowserItem : public CImageBrowserItemBridge
{
public:
    CSequenceBrowserItem(CVirtualTree* tree, unsigned index);

    // Advances the position by the frame rate, wrapped into the frames.
    void Update(float seconds);
    void Draw(CFrameInterface* dest, CPoint* at);
    void GetBoundingRect(CRect* out) const;
    float GetPosition() const { return m_Position; }

private:
    CSequence* m_pSequence; // owned by the list
    float m_Position;       // frame position
};

CImageBrowserItemBridge* SequenceToImageBrowserBridgeFactory(CVirtualTree* tree, unsigned index);
