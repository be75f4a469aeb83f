// Sequence cache files: the layout written, what loads back, and how damaged
// or hostile files are refused.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "core/files/CZLibCompressor.h"
#include "core/objects/CObjectStream.h"
#include "graphics/sequences/CSequenceFrameInfoList.h"
#include "os/FatalReport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tests/graphics/sequences/SequenceTestSupport.h"

namespace
{
std::string Save(CSequence& sequence, bool wasRLE = true, bool* ok = nullptr)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CFile file;
    file.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE);
    bool const written = sequence.SaveCompressedSequenceToOpenFile(&file, 80, true, wasRLE);
    if (ok)
        *ok = written;
    return BytesOf(memory);
}

bool Load(CSequence* sequence, std::string const& bytes)
{
    CFile file;
    OpenForReading(&file, bytes);
    return sequence->LoadCompressedSequenceFromOpenFile(&file);
}

std::string Unpack(std::string const& bytes, size_t at, uint32_t* packed)
{
    *packed = U32At(bytes, at + 1);
    uLongf length = U32At(bytes, at + 5);
    std::string out(length, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &length,
                   reinterpret_cast<Bytef const*>(bytes.data() + at + 9), *packed) != Z_OK)
        return "<damaged>";
    out.resize(length);
    return out;
}

// A cache file made of the given object text and, when given, a strip.
std::string CacheOf(std::string const& text, CFrame* strip = nullptr)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CFile file;
    file.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE);
    CZLibCompressor compressor;
    compressor.CompressAndWrite(&file, reinterpret_cast<unsigned char const*>(text.data()), text.size(), 9);
    if (strip)
        strip->SaveCompressedToOpenFile(&file, 80, true);
    return BytesOf(memory);
}

std::string TextOf(CObject const& a, CObject const& b)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    a.WriteAscii(&stream, true);
    b.WriteAscii(&stream, true);
    return BytesOf(memory);
}

CFrameInfo* InfoOf(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x = 0, int32_t y = 0)
{
    CFrameInfo* info = new CFrameInfo();
    info->m_Left = left;
    info->m_Top = top;
    info->m_Right = right;
    info->m_Bottom = bottom;
    info->m_UpperLeftXOffset = x;
    info->m_UpperLeftYOffset = y;
    return info;
}

// The sequence of three frames the layout tests use: 10 x 20, 12 x 18, null.
void AddThreeFrames(CSequence* sequence)
{
    sequence->AddFrame(NewTestFrame(10, 20, -2, -3, 40), false, false);
    sequence->AddFrame(NewTestFrame(12, 18, -4, -1, 90), false, false);
    sequence->AddFrame(nullptr, false, false);
}
} // namespace

TEST(SequenceCache, FileLayoutAndFrameInfos)
{
    CSequence sequence;
    AddThreeFrames(&sequence);
    bool ok = false;
    std::string const bytes = Save(sequence, true, &ok);
    ASSERT_TRUE(ok);

    // Offset 0: the container marker; 1: packed length; 5: text length.
    ASSERT_GT(bytes.size(), 9u);
    EXPECT_EQ(bytes[0], 1);
    uint32_t packed = 0;
    std::string const text = Unpack(bytes, 0, &packed);
    EXPECT_EQ(text.size(), U32At(bytes, 5));
    EXPECT_EQ(text.compare(0, 12, "CSequence\r\n{"), 0) << text;
    EXPECT_NE(text.find("}\r\nCSequenceFrameInfoList\r\n{"), std::string::npos) << text;
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        EXPECT_EQ(text[i - 1], '\r') << "every line ends \\r\\n";

    // The text reads back as the two objects, frame infos in strip order.
    CObjectStream stream;
    OpenForReading(&stream, text);
    CSequence readSequence;
    CSequenceFrameInfoList infos;
    ASSERT_TRUE(readSequence.ReadAscii(&stream));
    ASSERT_TRUE(infos.ReadAscii(&stream));
    ASSERT_EQ(infos.GetNumFrameInfos(), 3u);
    struct
    {
        int32_t left, top, right, bottom, x, y;
    } const expected[] = {{0, 0, 10, 20, -2, -3}, {10, 0, 22, 18, -4, -1}};
    for (unsigned i = 0; i < 2; ++i)
    {
        CFrameInfo const* info = infos.GetFrameInfo(i);
        ASSERT_NE(info, nullptr) << i;
        EXPECT_EQ(info->m_Left, expected[i].left) << i;
        EXPECT_EQ(info->m_Top, expected[i].top) << i;
        EXPECT_EQ(info->m_Right, expected[i].right) << i;
        EXPECT_EQ(info->m_Bottom, expected[i].bottom) << i;
        EXPECT_EQ(info->m_UpperLeftXOffset, expected[i].x) << i;
        EXPECT_EQ(info->m_UpperLeftYOffset, expected[i].y) << i;
    }
    EXPECT_EQ(infos.GetFrameInfo(2), nullptr);
    EXPECT_TRUE(infos.m_WasRLE);
    EXPECT_EQ(infos.m_Flags, sequence.GetFlags());

    // Then the strip, 22 x 20, as a loss-less built-image body: kind byte 1,
    // a container of 4 x 22 x 20 plane bytes, width and height.
    size_t const strip = 9 + packed;
    ASSERT_GT(bytes.size(), strip + 10);
    EXPECT_EQ(bytes[strip], 1);
    EXPECT_EQ(bytes[strip + 1], 1);
    uint32_t stripPacked = 0;
    EXPECT_EQ(Unpack(bytes, strip + 1, &stripPacked).size(), 4u * 22 * 20);
    size_t const size = strip + 1 + 9 + stripPacked;
    ASSERT_EQ(bytes.size(), size + 8);
    EXPECT_EQ(U32At(bytes, size), 22u);
    EXPECT_EQ(U32At(bytes, size + 4), 20u);
}

