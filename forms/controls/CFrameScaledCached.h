// A one-entry cache of a scaled copy of a picture, owned by a control that
// shows the picture at its scaled size.
#pragma once

class CFrame;

class CFrameScaledCached
{
public:
    CFrameScaledCached() : m_pSource(nullptr), m_pScaled(nullptr) {}
    ~CFrameScaledCached();
    CFrameScaledCached(CFrameScaledCached const&) = delete;
    CFrameScaledCached& operator=(CFrameScaledCached const&) = delete;

    // The frame itself when it already has that size; else the cached copy
    // when it was made from this frame at this size; else a new copy that
    // replaces the cached one. Null for a null frame. The result stays valid
    // until the next call or the cache's end.
    CFrame* GetScaledFrame(CFrame* frame, unsigned int width, unsigned int height);

private:
    CFrame* m_pSource; // not owned: the frame the copy was made from
    CFrame* m_pScaled; // owned: its scaled copy, or null
};
