// Object file lists over a fixture tree on disk, the registry of lists, the
// path-name hooks and directory trees.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/CZipArchiveTree.h"
#include "core/objects/CDirectoryTree.h"
#include "core/objects/CFileListList.h"
#include "core/objects/CObjectFileArray.h"
#include "core/objects/ObjectPathHooks.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "support/ChildProcess.h"
#include "support/objects/ObjectTestHelpers.h"
#include "support/objects/TestFamily.h"
#include "tests/support/HostSandbox.h"

// An item class with its own files ("FONT.TXT").
class CTestFontItem : public CObject
{
    NIMBREL_DECLARE_CLASS(CTestFontItem)
public:
    CTestFontItem() : m_Size(0) { InitProperties(); }
    ~CTestFontItem() override { FreeProperties(); }
    // The mask is the ending that marks an item's file. The list cuts it off to get the item's
    // name, so "a.FONT.TXT" becomes "a", and the tests show that it matches in any case.
    static char const* GetSourceDataFileMask() { return "FONT.TXT"; }
    CJString m_Face;
    int32_t m_Size;
};

NIMBREL_IMPLEMENT_CLASS(CTestFontItem, CObject, 1.0f)
void CTestFontItem::AddProperties()
{
    // The offset and size tell the property where its value lies inside the item. The name is the
    // text that stands before "=" in the item's file, so it must match what WriteFont writes.
    AddProperty(new CJStringProperty("Face", NIMBREL_OFFSET(CTestFontItem, m_Face),
                                     NIMBREL_SIZE(CTestFontItem, m_Face), nullptr, 1, "", nullptr));
    AddProperty(new CIntProperty("Size", NIMBREL_OFFSET(CTestFontItem, m_Size),
                                 NIMBREL_SIZE(CTestFontItem, m_Size), nullptr, 1, 12, nullptr, 0, 0));
}

class CTestFontList : public CObjectArrayTemplate<CTestFontItem>
{
};

namespace
{
std::string MakeDir(std::string const& path)
{
    // mkdir makes one level only, so callers create parents before children. Its result is not
    // checked, which lets a folder that already exists pass.
    mkdir(path.c_str(), 0700);
    return path;
}

void WriteFont(std::string const& path, char const* face, int size)
{
    // The layout is exactly what saving an item writes: CR LF ends, tabs and this property order.
    // The test that saves an unchanged item depends on that, since any difference would count as a
    // change and rewrite the file.
    WriteWholeFile(path, std::string("CTestFontItem\r\n{\r\n\tFace=") + face +
                             "\r\n\tSize=" + std::to_string(size) + "\r\n}\r\n");
}

// Resources/Fonts/{a, Sub/b, -hidden/c, Zed} plus a stray file of another kind.
std::string MakeFixture()
{
    // Each call builds a tree of its own ("lists1", "lists2" and so on), so a test that changes an
    // item's file does not disturb the others run in the same process.
    static int s_Counter = 0;
    std::string const root = MakeDir(TempDir() + "/lists" + std::to_string(++s_Counter));
    std::string const resources = MakeDir(root + "/Resources");
    std::string const fonts = MakeDir(resources + "/Fonts");
    MakeDir(fonts + "/Sub");
    MakeDir(fonts + "/-hidden");
    WriteFont(fonts + "/a.FONT.TXT", "Alpha", 10);
    WriteFont(fonts + "/Sub/b.FONT.TXT", "Beta", 11);
    // A folder whose name begins with "-" is not entered, so this item must not turn up in the
    // lists.
    WriteFont(fonts + "/-hidden/c.FONT.TXT", "Gamma", 12);
    // The ending is in lower case here to show that the mask is compared without regard to case.
    WriteFont(fonts + "/Zed.font.txt", "Zed", 13);
    WriteWholeFile(fonts + "/notes.txt", "not a font");
    return resources;
}
} // namespace