TEST(SequenceCache, ReadsBackTwoFramesAndANullFrame)
{
    DepthScope depth(16);
    CSequence sequence;
    AddThreeFrames(&sequence);
    CSequence back;
    ASSERT_TRUE(Load(&back, Save(sequence, true)));
    ASSERT_EQ(back.GetTotalFrames(), 3u);
    struct
    {
        unsigned w, h;
        int x, y;
    } const expected[] = {{10, 20, -2, -3}, {12, 18, -4, -1}};
    for (unsigned i = 0; i < 2; ++i)
    {
        CFrameInterface* frame = back.GetpFrame(i);
        ASSERT_NE(frame, nullptr) << i;
        EXPECT_EQ(frame->GetWidth(), expected[i].w) << i;
        EXPECT_EQ(frame->GetHeight(), expected[i].h) << i;
        EXPECT_EQ(frame->GetUpperLeftOffsetX(), expected[i].x) << i;
        EXPECT_EQ(frame->GetUpperLeftOffsetY(), expected[i].y) << i;
        // Converted to the default depth and run-length encoded.
        EXPECT_EQ(frame->GetBitDepth(), 16u) << i;
        EXPECT_NE(frame->GetFlags() & FRAME_RLE_MASK, 0u) << i;
    }
    EXPECT_EQ(back.GetpFrame(2), nullptr);
    CRect bounds;
    back.GetBoundingRect(&bounds);
    EXPECT_EQ(bounds.left, -4);
    EXPECT_EQ(bounds.top, -3);
    EXPECT_EQ(bounds.right, 8);
    EXPECT_EQ(bounds.bottom, 17);
}

TEST(SequenceCache, PixelsComeBackFromTheirPlaceInTheStrip)
{
    // At 32 bits without encoding the frames come back exactly.
    DepthScope depth(32);
    CSequence sequence;
    AddThreeFrames(&sequence);
    CSequence back;
    ASSERT_TRUE(Load(&back, Save(sequence, false)));
    for (unsigned i = 0; i < 2; ++i)
    {
        CFrameInterface* original = sequence.GetpFrame(i);
        CFrameInterface* loaded = back.GetpFrame(i);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetFlags() & FRAME_RLE_MASK, 0u);
        CRect r;
        original->GetClippingRect(&r);
        unsigned differences = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
            {
                CColor a, b;
                original->PPoint(x, y, &a);
                loaded->PPoint(x, y, &b);
                differences += a.Get32() != b.Get32();
            }
        EXPECT_EQ(differences, 0u) << "frame " << i;
    }
}

TEST(SequenceCache, SettingsComeFromTheFrameInfoList)
{
    CSequence written;
    written.SetFPS(30.0f);
    written.EditorSetBlitType(1);
    CSequenceFrameInfoList infos;
    infos.m_FPS = 12.0f;
    infos.m_Flags = 5;
    infos.m_BlitType = 0;
    CSequence back;
    ASSERT_TRUE(Load(&back, CacheOf(TextOf(written, infos))));
    EXPECT_FLOAT_EQ(back.GetFPS(), 12.0f);
    EXPECT_EQ(back.GetFlags(), 5u);
    EXPECT_EQ(back.GetBlitTypeIndex(), 0);
    EXPECT_EQ(back.GetTotalFrames(), 0u);
}

