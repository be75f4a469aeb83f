// What a loaded 32-bit picture becomes in a 16-bit session, against a plain
// model written from the format and the dithering rules: error-diffusion
// dithering to 565 (both forms), the split into the opaque and translucent
// streams, run-length encoding with 565 sameness, and the conversion of the
// streams to 565 values and alpha bytes. Every byte must be the model's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/frames/DepthConversion.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

struct Px
{
    uint8_t b, g, r, a;
};

// 565 with the renderer's rounding: each channel to the nearest level.
unsigned To565(unsigned r, unsigned g, unsigned b)
{
    return ((r * 62 + 255) / 510) << 11 | ((g * 126 + 255) / 510) << 5 | ((b * 62 + 255) / 510);
}

// Error diffusion over a frame of width w in memory order: 7/16 to the next
// pixel, 3/16, 5/16 and 1/16 to the three below, through a ring of w + 1
// entries; a quantised colour further than the threshold from the input is
// quantised again from the input, without diffusion.
struct ModelDither
{
    unsigned w, pos = 0, col = 0;
    std::vector<float> er, eg, eb;
    float ir = 0, ig = 0, ib = 0, ar = 0, ag = 0, ab = 0, t2;
    bool reset = false;
    ModelDither(unsigned width, float threshold)
        : w(width), er(width + 1), eg(width + 1), eb(width + 1), t2(threshold * threshold)
    {
    }
    void Adjust(float& r, float& g, float& b)
    {
        ir = r, ig = g, ib = b;
        r -= er[pos], g -= eg[pos], b -= eb[pos];
        er[pos] = eg[pos] = eb[pos] = 0;
        pos = (pos + 1) % (w + 1);
        col = (col + 1) % w;
        r = std::min(1.0f, std::max(0.0f, r));
        g = std::min(1.0f, std::max(0.0f, g));
        b = std::min(1.0f, std::max(0.0f, b));
        ar = r, ag = g, ab = b;
        reset = false;
    }
    bool NewError(float& r, float& g, float& b)
    {
        float const dr = ir - r, dg = ig - g, db = ib - b;
        if (!reset && dr * dr + dg * dg + db * db > t2)
        {
            reset = true;
            r = ar = ir, g = ag = ig, b = ab = ib;
            return true;
        }
        float const e[3] = {(r - ar) * 0.0625f, (g - ag) * 0.0625f, (b - ab) * 0.0625f};
        auto add = [&](unsigned at, float k)
        {
            er[at] += k * e[0];
            eg[at] += k * e[1];
            eb[at] += k * e[2];
        };
        add(pos, 7);
        if (col != 0)
            add((pos + w - 2) % (w + 1), 3);
        add((pos + w - 1) % (w + 1), 5);
        if (col + 1 < w)
            add((pos + w) % (w + 1), 1);
        return false;
    }
    // Quantised to greenLevels (31 or 63) green and 31 red and blue levels;
    // the colour as floats 0..1.
    void Quantise(float& r, float& g, float& b, float greenLevels)
    {
        do
        {
            r = float(unsigned(r * 31)) / 31;
            g = float(unsigned(g * greenLevels)) / greenLevels;
            b = float(unsigned(b * 31)) / 31;
        } while (NewError(r, g, b));
    }
};

// A w x h sprite: smooth shading with flat stretches longer than a fill,
// alpha 0, a few near the stream limits (5, 6, 250, 251) and translucent
// runs of one colour.
std::vector<Px> Picture(unsigned w, unsigned h)
{
    std::vector<Px> p(size_t(w) * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            Px& q = p[size_t(y) * w + x];
            bool const flat = (x / 20 + y / 5) % 3 == 0;
            q.r = flat ? 200 : uint8_t(x * 255 / w);
            q.g = flat ? 100 : uint8_t(128 + 90 * std::sin((x + 2 * y) * 0.15));
            q.b = flat ? 30 : uint8_t((x * y * 7) ^ (y * 16));
            unsigned const k = (x * 7 + y * 3) % 23;
            q.a = k == 0 ? 0 : k == 1 ? 5 : k == 2 ? 6 : k == 3 ? 250 : k == 4 ? 251 : 255;
            if (y % 7 == 3 && x > 10 && x < 40)
                q = Px{40, 50, 60, 128}; // a translucent run
            if (y == 0 && x < 5)
                q.a = 0; // a transparent start
        }
    return p;
}

