// Speed of picture loading, stage by stage, against the real peer of each
// stage in the same run:
//   JpegDecode   a 720 x 540 JPEG into 24-bit pixels; peer: libjpeg-turbo's
//                own tjDecompress2 on the same file
//   JpegPhoto    a 1920 x 1080 photo-like JPEG (fine texture over shading),
//                the same two sides
//   CacheInflate inflate and delta decode of a 720 x 540 cache body; peer:
//                zlib's uncompress of the same stream (the inflate alone)
//   Dither16     a 720 x 540 32-bit picture dithered to 16 bits; peer:
//                memcpy of the same picture (both sides copy it first)
//   DitherRLE16  the same picture dithered in place to the 565 levels before
//                run-length encoding (DitherFrameTo16); peer: memcpy
//   RLEEncode    run-length encoding of a 720 x 540 16-bit sprite sheet with
//                8-bit alpha; peer: memcpy of the same picture (as above)
//   Load40       the whole load of 40 pictures (two 720 x 540 backgrounds and
//                38 sprites) from cache files in a mounted archive, converted
//                to 16 bits and encoded as a session does; peer: PhysicsFS
//                reading the same members and zlib unpacking them (the bytes
//                every load must move)
//   LoadLarge    the same for one 4096 x 4096 picture of one colour (a 65 KB
//                cache file) with a catalogue tile's settings (run-length
//                encoded, dithered): the pixels dominate, not the files
// Items are pixels, so the rates print as megapixels per second.
#include "bench/RatioTable.h"

#include <benchmark/benchmark.h>
#include <physfs.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/images/CJPEGFileIO.h"
#include "graphics/images/CStandAloneFrame.h"
#include "graphics/images/FrameCacheFile.h"

namespace
{

unsigned const kWidth = 720, kHeight = 540;

// A picture with smooth shading, edges and a translucent border, like a menu
// background or a sprite sheet.
void MakePicture(CFrame* frame, unsigned width, unsigned height, unsigned seed, bool sprite)
{
    frame->Initialize(width, height, 32);
    uint8_t* p = frame->GetBuffer();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x, p += 4)
        {
            p[0] = (uint8_t)(x * 255 / width + seed);
            p[1] = (uint8_t)(y * 255 / height);
            p[2] = (uint8_t)(128 + 100 * std::sin((x + y + seed) * 0.05));
            unsigned alpha = 255;
            if (sprite)
            {
                int const dx = (int)x - (int)width / 2, dy = (int)y - (int)height / 2;
                int const r2 = dx * dx + dy * dy, edge = (int)(width * width / 4);
                alpha = r2 > edge ? 0 : r2 > edge * 3 / 4 ? 128 : 255;
            }
            p[3] = (uint8_t)alpha;
        }
}

// A JPEG at quality 90 of the picture in 24 bits.
std::vector<unsigned char> EncodeJpeg(CFrame* picture)
{
    CFile file;
    file.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE);
    CJPEGFileIO::SaveJPEGToOpenFile(picture, &file, 90, CJPEGFileIO::ENCODER_LIBJPEG);
    std::vector<unsigned char> bytes(file.GetLength());
    file.SeekAbsolute(0);
    file.Read(bytes.data(), (unsigned)bytes.size());
    return bytes;
}

std::vector<unsigned char> const& JpegFile()
{
    static std::vector<unsigned char> s_File;
    if (s_File.empty())
    {
        CFrame picture;
        MakePicture(&picture, kWidth, kHeight, 3, false);
        s_File = EncodeJpeg(&picture);
    }
    return s_File;
}

unsigned const kPhotoWidth = 1920, kPhotoHeight = 1080;

