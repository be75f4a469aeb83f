// An opaque window that keeps the clipboard keys and tooltips for itself
// and its active child: the search for either stops here.
#pragma once

#include "windows/CRAzadav.h"

class CJSolidWindow : public CRAzadav
{
public:
    CJSolidWindow(CRAzadav const* parent, char const* title);
    ~CJSolidWindow() override;

    // Only the first (active) child is asked; false without children.
    bool Cut(CClipboardQueryType query) override;
    bool Copy(CClipboardQueryType query) override;
    bool Paste(CClipboardQueryType query) override;
    bool Delete(CClipboardQueryType query) override;
    // Clears the screen's tooltip and ends the search.
    bool UpdateToolTip(CPoint const* point) override;
};
