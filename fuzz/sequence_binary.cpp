// Arbitrary bytes as a binary sequence object file, read the way the engine
// reads a binary object file (CObject::ReadBin of a path, here a memory
// source named by its identity): the properties, the bounding rectangle and
// each frame as a raw frame block. A read either fails or gives frames that
// are safe to draw: each is drawn into a small target and its pixels are
// read back. What was read is written again and must read back with as many
// frames. The engine's fatal reports for malformed object files are a normal
// outcome here.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObjectStream.h"
#include "graphics/frames/CFrame.h"
#include "graphics/sequences/CSequence.h"
#include "FuzzFatalHook.h"
#include "FuzzObjectText.h"
#include "FuzzSequenceDraw.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    CFrame::SetDefaultGraphicBitDepth(16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    try
    {
        CMemFileBuf* source = MemoryOf(data, size);
        std::string const name = source->GetIdentityName();
        CSequence sequence;
        if (!sequence.ReadBin(name.c_str()))
            return 0;
        for (unsigned depth : {16u, 32u})
            DrawEveryFrame(sequence, depth);
        CRect bounds;
        sequence.GetBoundingRect(&bounds);

        CMemFileBuf* memory = new CMemFileBuf();
        CObjectStream out;
        out.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
        sequence.WriteBin(&out);
        if (out.HasFailed())
            return 0;
        CObjectStream in;
        in.Open(MemoryOf(memory->GetBlock(), memory->GetLength()), FILEMODE_READ,
                CObjectStream::kReferencesDisabled);
        CSequence again;
        if (!again.ReadBin(&in) || again.GetTotalFrames() != sequence.GetTotalFrames())
            __builtin_trap(); // what was written must read back
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
