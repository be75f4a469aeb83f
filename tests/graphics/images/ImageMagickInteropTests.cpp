// TGA files exchanged with ImageMagick: pictures it writes load with the same
// pixels, and pictures we write it reads back identically.
#include "ImageTestSupport.h"

#include "graphics/images/CTGAFileIO.h"

namespace
{

// A 13 x 7 picture as red, green, blue, alpha bytes: varied colours, some
// translucent, some fully transparent, and pure black pixels.
Bytes TestRGBA()
{
    Bytes rgba;
    for (unsigned y = 0; y < 7; ++y)
        for (unsigned x = 0; x < 13; ++x)
        {
            unsigned const i = y * 13 + x;
            bool const black = (i % 11) == 3;
            rgba.push_back(black ? 0 : (unsigned char)(x * 19 + 5));
            rgba.push_back(black ? 0 : (unsigned char)(y * 31 + 7));
            rgba.push_back(black ? 0 : (unsigned char)((x * y * 7) & 0xFF));
            rgba.push_back(i % 5 == 0 ? 0 : i % 5 == 1 ? 128 : 255);
        }
    // A run of equal pixels, so run packets are part of the files.
    for (unsigned x = 0; x < 13; ++x)
        for (unsigned c = 0; c < 4; ++c)
            rgba[(4 * 13 + x) * 4 + c] = c == 3 ? 255 : 90;
    return rgba;
}

// ImageMagick writes the raw picture as a TGA with the options.
Bytes MagickTGA(TempDir const& dir, std::string const& name, std::vector<std::string> const& options)
{
    std::string const raw = dir.WriteFile(name + ".rgba", AsString(TestRGBA()));
    std::vector<std::string> args = {"-size", "13x7", "-depth", "8", "rgba:" + raw};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.Path(name + ".tga"));
    ChildResult const r = Magick(args);
    EXPECT_EQ(0, r.exitCode) << r.err;
    return FileBytes(dir.Path(name + ".tga"));
}

TEST(ImageMagickInterop, TGAsWrittenByImageMagickLoadWithTheSamePixels)
{
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    Bytes const rgba = TestRGBA();
    struct Case
    {
        char const* what;
        std::vector<std::string> options;
        bool alpha;
    } const cases[] = {
        // ImageMagick 6 writes a picture's rows in memory order and takes the
        // origin bit from its orientation: "-orient TopLeft" gives a file
        // whose first row is the top row, "-flip -orient BottomLeft" one whose
        // first row is the bottom row. Both are standard TGA files.
        {"32-bit plain, top row first", {"-orient", "TopLeft", "-type", "TrueColorAlpha", "-compress", "None"}, true},
        {"32-bit run-length, top row first", {"-orient", "TopLeft", "-type", "TrueColorAlpha", "-compress", "RLE"},
         true},
        {"32-bit plain, bottom row first",
         {"-flip", "-orient", "BottomLeft", "-type", "TrueColorAlpha", "-compress", "None"}, true},
        {"32-bit run-length, bottom row first",
         {"-flip", "-orient", "BottomLeft", "-type", "TrueColorAlpha", "-compress", "RLE"}, true},
        {"24-bit plain", {"-alpha", "off", "-orient", "TopLeft", "-type", "TrueColor", "-compress", "None"}, false},
        {"24-bit run-length, bottom row first",
         {"-alpha", "off", "-flip", "-orient", "BottomLeft", "-type", "TrueColor", "-compress", "RLE"}, false},
    };
    int n = 0;
    for (auto const& c : cases)
    {
        Bytes const file = MagickTGA(dir, "im" + std::to_string(n++), c.options);
        CTGAFileIO codec;
        unsigned const depth = codec.GetBitDepth(file.data(), (unsigned)file.size());
        ASSERT_EQ(c.alpha ? 32u : 24u, depth) << c.what;
        CFrame frame;
        ASSERT_TRUE(codec.ReadBitsFromBuffer(&frame, file.data(), (unsigned)file.size(), "im", 32)) << c.what;
        ASSERT_EQ(13u, frame.GetWidth()) << c.what;
        ASSERT_EQ(7u, frame.GetHeight()) << c.what;
        for (unsigned i = 0; i < 13 * 7; ++i)
        {
            unsigned char const* p = &rgba[i * 4];
            uint32_t expected = p[2] | (p[1] << 8) | (p[0] << 16);
            if (c.alpha)
                expected |= (uint32_t)p[3] << 24;
            else if (expected)
                expected |= 0xFF000000u; // read into 32 bits, pure black turns transparent
            ASSERT_EQ(expected, PixelAt(frame, i % 13, i / 13)) << c.what << ", pixel " << i;
        }
    }
}