TEST(ObjectFileList, EnumeratesOnFirstUseSortedAndSkippingDashFolders)
{
    std::string const resources = MakeFixture();
    CTestFontList list;
    // This call only notes the name and the path. The disk is read at the first question about the
    // items, here GetNumItems.
    list.BuildObjectList("Test Fonts", (resources + "/Fonts").c_str(), 0);
    EXPECT_FALSE(list.ListHasBeenEnumerated());
    // Four font files were written; the one under "-hidden" drops out, and notes.txt does not
    // match the mask.
    ASSERT_EQ(3u, list.GetNumItems());
    EXPECT_TRUE(list.ListHasBeenEnumerated());
    EXPECT_STREQ("a", list.GetString(0));
    // The order ignores case. Compared byte by byte, the capitals of "Sub/b" and "Zed" would put
    // both before "a".
    EXPECT_STREQ("Sub/b", list.GetString(1));
    EXPECT_STREQ("Zed", list.GetString(2));
    EXPECT_TRUE(list.IsSorted());

    EXPECT_EQ(1u, list.Find("sub/B"));
    EXPECT_EQ(1u, list.Find("b")); // the bare name through the file-name fallback
    // Asking by name loads the item from its file if needed, so index 1 counts as loaded
    // afterwards.
    CTestFontItem* beta = list.GetObject("b");
    ASSERT_NE(nullptr, beta);
    EXPECT_EQ(CJString("Beta"), beta->m_Face);
    EXPECT_TRUE(list.ObjectIsLoaded(1));
    EXPECT_EQ(nullptr, list.GetObject(99)); // past the end: a failed lookup
    list.Load(99u);                          // and no load
    list.UnloadItem(99);
    list.PreloadItemNow(99);

    CJString path;
    EXPECT_TRUE(GetObjectPathName(beta, &path));
    EXPECT_EQ(CJString((resources + "/Fonts/Sub/b.FONT.TXT").c_str()), path);
    // An object made on the stack stands in no list, so no path can be found for it. The output
    // string must then keep its old value, and saving fails for want of a file.
    CTestFontItem stranger;
    CJString untouched("untouched");
    EXPECT_FALSE(GetObjectPathName(&stranger, &untouched));
    EXPECT_EQ(CJString("untouched"), untouched);
    EXPECT_FALSE(SaveObjectProperties(&stranger));

    // Saving a loaded item touches its file only when the text changes.
    std::string const file = resources + "/Fonts/Sub/b.FONT.TXT";
    struct stat before;
    ASSERT_EQ(0, stat(file.c_str(), &before));
    EXPECT_TRUE(SaveObjectProperties(beta));
    struct stat after;
    ASSERT_EQ(0, stat(file.c_str(), &after));
    // A file put in place of the old one would have another inode, and one rewritten in place
    // would have another modification time. Both are compared, so either way of writing would
    // show.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    beta->m_Size = 14;
    EXPECT_TRUE(SaveObjectProperties(beta));
    EXPECT_EQ("CTestFontItem\r\n{\r\n\tFace=Beta\r\n\tSize=14\r\n}\r\n", ReadWholeFile(file));

    // Unload, then load again on demand.
    list.UnloadItem(1);
    EXPECT_FALSE(list.ObjectIsLoaded(1));
    EXPECT_EQ(1u, list.GetItemData(1)->m_UnloadCount);
    // The unsigned argument chooses the lookup by index, which loads on demand just as the lookup
    // by name does.
    ASSERT_NE(nullptr, list.GetObject(1u));
    EXPECT_EQ(2u, list.GetItemData(1)->m_LoadCount);
}

TEST(ObjectFileList, RootSplitAtTheBarKeepsNamesBelowTheRoot)
{
    std::string const resources = MakeFixture();
    CTestFontList list;
    // The part before the bar becomes the root folder, and the part after it is the folder to
    // list. Names are taken relative to the root, so "a" is now "Fonts/a".
    list.BuildObjectList("Split Fonts", (resources + "|Fonts").c_str(), 0);
    ASSERT_EQ(3u, list.GetNumItems());
    EXPECT_STREQ("Fonts/a", list.GetString(0));
    EXPECT_STREQ(resources.c_str(), list.GetRootFolderPath());
    CTestFontItem* alpha = list.GetObject("Fonts/a");
    ASSERT_NE(nullptr, alpha);
    EXPECT_EQ(10, alpha->m_Size);
}

