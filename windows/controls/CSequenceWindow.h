// CSequenceWindow: plays a sequence at its own frame rate, looping. It
// takes no input and draws no children; a sequence without frames shows
// nothing and its position stays where it is.
#pragma once

#include "windows/CRAzadav.h"

class CSequence;

class CSequenceWindow : public CRAzadav
{
public:
    CSequenceWindow(CRAzadav const* parent, CSequence* sequence, char const* title);
    ~CSequenceWindow() override;

    void Update(float seconds) override;
    using CRAzadav::Draw;
    void Draw(COffsetClippedProxyFrame* frame) override;
    bool UpdateToolTip(CPoint const* point) override;

    CSequence* GetSequence() const { return m_pSequence; }
    float GetPosition() const { return m_Position; }
    float GetFramesPerSecond() const { return m_FramesPerSecond; }
    void SetToolTipText(CJString const& text) { m_ToolTipText = text; }
    CJString const& GetToolTipText() const { return m_ToolTipText; }

protected:
    void Init(CSequence* sequence);

    CSequence* m_pSequence;  // not owned
    float m_Position;        // in frames
    float m_FramesPerSecond; // from the sequence
    CJString m_ToolTipText;  // shown at the pointer; empty: the window default
};
