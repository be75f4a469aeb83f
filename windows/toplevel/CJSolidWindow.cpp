#include "windows/toplevel/CJSolidWindow.h"

CJSolidWindow::CJSolidWindow(CRAzadav const* parent, char const* title) : CRAzadav(parent, title) {}

CJSolidWindow::~CJSolidWindow() {}

// The clipboard keys belong to the active child alone: children behind it
// are not asked, unlike in the base class.
bool CJSolidWindow::Cut(CClipboardQueryType query)
{
    return m_pFirstChild ? m_pFirstChild->Cut(query) : false;
}

bool CJSolidWindow::Copy(CClipboardQueryType query)
{
    return m_pFirstChild ? m_pFirstChild->Copy(query) : false;
}

bool CJSolidWindow::Paste(CClipboardQueryType query)
{
    return m_pFirstChild ? m_pFirstChild->Paste(query) : false;
}

bool CJSolidWindow::Delete(CClipboardQueryType query)
{
    return m_pFirstChild ? m_pFirstChild->Delete(query) : false;
}

bool CJSolidWindow::UpdateToolTip(CPoint const*)
{
    SetScreenToolTip(TOOLTIP_DEFAULT, nullptr, -1, -1);
    return true;
}