// One stream of the model: the converted bytes (after the 4-byte length) and
// each row's offset.
struct ModelStream
{
    Bytes bytes;
    std::vector<uint32_t> rows;
};

// Run-length encoding of one row per the format, then the conversion: control
// bytes and 565 pixels (colour), or one alpha byte per literal pixel and per
// fill (alpha). same(a, b) is the sameness test.
template <class Same>
void EncodeRow(std::vector<Px> const& row, Same same, bool alphaOnly, Bytes* out, unsigned minFill = 8)
{
    unsigned const w = unsigned(row.size());
    auto put = [&](Px const& p)
    {
        if (alphaOnly)
            out->push_back(p.a);
        else
        {
            unsigned const v = To565(p.r, p.g, p.b);
            out->push_back(uint8_t(v));
            out->push_back(uint8_t(v >> 8));
        }
    };
    auto control = [&](unsigned c)
    {
        if (!alphaOnly)
            out->push_back(uint8_t(c));
    };
    auto fillLength = [&](unsigned at, unsigned maximum)
    {
        unsigned n = 1;
        while (n < maximum && same(row[at], row[at + n]))
            ++n;
        return maximum == 0 ? 0 : n;
    };
    unsigned x = 0;
    while (x < w)
    {
        unsigned skip = 0;
        while (x + skip < w && skip < 127 && row[x + skip].a == 0)
            ++skip;
        if (skip)
        {
            control(0x80 | skip);
            x += skip;
            continue;
        }
        unsigned end = x;
        while (end < w && row[end].a != 0)
            ++end;
        while (x < end)
        {
            unsigned const m = std::min(63u, end - x);
            unsigned const f = fillLength(x, m);
            if (f > minFill)
            {
                control(f);
                put(row[x]);
                x += f;
                continue;
            }
            unsigned length = 1;
            while (length < m && !(end - (x + length) >= minFill && fillLength(x + length, minFill) >= minFill))
                ++length;
            control(0x40 | length);
            for (unsigned i = 0; i < length; ++i)
                put(row[x + i]);
            x += length;
        }
    }
}

template <class Same>
ModelStream EncodeStream(std::vector<Px> const& pixels, unsigned w, unsigned h, Same same, bool alphaOnly)
{
    ModelStream s;
    for (unsigned y = 0; y < h; ++y)
    {
        s.rows.push_back(uint32_t(4 + s.bytes.size()));
        EncodeRow(std::vector<Px>(pixels.begin() + y * w, pixels.begin() + (y + 1) * w), same, alphaOnly,
                  &s.bytes);
    }
    return s;
}

void ExpectStream(ModelStream const& model, uint8_t const* buffer, uint32_t const* rows, unsigned h,
                  char const* what)
{
    ASSERT_NE(nullptr, buffer) << what;
    ASSERT_NE(nullptr, rows) << what;
    uint32_t length;
    std::memcpy(&length, buffer, 4);
    ASSERT_EQ(4 + model.bytes.size(), length) << what;
    EXPECT_TRUE(Bytes(buffer + 4, buffer + length) == model.bytes) << what;
    EXPECT_EQ(model.rows, std::vector<uint32_t>(rows, rows + h)) << what;
}

CFrame* MakeFrame(std::vector<Px> const& pixels, unsigned w, unsigned h)
{
    CFrame* frame = new CFrame;
    frame->Initialize(w, h, 32);
    std::memcpy(frame->GetBuffer(), pixels.data(), pixels.size() * 4);
    return frame;
}

struct DepthGuard
{
    unsigned saved = CFrame::GetDefaultGraphicBitDepth();
    ~DepthGuard() { CFrame::SetDefaultGraphicBitDepth(saved); }
};
} // namespace