// Shading with fine texture and noise in every channel: many non-zero
// coefficients per block, as in a photograph, so the entropy decoder does
// most of the work.
std::vector<unsigned char> const& PhotoFile()
{
    static std::vector<unsigned char> s_File;
    if (s_File.empty())
    {
        CFrame picture;
        picture.Initialize(kPhotoWidth, kPhotoHeight, 32);
        uint8_t* p = picture.GetBuffer();
        uint32_t noise = 12345;
        for (unsigned y = 0; y < kPhotoHeight; ++y)
            for (unsigned x = 0; x < kPhotoWidth; ++x, p += 4)
            {
                noise = noise * 1103515245u + 12345u;
                int const grain = (int)((noise >> 16) & 31) - 16;
                double const shade = 110 + 60 * std::sin(x * 0.004) * std::cos(y * 0.006);
                double const texture = 25 * std::sin(x * 0.31 + y * 0.17) * std::sin(y * 0.23 - x * 0.07);
                for (int c = 0; c < 3; ++c)
                {
                    int const v = (int)(shade + texture * (c + 1) / 2 + grain + c * 20);
                    p[c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
                }
                p[3] = 255;
            }
        s_File = EncodeJpeg(&picture);
    }
    return s_File;
}

// ---- JPEG decode -----------------------------------------------------------

void DecodeOurs(benchmark::State& state, std::vector<unsigned char> const& jpeg, unsigned pixels)
{
    CJPEGFileIO codec;
    for (auto _ : state)
    {
        CFrame frame;
        if (!codec.ReadBitsFromBuffer(&frame, jpeg.data(), (unsigned)jpeg.size(), "bench", 24))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void DecodePeer(benchmark::State& state, std::vector<unsigned char> const& jpeg, unsigned width, unsigned height)
{
    tjhandle handle = tjInitDecompress();
    for (auto _ : state)
    {
        // The same work as ours: a new block for the pixels each time.
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[(size_t)width * height * 3]);
        if (tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), pixels.get(), (int)width, 0,
                          (int)height, TJPF_BGR, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.get());
    }
    tjDestroy(handle);
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_JpegDecode_Ours(benchmark::State& state)
{
    DecodeOurs(state, JpegFile(), kWidth * kHeight);
}

void BM_JpegDecode_Peer(benchmark::State& state)
{
    DecodePeer(state, JpegFile(), kWidth, kHeight);
}

void BM_JpegPhoto_Ours(benchmark::State& state)
{
    DecodeOurs(state, PhotoFile(), kPhotoWidth * kPhotoHeight);
}

void BM_JpegPhoto_Peer(benchmark::State& state)
{
    DecodePeer(state, PhotoFile(), kPhotoWidth, kPhotoHeight);
}

// ---- Cache body inflate ----------------------------------------------------

std::vector<unsigned char> const& CacheBody()
{
    static std::vector<unsigned char> s_Body;
    if (s_Body.empty())
    {
        CFrame picture;
        MakePicture(&picture, kWidth, kHeight, 5, true);
        CFile file;
        file.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE);
        picture.SaveCompressedToOpenFile(&file, 65, true);
        s_Body.resize(file.GetLength());
        file.SeekAbsolute(0);
        file.Read(s_Body.data(), (unsigned)s_Body.size());
    }
    return s_Body;
}

void BM_CacheInflate_Ours(benchmark::State& state)
{
    std::vector<unsigned char> const& body = CacheBody();
    for (auto _ : state)
    {
        unsigned char* block = new unsigned char[body.size()];
        memcpy(block, body.data(), body.size());
        CFile file;
        file.Open(new CMemFileBuf(block, body.size()), FILEMODE_READ);
        CFrame frame;
        if (!frame.LoadCompressedFromOpenFile(&file))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_CacheInflate_Peer(benchmark::State& state)
{
    std::vector<unsigned char> const& body = CacheBody();
    // Kind byte, then the container: marker, packed length, unpacked length.
    uint32_t packed, unpacked;
    memcpy(&packed, &body[2], 4);
    memcpy(&unpacked, &body[6], 4);
    for (auto _ : state)
    {
        std::unique_ptr<unsigned char[]> out(new unsigned char[unpacked]);
        uLongf length = unpacked;
        if (uncompress(out.get(), &length, &body[10], packed) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// ---- Dithering and encoding ------------------------------------------------

CFrame const& Picture32()
{
    static CFrame s_Picture;
    if (!s_Picture.GetBuffer())
        MakePicture(&s_Picture, kWidth, kHeight, 9, true);
    return s_Picture;
}

void BM_Dither16_Ours(benchmark::State& state)
{
    for (auto _ : state)
    {
        CFrame frame;
        frame.Initialize(&Picture32());
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add(new CFilterChangeBitDepth(true, 16));
        chain.Filter(&frame);
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Dither16_Peer(benchmark::State& state)
{
    for (auto _ : state)
    {
        CFrame frame;
        frame.Initialize(&Picture32());
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The dither that run-length encoding at 16 bits applies (DitherFrameTo16,
// 64 green levels), alone.
void BM_DitherRLE16_Ours(benchmark::State& state)
{
    for (auto _ : state)
    {
        CFrame frame;
        frame.Initialize(&Picture32());
        DitherFrameTo16(&frame);
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_DitherRLE16_Peer(benchmark::State& state)
{
    BM_Dither16_Peer(state);
}

void BM_RLEEncode_Ours(benchmark::State& state)
{
    unsigned const saved = CFrame::GetDefaultGraphicBitDepth();
    CFrame::SetDefaultGraphicBitDepth(16);
    for (auto _ : state)
    {
        // The alpha plane of the 16-bit picture comes from its 32-bit source.
        CFrame frame;
        frame.Initialize(&Picture32());
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add(new CFilterChangeBitDepth(false, 16));
        chain.Add(CFrameFilter::FILTER_RLE_COLOR0);
        chain.Filter(&frame);
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    CFrame::SetDefaultGraphicBitDepth(saved);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_RLEEncode_Peer(benchmark::State& state)
{
    for (auto _ : state)
    {
        CFrame frame;
        frame.Initialize(&Picture32());
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add(new CFilterChangeBitDepth(false, 16));
        chain.Filter(&frame);
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// ---- The whole load of 40 pictures from an archive ---------------------------

struct CArchiveSet
{
    std::string m_Folder;              // the data folder
    std::string m_Archive;             // the archive with the cache files
    std::vector<std::string> m_Names;  // picture names below Resources
    std::vector<std::string> m_Members; // their cache members
    unsigned long m_Pixels = 0;
};

// The cache file of a picture as the engine writes it.
std::vector<unsigned char> CacheFileBytes(CFrame const& picture, std::string const& folder)
{
    std::string const staging = folder + "/staging.Frame";
    WriteFrameCacheFile(&picture, staging.c_str(), FILEMODE_NAME_UNCHANGED, 65, true);
    FILE* f = fopen(staging.c_str(), "rb");
    std::vector<unsigned char> bytes;
    int c;
    while (f && (c = fgetc(f)) != EOF)
        bytes.push_back((unsigned char)c);
    if (f)
        fclose(f);
    unlink(staging.c_str());
    return bytes;
}

// An archive in a new data folder; make(writer, set) adds the members.
template <class Make> void MakeArchiveSet(CArchiveSet* set, Make make)
{
    char folder[] = "/tmp/bench_images_XXXXXX";
    set->m_Folder = mkdtemp(folder);
    set->m_Archive = set->m_Folder + "/Lumaro.zip";
    CZipWriter writer;
    writer.Begin(set->m_Archive.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS);
    make(writer, *set);
    writer.Finish();
}

void RemoveArchiveSet(CArchiveSet const& set)
{
    if (set.m_Archive.empty())
        return;
    unlink(set.m_Archive.c_str());
    rmdir(set.m_Folder.c_str());
}

CArchiveSet s_Forty, s_Large;

CArchiveSet& ArchiveSet()
{
    if (!s_Forty.m_Archive.empty())
        return s_Forty;
    MakeArchiveSet(&s_Forty,
                   [](CZipWriter& writer, CArchiveSet& set)
                   {
                       for (unsigned i = 0; i < 40; ++i)
                       {
                           bool const background = i < 2;
                           unsigned const w = background ? kWidth : 48 + (i * 13) % 80,
                                          h = background ? kHeight : 32 + (i * 7) % 64;
                           CFrame picture;
                           MakePicture(&picture, w, h, i, !background);
                           std::string const name =
                               background ? "Background" + std::to_string(i) : "Sprite" + std::to_string(i);
                           std::vector<unsigned char> const bytes = CacheFileBytes(picture, set.m_Folder);
                           std::string const member = "Cache/Resources/Menu/" + name + ".Frame";
                           writer.AddMember(member.c_str(), bytes.data(), (uint32_t)bytes.size());
                           set.m_Names.push_back(name);
                           set.m_Members.push_back(member);
                           set.m_Pixels += (unsigned long)w * h;
                       }
                   });
    return s_Forty;
}

unsigned const kLargeSide = 4096;

// One 4096 x 4096 picture of one colour (a 65 KB cache file) with the
// settings of a catalogue tile: run-length encoded, dithered, loss-less,
// not cropped, not un-blended.
CArchiveSet& LargeSet()
{
    if (!s_Large.m_Archive.empty())
        return s_Large;
    MakeArchiveSet(&s_Large,
                   [](CZipWriter& writer, CArchiveSet& set)
                   {
                       CFrame picture;
                       picture.Initialize(kLargeSide, kLargeSide, 32);
                       uint32_t* p = reinterpret_cast<uint32_t*>(picture.GetBuffer());
                       std::fill(p, p + size_t(kLargeSide) * kLargeSide, 0xFFA05A28u);
                       std::vector<unsigned char> const bytes = CacheFileBytes(picture, set.m_Folder);
                       writer.AddMember("Cache/Resources/Menu/Tile.Frame", bytes.data(),
                                        (uint32_t)bytes.size());
                       static char const kSettings[] = "CStandAloneFrame\r\n{\r\n\tRun Length Encode=1\r\n"
                                                       "\tCrop Color 0=0\r\n\tDo Dither=1\r\n\tLoss Less "
                                                       "2=1\r\n\tBlended With Black=0\r\n}\r\n";
                       writer.AddMember("Resources/Menu/Tile.txt", kSettings, sizeof kSettings - 1);
                       set.m_Names.push_back("Tile");
                       set.m_Members.push_back("Cache/Resources/Menu/Tile.Frame");
                       set.m_Pixels = (unsigned long)kLargeSide * kLargeSide;
                   });
    return s_Large;
}

// Loads every picture of the set from its archive, as a 16-bit session does.
void LoadOurs(benchmark::State& state, CArchiveSet& set)
{
    char saved[sizeof pDataDir];
    strcpy(saved, pDataDir);
    strcpy(pDataDir, set.m_Folder.c_str());
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    tree->AddArchiveToTree(set.m_Archive.c_str(), 1, 0, "", false, FILEMODE_NAME_UNCHANGED | FILEMODE_READ);
    bool const wasUsing = UsingZipFile;
    UsingZipFile = true;
    unsigned const savedDepth = CFrame::GetDefaultGraphicBitDepth();
    CFrame::SetDefaultGraphicBitDepth(16);
    for (auto _ : state)
    {
        for (std::string const& name : set.m_Names)
        {
            std::unique_ptr<CFrame> frame(CFrame::NewAndLoadAndBuildIfRequired(
                "Resources/Menu", name.c_str(), nullptr, true, 0, CStandAloneFrame::SGetClassInfo()));
            if (!frame)
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(frame.get());
        }
    }
    CFrame::SetDefaultGraphicBitDepth(savedDepth);
    UsingZipFile = wasUsing;
    tree->Reset();
    strcpy(pDataDir, saved);
    state.SetItemsProcessed(state.iterations() * set.m_Pixels);
}

void LoadPeer(benchmark::State& state, CArchiveSet& set)
{
    PHYSFS_mount(set.m_Archive.c_str(), nullptr, 1);
    for (auto _ : state)
    {
        for (std::string const& member : set.m_Members)
        {
            PHYSFS_File* file = PHYSFS_openRead(member.c_str());
            if (!file)
            {
                state.SkipWithError("open failed");
                break;
            }
            PHYSFS_sint64 const length = PHYSFS_fileLength(file);
            std::unique_ptr<unsigned char[]> bytes(new unsigned char[length]);
            PHYSFS_readBytes(file, bytes.get(), length);
            PHYSFS_close(file);
            uint32_t packed, unpacked;
            memcpy(&packed, &bytes[10], 4);
            memcpy(&unpacked, &bytes[14], 4);
            std::unique_ptr<unsigned char[]> out(new unsigned char[unpacked]);
            uLongf n = unpacked;
            uncompress(out.get(), &n, &bytes[18], packed);
            benchmark::DoNotOptimize(out.get());
        }
    }
    PHYSFS_unmount(set.m_Archive.c_str());
    state.SetItemsProcessed(state.iterations() * set.m_Pixels);
}

void BM_Load40_Ours(benchmark::State& state)
{
    LoadOurs(state, ArchiveSet());
}

void BM_Load40_Peer(benchmark::State& state)
{
    LoadPeer(state, ArchiveSet());
}

void BM_LoadLarge_Ours(benchmark::State& state)
{
    LoadOurs(state, LargeSet());
}

void BM_LoadLarge_Peer(benchmark::State& state)
{
    LoadPeer(state, LargeSet());
}

} // namespace

BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegPhoto_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegPhoto_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheInflate_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheInflate_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither16_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither16_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitherRLE16_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitherRLE16_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RLEEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RLEEncode_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load40_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load40_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLarge_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLarge_Peer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PHYSFS_init(argv[0]);
    bench::CRatioReporter reporter("_Ours", "_Peer", "engine", "peer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(
        "Picture loading against its peers (JpegDecode, JpegPhoto: tjDecompress2; CacheInflate: zlib "
        "uncompress; Dither16, DitherRLE16: copy only; RLEEncode: copy and depth change only; Load40: "
        "PhysicsFS read + zlib uncompress; LoadLarge: the same):");
    benchmark::Shutdown();
    PHYSFS_deinit();
    RemoveArchiveSet(s_Forty);
    RemoveArchiveSet(s_Large);
    return 0;
}
