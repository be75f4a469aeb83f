#include "graphics/fonts/CFreeTypeFontFace.h"

#include "core/files/CFile.h"
#include "core/files/FailedSystemCall.h"
#include "core/objects/CObject.h"
#include "os/FatalReport.h"
#include "graphics/frames/CColor.h"
#include "graphics/frames/CFrame.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{
FT_Library s_FreeTypeLibrary = nullptr; // null until the first face opens
unsigned s_TotalFacesOpen = 0;          // faces open; the library closes with the last

// Glyph frames beyond this in either direction come only from broken fonts
// (the largest point size a font file may ask for is 72): they are refused
// rather than allocated, a damaged font cannot ask for gigabytes of frames.
const int kMaxGlyphExtent = 1024;

// Reads the font through the engine's file layer, so that a font inside an
// archive is read in place (an interrupted read is made again there). A
// count of 0 is FreeType's seek: nothing to do. Fewer bytes than asked for
// fail FreeType's load; whether the system failed the read the file tells.
unsigned long FreeTypeReadFunc(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                               unsigned long count)
{
    if (count == 0)
        return 0;
    CFile* file = static_cast<CFile*>(stream->descriptor.pointer);
    if (offset > 0x7FFFFFFFul || count > 0x7FFFFFFFul || !file->SeekAbsolute(static_cast<int>(offset)))
        return 0;
    return file->Read(buffer, static_cast<unsigned>(count));
}

void FreeTypeCloseFunc(FT_Stream stream)
{
    static_cast<CFile*>(stream->descriptor.pointer)->Close();
}
} // namespace

// ---------------------------------------------------------------------------
// CFreeTypeInternal

class CFreeTypeInternal
{
public:
    CFreeTypeInternal(char const* fileName, float pointSize);
    ~CFreeTypeInternal();
    CFreeTypeInternal(CFreeTypeInternal const&) = delete;
    CFreeTypeInternal& operator=(CFreeTypeInternal const&) = delete;

    bool RenderUnicodeCharacter(CFrame* frame, unsigned short code, CColor& colour);
    [[noreturn]] static void ShowErrorAndExit(char const* text, int error);
    // Ends the process when the system failed a read of the font: what
    // FreeType could not load then is no glyph the face lacks.
    void EndIfAReadFailed() const;

    std::string m_FileName;   // the font file, for a report
    FT_Face m_Face = nullptr; // the opened face
    float m_PointSize;        // size the face was opened at
    int m_Ascender = 0;       // whole pixels, from the first glyph rendered
    CFile m_File;             // the open font file that FreeType reads through
    FT_StreamRec m_Stream;    // FreeType's view of m_File
    FT_Open_Args m_Arguments; // "open from this stream"
    bool m_SymbolMap = false; // drawn through the symbol map (no Unicode map)

private:
    void CopyGlyphImageToFrame(CFrame* frame, CColor const& colour, FT_Bitmap const& bitmap, int advance,
                               int left, int top);
};

void CFreeTypeInternal::ShowErrorAndExit(char const* text, int error)
{
    std::string message(text);
    // Only FreeType's own failures have a code to show.
    char code[32] = "\n";
    if (error != 0)
        snprintf(code, sizeof code, "\n  error = 0x%04x\n", error);
    message += code;
    FatalSystemMessageWithStatus("FATAL ERROR", message.c_str(), 1);
}

