#include "graphics/frames/CPalette.h"

#include <cstring>

#include "graphics/render/PixelFormats.h"

uint32_t PaletteColorDistance(unsigned r1, unsigned g1, unsigned b1, unsigned r2, unsigned g2, unsigned b2)
{
    unsigned const dr = r1 > r2 ? r1 - r2 : r2 - r1;
    unsigned const dg = g1 > g2 ? g1 - g2 : g2 - g1;
    unsigned const db = b1 > b2 ? b1 - b2 : b2 - b1;
    return 30 * pByteSquareTable[dr & 255] + 59 * pByteSquareTable[dg & 255] + 11 * pByteSquareTable[db & 255];
}

CPalette::~CPalette()
{
    delete[] m_pTable;
}

size_t CPalette::GetTableSize(PaletteOperation_t kind)
{
    switch (kind)
    {
    case PALETTE_RGB_256:
        return 768;
    case PALETTE_REMAP_256:
        return 256;
    case PALETTE_4BYTES_256:
        return 1024;
    case PALETTE_TABLE_16BIT:
    case PALETTE_INVERSE_16:
        return 65536;
    case PALETTE_INVERSE_15:
    case PALETTE_INVERSE_15_LAZY:
        return 32768;
    default:
        return 0;
    }
}

void CPalette::Allocate(PaletteOperation_t kind)
{
    if (kind != m_Kind || kind == PALETTE_NONE)
    {
        delete[] m_pTable;
        m_pTable = nullptr;
    }
    m_Kind = kind;
    size_t const size = GetTableSize(kind);
    if (!m_pTable && size)
    {
        m_pTable = new unsigned char[size];
        for (size_t i = 0; i < size; ++i)
            m_pTable[i] = static_cast<unsigned char>(i);
    }
}

void CPalette::Deallocate()
{
    delete[] m_pTable;
    m_pTable = nullptr;
    m_Kind = PALETTE_NONE;
}

void CPalette::Set(CPalette const* other)
{
    if (!other || other == this || !other->m_pTable)
        return;
    Allocate(other->m_Kind);
    if (m_pTable)
        std::memcpy(m_pTable, other->m_pTable, GetTableSize(m_Kind));
}

void CPalette::SetColorIndex(unsigned index, unsigned r, unsigned g, unsigned b)
{
    if (m_Kind != PALETTE_RGB_256 || !m_pTable || index > 255)
        return;
    m_pTable[3 * index] = static_cast<unsigned char>(b);
    m_pTable[3 * index + 1] = static_cast<unsigned char>(g);
    m_pTable[3 * index + 2] = static_cast<unsigned char>(r);
}

void CPalette::GetRGB(unsigned index, unsigned* r, unsigned* g, unsigned* b) const
{
    unsigned rr = 0, gg = 0, bb = 0;
    if (m_Kind == PALETTE_RGB_256 && m_pTable && index < 256)
    {
        bb = m_pTable[3 * index];
        gg = m_pTable[3 * index + 1];
        rr = m_pTable[3 * index + 2];
    }
    if (r)
        *r = rr;
    if (g)
        *g = gg;
    if (b)
        *b = bb;
}

unsigned char CPalette::GetColorIndex(unsigned r, unsigned g, unsigned b, unsigned first, unsigned end) const
{
    if (!m_pTable)
        return 0;
    switch (m_Kind)
    {
    case PALETTE_INVERSE_15:
        return m_pTable[RGBTo555(r, g, b)];
    case PALETTE_INVERSE_15_LAZY:
    {
        unsigned char& entry = m_pTable[RGBTo555(r, g, b)];
        if (entry == 0 && m_pLinked && m_pLinked != this)
            entry = m_pLinked->GetColorIndex(r, g, b, 1, 255);
        return entry;
    }
    case PALETTE_INVERSE_16:
        return m_pTable[RGBTo565(r, g, b)];
    case PALETTE_RGB_256:
    {
        if (end > 256)
            end = 256;
        uint32_t best = 0xFFFFFFFFu;
        unsigned bestIndex = 0;
        for (unsigned i = first; i < end; ++i)
        {
            uint32_t const d = PaletteColorDistance(r & 255, g & 255, b & 255, m_pTable[3 * i + 2],
                                                    m_pTable[3 * i + 1], m_pTable[3 * i]);
            if (d < best)
            {
                best = d;
                bestIndex = i;
                if (d == 0)
                    break;
            }
        }
        return static_cast<unsigned char>(bestIndex);
    }
    default:
        return 0;
    }
}