TEST(ObjectFileList, CacheFolderIsTheFallback)
{
    std::string const base = MakeDir(TempDir() + "/cachecase");
    char previous[4096];
    // The working folder belongs to the whole process, so it is kept here and set back at the end
    // for the tests that follow.
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(base.c_str()));
    MakeDir("Cache");
    MakeDir("Cache/Empty");
    // The folder exists but holds nothing, so listing it succeeds with no items. That is the case
    // in which the list turns to the folder of the same name under "Cache".
    MakeDir("Empty");
    WriteFont("Cache/Empty/built.property", "Cached", 9);
    CTestFontList list;
    list.BuildObjectList("Cached Fonts", "Empty", 0);
    ASSERT_EQ(1u, list.GetNumItems());
    EXPECT_STREQ("built", list.GetString(0));
    // The suffix matters: a plain 0 could convert to a null name as well as to an index, and the
    // call would be ambiguous.
    CTestFontItem* item = list.GetObject(0u);
    EXPECT_EQ(nullptr, item); // loads use the source extension, which the cache does not hold
    ASSERT_EQ(0, chdir(previous));
}

TEST(ObjectFileList, RegistryUnloadsEveryListAndBuildsAutomaticOnes)
{
    std::string const resources = MakeFixture();
    CTestFontList first;
    CTestFontList second;
    // Registering hands over the name and the path but builds nothing yet; the second list is set
    // up by BuildObjectList directly. The registry must reach both.
    first.RegisterList("First Fonts", (resources + "/Fonts").c_str());
    second.BuildObjectList("Second Fonts", (resources + "/Fonts").c_str(), 0);
    CFileListList& registry = CFileListList::Instance();
    unsigned const index = registry.Find("First Fonts");
    ASSERT_NE(CVirtualArray::kNotFound, index);
    EXPECT_EQ(&first, registry.GetList(index));

    registry.TellEachListToBuildItselfNowIfItHasAnAutoBuildFromPathSet();
    ASSERT_EQ(3u, first.GetNumItems());
    ASSERT_NE(nullptr, first.GetObject(0u));
    ASSERT_NE(nullptr, second.GetObject(2u));
    // The second list was never passed to RegisterList, yet its item is unloaded too, so
    // BuildObjectList also enters a list in the registry.
    registry.UnloadAllLists();
    EXPECT_FALSE(first.ObjectIsLoaded(0));
    EXPECT_FALSE(second.ObjectIsLoaded(2));
    registry.UnloadAllLists(); // nothing left to unload
    // Two calls, one unload: an item that is not loaded is passed over and its counter stays at 1.
    EXPECT_EQ(1u, first.GetItemData(0)->m_UnloadCount);
}

TEST(ObjectFileList, MissingNameIsFatalWithTheListsReport)
{
    std::string const resources = MakeFixture();
    std::string const fonts = resources + "/Fonts";
    // The fatal report ends the process, so the lookup runs in a child whose exit code and output
    // can be examined.
    ChildResult const r = RunInChild(
        [fonts]
        {
            CTestFontList list;
            list.BuildObjectList("Test Fonts", fonts.c_str(), 0);
            // An unknown name is fatal, unlike an index past the end, which gives a null pointer.
            list.GetObject("Nope");
        });
    EXPECT_EQ(255, r.exitCode);
    // A position of 0 means that the output begins with this text; what follows it is left open.
    EXPECT_EQ(0u, r.out.find(
                      "SYSTEM MESSAGE: Fatal Not Found Error ... The game is looking for some data or a file "
                      "but can not find it.  The item we are looking for is \"Nope\" which should be in the "
                      "\"Test Fonts\" list located in the \"" +
                      fonts + "\" folder"))
        << r.out;
}

