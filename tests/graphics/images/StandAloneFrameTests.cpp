// Stand-alone frames and their build settings, and the frame list that finds
// pictures by name on disk, in archives and in the cache folder.
#include "ImageTestSupport.h"

#include "core/files/CZipArchiveTree.h"
#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/CFrameList.h"
#include "graphics/images/CStandAloneFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "tests/support/HostSandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace
{

Bytes OneColourTGA(unsigned width, unsigned height, unsigned char red)
{
    Bytes data = TGAHeader(0, 0, 10, width, height, 32, 0x20);
    for (unsigned y = 0; y < height; ++y)
    {
        data.push_back((unsigned char)(0x80 | (width - 1)));
        Bytes const p = {10, 20, red, 255};
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

class DepthScope
{
public:
    explicit DepthScope(unsigned depth) : m_Saved(CFrame::GetDefaultGraphicBitDepth())
    {
        CFrame::SetDefaultGraphicBitDepth(depth);
    }
    ~DepthScope() { CFrame::SetDefaultGraphicBitDepth(m_Saved); }

private:
    unsigned m_Saved;
};

// An archive at zip, made by Python's zipfile, holding the file as its one
// member of that name.
ChildResult PackOneMember(std::string const& zip, std::string const& member, std::string const& file)
{
    return RunProgram({PythonProgram(), "-c",
                       "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
                       "z.write(sys.argv[2], sys.argv[3])\n"
                       "z.close()\n",
                       zip, file, member});
}

// In a child process: the archive mounted, held open, and from then on every
// open the system makes fails with the error (0: none). A child that cannot
// do so ends with status 3 (no archive) or 4 (no filter).
void MountAndFailEveryOpen(std::string const& zip, int error)
{
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    if (!tree->AddArchiveToTree(zip.c_str(), 1, 0, "", false, FILEMODE_NAME_UNCHANGED | FILEMODE_READ))
        std::exit(3);
    UsingZipFile = true;
    int const calls[] = {SYS_open, SYS_openat};
    if (error && FilterSystemCalls(calls, 2, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)) != 0)
        std::exit(4);
}

std::unique_ptr<CStandAloneFrame> NewDefaults()
{
    std::unique_ptr<CStandAloneFrame> frame(new CStandAloneFrame);
    frame->ResetToDefault();
    return frame;
}

TEST(StandAloneFrame, DefaultsAreTheBuildSettingsOfAPictureWithoutAFile)
{
    std::unique_ptr<CStandAloneFrame> frame = NewDefaults();
    EXPECT_EQ(CStandAloneFrame::BUILD_RLE | CStandAloneFrame::BUILD_CHANGE_BIT_DEPTH |
                  CStandAloneFrame::BUILD_CROP_COLOR0 | CStandAloneFrame::BUILD_DITHER |
                  CStandAloneFrame::BUILD_BLENDED_WITH_BLACK,
              frame->GetBuildFlags());
    EXPECT_EQ(80u, frame->GetJPEGQuality());
    EXPECT_STREQ("Transparent Mask", CBlitTypeList::Instance()->GetString(frame->GetBlitTypeIndex()));
    EXPECT_EQ(&BlitTrans, frame->GetBlitType());
    EXPECT_STREQ("CStandAloneFrame", CStandAloneFrame::SGetClassInfo()->GetName());
    EXPECT_TRUE(CStandAloneFrame::SGetClassInfo()->IsA(CFrame::SGetClassInfo()));

    // With the default chain of a 16-bit session: dead alpha, crop, black
    // blending, encoding, dithered depth change.
    DepthScope depth(16);
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    frame->MakeBuildChain(nullptr, &chain);
    std::vector<int> types;
    for (CFrameFilter* f = chain.GetNext(); f; f = f->GetNext())
        types.push_back(f->GetType());
    EXPECT_EQ(std::vector<int>({3, 5, 6, 7, 10}), types);
    EXPECT_TRUE(chain.GetDitherSetting());
}

TEST(StandAloneFrame, SettingsShapeTheChain)
{
    DepthScope depth(16);
    struct Case
    {
        char const* what;
        uint32_t clear, set;
        std::vector<int> types;
        bool dither;
    } const cases[] = {
        {"no depth change", CStandAloneFrame::BUILD_CHANGE_BIT_DEPTH, 0, {3, 5, 6, 7}, false},
        {"no dithering", CStandAloneFrame::BUILD_DITHER, 0, {3, 5, 6, 7, 10}, false},
        {"not blended with black", CStandAloneFrame::BUILD_BLENDED_WITH_BLACK, 0, {3, 5, 7, 10}, true},
        {"no encoding, no crop", CStandAloneFrame::BUILD_RLE | CStandAloneFrame::BUILD_CROP_COLOR0, 0, {3, 6, 10},
         true},
        {"centred", 0, CStandAloneFrame::BUILD_CENTER_HOT_SPOT, {2, 3, 5, 6, 7, 10}, true},
    };
    for (auto const& c : cases)
    {
        std::unique_ptr<CStandAloneFrame> frame = NewDefaults();
        uint32_t const flags = (frame->GetBuildFlags() & ~c.clear) | c.set;
        for (uint32_t bit = 1; bit <= 0x80; bit <<= 1)
        {
            uint32_t const on = (flags & bit) ? 1 : 0;
            switch (bit)
            {
            case CStandAloneFrame::BUILD_RLE: frame->SetRLE(on); break;
            case CStandAloneFrame::BUILD_CROP_COLOR0: frame->SetCropColor0(on); break;
            case CStandAloneFrame::BUILD_DITHER: frame->SetDither(on); break;
            case CStandAloneFrame::BUILD_CENTER_HOT_SPOT: frame->SetCenterHotSpot(on); break;
            case CStandAloneFrame::BUILD_BLENDED_WITH_BLACK: frame->SetBlendedWithBlack(on); break;
            default: break;
            }
        }
        if (c.clear & CStandAloneFrame::BUILD_CHANGE_BIT_DEPTH)
        {
            // "Change Bit Depth" has no handler; it comes from files.
            ImageDataFolder data;
            data.WriteFile("s.txt", "CStandAloneFrame\r\n{\r\n\tChange Bit Depth=0\r\n}\r\n");
            CJString const path("s.txt");
            std::unique_ptr<CObject> loaded(CObject::NewAndLoad(&path, 0, false, nullptr));
            ASSERT_NE(nullptr, loaded);
            frame.reset(static_cast<CStandAloneFrame*>(loaded.release()));
        }
        // A given chain holding black blending loses it when the setting is off.
        CFrameFilter given(CFrameFilter::FILTER_HEAD);
        CFrame::GetDefaultFilter()->Copy(&given);
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        frame->MakeBuildChain(&given, &chain);
        std::vector<int> types;
        for (CFrameFilter* f = chain.GetNext(); f; f = f->GetNext())
            types.push_back(f->GetType());
        EXPECT_EQ(c.types, types) << c.what;
        EXPECT_EQ(c.dither, chain.GetDitherSetting()) << c.what;
    }
}

TEST(StandAloneFrame, PropertyFilesSkipDeletedNamesAndBlitTypesAreChecked)
{
    ImageDataFolder data;
    data.WriteFile("Pic.txt", "CStandAloneFrame\r\n{\r\n\tDither=0\r\n\tFinal Bit Depth=8\r\n"
                              "\tRun Length Encode=0\r\n\tJPEG Quality 2=33\r\n\tBlit Type=Normal\r\n}\r\n");
    CJString const path("Pic.txt");
    std::unique_ptr<CObject> loaded(CObject::NewAndLoad(&path, 0, false, nullptr));
    CStandAloneFrame* frame = TemplateSafeCast<CStandAloneFrame>(loaded.get());
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(0u, frame->GetBuildFlags() & CStandAloneFrame::BUILD_RLE);
    EXPECT_NE(0u, frame->GetBuildFlags() & CStandAloneFrame::BUILD_DITHER) << "the deleted name changed nothing";
    EXPECT_EQ(33u, frame->GetJPEGQuality());
    EXPECT_EQ(&BlitNormal, frame->GetBlitType());

    // An index that names no blit type (a damaged binary file) is not used.
    frame->EditorSetBlitType(100000);
    EXPECT_EQ(&BlitTrans, frame->GetBlitType());
}

TEST(StandAloneFrame, ABuildLeavesTheSingleBuildSettingsAsTheyWere)
{
    ImageDataFolder data;
    DepthScope depth(16);
    data.Write("Res/Pic.tga", OneColourTGA(3, 2, 200));
    data.WriteFile("Res/Pic.txt", "CStandAloneFrame\r\n{\r\n\tLoss Less 2=1\r\n\tRLE All Copy=1\r\n}\r\n");
    unsigned const minFill = CFilterRLEColor0::GetMinFillSize();
    std::unique_ptr<CFrame> frame(
        CFrame::NewAndLoadAndBuildIfRequired("Res", "Pic", nullptr, true, 0, CStandAloneFrame::SGetClassInfo()));
    ASSERT_NE(nullptr, frame);
    EXPECT_NE(nullptr, TemplateSafeCast<CStandAloneFrame>(frame.get()));
    EXPECT_EQ(16u, frame->GetBitDepth());
    EXPECT_NE(0u, frame->GetFlags() & FRAME_RLE_MASK);
    EXPECT_FALSE(CFrame::s_SingleFrameLossLess);
    EXPECT_EQ(65u, CFrame::s_SingleFrameLossyQuality0To100);
    EXPECT_EQ(minFill, CFilterRLEColor0::GetMinFillSize());

    // Without a property file: the defaults, and the class given.
    data.Write("Res/Bare.tga", OneColourTGA(2, 2, 10));
    std::unique_ptr<CFrame> bare(
        CFrame::NewAndLoadAndBuildIfRequired("Res", "Bare", nullptr, true, 0, CStandAloneFrame::SGetClassInfo()));
    ASSERT_NE(nullptr, bare);
    CStandAloneFrame* standAlone = TemplateSafeCast<CStandAloneFrame>(bare.get());
    ASSERT_NE(nullptr, standAlone);
    EXPECT_EQ(80u, standAlone->GetJPEGQuality());

    // A property file of a class that is no picture gives no frame.
    data.WriteFile("Res/Odd.txt", "CPaletteHolder\r\n{\r\n}\r\n");
    data.Write("Res/Odd.tga", OneColourTGA(2, 2, 10));
    EXPECT_EQ(nullptr, CFrame::NewAndLoadAndBuildIfRequired("Res", "Odd", nullptr, true, 0, nullptr));

    // Nor does one that is there but does not load (here cut short; a read
    // of it that the system failed is the same): it is not the defaults'.
    data.WriteFile("Res/Cut.txt", "CStandAloneFrame\r\n{\r\n\tLoss Less 2=1\r\n");
    data.Write("Res/Cut.tga", OneColourTGA(2, 2, 10));
    EXPECT_EQ(nullptr, CFrame::NewAndLoadAndBuildIfRequired("Res", "Cut", nullptr, true, 0,
                                                            CStandAloneFrame::SGetClassInfo()));
}

TEST(StandAloneFrame, APropertyFileTheSystemFailsToOpenIsNoAbsentOne)
{
    // The picture's cache is in a mounted archive, held open; its property
    // file is looked for on disk. Where the system fails that open, the
    // picture is not taken with the defaults' properties: there is none.
    // Beside it, with nothing failing, the picture loads with or without a
    // property file.
    struct Row
    {
        char const* what;
        bool properties; // a property file on disk
        int error;       // every open fails with it once the archive is mounted; 0: none
        char const* out;
    } const table[] = {
        {"the property file's open fails (I/O error)", true, EIO, "no frame\n"},
        {"the property file's open is refused", false, EACCES, "no frame\n"},
        {"no descriptor left for the property file", true, EMFILE, "no frame\n"},
        {"a property file", true, 0, "frame 3 wide\n"},
        {"no property file", false, 0, "frame 3 wide\n"},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ImageDataFolder data;
        DepthScope depth(16);
        CFrame picture;
        Fill32(&picture, 3, 2, std::vector<uint32_t>(6, 0xFF445566u));
        ASSERT_TRUE(picture.SaveCompressed("Res", "Pic", 65, true));
        std::string const cache = data.Path("Cache/Res/Pic.Frame");
        std::string const zip = data.Path("data.zip");
        ChildResult const made = PackOneMember(zip, "Cache/Res/Pic.Frame", cache);
        ASSERT_EQ(0, made.exitCode) << made.err;
        ASSERT_EQ(0, unlink(cache.c_str()));
        if (row.properties)
            data.WriteFile("Res/Pic.txt", "CStandAloneFrame\r\n{\r\n}\r\n");
        ChildResult r = RunInChild(
            [&]
            {
                MountAndFailEveryOpen(zip, row.error);
                std::unique_ptr<CFrame> frame(CFrame::NewAndLoadAndBuildIfRequired(
                    "Res", "Pic", nullptr, true, 0, CStandAloneFrame::SGetClassInfo()));
                if (frame)
                    std::printf("frame %u wide\n", frame->GetWidth());
                else
                    std::printf("no frame\n");
            },
            20);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

TEST(StandAloneFrame, ASourceLookTheSystemFailsIsNoAbsentSource)
{
    // The picture's source is in a mounted archive, held open, and its cache
    // on disk: a look for the source under another extension on disk that
    // the system fails may have missed a second source (which ends the
    // process) or a newer one, so the picture is not built from the one it
    // found. Beside it, with nothing failing, it is built.
    struct Row
    {
        char const* what;
        int error; // every open fails with it once the archive is mounted; 0: none
        char const* out;
    } const table[] = {
        {"the looks fail (I/O error)", EIO, "no frame\n"},
        {"the looks are refused", EACCES, "no frame\n"},
        {"nothing failing", 0, "frame 3 wide\n"},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ImageDataFolder data;
        DepthScope depth(16);
        std::string const zip = data.Path("data.zip");
        std::string const source = data.Write("staging.tga", OneColourTGA(3, 2, 7));
        ChildResult const made = PackOneMember(zip, "Res/Pic.tga", source);
        ASSERT_EQ(0, made.exitCode) << made.err;
        ChildResult r = RunInChild(
            [&]
            {
                MountAndFailEveryOpen(zip, row.error);
                CFrame frame;
                if (frame.LoadAndBuildIfRequired("Res", "Pic", nullptr, true, 0))
                    std::printf("frame %u wide\n", frame.GetWidth());
                else
                    std::printf("no frame\n");
            },
            20);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

// ---------------------------------------------------------------------------
// The frame list

TEST(FrameList, FindsPicturesByNameOnDiskAndInAnArchive)
{
    ImageDataFolder data;
    DepthScope depth(16);
    data.Write("Resources/Logo.tga", OneColourTGA(4, 4, 1));
    data.Write("Resources/-Back.tga", OneColourTGA(4, 4, 2));
    data.Write("Resources/Sub/Icon.tga", OneColourTGA(4, 4, 3));
    std::string const zip = data.Path("data.zip");
    std::string const archived = data.Write("staging.tga", OneColourTGA(8, 2, 4));
    ChildResult const made = RunProgram({PythonProgram(), "-c",
                                         "import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
                                         "z.write(sys.argv[2], 'Resources/Arch.tga')\n"
                                         "z.close()\n",
                                         zip, archived});
    ASSERT_EQ(0, made.exitCode) << made.err;
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    ASSERT_TRUE(tree->AddArchiveToTree(zip.c_str(), 1, 0, "", false, FILEMODE_NAME_UNCHANGED | FILEMODE_READ));
    bool const saved = UsingZipFile;
    UsingZipFile = true;
    {
        CFrameList list(CStandAloneFrame::SGetClassInfo());
        list.BuildObjectList(nullptr, "Resources", 0);
        ASSERT_EQ(4u, list.GetNumItems());
        EXPECT_STREQ("Arch", list.GetString(0));
        EXPECT_STREQ("Back", list.GetString(1));
        EXPECT_STREQ("Logo", list.GetString(2));
        EXPECT_STREQ("Sub/Icon", list.GetString(3));

        CFrame* logo = list.GetObject("Logo");
        ASSERT_NE(nullptr, logo);
        EXPECT_NE(nullptr, TemplateSafeCast<CStandAloneFrame>(logo));
        EXPECT_EQ(16u, logo->GetBitDepth());
        CFrame* icon = list.GetObject("Icon"); // the bare name finds Sub/Icon
        ASSERT_NE(nullptr, icon);
        CFrame* arch = list.GetObject("Arch");
        ASSERT_NE(nullptr, arch);
        EXPECT_EQ(8u, arch->GetWidth());
        EXPECT_TRUE(TempDir::Exists(data.Path("Cache/Resources/Arch.Frame")));
        list.UnloadAllItems();
    }
    EXPECT_TRUE(tree->Reset());
    UsingZipFile = saved;
}

TEST(FrameList, WithoutSourcesTheCachedPicturesAreTheItems)
{
    ImageDataFolder data;
    DepthScope depth(16);
    CFrame picture;
    Fill32(&picture, 2, 2, std::vector<uint32_t>(4, 0xFF112233u));
    ASSERT_TRUE(picture.SaveCompressed("Resources/Menu", "Old", 65, true));
    CFrameList list(CStandAloneFrame::SGetClassInfo());
    list.BuildObjectList(nullptr, "Resources", 0);
    ASSERT_EQ(1u, list.GetNumItems());
    EXPECT_STREQ("Menu/Old", list.GetString(0));
    CFrame* old = list.GetObject("Menu/Old");
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(2u, old->GetWidth());
}

TEST(FrameList, TheStartingFilterComesFromTheDefaultChainOnce)
{
    DepthScope depth(16);
    CFrameList list(CStandAloneFrame::SGetClassInfo());
    CFrameFilter first(CFrameFilter::FILTER_HEAD);
    list.GetStartingFrameFilter(&first);
    EXPECT_TRUE(first.CheckForFilter(CFrameFilter::FILTER_REMOVE_DEAD_ALPHA));
    EXPECT_TRUE(first.CheckForFilter(CFrameFilter::FILTER_RLE_COLOR0));

    // Setting another chain afterwards adds only the types not present.
    CFrameFilter other(CFrameFilter::FILTER_HEAD);
    other.Add(CFrameFilter::FILTER_CENTER_HOT_SPOT);
    other.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH); // present already, with dithering
    list.SetStartingFrameFilter(&other);
    CFrameFilter second(CFrameFilter::FILTER_HEAD);
    list.GetStartingFrameFilter(&second);
    EXPECT_TRUE(second.CheckForFilter(CFrameFilter::FILTER_CENTER_HOT_SPOT));
    EXPECT_TRUE(second.GetDitherSetting());
}

TEST(FrameList, OnlyPlainPowerOfTwoFramesAreTextures)
{
    CFrameList list(CStandAloneFrame::SGetClassInfo());
    auto add = [&](unsigned w, unsigned h, bool encode)
    {
        CFrame* frame = new CFrame;
        if (w && h)
            Fill32(frame, w, h, std::vector<uint32_t>(w * h, 0xFF808080u));
        if (encode)
        {
            CFrameFilter chain(CFrameFilter::FILTER_HEAD);
            chain.Add(CFrameFilter::FILTER_RLE_ALPHA8);
            chain.Filter(frame);
        }
        return list.AddObjectToList(frame, ("f" + std::to_string(list.GetNumItems())).c_str());
    };
    unsigned const square = add(64, 32, false);
    unsigned const odd = add(64, 48, false);
    unsigned const encoded = add(64, 32, true);
    unsigned const empty = add(0, 0, false);
    CFilterFrameListToOnlyPowerOfTwo filter(&list);
    EXPECT_TRUE(filter.ShouldItemBeIncluded(&list, square));
    EXPECT_FALSE(filter.ShouldItemBeIncluded(&list, odd));
    EXPECT_FALSE(filter.ShouldItemBeIncluded(&list, encoded));
    EXPECT_FALSE(filter.ShouldItemBeIncluded(&list, empty));
    EXPECT_FALSE(filter.ShouldItemBeIncluded(&list, 99));
}

TEST(FrameList, BrowserItemsDrawPlainFramesWithTransparentMask)
{
    CFrameList list(CStandAloneFrame::SGetClassInfo());
    CFrame* item = new CFrame;
    item->Initialize(2, 1, 16);
    reinterpret_cast<uint16_t*>(item->GetBuffer())[1] = 0x1234;
    unsigned const index = list.AddObjectToList(item, "item");
    std::unique_ptr<CImageBrowserItemBridge> bridge(list.GetImageBrowserBridgeFactory()(list.GetVirtualTree(), index));
    CFrameBrowserItem* browser = static_cast<CFrameBrowserItem*>(bridge.get());
    ASSERT_EQ(item, browser->GetFrame());
    CFrame target;
    target.Initialize(2, 1, 16);
    uint16_t* t = reinterpret_cast<uint16_t*>(target.GetBuffer());
    t[0] = t[1] = 0xFFFF;
    CPoint const at = {0, 0};
    browser->Draw(&target, &at);
    EXPECT_EQ(0xFFFF, t[0]) << "colour 0 is not drawn";
    EXPECT_EQ(0x1234, t[1]);
    CRect box;
    browser->GetBoundingRect(&box);
    EXPECT_EQ(2, box.right);
}

} // namespace