TEST(SequenceCache, DitherBitChoosesTheDepthChange)
{
    // A smooth gradient: converting it to 16 bits with dither changes some
    // pixels that the plain conversion rounds alike.
    DepthScope depth(16);
    CFrame* gradient = new CFrame();
    gradient->Initialize(64, 8, 32);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 64; ++x)
            gradient->PSet(x, y, CColor(x * 2, 100 + x / 2, 50 + y, 255));
    CSequence sequence;
    sequence.AddFrame(gradient, false, false);
    std::string plain, dithered;
    sequence.EditorSetDoDither(false);
    plain = Save(sequence, false);
    sequence.EditorSetDoDither(true);
    dithered = Save(sequence, false);

    CSequence a, b;
    ASSERT_TRUE(Load(&a, plain));
    ASSERT_TRUE(Load(&b, dithered));
    ASSERT_NE(a.GetpFrame(0), nullptr);
    ASSERT_NE(b.GetpFrame(0), nullptr);
    unsigned differences = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            differences += a.GetpFrame(0)->PPoint(x, y) != b.GetpFrame(0)->PPoint(x, y);
    EXPECT_GT(differences, 0u);
}

TEST(SequenceCache, DamagedAndHostileFiles)
{
    CSequence sequence;
    AddThreeFrames(&sequence);
    std::string const good = Save(sequence, true);
    uint32_t packed = 0;
    Unpack(good, 0, &packed);
    size_t const strip = 9 + packed;

    struct
    {
        char const* what;
        std::string bytes;
    } const refused[] = {
        {"first byte not 1", std::string(1, '\2') + good.substr(1)},
        {"empty file", std::string()},
        {"text container cut short", good.substr(0, 20)},
        {"text that is no sequence", CacheOf("CFrameInfo\r\n{\r\n}\r\n")},
        {"text without frame infos", CacheOf("CSequence\r\n{\r\n}\r\n")},
        {"strip cut short", good.substr(0, strip + 30)},
        {"strip container damaged",
         good.substr(0, strip + 12) + std::string(40, '\x55') + good.substr(strip + 52)},
    };
    for (auto const& c : refused)
    {
        CSequence back;
        back.AddFrame(NewTestFrame(2, 2), false, false);
        EXPECT_FALSE(Load(&back, c.bytes)) << c.what;
        EXPECT_EQ(back.GetTotalFrames(), 0u) << c.what;
    }
}

// A frame the file places outside its own strip cannot be made from its
// pixels: the file is damaged, and its load fails (the list then holds an
// empty sequence) instead of showing the other frames with holes.
TEST(SequenceCache, AFrameOutsideTheStripRefusesTheFile)
{
    CFrame strip;
    strip.Initialize(10, 5, 32);
    strip.Fill(CColor(10, 20, 30, 255));
    CSequence written;
    struct
    {
        char const* what;
        CFrameInfo* info; // null: none besides the whole strip
    } const table[] = {
        {"the whole strip alone", nullptr},
        {"wider than the strip", InfoOf(0, 0, 50, 5)},
        {"left of it", InfoOf(-4, 0, 3, 5)},
        {"below it", InfoOf(0, 2, 4, 9)},
        {"inverted", InfoOf(6, 0, 2, 5)},
        {"empty", InfoOf(3, 3, 3, 3)},
        {"wrapping", InfoOf(0x7FFFFFF0, 0, static_cast<int32_t>(0x80000010u), 5)},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        CSequenceFrameInfoList infos;
        infos.m_Flags = 0;
        infos.AddFrameInfo(InfoOf(0, 0, 10, 5, -1, -1));
        if (row.info)
            infos.AddFrameInfo(row.info);
        std::string const bytes = CacheOf(TextOf(written, infos), &strip);
        CSequence back;
        std::string reason;
        bool const whole = CSequence::CacheDataIsWhole(reinterpret_cast<unsigned char const*>(bytes.data()),
                                                       bytes.size(), &reason);
        if (!row.info)
        {
            ASSERT_TRUE(Load(&back, bytes));
            ASSERT_EQ(back.GetTotalFrames(), 1u);
            ASSERT_NE(back.GetpFrame(0), nullptr);
            EXPECT_EQ(back.GetpFrame(0)->GetWidth(), 10u);
            EXPECT_EQ(back.GetpFrame(0)->GetUpperLeftOffsetX(), -1);
            EXPECT_TRUE(whole) << reason;
            continue;
        }
        EXPECT_FALSE(Load(&back, bytes));
        EXPECT_EQ(back.GetTotalFrames(), 0u);
        EXPECT_FALSE(whole);
        EXPECT_EQ(reason, "its frame 1 does not lie inside its strip of 10 x 5 pixels");
    }
}

