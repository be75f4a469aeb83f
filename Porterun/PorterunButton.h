// The image buttons of the start screen.
#pragma once

#include <cstdint>

class PorterunView;
struct PRCanvas;
struct PRImage;
class PRFont;

class PorterunButton
{
public:
    typedef void (PorterunView::*Action)();

    // Centred in a 122-pixel column starting at x; the label starts at
    // x + labelOffset + 20 whatever the picture's width. normalWidth and
    // normalHeight are the normal picture's size (0 when it is missing).
    PorterunButton(int x, int y, int labelOffset, const char* label, Action action, int normalWidth,
                   int normalHeight);

    // The pressed picture when hovered and pressed, the hover picture when
    // only hovered, else the normal one; then the label.
    void Draw(PRCanvas& canvas, const PRImage* normal, const PRImage* hover, const PRImage* pressed,
              PRFont* font);
    // Hover becomes whether the point is inside; true when it changed.
    bool MouseMove(int x, int y);
    // Outside: false, flags untouched. Inside: runs the action when pressed,
    // clears pressed and hover, true.
    bool MouseUp(int x, int y);
    bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }

    const char* label;                // the text on the button
    Action action;                    // run on the view singleton on release
    int16_t top, left, bottom, right; // the picture's rectangle
    int labelOffset;                  // label x relative to left, less 20
    bool pressed;                     // a press started inside
    bool hover;                       // the pointer is over the button
};