void CPalette::InitializeInverseColorLookup_Dest_ICLU16_Source_RGB_256_Entries(CPalette* destination,
                                                                                CPalette* source)
{
    if (!destination || !source || source->m_Kind != PALETTE_RGB_256 || !source->m_pTable ||
        destination == source)
        return;
    destination->Allocate(PALETTE_INVERSE_16);
    destination->m_pLinked = source;
    unsigned char const* rgb = source->m_pTable;
    unsigned char* out = destination->m_pTable;
    // Per channel, the squared-difference terms of every palette entry for
    // each level; the search then adds three numbers per entry.
    static uint32_t s_Red[32][256], s_Green[64][256], s_Blue[32][256];
    for (unsigned level = 0; level < 32; ++level)
        for (unsigned i = 0; i < 256; ++i)
        {
            s_Red[level][i] = 30 * pByteSquareTable[level * 8 > rgb[3 * i + 2] ? level * 8 - rgb[3 * i + 2]
                                                                                 : rgb[3 * i + 2] - level * 8];
            s_Blue[level][i] =
                11 * pByteSquareTable[level * 8 > rgb[3 * i] ? level * 8 - rgb[3 * i] : rgb[3 * i] - level * 8];
        }
    for (unsigned level = 0; level < 64; ++level)
        for (unsigned i = 0; i < 256; ++i)
            s_Green[level][i] = 59 * pByteSquareTable[level * 4 > rgb[3 * i + 1] ? level * 4 - rgb[3 * i + 1]
                                                                                  : rgb[3 * i + 1] - level * 4];
    for (unsigned r5 = 0; r5 < 32; ++r5)
        for (unsigned g6 = 0; g6 < 64; ++g6)
        {
            uint32_t rg[256];
            for (unsigned i = 0; i < 256; ++i)
                rg[i] = s_Red[r5][i] + s_Green[g6][i];
            for (unsigned b5 = 0; b5 < 32; ++b5)
            {
                uint32_t const* blue = s_Blue[b5];
                uint32_t best = 0xFFFFFFFFu;
                unsigned bestIndex = 0;
                for (unsigned i = 0; i < 256; ++i)
                {
                    uint32_t const d = rg[i] + blue[i];
                    if (d < best)
                    {
                        best = d;
                        bestIndex = i;
                        if (d == 0)
                            break;
                    }
                }
                out[r5 * 2048 + g6 * 32 + b5] = static_cast<unsigned char>(bestIndex);
            }
        }
}

void CPalette::InitializeFadeLookup(CPalette* source, unsigned value, unsigned, unsigned, unsigned first,
                                    unsigned end, unsigned searchFirst, unsigned searchEnd, CPalette* lookup)
{
    Allocate(PALETTE_REMAP_256);
    if (!m_pTable)
        return;
    if (end > 256)
        end = 256;
    if (!lookup)
        lookup = source;
    for (unsigned i = 0; i < 256; ++i)
        m_pTable[i] = static_cast<unsigned char>(i);
    for (unsigned i = first; i < end; ++i)
    {
        if (value == 128 || !source)
        {
            m_pTable[i] = static_cast<unsigned char>(i);
            continue;
        }
        unsigned r, g, b;
        source->GetRGB(i, &r, &g, &b);
        float h, s, l;
        RGB_to_HSL(r / 255.0f, g / 255.0f, b / 255.0f, &h, &s, &l);
        l *= value * 0.0078125f;
        float rf, gf, bf;
        HSL_to_RGB(h, s, l, &rf, &gf, &bf);
        auto toByte = [](float c)
        {
            if (c < 0.0f)
                c = 0.0f;
            if (c > 1.0f)
                c = 1.0f;
            return static_cast<unsigned>(c * 255.0f + 0.5f);
        };
        m_pTable[i] = lookup ? lookup->GetColorIndex(toByte(rf), toByte(gf), toByte(bf), searchFirst, searchEnd) : 0;
    }
}

void CPalette::RGB_to_HSL(float r, float g, float b, float* h, float* s, float* l)
{
    float const mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    float const mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    float const light = (mx + mn) / 2.0f;
    float hue = 0.0f, sat = 0.0f;
    if (mx != mn)
    {
        float const d = mx - mn;
        sat = light <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
        if (mx == r)
            hue = (g - b) / d;
        else if (mx == g)
            hue = 2.0f + (b - r) / d;
        else
            hue = 4.0f + (r - g) / d;
        hue *= 60.0f;
        if (hue < 0.0f)
            hue += 360.0f;
    }
    *h = hue;
    *s = sat;
    *l = light;
}

float CPalette::HSLSubValue(float m1, float m2, float hue)
{
    if (hue > 360.0f)
        hue -= 360.0f;
    else if (hue < 0.0f)
        hue += 360.0f;
    if (hue < 60.0f)
        return m1 + (m2 - m1) * hue / 60.0f;
    if (hue < 180.0f)
        return m2;
    if (hue < 240.0f)
        return m1 + (m2 - m1) * (240.0f - hue) / 60.0f;
    return m1;
}

void CPalette::HSL_to_RGB(float h, float s, float l, float* r, float* g, float* b)
{
    float const m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    float const m1 = 2.0f * l - m2;
    if (s == 0.0f)
    {
        *r = *g = *b = l;
        return;
    }
    *r = HSLSubValue(m1, m2, h + 120.0f);
    *g = HSLSubValue(m1, m2, h);
    *b = HSLSubValue(m1, m2, h - 120.0f);
}