CFreeTypeInternal::CFreeTypeInternal(char const* fileName, float pointSize)
    : m_FileName(fileName ? fileName : ""), m_PointSize(pointSize)
{
    std::memset(&m_Stream, 0, sizeof m_Stream);
    std::memset(&m_Arguments, 0, sizeof m_Arguments);
    if (!s_FreeTypeLibrary)
    {
        FT_Error error = FT_Init_FreeType(&s_FreeTypeLibrary);
        if (error)
        {
            s_FreeTypeLibrary = nullptr;
            ShowErrorAndExit("Could not initialize FreeType library", error);
        }
    }
    bool opened = false;
    FT_Error openError = 0; // FreeType's reason when it did not open the face
    // FreeType closes the file when it refuses the face: a call the system
    // failed on the way is asked of the failed-call record instead.
    unsigned long const failedBefore = FailedSystemCallsOfThisThread();
    if (m_File.Open(fileName, FILEMODE_ARCHIVE_FILE | FILEMODE_OWN_HANDLE | FILEMODE_READ))
    {
        m_Stream.size = m_File.GetLength();
        m_Stream.descriptor.pointer = &m_File;
        m_Stream.read = FreeTypeReadFunc;
        m_Stream.close = FreeTypeCloseFunc;
        m_Arguments.flags = FT_OPEN_STREAM;
        m_Arguments.stream = &m_Stream;
        // On failure FreeType closes the stream, and with it the file.
        openError = FT_Open_Face(s_FreeTypeLibrary, &m_Arguments, 0, &m_Face);
        opened = openError == 0;
        // A web font is unpacked into a stream FreeType makes for it, which
        // replaces ours (closing the file). When a later driver than the one
        // that unpacked it made the face, the face takes that stream for
        // ours and would leave it behind when done: the face owns it.
        if (opened && m_Face->stream != &m_Stream)
            m_Face->face_flags &= ~FT_FACE_FLAG_EXTERNAL_STREAM;
    }
    // A face is drawn from its outlines through a Unicode character map, or
    // the symbol map that dingbat fonts have instead; a face offering
    // neither is refused now, with the reason, rather than drawing nothing.
    char const* refusal = nullptr;
    std::string systemRefusal;
    CFailedSystemCall failed;
    if (!opened && FailedSystemCallsOfThisThread(&failed) != failedBefore)
    {
        systemRefusal = std::string(" could not be read (") + std::strerror(failed.error) + ")";
        refusal = systemRefusal.c_str();
    }
    else if (!opened)
        refusal = " is not a font file or could not be opened";
    else if (!FT_IS_SCALABLE(m_Face))
        refusal = " has no outline glyphs (bitmap-only fonts cannot be drawn)";
    else if (FT_Select_Charmap(m_Face, FT_ENCODING_UNICODE) != 0)
    {
        if (FT_Select_Charmap(m_Face, FT_ENCODING_MS_SYMBOL) == 0)
            m_SymbolMap = true;
        else
            refusal = " has no Unicode or symbol character map";
    }
    if (refusal)
    {
        if (m_Face)
            FT_Done_Face(m_Face); // closes the stream and the file
        m_Face = nullptr;
        if (s_TotalFacesOpen == 0)
        {
            FT_Done_FreeType(s_FreeTypeLibrary);
            s_FreeTypeLibrary = nullptr;
        }
        std::string text = std::string(fileName ? fileName : "") + refusal;
        ShowErrorAndExit(text.c_str(), opened || !systemRefusal.empty() ? 0 : openError);
    }
    FT_F26Dot6 size = CFreeTypeFontFace::PointSizeTo26Dot6(pointSize);
    // A size FreeType refuses leaves the face without one: every glyph then
    // fails to load, which callers see as characters that cannot be drawn.
    FT_Set_Char_Size(m_Face, size, size, 72, 72);
    ++s_TotalFacesOpen;
}

CFreeTypeInternal::~CFreeTypeInternal()
{
    if (!m_Face)
        return;
    FT_Done_Face(m_Face); // closes the stream and the file
    if (--s_TotalFacesOpen == 0)
    {
        FT_Done_FreeType(s_FreeTypeLibrary);
        s_FreeTypeLibrary = nullptr;
    }
    m_File.Close();
}

void CFreeTypeInternal::EndIfAReadFailed() const
{
    int const error = m_File.GetSystemError();
    if (error == 0)
        return;
    std::string const text = m_FileName + " could not be read (" + std::strerror(error) + ")";
    ShowErrorAndExit(text.c_str(), 0);
}

