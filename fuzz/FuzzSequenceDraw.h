// What the sequence targets ask of a sequence they read: every frame is
// drawn into a small target of the given depth and its pixels are read back,
// and the frame choices by fraction and clock are made.
#pragma once

#include "graphics/frames/CFrame.h"
#include "graphics/sequences/CSequence.h"

inline void DrawEveryFrame(CSequence& sequence, unsigned depth)
{
    CFrame target;
    target.Initialize(64, 64, depth);
    for (unsigned i = 0; i < sequence.GetTotalFrames(); ++i)
    {
        CFrameInterface* frame = sequence.GetpFrame(i);
        if (!frame)
            continue;
        target.Blit(frame, 32, 32, sequence.GetBlitType());
        CRect r;
        frame->GetClippingRect(&r);
        CColor colour;
        for (int y = r.top; y < r.bottom; y += 3)
            for (int x = r.left; x < r.right; x += 3)
                frame->PPoint(x, y, &colour);
    }
    sequence.GetpFrameFloat(0.5f);
    sequence.GetpFrameAmbientAnimation();
}
