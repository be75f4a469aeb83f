// The textured corners an alpha skin draws, each kept as painted.
#pragma once

#include "graphics/frames/CFrame.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// An alpha corner is painted in place with the texture that lands under it
// and then drawn; the corner keeps the last painting. Every button of a skin
// shares its corners, each painting them at its own size, so a corner drawn
// straight after its painting would change from blit to blit. The paintings
// are kept instead, one frame for each texture, content of that texture and
// place, and each blit draws the kept painting: what it draws changes only
// when what it was painted from changes. The corner itself is still painted
// (again only when it holds another painting), so it keeps the last one.
class CCornerPaintings
{
public:
    // Paints the texture into the corner in place, with BlitNormalWrap,
    // source c moved by (x, y) onto c (c the corner's clipping rectangle),
    // and answers a frame with the same content as the corner then holds:
    // the corner itself when it cannot be kept.
    CFrame* Paint(CFrame* corner, CFrame* texture, int x, int y);

private:
    struct CKey
    {
        CFrame const* texture;
        uint64_t textureVersion;
        int x;
        int y;
        bool operator==(CKey const& other) const
        {
            return texture == other.texture && textureVersion == other.textureVersion && x == other.x &&
                   y == other.y;
        }
    };
    struct CPainting
    {
        CKey key;
        CFrame frame;
    };
    struct CCorner
    {
        uint64_t paintedVersion = 0; // the corner's content version after our last painting
        CKey lastKey{};              // what that painting was made from
        std::vector<std::unique_ptr<CPainting>> paintings;
    };

    // The same content in a frame of its own; false for a frame this does
    // not copy (one with a palette, or a plain frame with more than its main
    // buffer).
    static bool CopyContent(CFrame const& frame, CFrame* copy);

    std::unordered_map<CFrame const*, CCorner> m_Corners;
};
