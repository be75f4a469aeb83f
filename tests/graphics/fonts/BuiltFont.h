// Small TrueType font files made byte by byte, for the faces the tests need
// and no installed font provides: two glyphs (.notdef, empty, and a box 400
// by 700 units on a 1000-unit em with an advance of 600, ascender 800,
// descender 200), reached through one chosen character map, drawn either as
// an outline or only as a colour bitmap (a PNG in CBLC/CBDT tables); the box
// face also with CFF outlines, and any of them wrapped as a WOFF web font.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace builtfont
{
enum class CharMap
{
    Unicode, // (3, 1): 'A' is the box
    Symbol,  // (3, 0) alone, as dingbat fonts have it: U+F041 is the box
    None,    // no cmap table at all
};

enum class Glyphs
{
    Outlines,      // glyf and loca
    ColourBitmaps, // CBLC and CBDT only: no outline at all
};

class CBytes
{
public:
    void U8(unsigned v) { m_Bytes.push_back(static_cast<char>(v & 0xFF)); }
    void U16(unsigned v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v)
    {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void S16(int v) { U16(static_cast<unsigned>(v) & 0xFFFF); }
    void Raw(std::string const& s) { m_Bytes += s; }
    void PadTo4()
    {
        while (m_Bytes.size() % 4)
            U8(0);
    }
    size_t Size() const { return m_Bytes.size(); }
    std::string const& Str() const { return m_Bytes; }

private:
    std::string m_Bytes;
};

inline std::string PngChunk(char const* type, std::string const& data)
{
    CBytes chunk;
    chunk.U32(static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    chunk.Raw(body);
    chunk.U32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<Bytef const*>(body.data()), static_cast<uInt>(body.size()))));
    return chunk.Str();
}

// A size x size RGBA picture, opaque red.
inline std::string RedPng(unsigned size)
{
    CBytes header;
    header.U32(size);
    header.U32(size);
    header.U8(8); // bits per sample
    header.U8(6); // RGBA
    header.U8(0);
    header.U8(0);
    header.U8(0);
    std::string rows;
    for (unsigned y = 0; y < size; ++y)
    {
        rows += '\0'; // no filter
        for (unsigned x = 0; x < size; ++x)
            rows += std::string("\xFF\x00\x00\xFF", 4);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<Bytef> packed(packedSize);
    compress(packed.data(), &packedSize, reinterpret_cast<Bytef const*>(rows.data()),
             static_cast<uLong>(rows.size()));
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header.Str()) +
           PngChunk("IDAT", std::string(reinterpret_cast<char const*>(packed.data()), packedSize)) +
           PngChunk("IEND", "");
}

struct CTable
{
    std::string tag; // four characters
    std::string data;
};

inline uint32_t TableChecksum(std::string padded)
{
    while (padded.size() % 4)
        padded += '\0';
    uint32_t sum = 0;
    for (size_t i = 0; i < padded.size(); i += 4)
        sum += (uint32_t(uint8_t(padded[i])) << 24) | (uint32_t(uint8_t(padded[i + 1])) << 16) |
               (uint32_t(uint8_t(padded[i + 2])) << 8) | uint32_t(uint8_t(padded[i + 3]));
    return sum;
}

// A font file of the version (0x00010000, or 'OTTO' for CFF outlines) and
// the tables, given in tag order.
inline std::string Assemble(uint32_t version, std::vector<CTable> const& tables)
{
    // The table directory, then the tables, each on a 4-byte boundary.
    unsigned const count = static_cast<unsigned>(tables.size());
    unsigned power = 1, selector = 0;
    while (power * 2 <= count)
    {
        power *= 2;
        ++selector;
    }
    CBytes file;
    file.U32(version);
    file.U16(count);
    file.U16(power * 16);
    file.U16(selector);
    file.U16(count * 16 - power * 16);
    uint32_t offset = 12 + 16 * count;
    for (CTable const& table : tables)
    {
        file.Raw(table.tag);
        file.U32(TableChecksum(table.data));
        file.U32(offset);
        file.U32(static_cast<uint32_t>(table.data.size()));
        offset += static_cast<uint32_t>((table.data.size() + 3) & ~size_t(3));
    }
    for (CTable const& table : tables)
    {
        file.Raw(table.data);
        file.PadTo4();
    }
    return file.Str();
}