bool CFreeTypeInternal::RenderUnicodeCharacter(CFrame* frame, unsigned short code, CColor& colour)
{
    // The character map was chosen when the face opened. A symbol map holds
    // the characters 0x20-0xFF at 0xF020-0xF0FF, where symbol fonts put them.
    FT_UInt index = FT_Get_Char_Index(m_Face, code);
    if (index == 0 && m_SymbolMap && code <= 0xFF)
        index = FT_Get_Char_Index(m_Face, 0xF000u | code);
    if (FT_Load_Glyph(m_Face, index, FT_LOAD_NO_BITMAP))
    {
        EndIfAReadFailed();
        return false;
    }
    // An outline far larger than any glyph is not rendered at all: the
    // coverage bitmap alone would take its size squared.
    FT_Glyph_Metrics const& metrics = m_Face->glyph->metrics;
    long const largest = static_cast<long>(kMaxGlyphExtent) << 6;
    if (metrics.width > largest || metrics.height > largest || metrics.width < 0 || metrics.height < 0)
        return false;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(m_Face->glyph, &glyph) || !glyph)
        return false;
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1))
    {
        FT_Done_Glyph(glyph);
        return false;
    }
    FT_BitmapGlyph bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    FT_Bitmap const& bitmap = bitmapGlyph->bitmap;
    long advance = m_Face->glyph->advance.x >> 6;
    bool usable = (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) &&
                  bitmap.width <= (unsigned)kMaxGlyphExtent && bitmap.rows <= (unsigned)kMaxGlyphExtent &&
                  advance <= kMaxGlyphExtent && bitmapGlyph->left > -kMaxGlyphExtent &&
                  bitmapGlyph->left < kMaxGlyphExtent && bitmapGlyph->top > -kMaxGlyphExtent &&
                  bitmapGlyph->top < kMaxGlyphExtent;
    if (usable)
    {
        long ascender = m_Face->size->metrics.ascender >> 6;
        long descender = -(m_Face->size->metrics.descender >> 6);
        usable = ascender > -kMaxGlyphExtent && ascender < kMaxGlyphExtent && descender > -kMaxGlyphExtent &&
                 descender < kMaxGlyphExtent && ascender + descender <= kMaxGlyphExtent;
    }
    if (usable)
        CopyGlyphImageToFrame(frame, colour, bitmap, static_cast<int>(advance), bitmapGlyph->left,
                              bitmapGlyph->top);
    FT_Done_Glyph(glyph);
    return usable;
}

