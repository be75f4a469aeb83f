/*
 * Sets up the global font list and the items that show its fonts in the image browser. The list
 * hands out FontToImageBrowserBridgeFactory, which makes one CFontBrowserItem for a tree index;
 * the item looks its font up once, in its constructor, and draws that font's 'A'.
 */
#include "graphics/fonts/CFontList.h"

#include <strings.h>

#include "graphics/fonts/CFontBitmap.h"
#include "graphics/frames/CFrame.h"

CFontList FontList;

CFontList::CFontList()
{
    // Both font classes are registered before any font file is read.
    (void)CFont::SGetClassInfo();
    (void)CFontBitmap::SGetClassInfo();
}

CFontList::~CFontList()
{
    FreeList();
}

ImageBrowserFactory CFontList::GetImageBrowserBridgeFactory() const
{
    return &FontToImageBrowserBridgeFactory;
}

namespace
{
bool ContainsNoCase(char const* text, char const* word)
{
    size_t const length = strlen(word);
    for (; text && *text; ++text)
        if (strncasecmp(text, word, length) == 0)
            return true;
    return false;
}
} // namespace

CFontBrowserItem::CFontBrowserItem(CVirtualTree* tree, unsigned index)
    : CImageBrowserItemBridge(tree, index), m_pFont(nullptr)
{
    CVirtualArray* array = tree ? tree->GetVirtualArray() : nullptr;
    if (!array)
        return;
    // Only entry 0 can be the "none" entry; a font further down with "none" in its name is still
    // shown. Each early return leaves m_pFont null.
    if (index == 0 && ContainsNoCase(array->GetString(0), "none"))
        return;
    if (!array->ContainsCObjects())
        return;
    CObject* object = array->GetCObject(index);
    if (object && object->IsA(CFont::SGetClassInfo()))
        m_pFont = static_cast<CFont*>(object);
}

void CFontBrowserItem::Draw(CFrameInterface* dest, CPoint* at)
{
    if (!m_pFont || !dest || !at)
        return;
    if (CFrame const* glyph = m_pFont->GetCharacter('A'))
        dest->Blit(glyph, at->x, at->y, m_pFont->GetBlitType());
}

void CFontBrowserItem::GetBoundingRect(CRect* out) const
{
    // The rectangle is zeroed before the font is looked at, so an item without a font or an 'A'
    // reports an empty one.
    if (!out)
        return;
    *out = CRect{0, 0, 0, 0};
    if (!m_pFont)
        return;
    if (CFrame const* glyph = m_pFont->GetCharacter('A'))
        glyph->GetClippingRect(out);
}

CImageBrowserItemBridge* FontToImageBrowserBridgeFactory(CVirtualTree* tree, unsigned index)
{
    return new CFontBrowserItem(tree, index);
}
