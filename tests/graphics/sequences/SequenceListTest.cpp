// The sequence list: source folders or, without any, cache files; names,
// property files, loading from the caches, and the browser item.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/sequences/CSequenceList.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tests/support/HostSandbox.h"
#include "tests/graphics/sequences/SequenceTestSupport.h"

extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace
{
// Writes the cache of a sequence of count frames at fps into the data folder.
void WriteCache(char const* folder, char const* name, unsigned count, float fps = 15.0f)
{
    CSequence sequence;
    sequence.SetFPS(fps);
    for (unsigned i = 0; i < count; ++i)
        sequence.AddFrame(NewTestFrame(4 + i, 3), false, false);
    ASSERT_TRUE(sequence.SaveACompressedSequence(folder, name, 80, true, true));
}

std::vector<std::string> Names(CSequenceList& list)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < list.GetNumItems(); ++i)
        names.push_back(list.GetString(i));
    return names;
}

char const* const kProperties = "CSequence\r\n{\r\n\tFrames Per Second=10\r\n}\r\n";
} // namespace

TEST(SequenceList, SourceFoldersNameTheItemsAndHideCacheOnlySequences)
{
    TempDir data;
    DataFolderScope scope(data.Path());
    data.WriteFile("Resources/Sequences/-Walk/Properties.txt", kProperties);
    data.WriteFile("Resources/Sequences/-Run/Properties.txt", kProperties);
    WriteCache("Resources/Sequences", "Walk", 3);
    WriteCache("Resources/UI", "Spin", 2); // cache only: hidden by the source folders

    CSequenceList list;
    list.BuildObjectList("Sequences", "Resources", 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Sequences/Run", "Sequences/Walk"}));

    CJString path;
    ASSERT_TRUE(list.GetPropertyFilePathNameForItem(1, &path));
    EXPECT_STREQ(path.GetCharPtr(), "Resources/Sequences/-Walk/Properties.txt");

    // Item Sequences/Walk loads Cache/Resources/Sequences/Walk.Sequence.
    CSequence* walk = list.GetObject("Sequences/Walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->GetTotalFrames(), 3u);
    EXPECT_EQ(list.GetObject("Walk"), walk); // found by its file name too
    CJString walkPath;
    ASSERT_TRUE(list.GetPropertyFilePathName(walk, &walkPath));
    EXPECT_STREQ(walkPath.GetCharPtr(), "Resources/Sequences/-Walk/Properties.txt");

    // A listed sequence without a cache is an empty sequence, not an error.
    CSequence* run = list.GetObject("Sequences/Run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->GetTotalFrames(), 0u);
}

TEST(SequenceList, CacheFilesAloneNameTheItems)
{
    TempDir data;
    DataFolderScope scope(data.Path());
    WriteCache("Resources/UI", "Spin", 2);
    WriteCache("Resources/Sequences", "Walk", 3);
    data.WriteFile("Cache/Resources/UI/Notes.txt", "not a sequence");

    CSequenceList list;
    list.BuildObjectList("Sequences", "Resources", 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Sequences/Walk", "UI/Spin"}));
    CSequence* spin = list.GetObject("UI/Spin");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->GetTotalFrames(), 2u);
    EXPECT_EQ(list.GetObject("Sequences/Walk")->GetTotalFrames(), 3u);
    CJString path;
    ASSERT_TRUE(list.GetPropertyFilePathNameForItem(1, &path));
    EXPECT_STREQ(path.GetCharPtr(), "Resources/UI/-Spin/Properties.txt");
}

TEST(SequenceList, StartingFilterIsTheSequenceDefault)
{
    CSequenceList list;
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    list.GetStartingFrameFilter(&chain);
    for (int type : {3, 5, 6, 10, 7})
        EXPECT_TRUE(chain.CheckForFilter(static_cast<CFrameFilter::FilterType>(type))) << type;
    EXPECT_FALSE(chain.CheckForFilter(CFrameFilter::FILTER_CENTER_HOT_SPOT));
}

TEST(SequenceList, BrowserItemPlaysAtTheFrameRate)
{
    DepthScope depth(16);
    TempDir data;
    DataFolderScope scope(data.Path());
    WriteCache("Resources/Anim", "Four", 4, 10.0f);
    WriteCache("Resources/Anim", "None", 0, 10.0f);

    CSequenceList list;
    list.BuildObjectList("Sequences", "Resources", 0);
    ASSERT_EQ(Names(list), (std::vector<std::string>{"Anim/Four", "Anim/None"}));
    std::unique_ptr<CImageBrowserItemBridge> bridge(
        list.GetImageBrowserBridgeFactory()(list.GetVirtualTree(), 0));
    CSequenceBrowserItem* four = static_cast<CSequenceBrowserItem*>(bridge.get());
    four->Update(0.5f); // position 5 wraps to 1
    EXPECT_FLOAT_EQ(four->GetPosition(), 1.0f);
    four->Update(0.25f);
    EXPECT_FLOAT_EQ(four->GetPosition(), 3.5f);

    CSequenceBrowserItem none(list.GetVirtualTree(), 1);
    none.Update(100.0f); // no frames: nothing to wrap into, and no endless loop
    EXPECT_FLOAT_EQ(none.GetPosition(), 0.0f);
    CFrame target;
    target.Initialize(8, 8, 32);
    CPoint at{2, 2};
    none.Draw(&target, &at); // draws nothing
    EXPECT_FALSE(target.HasBitsSet());
    four->Draw(&target, &at);
    EXPECT_TRUE(target.HasBitsSet());
}

TEST(SequenceList, ACacheTheSystemFailsToOpenIsNoAbsentCacheAndEndsTheProcessNamingIt)
{
    // A sequence whose cache the system answers is not there is an empty
    // sequence; one whose cache the system fails to open (every open failing
    // as it is looked for) is neither an empty one that stands for it nor
    // left out: the process ends by the fatal report naming the sequence
    // and the error. A cache that opens loads.
    struct Row
    {
        char const* what;
        bool cache; // the cache is written
        int error;  // every open fails with it once the list is made; 0: none
        char const* out; // null: the fatal report
    } const table[] = {
        {"no cache", false, 0, "sequence 0 frames\n"},
        {"a cache", true, 0, "sequence 3 frames\n"},
        {"a cache whose open fails (I/O error)", true, EIO, nullptr},
        {"a cache whose open is refused", true, EACCES, nullptr},
        {"no descriptor left to open a cache", true, EMFILE, nullptr},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        TempDir data;
        DataFolderScope scope(data.Path());
        if (row.cache)
            WriteCache("Resources/Sequences", "Walk", 3);
        ChildResult r = RunInChild(
            [&row]
            {
                CSequenceList list;
                int const calls[] = {SYS_open, SYS_openat};
                // The leak check at exit reads /proc, which the filter
                // refuses: it runs here instead.
                if (row.error && __lsan_do_leak_check)
                    __lsan_do_leak_check();
                if (row.error &&
                    FilterSystemCalls(calls, 2, SECCOMP_RET_ERRNO | (unsigned(row.error) & SECCOMP_RET_DATA)) != 0)
                    std::exit(4);
                CSequence* out = nullptr;
                std::unique_ptr<CSequence> sequence(list.Load("Resources/Sequences", "Walk", &out));
                if (sequence)
                    std::printf("sequence %u frames\n", sequence->GetTotalFrames());
                else
                    std::printf("no sequence\n");
            },
            20);
        if (!row.out)
        {
            EXPECT_TRUE(r.exited && r.exitCode == 255) << r.Describe() << r.err;
            EXPECT_EQ(r.out,
                      std::string("SYSTEM MESSAGE: Fatal System Error ... \"Resources/Sequences/Walk\" "
                                  "could not be read: the system failed an open (") +
                          std::strerror(row.error) + ").\n");
            continue;
        }
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}