inline std::string Font(CharMap map, Glyphs glyphs)
{
    std::vector<CTable> tables; // in tag order

    bool const outlines = glyphs == Glyphs::Outlines;
    unsigned const kStrikePixels = 16;

    if (!outlines)
    {
        // CBDT: header, then the box's picture (format 17: small metrics, a
        // length, the PNG).
        std::string const png = RedPng(kStrikePixels);
        CBytes cbdt;
        cbdt.U16(3);
        cbdt.U16(0);
        uint32_t const imageOffset = static_cast<uint32_t>(cbdt.Size());
        cbdt.U8(kStrikePixels); // height
        cbdt.U8(kStrikePixels); // width
        cbdt.U8(0);             // bearing X
        cbdt.U8(kStrikePixels); // bearing Y
        cbdt.U8(kStrikePixels); // advance
        cbdt.U32(static_cast<uint32_t>(png.size()));
        cbdt.Raw(png);
        uint32_t const imageLength = static_cast<uint32_t>(cbdt.Size()) - imageOffset;
        tables.push_back({"CBDT", cbdt.Str()});

        // CBLC: one strike for glyph 1, one index subtable of format 1.
        CBytes cblc;
        cblc.U16(3);
        cblc.U16(0);
        cblc.U32(1);      // strikes
        cblc.U32(8 + 48); // index subtable array, after this one size record
        cblc.U32(8 + 8 + 8);
        cblc.U32(1); // index subtables
        cblc.U32(0); // colour reference
        for (int line = 0; line < 2; ++line)
        {
            cblc.U8(kStrikePixels); // ascender
            cblc.U8(0);             // descender
            cblc.U8(kStrikePixels); // widest
            cblc.U8(1);             // caret slope
            cblc.U8(0);
            cblc.U8(0);
            for (int i = 0; i < 6; ++i)
                cblc.U8(0);
        }
        cblc.U16(1); // first glyph
        cblc.U16(1); // last glyph
        cblc.U8(kStrikePixels);
        cblc.U8(kStrikePixels);
        cblc.U8(32); // bit depth
        cblc.U8(1);  // horizontal metrics
        // Index subtable array.
        cblc.U16(1);
        cblc.U16(1);
        cblc.U32(8);
        // Index subtable: format 1, images of format 17.
        cblc.U16(1);
        cblc.U16(17);
        cblc.U32(imageOffset);
        cblc.U32(0);
        cblc.U32(imageLength);
        tables.push_back({"CBLC", cblc.Str()});
    }

    if (map != CharMap::None)
    {
        unsigned const code = map == CharMap::Unicode ? 0x41 : 0xF041;
        CBytes cmap;
        cmap.U16(0);
        cmap.U16(1);
        cmap.U16(3);
        cmap.U16(map == CharMap::Unicode ? 1 : 0);
        cmap.U32(12);
        // Format 4, two segments: the code, and the closing 0xFFFF.
        cmap.U16(4);
        cmap.U16(32);
        cmap.U16(0);
        cmap.U16(4); // segments x 2
        cmap.U16(4); // search range
        cmap.U16(1); // entry selector
        cmap.U16(0); // range shift
        cmap.U16(code);
        cmap.U16(0xFFFF);
        cmap.U16(0);
        cmap.U16(code);
        cmap.U16(0xFFFF);
        cmap.U16((1u - code) & 0xFFFF); // delta: code -> glyph 1
        cmap.U16(1);
        cmap.U16(0);
        cmap.U16(0);
        tables.push_back({"cmap", cmap.Str()});
    }

    CBytes glyf;
    if (outlines)
    {
        // Glyph 1: one contour, four on-curve points, 16-bit deltas.
        glyf.S16(1);
        glyf.S16(100);
        glyf.S16(0);
        glyf.S16(500);
        glyf.S16(700);
        glyf.U16(3); // last point of the contour
        glyf.U16(0); // no instructions
        for (int i = 0; i < 4; ++i)
            glyf.U8(1);
        for (int dx : {100, 0, 400, 0})
            glyf.S16(dx);
        for (int dy : {0, 700, 0, -700})
            glyf.S16(dy);
        while (glyf.Size() % 2)
            glyf.U8(0);
        tables.push_back({"glyf", glyf.Str()});
    }

    CBytes head;
    head.U32(0x00010000);
    head.U32(0x00010000);
    head.U32(0); // checksum adjustment
    head.U32(0x5F0F3CF5);
    head.U16(0x000B);
    head.U16(1000); // units per em
    for (int i = 0; i < 4; ++i)
        head.U32(0); // created, modified
    head.S16(100);
    head.S16(0);
    head.S16(500);
    head.S16(700);
    head.U16(0); // style
    head.U16(8); // smallest readable size
    head.S16(2); // direction hint
    head.S16(0); // short offsets
    head.S16(0);
    tables.push_back({"head", head.Str()});

    CBytes hhea;
    hhea.U32(0x00010000);
    hhea.S16(800);
    hhea.S16(-200);
    hhea.S16(0);
    hhea.U16(600);
    hhea.S16(0);
    hhea.S16(0);
    hhea.S16(500);
    hhea.S16(1);
    hhea.S16(0);
    hhea.S16(0);
    for (int i = 0; i < 4; ++i)
        hhea.S16(0);
    hhea.S16(0);
    hhea.U16(2); // horizontal metrics
    tables.push_back({"hhea", hhea.Str()});

    CBytes hmtx;
    hmtx.U16(600);
    hmtx.S16(0);
    hmtx.U16(600);
    hmtx.S16(100);
    tables.push_back({"hmtx", hmtx.Str()});

    if (outlines)
    {
        CBytes loca;
        loca.U16(0);
        loca.U16(0);
        loca.U16(static_cast<unsigned>(glyf.Size() / 2));
        tables.push_back({"loca", loca.Str()});
    }

    CBytes maxp;
    maxp.U32(0x00010000);
    maxp.U16(2); // glyphs
    maxp.U16(4); // points
    maxp.U16(1); // contours
    maxp.U16(0);
    maxp.U16(0);
    maxp.U16(2); // zones
    for (int i = 0; i < 8; ++i)
        maxp.U16(0);
    tables.push_back({"maxp", maxp.Str()});

    CBytes post;
    post.U32(0x00030000);
    post.U32(0);
    post.S16(-100);
    post.S16(50);
    for (int i = 0; i < 5; ++i)
        post.U32(0);
    tables.push_back({"post", post.Str()});

    return Assemble(0x00010000, tables);
}