TEST(DirectoryTree, GroupsItemsByFolderInAnyCase)
{
    CDynamicList items;
    items.Add("b");
    items.Add("X/a");
    items.Add("x/c");
    CDirectoryTree tree(&items);
    void* root = tree.GetRootNode();
    // "X/a" and "x/c" fall into one folder, so the root has two children: item 0 and that folder.
    ASSERT_EQ(2u, tree.GetNumChildren(root));
    // The node of an item is its index cast to a pointer, so item 0 is a null pointer. A null
    // child therefore does not mean that there is no child.
    EXPECT_EQ(reinterpret_cast<void*>(0), tree.GetChild(root, 0));
    void* folder = tree.GetChild(root, 1);
    // The folder takes the spelling of the first item that named it.
    EXPECT_EQ(CJString("X"), tree.GetNodeText(folder));
    ASSERT_EQ(2u, tree.GetNumChildren(folder));
    void* c = tree.GetChild(folder, 1);
    EXPECT_EQ(reinterpret_cast<void*>(2), c);
    EXPECT_EQ(CJString("c"), tree.GetNodeText(c));
    EXPECT_EQ(folder, tree.GetParentNode(c));
    // The full text is put together from the nodes, so it carries the folder's "X" and differs
    // from the item's own "x/c".
    EXPECT_EQ(CJString("X/c"), tree.GetNodeFullTextWithParentText(c));

    CDynamicList none;
    CDirectoryTree empty(&none);
    EXPECT_EQ(0u, empty.GetNumChildren(empty.GetRootNode()));

    // The bridge shows the same items flat: names are not split at "/", and the three items hang
    // directly under the root.
    CVirtualTreeToVirtualArrayBridge bridge(&items);
    void* top = bridge.GetRootNode();
    ASSERT_EQ(3u, bridge.GetNumChildren(top));
    EXPECT_EQ(reinterpret_cast<void*>(2), bridge.GetChild(top, 2));
    EXPECT_EQ(0u, bridge.GetNumChildren(bridge.GetChild(top, 2)));
    EXPECT_EQ(top, bridge.GetParentNode(bridge.GetChild(top, 1)));
}

TEST(ObjectFileList, TheSameTreeInAStoredArchiveAndOnDiskIsListedOnce)
{
    std::string const base = MakeDir(TempDir() + "/archivecase");
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(base.c_str()));
    MakeDir("Resources");
    MakeDir("Resources/Fonts");
    WriteFont("Resources/Fonts/a.FONT.TXT", "Alpha", 10);
    // The archive holds a, b in a sub-folder and c in a "-" folder.
    ChildResult const zip = RunProgram({PythonProgram(), "-c",
                                        "import zipfile\n"
                                        "z = zipfile.ZipFile('data.zip', 'w', zipfile.ZIP_STORED)\n"
                                        "f = 'CTestFontItem\\r\\n{\\r\\n\\tFace=%s\\r\\n}\\r\\n'\n"
                                        "z.writestr('Resources/Fonts/a.FONT.TXT', f % 'Alpha')\n"
                                        "z.writestr('Resources/Fonts/Sub/b.FONT.TXT', f % 'Archived Beta')\n"
                                        "z.writestr('Resources/Fonts/-hidden/c.FONT.TXT', f % 'Gamma')\n"
                                        "z.close()\n"});
    ASSERT_EQ(0, zip.exitCode) << zip.err;
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    ASSERT_TRUE(tree->AddArchiveToTree("data.zip", 1, 0, "", false, FILEMODE_READ));
    UsingZipFile = true;
    {
        CTestFontList list;
        list.BuildObjectList("Archive Fonts", "Resources/Fonts", 0);
        // "a" is both on disk and in the archive and counts once, "b" is in the archive alone, and
        // "c" lies in a "-" folder: two items.
        ASSERT_EQ(2u, list.GetNumItems());
        EXPECT_STREQ("a", list.GetString(0));
        EXPECT_STREQ("Sub/b", list.GetString(1));
        CTestFontItem* beta = list.GetObject("b");
        ASSERT_NE(nullptr, beta);
        // The face differs from the one the fixture writes, which proves that the text came from
        // the archive.
        EXPECT_EQ(CJString("Archived Beta"), beta->m_Face);
        ASSERT_NE(nullptr, list.GetObject("a"));
        list.UnloadAllItems();
    }
    EXPECT_TRUE(tree->Reset());
    ASSERT_EQ(0, chdir(previous));
}

