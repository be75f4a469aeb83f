#pragma once
// The global list of fonts, "Fonts": the font description files ("<name>.FONT.TXT")
// below the list's root folder, each font named after its file's path below
// that folder and loaded (as a CFont or, when its class line says so, a
// CFontBitmap) the first time it is asked for.

#include "core/objects/CObjectFileArray.h"
#include "core/properties/CPObjectProperty.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CRect.h"

template <> struct CObjectListItemTraits<CFont>
{
    static char const* SourceDataFileMask() { return "FONT.TXT"; }
    static char const* NativeDataFileMask() { return "property"; }
    static bool ItemsAreFolders() { return false; }
    static char const* SaveExtension() { return SourceDataFileMask(); }
};

class CFontList : public CObjectArrayTemplate<CFont, CFont>
{
public:
    CFontList();
    ~CFontList() override;

    ImageBrowserFactory GetImageBrowserBridgeFactory() const override;
};

extern CFontList FontList;

// The image browser's item for one font of the list: shows its 'A'.
class CFontBrowserItem : public CImageBrowserItemBridge
{
public:
    CFontBrowserItem(CVirtualTree* tree, unsigned index);

    void Draw(CFrameInterface* dest, CPoint* at);
    void GetBoundingRect(CRect* out) const;
    void Update(float) {}
    CFont* GetFont() const { return m_pFont; }

private:
    CFont* m_pFont; // owned by the list; null for the "none" entry
};

CImageBrowserItemBridge* FontToImageBrowserBridgeFactory(CVirtualTree* tree, unsigned index);