inline uint32_t Read32(std::string const& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// The tables of a font file made by Assemble, in its order.
inline std::vector<CTable> TablesOf(std::string const& sfnt)
{
    std::vector<CTable> tables;
    unsigned const count = Read32(sfnt, 4) >> 16;
    for (unsigned i = 0; i < count; ++i)
    {
        size_t const entry = 12 + 16 * size_t(i);
        tables.push_back({sfnt.substr(entry, 4), sfnt.substr(Read32(sfnt, entry + 8), Read32(sfnt, entry + 12))});
    }
    return tables;
}

// The box face with CFF outlines ('OTTO'): the same tables with a 'CFF '
// table in place of glyf and loca, whose glyph 1 is the same box drawn by a
// Type 2 charstring.
inline std::string CffFont()
{
    auto index = [](std::vector<std::string> const& items)
    {
        CBytes out;
        out.U16(static_cast<unsigned>(items.size()));
        if (items.empty())
            return out.Str();
        out.U8(1); // one-byte offsets
        unsigned offset = 1;
        out.U8(offset);
        for (std::string const& item : items)
            out.U8(offset += static_cast<unsigned>(item.size()));
        for (std::string const& item : items)
            out.Raw(item);
        return out.Str();
    };
    auto number32 = [](uint32_t v)
    {
        CBytes out;
        out.U8(29);
        out.U32(v);
        return out.Str();
    };
    // Charstrings: .notdef is an empty glyph 600 wide; glyph 1 moves to
    // (100, 0) and draws 400 right, 700 up, 400 left (width 600 first).
    std::string const notdef("\xF8\xEC\x0E", 3);
    std::string const box("\xF8\xEC\xEF\x8B\x15\xF8\x24\xF9\x50\xFC\x24\x06\x0E", 13);
    std::string const privateDict("\x8B\x14\x8B\x15", 4); // default and nominal width 0
    std::string const header("\x01\x00\x04\x01", 4);
    std::string const names = index({"Box"});
    size_t const topLength = 6 + 11; // CharStrings, then Private
    size_t const before = header.size() + names.size() + (2 + 1 + 2 + topLength) + 2 + 2;
    std::string const charStrings = index({notdef, box});
    uint32_t const charStringsAt = static_cast<uint32_t>(before);
    uint32_t const privateAt = static_cast<uint32_t>(before + charStrings.size());
    std::string const top = number32(charStringsAt) + "\x11" + number32(uint32_t(privateDict.size())) +
                            number32(privateAt) + "\x12";
    std::string const cff = header + names + index({top}) + index({}) + index({}) + charStrings + privateDict;

    std::vector<CTable> tables = {{"CFF ", cff}};
    for (CTable const& table : TablesOf(Font(CharMap::Unicode, Glyphs::Outlines)))
        if (table.tag != "glyf" && table.tag != "loca")
            tables.push_back(table);
    return Assemble(0x4F54544F, tables);
}

// The font file wrapped as WOFF 1.0: the same tables, each deflated when
// that makes it smaller, behind the 44-byte WOFF header and a directory of
// 20-byte entries (tag, offset, compressed and original length, checksum).
inline std::string Woff(std::string const& sfnt)
{
    std::vector<CTable> const tables = TablesOf(sfnt);
    uint32_t const count = static_cast<uint32_t>(tables.size());
    uint32_t sfntSize = 12 + 16 * count;
    CBytes directory, data;
    for (CTable const& table : tables)
    {
        uLong const length = static_cast<uLong>(table.data.size());
        std::string stored = table.data;
        uLongf packedLength = compressBound(length);
        std::string packed(packedLength, '\0');
        if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedLength,
                      reinterpret_cast<Bytef const*>(table.data.data()), length, 9) == Z_OK &&
            packedLength < length)
            stored = packed.substr(0, packedLength);
        directory.Raw(table.tag);
        directory.U32(static_cast<uint32_t>(44 + 20 * count + data.Size()));
        directory.U32(static_cast<uint32_t>(stored.size()));
        directory.U32(static_cast<uint32_t>(length));
        directory.U32(TableChecksum(table.data));
        data.Raw(stored);
        data.PadTo4();
        sfntSize += static_cast<uint32_t>((length + 3) & ~uLong(3));
    }
    CBytes file;
    file.Raw("wOFF");
    file.U32(Read32(sfnt, 0)); // the font file's version
    file.U32(static_cast<uint32_t>(44 + 20 * count + data.Size()));
    file.U16(count);
    file.U16(0);
    file.U32(sfntSize);
    file.U16(1); // font version 1.0
    file.U16(0);
    for (int i = 0; i < 5; ++i)
        file.U32(0); // no metadata, no private data
    file.Raw(directory.Str());
    file.Raw(data.Str());
    return file.Str();
}
} // namespace builtfont