// Plain dithered conversion to 16 bits: green to 32 levels, threshold 0.5
// (flat colours next to edges re-quantise from their input).
TEST(LoadConversionModel, DitheredChangeTo16IsTheModels)
{
    for (unsigned w : {1u, 2u, 75u})
    {
        unsigned const h = 29;
        std::vector<Px> const pixels = Picture(w, h);
        std::unique_ptr<CFrame> frame(MakeFrame(pixels, w, h));
        CFilterChangeBitDepth change(true, 16);
        ASSERT_TRUE(change.ProcessFrame(frame.get(), nullptr));
        ASSERT_EQ(16u, frame->GetBitDepth());

        ModelDither model(w, 0.5f);
        uint16_t const* out = reinterpret_cast<uint16_t const*>(frame->GetBuffer());
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            float r = pixels[i].r / 255.0f, g = pixels[i].g / 255.0f, b = pixels[i].b / 255.0f;
            model.Adjust(r, g, b);
            model.Quantise(r, g, b, 31);
            ASSERT_EQ(To565(unsigned(r * 255), unsigned(g * 255), unsigned(b * 255)), out[i])
                << "width " << w << ", pixel " << i;
        }
    }
}

// The whole conversion of a loaded picture in a 16-bit session: the opaque
// pixels dithered to 565 levels (green to 64) and encoded with 565 sameness,
// the translucent ones (alpha 6..250) encoded with 565 and alpha / 8
// sameness into a colour stream and its alpha bytes.
TEST(LoadConversionModel, DitheredEncodedSixteenBitStreamsAreTheModels)
{
    DepthGuard guard;
    CFrame::SetDefaultGraphicBitDepth(16);
    for (unsigned w : {1u, 75u, 140u})
    {
        SCOPED_TRACE(testing::Message() << "width " << w);
        unsigned const h = 23;
        std::vector<Px> const pixels = Picture(w, h);
        std::unique_ptr<CFrame> frame(MakeFrame(pixels, w, h));
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH_DITHER);
        chain.Add(CFrameFilter::FILTER_RLE_COLOR0);
        chain.Filter(frame.get());
        ASSERT_EQ(16u, frame->GetBitDepth());
        ASSERT_TRUE(frame->GetFlags() & FRAME_RLE_ALPHA8);

        // The opaque part, dithered in memory order with the others zeroed.
        std::vector<Px> opaque = pixels, translucent = pixels;
        bool anyTranslucent = false;
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            if (!(pixels[i].a > 250))
                opaque[i] = Px{0, 0, 0, 0};
            if (!(pixels[i].a > 5 && pixels[i].a <= 250))
                translucent[i] = Px{0, 0, 0, 0};
            else
                anyTranslucent = true;
        }
        ModelDither model(w, 100.8f);
        for (Px& p : opaque)
        {
            float r = p.r / 255.0f, g = p.g / 255.0f, b = p.b / 255.0f;
            model.Adjust(r, g, b);
            model.Quantise(r, g, b, 63);
            p.r = uint8_t(r * 255), p.g = uint8_t(g * 255), p.b = uint8_t(b * 255);
        }
        auto same565 = [](Px const& a, Px const& b) { return To565(a.r, a.g, a.b) == To565(b.r, b.g, b.b); };
        auto same565Alpha = [&](Px const& a, Px const& b) { return same565(a, b) && (a.a >> 3) == (b.a >> 3); };

        ExpectStream(EncodeStream(opaque, w, h, same565, false), frame->GetBuffer(), frame->GetYTable(), h, "main");
        ASSERT_TRUE(anyTranslucent);
        ExpectStream(EncodeStream(translucent, w, h, same565Alpha, false), frame->GetBuffer80(),
                     frame->GetYTable80(), h, "translucent colours");
        ExpectStream(EncodeStream(translucent, w, h, same565Alpha, true), frame->GetBuffer60(),
                     frame->GetYTable60(), h, "alpha bytes");
        EXPECT_EQ(nullptr, frame->GetBuffer20());
        EXPECT_EQ(nullptr, frame->GetBuffer40());
    }
}
