/*
 * Base parts of the skin classes: skins refuse messages unless they override the handler, and
 * button skins share one way of anchoring a title.
 */
#include "windows/skins/CWindowSkin.h"

#include "windows/controls/CJButton.h"
#include "windows/toplevel/CJFrameWindow.h"

CWindowSkin::~CWindowSkin() {}

bool CWindowSkin::HandleMessage(CMessage*)
{
    return false;
}

CButtonSkin::~CButtonSkin() {}

void CButtonSkin::DrawJustifiedTitle(COffsetClippedProxyFrame* frame, int offset, int y)
{
    // With offset 0, width 100 and spacing 2, the anchor x is 3 for left, 50 for centre and 97 for
    // right.
    int const s = m_pButton->GetSpaceAroundText();
    int const W = m_pButton->GetWidth();
    switch (m_pButton->GetJustification())
    {
    case CRAzadav::JUSTIFY_LEFT:
        m_pButton->DrawTitle(frame, offset + s + 1, y, CRAzadav::JUSTIFY_LEFT);
        break;
    case CRAzadav::JUSTIFY_CENTER:
        m_pButton->DrawTitle(frame, W / 2 + offset, y, CRAzadav::JUSTIFY_CENTER);
        break;
    case CRAzadav::JUSTIFY_RIGHT:
        m_pButton->DrawTitle(frame, offset + W - s - 1, y, CRAzadav::JUSTIFY_RIGHT);
        break;
    default:
        break;
    }
}

CStaticTextSkin::~CStaticTextSkin() {}

CFrameWindowSkin::~CFrameWindowSkin() {}

CFont* CFrameWindowSkin::GetTitleFont()
{
    // Null without a window, so callers must cope with having no font.
    return m_pWindow ? m_pWindow->GetFont() : nullptr;
}

CMenuSkin::~CMenuSkin() {}
