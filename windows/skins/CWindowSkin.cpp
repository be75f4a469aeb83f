#include "windows/skins/CWindowSkin.h"

#include "windows/toplevel/CJFrameWindow.h"

CWindowSkin::~CWindowSkin() {}

bool CWindowSkin::HandleMessage(CMessage*)
{
    return false;
}

CButtonSkin::~CButtonSkin() {}

CStaticTextSkin::~CStaticTextSkin() {}

CFrameWindowSkin::~CFrameWindowSkin() {}

CFont* CFrameWindowSkin::GetTitleFont()
{
    return m_pWindow ? m_pWindow->GetFont() : nullptr;
}

CMenuSkin::~CMenuSkin() {}