TEST(ImageMagickInterop, TGAsWeWriteAreReadBackIdentically)
{
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    Bytes const rgba = TestRGBA();
    CFrame frame;
    std::vector<uint32_t> pixels;
    for (unsigned i = 0; i < 13 * 7; ++i)
        pixels.push_back(rgba[i * 4 + 2] | (rgba[i * 4 + 1] << 8) | (rgba[i * 4] << 16) |
                         ((uint32_t)rgba[i * 4 + 3] << 24));
    Fill32(&frame, 13, 7, pixels);
    std::string const path32 = dir.Path("ours32.tga");
    ASSERT_TRUE(CTGAFileIO::InternalSave(&frame, path32.c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(rgba, MagickRaw(path32, "rgba"));

    CFrame f24;
    f24.Initialize(13, 7, 24);
    Bytes rgb;
    for (unsigned i = 0; i < 13 * 7; ++i)
    {
        f24.GetBuffer()[i * 3] = rgba[i * 4 + 2];
        f24.GetBuffer()[i * 3 + 1] = rgba[i * 4 + 1];
        f24.GetBuffer()[i * 3 + 2] = rgba[i * 4];
        rgb.insert(rgb.end(), {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]});
    }
    std::string const path24 = dir.Path("ours24.tga");
    ASSERT_TRUE(CTGAFileIO::InternalSave(&f24, path24.c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(rgb, MagickRaw(path24, "rgb"));
}

// Files whose rows are stored right to left (descriptor bit 0x10), plain and
// run-length encoded, in both row orders: ImageMagick and we agree on every
// pixel.
TEST(ImageMagickInterop, RightToLeftTGAsReadAsImageMagickReadsThem)
{
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    Bytes const rgba = TestRGBA();
    for (unsigned descriptor : {0x10u, 0x30u})
        for (unsigned type : {2u, 10u})
        {
            SCOPED_TRACE(testing::Message() << "descriptor " << descriptor << ", type " << type);
            // 24-bit rows of the test picture, each as one literal packet of
            // 13 pixels when encoded, stored in the order the descriptor says.
            Bytes file = TGAHeader(0, 0, type, 13, 7, 24, descriptor);
            for (unsigned r = 0; r < 7; ++r)
            {
                unsigned const y = (descriptor & 0x20) ? r : 6 - r;
                if (type == 10)
                    file.push_back(12);
                for (unsigned i = 0; i < 13; ++i)
                {
                    unsigned char const* p = &rgba[(y * 13 + 12 - i) * 4];
                    file.insert(file.end(), {p[2], p[1], p[0]});
                }
            }
            std::string const path = dir.WriteFile("rl.tga", AsString(file));
            Bytes const magick = MagickRaw(path, "rgb");
            CTGAFileIO codec;
            CFrame frame;
            ASSERT_TRUE(codec.ReadBitsFromBuffer(&frame, file.data(), (unsigned)file.size(), "rl", 24));
            ASSERT_EQ(magick.size(), 13u * 7 * 3);
            Bytes ours;
            for (unsigned i = 0; i < 13 * 7; ++i)
                ours.insert(ours.end(), {frame.GetBuffer()[i * 3 + 2], frame.GetBuffer()[i * 3 + 1],
                                         frame.GetBuffer()[i * 3]});
            EXPECT_EQ(magick, ours);
        }
}

} // namespace