// A cache file from outside may name a blit type or a system pointer that
// the engine lacks. Loading the game's own file reports that as fatal; the
// whole-file check, which decides whether an outside file is taken, refuses
// it with the reason and the process goes on.
TEST(SequenceCache, TheWholeFileCheckRefusesUnknownNamesWithoutEndingTheProcess)
{
    CFrame strip;
    strip.Initialize(6, 4, 32);
    strip.Fill(CColor(10, 20, 30, 255));
    CSequence written;
    CSequenceFrameInfoList infos;
    infos.m_Flags = 0;
    infos.AddFrameInfo(InfoOf(0, 0, 6, 4));
    std::string const text = TextOf(written, infos);
    // The value of a property line of the sequence's block replaced, or the
    // line added when the block does not hold it.
    auto withValue = [&text](std::string const& name, std::string const& value)
    {
        std::string edited = text;
        size_t const at = edited.find(name + "=");
        size_t const block = edited.find("}\r\n");
        if (at != std::string::npos && at < block)
        {
            size_t const start = at + name.size() + 1;
            edited.replace(start, edited.find("\r\n", start) - start, value);
        }
        else
            edited.insert(edited.find("{\r\n") + 3, "\t" + name + "=" + value + "\r\n");
        return edited;
    };
    struct
    {
        char const* what;
        std::string text;
        char const* names; // in the reason
    } const table[] = {
        {"a blit type", withValue("Blit Type", "No Such Blit"), "No Such Blit"},
        {"a system pointer", withValue("System Cursor Replacement", "No Such Pointer"), "No Such Pointer"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        ASSERT_NE(std::string::npos, row.text.find(row.names)) << row.text;
        std::string const bytes = CacheOf(row.text, &strip);
        ChildResult const r = RunInChild(
            [&bytes]
            {
                // A hook of the caller's own is in place before and after.
                FatalReportHook const mine = [](char const*, char const*) { _exit(3); };
                FatalReportHook const before = ExchangeFatalReportHook(mine);
                std::string reason;
                bool const whole = CSequence::CacheDataIsWhole(
                    reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), &reason);
                bool const kept = ExchangeFatalReportHook(before) == mine;
                printf("%s%s: %s\n", kept ? "" : "hook lost, ", whole ? "taken" : "refused", reason.c_str());
            });
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out;
        EXPECT_EQ(0u, r.out.find("refused: ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(row.names)) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("SYSTEM MESSAGE")) << r.out;
        // Here too, where the leak checker sees what the refusal leaves.
        std::string reason;
        EXPECT_FALSE(CSequence::CacheDataIsWhole(reinterpret_cast<unsigned char const*>(bytes.data()),
                                                 bytes.size(), &reason));
        EXPECT_NE(std::string::npos, reason.find(row.names)) << reason;
    }
    // The same text with names the engine has is taken.
    std::string const good = CacheOf(text, &strip);
    std::string reason;
    EXPECT_TRUE(CSequence::CacheDataIsWhole(reinterpret_cast<unsigned char const*>(good.data()), good.size(),
                                            &reason))
        << reason;
}

// Damaged pointers and animations are refused whole, with the reason:
// every window of 256 bytes zeroed, every truncation (one that removes the
// whole strip as well), and bytes added after the strip. A sample-like
// pointer: three frames of an arrow with a translucent shadow.
TEST(SequenceCache, TheWholeFileCheckRefusesEveryDamagedCopy)
{
    CSequence pointer;
    for (unsigned i = 0; i < 3; ++i)
        pointer.AddFrame(NewTestFrame(12 + i, 19, -1, -2, static_cast<unsigned char>(40 * i)), false, false);
    bool saved = false;
    std::string const whole = Save(pointer, true, &saved);
    ASSERT_TRUE(saved);
    auto isWhole = [](std::string const& bytes, std::string* reason)
    {
        return CSequence::CacheDataIsWhole(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
                                           reason);
    };
    std::string reason;
    ASSERT_TRUE(isWhole(whole, &reason)) << reason;
    for (size_t at = 0; at < whole.size(); at += 19)
    {
        std::string zeroed = whole;
        std::fill(zeroed.begin() + at, zeroed.begin() + std::min(zeroed.size(), at + 256), '\0');
        if (zeroed == whole)
            continue;
        EXPECT_FALSE(isWhole(zeroed, &reason)) << "zeroed from " << at;
        EXPECT_FALSE(reason.empty());
    }
    for (size_t length = 0; length < whole.size(); length += 5)
        EXPECT_FALSE(isWhole(whole.substr(0, length), &reason)) << "cut to " << length;

    uint32_t packed = 0;
    Unpack(whole, 0, &packed);
    struct
    {
        char const* what;
        std::string data;
        std::string reason; // the reason begins with this
    } const table[] = {
        {"empty", "", "it is empty"},
        {"not a container", "junk", "it does not start with a compressed container of its properties"},
        {"the strip cut off", whole.substr(0, 9 + packed),
         "it is cut short: the strip of its frames is missing"},
        {"the strip cut short", whole.substr(0, whole.size() - 9), "its strip of frames does not decode: "},
        {"bytes added", whole + "abc", "3 bytes follow its strip, where the file should end"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(isWhole(row.data, &reason));
        EXPECT_EQ(row.reason, reason.substr(0, row.reason.size())) << reason;
    }
    // The loader itself takes a file whose strip was never written as null
    // frames, but not a strip cut short.
    CSequence back;
    EXPECT_TRUE(Load(&back, whole.substr(0, 9 + packed)));
    EXPECT_EQ(nullptr, back.GetpFrame(0));
    EXPECT_FALSE(Load(&back, whole.substr(0, whole.size() - 9)));
}

TEST(SequenceCache, FramesWithoutAreaAreWrittenWithoutAStrip)
{
    CSequence sequence;
    sequence.AddFrame(new CFrame(), false, false);
    sequence.AddFrame(nullptr, false, false);
    bool ok = false;
    std::string const bytes = Save(sequence, true, &ok);
    ASSERT_TRUE(ok);
    uint32_t packed = 0;
    Unpack(bytes, 0, &packed);
    EXPECT_EQ(bytes.size(), 9u + packed); // no strip

    CSequence back;
    ASSERT_TRUE(Load(&back, bytes));
    EXPECT_EQ(back.GetTotalFrames(), 2u);
    EXPECT_EQ(back.GetpFrame(0), nullptr);
    EXPECT_EQ(back.GetpFrame(1), nullptr);
}

TEST(SequenceCache, SavedAndLoadedThroughTheDataFolder)
{
    TempDir data;
    DataFolderScope scope(data.Path());
    CSequence sequence;
    AddThreeFrames(&sequence);
    ASSERT_TRUE(sequence.SaveACompressedSequence("Resources/Sequences", "Walk", 80, true, true));
    // Written beside its name and renamed: nothing else is left.
    EXPECT_EQ(TempDir::List(data.Path("Cache/Resources/Sequences")),
              std::vector<std::string>{"Walk.Sequence"});
    CJString path;
    CSequence::GetCompressedPathAndName(&path, "Resources/Sequences", "Walk");
    EXPECT_STREQ(path.GetCharPtr(), "Cache/Resources/Sequences/Walk.Sequence");

    CSequence back;
    EXPECT_TRUE(back.LoadIfFailBuildNative("Resources/Sequences", "Walk", nullptr));
    EXPECT_EQ(back.GetTotalFrames(), 3u);

    // A missing cache loads nothing and leaves the sequence empty.
    CSequence missing;
    EXPECT_FALSE(missing.LoadACompressedSequence("Resources/Sequences", "Run"));
    EXPECT_FALSE(missing.LoadIfFailBuildNative("Resources/Sequences", "Run", nullptr));
    EXPECT_EQ(missing.GetTotalFrames(), 0u);

    // A cache that cannot be written (a folder holds its name) is reported,
    // and the old cache elsewhere stays as it was.
    data.WriteFile("Cache/Resources/Sequences/Jump.Sequence/keep", "x");
    EXPECT_FALSE(sequence.SaveACompressedSequence("Resources/Sequences", "Jump", 80, true, true));
    EXPECT_TRUE(back.LoadACompressedSequence("Resources/Sequences", "Walk"));
}
