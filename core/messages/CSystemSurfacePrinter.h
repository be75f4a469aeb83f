// The status printer that data-path mounting and image building report their
// progress to. This platform has no status display: it prints nothing.
#pragma once

class CSystemSurfacePrinter
{
public:
    static CSystemSurfacePrinter* Instance();
    virtual ~CSystemSurfacePrinter();

    virtual void Indent();
    virtual void Exdent();
    // Returns whether the text was shown.
    virtual bool Print(char const* text, bool newLine, int colour);

protected:
    CSystemSurfacePrinter() = default;
};
