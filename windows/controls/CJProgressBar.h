// CJProgressBar: a bevelled bar filled in proportion to a value between a
// minimum and a maximum, with an optional text built from a format: "%g"
// takes the value and then the maximum, "%d" the same truncated.
#pragma once

#include "windows/CRAzadav.h"

class CJProgressBar : public CRAzadav
{
public:
    CJProgressBar(CRAzadav const* parent, float maximum);
    ~CJProgressBar() override;

    using CRAzadav::Draw;
    void Draw(COffsetClippedProxyFrame* frame) override;
    void SetValue(int value) override;

    virtual void SetValue(float value);
    // The value truncated.
    virtual int GetValueInt();
    virtual float GetValue();

    // Empty: the title is left alone.
    void SetFormat(CJString const& format) { m_Format = format; }
    CJString const& GetFormat() const { return m_Format; }
    float GetFraction() const { return m_Fraction; }
    float GetMinimum() const { return m_Minimum; }
    float GetMaximum() const { return m_Maximum; }

protected:
    void Init();

    CJString m_Format; // text of the title; empty: the title is left alone
    float m_Value;
    float m_Fraction; // (value - minimum) / (maximum - minimum)
    float m_Minimum;
    float m_Maximum;
};
