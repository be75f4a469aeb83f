// Copies of the frames that change while the menu session records a
// frame's drawing calls.
#pragma once

#include "graphics/frames/CFrame.h"
#include "graphics/frames/CPalette.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CFrameInterface;

// Copies of the frames that change while a frame's calls are recorded (a
// skin paints one corner frame in place before each of its blits): a call
// from such a frame is recorded as a call from a copy of what the frame held
// then, one copy for each content, so that the call stands for what it
// drew, compares equal to a call that drew the same, and can be drawn again
// after the frame has changed once more. A remap is recorded the same way,
// with a copy of its table: the table may be edited in place between two
// frames. Copies are kept while a call of the last two recordings uses them.
class CSourceCopies
{
public:
    void StartRecording() { ++m_Recording; }

    // A copy of the frame as it is now, with its content version; null for
    // a surface this cannot copy exactly.
    CFrameInterface const* CopyOf(CFrameInterface const* source, uint64_t* version);

    // A copy of the remap table as it is now, one for each content of the
    // table and of the game palette (a remap of a 16- or 24-bit surface
    // shades by what the two give together).
    CPalette const* CopyOfRemap(CPalette const* remap);

    // Frees the copies that no call of this recording or the one before uses.
    void DropUnused();

private:
    struct Copy
    {
        CFrame frame;
        std::string content; // the bytes that make it (see ForEachPiece)
        uint64_t lastRecording = 0;
    };

    // Calls piece(bytes, size) for each run of bytes that makes the frame's
    // content: what drawing it reads (size, format, hot spot and every
    // stream with its row table, or the rows of a plain frame). False for a
    // frame this does not copy: one with a palette, or a plain frame with
    // more than its main buffer.
    template <class Piece> static bool ForEachPiece(CFrame const& frame, Piece piece);


    // By the frame they were copied from. A copy stands for its content
    // alone: one found under a frame whose address now belongs to another
    // is taken only when that frame holds the same content.
    std::unordered_map<CFrameInterface const*, std::vector<std::unique_ptr<Copy>>> m_Copies;
    struct RemapCopy
    {
        CPalette table;
        uint64_t lastRecording = 0;
    };
    std::unordered_map<std::string, std::unique_ptr<RemapCopy>> m_Remaps; // by content
    std::string m_RemapKey;   // the content of the remap looked up last
    uint64_t m_Recording = 0; // the number of the recording under way
};
