// The textured corners an alpha skin draws, each kept as painted.
#pragma once

#include "graphics/frames/CFrame.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// An alpha corner is painted in place with the texture that lands under it
// and then drawn; the corner keeps the last painting. Every button of a skin
// shares its corners, each painting them at its own size, so a corner drawn
// straight after its painting would change from blit to blit. The paintings
// are kept instead, one frame for each texture, content of that texture and
// place, and each blit draws the kept painting: what it draws changes only
// when what it was painted from changes. The corner itself is still painted
// (again only when it holds another painting), so it keeps the last one.
//
// A painting handed out is drawn from by pointer, possibly after the pass
// that drew it (see CSkinTheme::GetDrawingPasses): one that is let go (its
// corner changed, or too many paintings of it) is freed only some passes
// later. Every alpha theme shares one set, since the paintings depend on
// the corner and the texture alone: two themes painting the same corners
// take each other's paintings instead of finding the corner changed.
class CCornerPaintings
{
public:
    ~CCornerPaintings();

    // The set every alpha theme holds: made with the first one, freed with
    // the last.
    static std::shared_ptr<CCornerPaintings> Shared();

    // Paints the texture into the corner in place, with BlitNormalWrap,
    // source c moved by (x, y) onto c (c the corner's clipping rectangle),
    // and answers a frame with the same content as the corner then holds:
    // the corner itself when it cannot be kept. pass is the drawing pass
    // under way; the frame answered stays as it is until the third pass
    // after it has begun.
    CFrame* Paint(CFrame* corner, CFrame* texture, int x, int y, uint64_t pass);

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
        uint64_t lastPass = 0; // the pass that drew it last
        CFrame frame;
    };
    struct CCorner
    {
        uint64_t paintedVersion = 0; // the corner's content version after our last painting
        CKey lastKey{};              // what that painting was made from
        std::vector<std::unique_ptr<CPainting>> paintings;
    };

    // Moves the paintings (all, or those no drawing of this pass took) to
    // the ones let go.
    void LetGo(CCorner* corner, bool all, uint64_t pass);
    // Frees what was let go long enough before the pass.
    void FreeLetGo(uint64_t pass);

    // The same content in a frame of its own; false for a frame this does
    // not copy (one with a palette, or a plain frame with more than its main
    // buffer).
    static bool CopyContent(CFrame const& frame, CFrame* copy);

    std::unordered_map<CFrame const*, CCorner> m_Corners;
    // Paintings let go, each with the pass that let it go, oldest first.
    std::vector<std::pair<uint64_t, std::unique_ptr<CPainting>>> m_LetGo;
    uint64_t m_Pass = 0; // the pass seen last
};
