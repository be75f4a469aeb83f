// The frame list: the object file list of pictures ("Frames") through which
// windows, skins, forms and bitmap fonts find every picture by name. Items are
// the TGA sources of one folder tree (or, without any, the cached ".Frame"
// pictures of the cache folder's copy of it); an item's picture is loaded or
// built on first use through the built-image cache as a CStandAloneFrame,
// with the list's starting filter chain.
#pragma once

#include "core/objects/CDirectoryTree.h"
#include "core/objects/CObjectFileArray.h"
#include "core/properties/CPObjectProperty.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"

template <> struct CObjectListItemTraits<CFrame>
{
    static char const* SourceDataFileMask() { return CFrame::GetSourceDataFileMask(); }
    static char const* NativeDataFileMask() { return CFrame::GetNativeDataFileMask(); }
    static bool ItemsAreFolders() { return CFrame::CountSourceFilesOrFolders(); }
    static char const* SaveExtension() { return CFrame::GetSaveExtension(); }
};

class CFrameList : public CObjectArrayTemplate<CFrame, CFrame>
{
public:
    explicit CFrameList(CClassInfo* itemClass);
    ~CFrameList() override;

    // Copies the chain's links into the starting filter (links of types it
    // already holds stay) and marks it set.
    void SetStartingFrameFilter(CFrameFilter const* chain);
    // Copies the starting filter's links into out; the default chain becomes
    // the starting filter first when none was set.
    void GetStartingFrameFilter(CFrameFilter* out);

    void Preview(unsigned) override {}
    void NotifyPreviewValueChanged(unsigned) override {}
    using CObjectArrayTemplate<CFrame, CFrame>::Load;
    CFrame* Load(char const* folder, char const* name, CFrame** out) override;
    ImageBrowserFactory GetImageBrowserBridgeFactory() const override;

private:
    CFrameFilter m_StartingFilter; // the chain every item is built with
    CClassInfo* m_pItemClass;      // class of items without a property file
    bool m_StartingFilterSet;      // false until first set or taken
};

// The one global list "Frames".
extern CFrameList DefaultFrameList;

// Editor support: the browser item of a picture, holding the picture.
class CFrameBrowserItem : public CImageBrowserItemBridge
{
public:
    CFrameBrowserItem(CVirtualTree* tree, unsigned index);
    ~CFrameBrowserItem() override;
    // Draws the picture at the point with its own blit type (a stand-alone
    // frame's) or "Transparent Mask".
    virtual void Draw(CFrameInterface* target, CPoint const* at);
    virtual void Update(float) {}
    virtual void GetBoundingRect(CRect* out);

    CFrame* GetFrame() const { return m_pFrame; }

private:
    CFrame* m_pFrame; // borrowed from the list; null when it did not load
};

CImageBrowserItemBridge* FrameToImageBrowserBridgeFactory(CVirtualTree* tree, unsigned index);

// Offers only the pictures usable as tiling textures: plain frames whose
// width and height are powers of two.
class CFilterFrameListToOnlyPowerOfTwo : public CListFilter
{
public:
    explicit CFilterFrameListToOnlyPowerOfTwo(CFrameList* list) : m_pList(list) {}
    bool ShouldItemBeIncluded(CVirtualArray* list, unsigned int index) const override;

private:
    CFrameList* m_pList; // not owned
};
