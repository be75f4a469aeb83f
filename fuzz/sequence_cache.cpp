// Arbitrary bytes as a sequence cache file, read the way the sequence list
// reads one, once for each bit depth that loaded frames are converted to
// (8, 16, 24 and 32). A load either fails or gives frames that are safe to
// draw: every frame is drawn into a small target of that depth and its
// pixels are read back. The
// engine's fatal reports for malformed object text (a blit type or cursor
// name that is not in its list) are a normal outcome here.
//
// Input starting with 'T' is assembled first, so that mutations reach the
// object text behind the compression: 'T', the text length (2 bytes, little
// endian), the text, then the rest of the file (the strip) as it stands.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZLibCompressor.h"
#include "graphics/frames/CFrame.h"
#include "graphics/sequences/CSequence.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"
#include "FuzzSequenceDraw.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

namespace
{
void LoadAndDraw(uint8_t const* data, size_t size, unsigned depth)
{
    CFrame::SetDefaultGraphicBitDepth(depth);
    try
    {
        CMemFileBuf* source = new CMemFileBuf();
        if (size >= 3 && data[0] == 'T')
        {
            size_t const length = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
            CFile packer;
            packer.Open(source, FILEMODE_CREATE | FILEMODE_WRITE);
            CZLibCompressor().CompressAndWrite(&packer, data + 3, length, 1);
            packer.Write(data + 3 + length, static_cast<unsigned>(size - 3 - length));
            source = new CMemFileBuf();
            source->Copy(static_cast<CMemFileBuf*>(packer.GetSource()));
        }
        else
            source->Write(data, static_cast<unsigned>(size));
        source->SeekAbsolute(0);
        CFile file;
        file.Open(source, FILEMODE_READ);
        CSequence sequence;
        bool const loaded = sequence.LoadCompressedSequenceFromOpenFile(&file);
        if (!loaded && sequence.GetTotalFrames() != 0)
            abort(); // a failed load leaves no frames
        DrawEveryFrame(sequence, depth);
    }
    catch (FatalReported const&)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    for (unsigned depth : {8u, 16u, 24u, 32u})
        LoadAndDraw(data, size, depth);
    return 0;
}
