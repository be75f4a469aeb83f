// How the input controls place their windows: added to the parent by their
// unscaled position in pixels, then, once sized, moved to the scaled
// position adjusted by the control's position method.
#pragma once

#include <algorithm>

#include "forms/controls/CFormControl.h"
#include "windows/CRAzadav.h"

inline void AddControlWindow(CFormControl const* control, CRAzadav* parent, CRAzadav* window)
{
    // The form's numbers are taken into the pixel range first, unscaled:
    // a window placed by them is sized there before it is moved.
    parent->AddChild(window, CRAzadav::WP_TOP_LEFT_2, nullptr,
                     std::clamp(control->m_Position.x, -kMaxFormPixels, kMaxFormPixels),
                     std::clamp(control->m_Position.y, -kMaxFormPixels, kMaxFormPixels),
                     CRAzadav::STYLE_PIXEL_OFFSETS);
}

inline void MoveToScaledPosition(CFormControl const* control, CRAzadav* window)
{
    int x = ScaleDesignValue(control->m_Position.x, control->GetScale());
    int y = ScaleDesignValue(control->m_Position.y, control->GetScale());
    AdjustPositionBasedOnPositionMethod(window, control->m_PositionMethod, x, y);
    window->SetXYPos(x, y);
}
