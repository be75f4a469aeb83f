#pragma once
// One TrueType font file opened at one point size, turning characters into
// 32-bit glyph frames (the font's colour, the rasteriser's coverage as alpha)
// that share one baseline; and the process-wide list of the TrueType font
// files that fonts choose their family from.

#include "core/files/CFileEnumInputs.h"
#include "core/objects/CVirtualArray.h"

class CColor;
class CFrame;
class CFreeTypeInternal;

// The TrueType (and OpenType) font files below "Resources/", as a named list
// so that a font's family property can refer to an entry by its path. A name
// without a folder part finds the first entry with that file name.
class CTrueTypeFontFileList : public CVirtualArray
{
public:
    char const* GetString(unsigned i) const override;
    CJString GetJString(unsigned i) const override;
    unsigned Find(char const* name, unsigned hint = kNotFound) const override;
    unsigned Find(CJString const& name, unsigned hint = kNotFound) const override;
    // A family of a kind the list never holds (a .ttc collection, a .pfb or
    // a .woff) is reported as such, not as a file that was deleted.
    unsigned FindNoFail(char const* name, unsigned hint = kNotFound) const override;
    unsigned FindNoFail(CJString const& name, unsigned hint = kNotFound) const override;
    unsigned GetNumItems() const override { return m_Files.GetCount(); }

    void BuildList(CFileEnumInputs* inputs, unsigned mode) { m_Files.BuildList(inputs, mode); }
    void DeleteAll() { m_Files.DeleteAll(); }
    CFileNameArray& GetFiles() { return m_Files; }

private:
    CFileNameArray m_Files; // the listed font files, in enumeration order
};

class CFreeTypeFontFace
{
public:
    // Opens the face; a file that is missing or not a font, a face without
    // outlines or without a Unicode or symbol character map, or a FreeType
    // that cannot start, ends the process with exit status 1 and the reason.
    CFreeTypeFontFace(char const* fileName, float pointSize);
    ~CFreeTypeFontFace();
    CFreeTypeFontFace(CFreeTypeFontFace const&) = delete;
    CFreeTypeFontFace& operator=(CFreeTypeFontFace const&) = delete;

    // Renders a Unicode character into frame (replacing its contents) in the
    // colour; false, frame untouched, when the face has no usable glyph. A
    // read of the font the system fails is no glyph the face lacks: it ends
    // the process with exit status 1, naming the file and the error.
    bool Generate32BitCharFrame(CFrame* frame, unsigned short code, CColor& colour);
    // The ascender in pixels of the first glyph rendered (0 before any).
    int GetAscenderHeight() const;
    float GetPointSize() const;

    static CTrueTypeFontFileList& GetTrueTypeFontList();
    // Fills the list on the first call whose listing the system does not
    // fail; later calls do nothing. 0, or the error of the failed listing.
    static int BuildTrueTypeFontList();
    // Lists the font files again, for data sets mounted anew in a process
    // that listed others before; false when the system failed the listing
    // (the call is kept, see FailedSystemCall.h, and its error put in
    // error when given), which leaves it short.
    static bool ListTrueTypeFontsAgain(int* error = nullptr);
    // Faces open in the process (the FreeType library lives while any is).
    static unsigned GetTotalFacesOpen();
    // The 26.6 fixed-point size handed to FreeType for a point size.
    static long PointSizeTo26Dot6(float pointSize);

private:
    CFreeTypeInternal* m_pInternal; // owned
};