void CFreeTypeInternal::CopyGlyphImageToFrame(CFrame* frame, CColor const& colour, FT_Bitmap const& bitmap,
                                              int advance, int left, int top)
{
    int ascender = static_cast<int>(m_Face->size->metrics.ascender >> 6);
    int descender = static_cast<int>(-(m_Face->size->metrics.descender >> 6));
    if (m_Ascender == 0)
        m_Ascender = ascender;

    int const bitmapWidth = static_cast<int>(bitmap.width);
    int const bitmapRows = static_cast<int>(bitmap.rows);
    int width = advance;
    if (width < 1)
        width = 1;
    if (width < bitmapWidth)
        width = bitmapWidth;
    int height = ascender + descender;
    if (height < bitmapRows)
        height = bitmapRows;
    if (height < 1)
        height = 1;
    frame->Initialize(static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
    uint8_t* bits = frame->GetBuffer();
    unsigned const scan = frame->GetScanWidth();
    if (!bits || scan < static_cast<unsigned>(width))
        return;
    std::memset(bits, 0, static_cast<size_t>(scan) * height * 4);

    // The coverage becomes the alpha of the font's colour, as it comes from
    // the rasteriser (no gamma); what falls outside the frame is dropped.
    uint8_t const blue = static_cast<uint8_t>(colour.GetBlue());
    uint8_t const green = static_cast<uint8_t>(colour.GetGreen());
    uint8_t const red = static_cast<uint8_t>(colour.GetRed());
    unsigned const pitch = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    for (int by = 0; by < bitmapRows; ++by)
    {
        int const y = ascender - top + by;
        if (y < 0 || y >= height)
            continue;
        int const sourceRow = bitmap.pitch < 0 ? bitmapRows - 1 - by : by;
        unsigned char const* coverage = bitmap.buffer + static_cast<size_t>(sourceRow) * pitch;
        uint8_t* row = bits + static_cast<size_t>(y) * scan * 4;
        for (int bx = 0; bx < bitmapWidth; ++bx)
        {
            int const x = left + bx;
            if (x < 0 || x >= width)
                continue;
            uint8_t* pixel = row + static_cast<size_t>(x) * 4;
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = coverage[bx];
        }
    }
    frame->SetUpperLeftOffset(0, 1 - descender);
}

// ---------------------------------------------------------------------------
// CFreeTypeFontFace

CFreeTypeFontFace::CFreeTypeFontFace(char const* fileName, float pointSize)
    : m_pInternal(new CFreeTypeInternal(fileName, pointSize))
{
}

CFreeTypeFontFace::~CFreeTypeFontFace()
{
    delete m_pInternal;
}

bool CFreeTypeFontFace::Generate32BitCharFrame(CFrame* frame, unsigned short code, CColor& colour)
{
    return m_pInternal->RenderUnicodeCharacter(frame, code, colour);
}

int CFreeTypeFontFace::GetAscenderHeight() const
{
    return m_pInternal->m_Ascender;
}

float CFreeTypeFontFace::GetPointSize() const
{
    return m_pInternal->m_PointSize;
}

unsigned CFreeTypeFontFace::GetTotalFacesOpen()
{
    return s_TotalFacesOpen;
}

long CFreeTypeFontFace::PointSizeTo26Dot6(float pointSize)
{
    float const size = pointSize * 64.0f;
    // Out-of-range sizes would make the conversion undefined; FreeType
    // refuses anything this large anyway.
    if (!(size > -2147483648.0f && size < 2147483647.0f))
        return 0;
    return static_cast<long>(size);
}

CTrueTypeFontFileList& CFreeTypeFontFace::GetTrueTypeFontList()
{
    static CTrueTypeFontFileList list;
    return list;
}

int CFreeTypeFontFace::BuildTrueTypeFontList()
{
    // A listing the system failed is no list of the fonts there: the next
    // call lists them again.
    static bool built = false;
    int error = 0;
    if (!built)
        built = ListTrueTypeFontsAgain(&error);
    return error;
}

bool CFreeTypeFontFace::ListTrueTypeFontsAgain(int* error)
{
    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension("Resources/", "ttf");
    inputs.AppendAdditionalExtension("otf"); // FreeType reads OpenType files alike
    GetTrueTypeFontList().BuildList(&inputs, 0);
    if (error)
        *error = inputs.GetSystemError();
    return inputs.GetSystemError() == 0;
}

// ---------------------------------------------------------------------------
// CTrueTypeFontFileList

char const* CTrueTypeFontFileList::GetString(unsigned i) const
{
    return i < m_Files.GetCount() ? m_Files.GetString(i) : "";
}

CJString CTrueTypeFontFileList::GetJString(unsigned i) const
{
    return i < m_Files.GetCount() ? m_Files.GetJString(i) : CJString();
}

unsigned CTrueTypeFontFileList::Find(char const* name, unsigned hint) const
{
    return LinearFind(name, hint);
}

unsigned CTrueTypeFontFileList::Find(CJString const& name, unsigned hint) const
{
    return LinearFind(name.GetCharPtr(), hint);
}

namespace
{
// The endings BuildTrueTypeFontList lists.
bool IsListedFontFile(char const* name)
{
    size_t const length = name ? strlen(name) : 0;
    return length > 4 &&
           (strcasecmp(name + length - 4, ".ttf") == 0 || strcasecmp(name + length - 4, ".otf") == 0);
}
} // namespace

unsigned CTrueTypeFontFileList::FindNoFail(char const* name, unsigned hint) const
{
    unsigned const found = Find(name, hint);
    if (found != kNotFound || IsListedFontFile(name))
        return found != kNotFound ? found : CVirtualArray::FindNoFail(name, hint);
    std::string text = std::string("The font family \"") + (name ? name : "") + "\"";
    if (!LastPropertyFileOpened.Get().IsEmpty())
        text += std::string(" named by \"") + LastPropertyFileOpened.GetCharPtr() + "\"";
    text += " is not a font file the game can use: only .ttf and .otf files are listed as font families, "
            "so font collections (.ttc), Type 1 fonts (.pfb) and web fonts (.woff) are not.  Convert the font to a "
            ".ttf or .otf file under \"Resources\", or name one that is there.";
    FatalSystemMessage("Fatal Not Found Error", text.c_str());
}

unsigned CTrueTypeFontFileList::FindNoFail(CJString const& name, unsigned hint) const
{
    return FindNoFail(name.GetCharPtr(), hint);
}