TEST(ObjectFileList, ListsOverAnArchiveBuiltWithTheArchiveTool)
{
    std::string const qzip = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (access(qzip.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qzip is not built";
    // The fixture tree, packed; the working folder holds no copy of it.
    std::string const resources = MakeFixture();
    // Cutting off "/Resources" leaves the folder above it, so that names in the archive begin with
    // "Resources/" as the lists below expect.
    std::string const packed = resources.substr(0, resources.rfind('/'));
    std::string const base = MakeDir(TempDir() + "/packedcase");
    ChildResult const zip = RunProgram({qzip, "create", base + "/data.zip", packed});
    ASSERT_EQ(0, zip.exitCode) << zip.err;
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(base.c_str()));
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    ASSERT_TRUE(tree->AddArchiveToTree("data.zip", 1, 0, "", false, FILEMODE_READ));
    UsingZipFile = true;
    {
        CTestFontList list;
        list.BuildObjectList("Packed Fonts", "Resources/Fonts", 0);
        ASSERT_EQ(3u, list.GetNumItems()); // "-hidden" is not entered
        EXPECT_STREQ("a", list.GetString(0));
        EXPECT_STREQ("Sub/b", list.GetString(1));
        EXPECT_STREQ("Zed", list.GetString(2));
        CTestFontItem* beta = list.GetObject("b"); // the bare name
        ASSERT_NE(nullptr, beta);
        EXPECT_EQ(CJString("Beta"), beta->m_Face);
        // Loading after an unload must work from the archive as it does from disk, and raises the
        // load count to 2.
        list.UnloadItem(1);
        EXPECT_FALSE(list.ObjectIsLoaded(1));
        ASSERT_NE(nullptr, list.GetObject(1u));
        EXPECT_EQ(2u, list.GetItemData(1)->m_LoadCount);

        CTestFontList split;
        split.BuildObjectList("Packed Split Fonts", "Resources|Fonts", 0);
        ASSERT_EQ(3u, split.GetNumItems());
        EXPECT_STREQ("Fonts/Sub/b", split.GetString(1));
        CTestFontItem* zed = split.GetObject("Fonts/Zed");
        ASSERT_NE(nullptr, zed);
        EXPECT_EQ(13, zed->m_Size);
    }
    EXPECT_TRUE(tree->Reset());
    ASSERT_EQ(0, chdir(previous));
}

TEST(ObjectFileList, AListingTheSystemFailsEndsByTheFatalReportNeverAShorterListNorTheCache)
{
    // A list whose folder lists nothing falls back on the cache; one whose
    // listing the system fails holds no list at all: the data cannot be
    // had, and the process ends by the fatal report naming the folder and
    // the error, never with the cache or a shorter list in its place.
    struct Row
    {
        char const* what;
        bool fail; // every read of a folder's entries fails
        int status;
        std::string out; // the start of what is printed
    } const table[] = {
        {"a listing the system fails", true, 255,
         "SYSTEM MESSAGE: Fatal Error ... The folder \"Empty\" of the data could not be listed: " +
             std::string(std::strerror(EIO))},
        {"a listing of nothing", false, 0, "1 built\n"},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        // The flag prints as 1 or 0, so each row gets a folder of its own.
        std::string const base = MakeDir(TempDir() + "/failedcase" + std::to_string(row.fail));
        // A child is needed twice over: the fatal report ends the process, and a system call
        // filter cannot be taken off once it is installed.
        ChildResult const r = RunInChild(
            [&]
            {
                // The codes 3 and 4 stand for a failed setup and differ from the 0 and 255 in the
                // table, so such a failure is not mistaken for a result.
                if (chdir(base.c_str()) != 0)
                    std::exit(3);
                MakeDir("Cache");
                MakeDir("Cache/Empty");
                MakeDir("Empty");
                WriteFont("Cache/Empty/built.property", "Cached", 9);
                // On Linux the entries of a folder are read through getdents64. Opening the folder
                // still works and only the reading fails, with EIO. The filter comes after the
                // files are made, so it cannot affect them.
                int const calls[] = {SYS_getdents64};
                if (row.fail && FilterSystemCalls(calls, 1, SECCOMP_RET_ERRNO | EIO) != 0)
                    std::exit(4);
                CTestFontList list;
                list.BuildObjectList("Cached Fonts", "Empty", 0);
                // With the cache in use this prints "1 built", the text the second row expects.
                std::printf("%u %s\n", list.GetNumItems(), list.GetNumItems() ? list.GetString(0) : "");
                std::exit(0);
            });
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(r.exitCode, row.status) << r.out;
        EXPECT_EQ(r.out.find(row.out), 0u) << r.out;
    }
}
