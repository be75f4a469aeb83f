// Class information, the registry, dynamic property registration and the
// named lists.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strings.h>

#include "core/objects/CClassInfo.h"
#include "core/objects/CDynamicPropertyRegistry.h"
#include "core/objects/CObject.h"
#include "core/objects/CVirtualArray.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "support/ChildProcess.h"
#include "support/objects/ObjectTestHelpers.h"
#include "support/objects/TestFamily.h"

TEST(ClassInfo, VersionsFollowThePropertyCounts)
{
    EXPECT_EQ(7.0f, CObject::SGetClassInfo()->GetVersion());
    EXPECT_EQ(69.0f, CTestFiveProperties::SGetClassInfo()->GetVersion());
    // declared + 7 x own properties + 3 x the base's version
    float const leaf = 1.0f + 7.0f * 2 + 3.0f * 7.0f;
    // With a base at version 7 and two properties of its own, the leaf comes to 1 + 14 + 21 = 36;
    // the special leaf below, with one property, to 1 + 7 + 108 = 116. Whole numbers this small
    // are exact in a float, so they can be compared for equality.
    EXPECT_EQ(leaf, CTestLeaf::SGetClassInfo()->GetVersion());
    EXPECT_EQ(1.0f + 7.0f * 1 + 3.0f * leaf, CTestSpecialLeaf::SGetClassInfo()->GetVersion());
}

TEST(ClassInfo, DescriptorsOfTheBaseComeFirst)
{
    CClassInfo const* special = CTestSpecialLeaf::SGetClassInfo();
    // Index 0 is what CTestLeaf inherits, 1 and 2 are its own, and 3 is what CTestSpecialLeaf
    // adds. The base count of 3 is therefore also the index of the first property the class
    // declares itself.
    ASSERT_EQ(4u, special->GetNumItems());
    EXPECT_EQ(3u, special->GetBasePropertyCount());
    EXPECT_STREQ("Dynamic Properties", special->GetString(0));
    EXPECT_STREQ("Leaf Name", special->GetString(1));
    EXPECT_STREQ("Special", special->GetString(3));
    EXPECT_EQ(nullptr, special->GetString(4));
    EXPECT_NE(CTestLeaf::SGetClassInfo()->GetProperty(1), special->GetProperty(1)); // a clone
}

TEST(ClassInfo, NamesAndKinds)
{
    CClassInfo const* leaf = CTestLeaf::SGetClassInfo();
    // A null class counts as a base. Otherwise the relation runs one way: the leaf is a CObject,
    // but CObject is no leaf.
    EXPECT_TRUE(leaf->IsA(nullptr));
    EXPECT_TRUE(leaf->IsA(CObject::SGetClassInfo()));
    EXPECT_FALSE(CObject::SGetClassInfo()->IsA(leaf));
    EXPECT_EQ(CJString("TestLeaf"), leaf->GetNameNoC());

    unsigned index = 0;
    EXPECT_EQ(leaf->GetProperty(2), leaf->FindProperty("weight", &index));
    EXPECT_EQ(2u, index);
    // Case is ignored but a trailing space is not trimmed, so this name is not found. The index is
    // then set to 0xFFFFFFFF and does not keep the 2 from the search before.
    EXPECT_EQ(nullptr, leaf->FindProperty("Weight ", &index));
    EXPECT_EQ(0xFFFFFFFFu, index);

    CJString friendly;
    // The friendly name loses the leading C and the given text, wherever that text stands: taking
    // out "SwitchPage" cuts the end, taking out "Form" closes the gap in the middle.
    CTestFormActionSwitchPage::SGetClassInfo()->GetFriendlyName(friendly, "SwitchPage");
    EXPECT_EQ(CJString("TestFormAction"), friendly);
    CTestFormActionSwitchPage::SGetClassInfo()->GetFriendlyName(friendly, "Form");
    EXPECT_EQ(CJString("TestActionSwitchPage"), friendly);

    CJString description;
    CTestLeaf object;
    object.m_LeafName = "Oak";
    object.GetDescription(description, nullptr);
    EXPECT_EQ(CJString("TestLeaf  Oak "), description); // no dynamic properties: an empty first text
}

TEST(ClassRegistry, FindsByNameInAnyCaseAndWithoutTheC)
{
    CClassInfoList& registry = CClassInfoList::GetClassInfoList();
    unsigned index = 0;
    EXPECT_EQ(CTestRecord::SGetClassInfo(), registry.Find("TestRecord", &index));
    // The index Find hands back is the class's place in the registry, so looking it up there must
    // lead to the same class information.
    EXPECT_EQ(registry.GetClassInfo3(index), CTestRecord::SGetClassInfo());
    EXPECT_EQ(CTestRecord::SGetClassInfo(), registry.Find("ctestrecord", &index));
    EXPECT_EQ(nullptr, registry.Find("CNotRegistered", &index));
    EXPECT_EQ(0xFFFFFFFFu, index);
    EXPECT_NE(nullptr, registry.Find("CClassThatCanNotBeConstructedOrDerivedFrom", &index));
    // The class is found by its name even though the index passed along is 0xFFFFFFFF, the value a
    // failed search gives. The caller owns the new object.
    std::unique_ptr<CObject> made(registry.New("TestLeaf", nullptr, 0xFFFFFFFFu));
    EXPECT_TRUE(made->IsA(CTestLeaf::SGetClassInfo()));
}

TEST(ClassRegistry, TheHigherVersionOfANameWins)
{
    CClassInfoList& registry = CClassInfoList::GetClassInfoList();
    auto make = [](float declared)
    {
        // The fourth argument is the base. With none, no base version is added, so the three rank
        // by their declared numbers: 9 below 10 below 11.
        return new CNormalClassInfo(nullptr, "CTestVersioned", declared, nullptr,
                                    static_cast<unsigned>(sizeof(CObject)), true, nullptr, nullptr, nullptr);
    };
    CClassInfo* ten = make(10.0f);
    CClassInfo* nine = make(9.0f);
    CClassInfo* eleven = make(11.0f);
    ASSERT_TRUE(registry.Add(ten));
    // A lower version is refused and the registered one stays, as the search below shows.
    EXPECT_FALSE(registry.Add(nine));
    unsigned index = 0;
    EXPECT_EQ(ten, registry.Find("CTestVersioned", &index));
    EXPECT_TRUE(registry.Add(eleven));
    EXPECT_EQ(eleven, registry.Find("CTestVersioned", &index));
    EXPECT_EQ(registry.GetNumItems() - 1, index);
    // The replaced class information is no longer listed, so the registry holds one entry for the
    // name and not two.
    EXPECT_EQ(0xFFFFFFFFu, registry.GetIndex(ten));
    // The entry goes before the objects are deleted, or the registry would keep a pointer to freed
    // memory. The refused and the replaced ones are not in it, and the test deletes all three
    // itself.
    registry.Remove(index);
    delete nine;
    delete ten;
    delete eleven;
}

TEST(ClassRegistry, CreatingAnAbstractOrUnknownClassIsFatal)
{
    for (char const* name : {"CObject", "CTestAbstractLeaf", "CNoSuchThing"})
    {
        // The fatal error ends the process that meets it, so each name is tried in a child, whose
        // exit code and output are then examined.
        ChildResult const r =
            RunInChild([name] { CClassInfoList::GetClassInfoList().New(name, nullptr, 0); });
        EXPECT_EQ(255, r.exitCode) << name;
        // Position 0 means the output begins with the report; text printed ahead of it would fail
        // here.
        EXPECT_EQ(0u, r.out.find("SYSTEM MESSAGE: FATAL ERROR! ... The executable or data file")) << name;
    }
}

TEST(DynamicProperties, RegistrationReachesDerivedClassesAndTheGlobalRegistryOnce)
{
    CDynamicPropertyRegistry& global = CDynamicPropertyRegistry::GetGlobalInstance();
    unsigned const before = global.GetNumItems();
    // The registries go on pointing to this property after the test, so it is not deleted here.
    CIntProperty* tag = new CIntProperty("Test Tag", 0, 4, nullptr, 1, 0, nullptr, 0, 0);
    CTestLeaf::SGetClassInfo()->RegisterDynamicProperty(tag, 7);
    // The same property is registered on a second class. The global registry must still grow by
    // one, not two.
    CTestStranger::SGetClassInfo()->RegisterDynamicProperty(tag, 7);
    EXPECT_EQ(before + 1, global.GetNumItems());
    EXPECT_EQ(
        tag, CTestSpecialLeaf::SGetClassInfo()->GetDynamicPropertyRegistry()->FindPropertyByName("test tag"));
    // CTestRecord got the property neither directly nor from a base, so it must not know it, while
    // "comment" is found there without this test registering it.
    EXPECT_EQ(nullptr,
              CTestRecord::SGetClassInfo()->GetDynamicPropertyRegistry()->FindPropertyByName("Test Tag"));
    EXPECT_NE(nullptr,
              CTestRecord::SGetClassInfo()->GetDynamicPropertyRegistry()->FindPropertyByName("comment"));

    // Values ride along in text and binary files, and compare by order.
    CTestSpecialLeaf leaf;
    *reinterpret_cast<int32_t*>(leaf.FindOrAddDynamicPropertyWithUninitializedValue(tag)) = 77;
    // The leaf already holds a value for this property. Plain adding refuses a second one with
    // null, where the find-or-add call returns a place to write to. That place is uninitialised,
    // which is why 77 is stored before anything reads it.
    EXPECT_EQ(nullptr, leaf.AddWithUninitializedValue(tag));
    CTestSpecialLeaf fromText;
    ASSERT_TRUE(ReadTextInto(&fromText, WriteTextOf(&leaf)));
    EXPECT_TRUE(fromText.IsSame(&leaf));
    CTestSpecialLeaf fromBin;
    ASSERT_TRUE(ReadBinInto(&fromBin, WriteBinOf(&leaf)));
    EXPECT_TRUE(fromBin.IsSame(&leaf));

    CProperty* comment =
        CTestLeaf::SGetClassInfo()->GetDynamicPropertyRegistry()->FindPropertyByName("Comment");
    // Both objects get the same two properties, a in the order tag, comment and b in the order
    // comment, tag. The order alone must make them differ.
    CTestSpecialLeaf a, b;
    a.FindOrAddDynamicPropertyWithUninitializedValue(tag);
    a.FindOrAddDynamicPropertyWithUninitializedValue(comment);
    b.FindOrAddDynamicPropertyWithUninitializedValue(comment);
    b.FindOrAddDynamicPropertyWithUninitializedValue(tag);
    EXPECT_FALSE(a.IsSame(&b));
    EXPECT_TRUE(a.Remove(tag));
    // The first call took the property out, so a second finds nothing and says so.
    EXPECT_FALSE(a.Remove(tag));
}

// A class that is gone is no derived class of its base any more: registering
// a dynamic property on the base walks its derived classes.
TEST(DynamicProperties, AClassThatIsGoneLeavesItsBasesDerivedClasses)
{
    CClassInfo* const base = CTestLeaf::SGetClassInfo();
    size_t const before = base->GetDerivedClasses().size();
    CClassInfo* passing =
        new CNormalClassInfo(nullptr, "CTestPassing", 1.0f, base, static_cast<unsigned>(sizeof(CTestLeaf)),
                             true, nullptr, nullptr, nullptr);
    // Constructing the class information is enough to enter it in the base's derived classes; it
    // is never added to the registry.
    ASSERT_EQ(before + 1, base->GetDerivedClasses().size());
    delete passing;
    EXPECT_EQ(before, base->GetDerivedClasses().size());
}

// ---------------------------------------------------------------------------
// Named lists

namespace
{
class CNameList : public CSimpleVirtualArray
{
public:
    CNameList(std::vector<std::string> names, char const* listName, char const* root)
        : m_Names(std::move(names)), m_ListName(listName), m_Root(root)
    {
    }
    char const* GetString(unsigned i) const override
    {
        // The pointer is into the stored string, so it is good only while the list lives. An index
        // past the end gives null.
        return i < m_Names.size() ? m_Names[i].c_str() : nullptr;
    }
    CJString GetJString(unsigned i) const override { return CJString(GetString(i)); }
    unsigned GetNumItems() const override { return static_cast<unsigned>(m_Names.size()); }
    CJString GetListName() const override { return CJString(m_ListName); }
    char const* GetRootFolderPath() const override { return m_Root; }

private:
    std::vector<std::string> m_Names;
    // The list name and the folder are kept as bare pointers, so the caller's texts must outlive
    // the list; the item names are held by value.
    char const* m_ListName;
    char const* m_Root;
};
} // namespace

TEST(NamedLists, FindByNameBinarySearchAndFileNameFallback)
{
    // The names stand in ascending order, which a binary search needs, so the same list serves the
    // sorted and the unsorted round and both must give the same answers.
    CNameList list({"Buttons/Big", "Buttons/Small", "Cursors/Arrow", "Fonts/Sans", "Menus/Back"}, "Frames",
                   "Resources");
    for (bool sorted : {false, true})
    {
        list.SetSorted(sorted);
        EXPECT_EQ(2u, list.Find("cursors/ARROW")) << sorted;
        EXPECT_EQ(3u, list.Find("Sans")) << sorted;       // file-name fallback
        EXPECT_EQ(4u, list.Find("Other/Back")) << sorted; // the folder part differs
        EXPECT_EQ(0xFFFFFFFFu, list.Find("Buttons/Huge")) << sorted;
        // None of these hints is the right index: 0 and 4 are in range but wrong, 99 and
        // 0xFFFFFFFF lie outside. A hint may at most speed up the search, never change its result
        // or be read past the end.
        for (unsigned hint : {0u, 4u, 99u, 0xFFFFFFFFu})
            EXPECT_EQ(1u, list.Find("Buttons/Small", hint)) << sorted << hint;
    }
    CNameList empty({}, "", nullptr);
    empty.SetSorted(true);
    // With no items, an unsigned count - 1 would wrap to 0xFFFFFFFF, so the binary search has to
    // cope with an empty list.
    EXPECT_EQ(0xFFFFFFFFu, empty.Find("anything"));
    EXPECT_EQ(0xFFFFFFFFu, empty.FindBinSearchOnly("anything"));
}

TEST(NamedLists, CodeTablesAndDynamicLists)
{
    EXPECT_EQ(4u, g_TestPositionMethods.GetNumItems());
    EXPECT_EQ(1u, g_TestPositionMethods.Find("position center"));
    EXPECT_EQ(1u, g_TestPositionMethods.Find(CJString("Position Center")));
    EXPECT_EQ(3u, g_TestPositionMethods.GetCode(3));
    EXPECT_EQ(nullptr, g_TestPositionMethods.GetString(4));
    EXPECT_EQ(4u, g_SystemCursorTypeTable.GetNumItems());
    EXPECT_EQ(3u, g_SystemCursorTypeTable.Find("wait cursor"));
    EXPECT_STREQ("Text Edit", g_SystemCursorTypeTable.GetString(1));

    CDynamicList named;
    named.Add("One", 1);
    named.Add("Uno", 1);
    named.Add("Two", 2);
    // Two names share the number 1 and the first of them is found. Once it is removed, "Uno" moves
    // down to index 0 and is found in its place.
    EXPECT_EQ(0u, named.FindData(1));
    EXPECT_EQ(2u, named.Find("two"));
    named.Remove(0);
    EXPECT_EQ(0u, named.FindData(1));
    EXPECT_STREQ("Uno", named.GetString(0));
    EXPECT_EQ(nullptr, named.GetString(5));

    // Setting the shared counter makes the numbers predictable: a answers 40, b 41, and a keeps
    // its 40 when asked again.
    CVirtualArray::sm_NexListIdToIssue = 40;
    CDynamicList a, b;
    EXPECT_EQ(40u, a.GetListID());
    EXPECT_EQ(41u, b.GetListID());
    EXPECT_EQ(40u, a.GetListID());
}

TEST(NamedLists, NotFoundReportListsTenItemsAndTheSource)
{
    // Twelve names are more than the report prints: items 0 to 9 are listed and "..." stands for
    // the other two.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("Item" + std::to_string(i));
    ChildResult const r = RunInChild(
        [names]
        {
            CNameList list(names, "Sequences", "Resources");
            // Set in the child so that the report does not depend on what earlier tests in this
            // process opened.
            LastPropertyFileOpened = "";
            list.FindNoFail("Missing");
        });
    EXPECT_EQ(255, r.exitCode);
    // The report is compared as a whole, spelling, spacing and line ends included, so any change
    // to its wording has to be made here too.
    std::string const expected =
        "SYSTEM MESSAGE: Fatal Not Found Error ... The game is looking for some data or a file but can not "
        "find it.  "
        "The item we are looking for is \"Missing\" which should be in the \"Sequences\" list located in the "
        "\"Resources\" folder\r\n\r\nThat list does contain the following items but \"Missing\" is "
        "missing:\r\n 0) "
        "Item0\r\n 1) Item1\r\n 2) Item2\r\n 3) Item3\r\n 4) Item4\r\n 5) Item5\r\n 6) Item6\r\n 7) "
        "Item7\r\n 8) "
        "Item8\r\n 9) Item9\r\n ...\r\n\r\nThe item was referenced by an unknown source\r\n\r\nThis could "
        "mean:\r\n\r\n"
        "   A) You recently got a new file, some art or a new application file, possibly \"\", and the new "
        "file "
        "requires some other new file, \"Missing\", to make it work.  You should be able to get these other "
        "files by "
        "doing a get.  It is also possable that someone else did not check these files in yet.  If doing a "
        "get "
        "doesn't fix the problem them find out who changed \"\" and ask them to add the new \"Missing\" "
        "files.\r\n\r\n "
        "or\r\n\r\n   B) You (or someone else) deleted \"Missing\" but it is being used by \"\".  You need "
        "to un-delete "
        "\"Missing\" or manually edit the text for \"\" to make it no longer reference \"Missing\"\n";
    EXPECT_EQ(expected, r.out);

    ChildResult const empty = RunInChild(
        []
        {
            CNameList list({}, "", "Resources");
            // The CJString overload words its report differently: "undelete" and "possible" here,
            // "un-delete" and "possable" in the one above.
            list.FindNoFail(CJString("Gone"));
        });
    EXPECT_EQ(255, empty.exitCode);
    EXPECT_NE(std::string::npos,
              empty.out.find("\"Gone\" which should be in the \"Resources\" folder\r\n\r\n***List "
                             "contains no items*** \r\n\r\nThe item was referenced by \"Program.EXE\""));
    EXPECT_NE(std::string::npos, empty.out.find("You need to undelete"));
    EXPECT_NE(std::string::npos, empty.out.find("It is also possible that"));
}

TEST(NamedLists, DuplicateFileNamesAreFatal)
{
    CNameList unique({"A/one", "B/two"}, "Sequences", "Resources");
    // Runs in the test process itself: the same file name twice would end the whole test program,
    // so coming back is the check.
    unique.AssertThatEachFileNameIsUnique();
    ChildResult const r = RunInChild(
        []
        {
            // Only the part after the folder counts and case is ignored, so "Walk" and "walk"
            // clash although their folders differ. The report still shows both names in full, as
            // stored.
            CNameList list({"A/Walk", "B/walk"}, "Sequences", "Resources");
            list.AssertThatEachFileNameIsUnique();
        });
    EXPECT_EQ(255, r.exitCode);
    EXPECT_EQ("SYSTEM MESSAGE: Fatal Error ... Found two items with the same "
              "name.\r\n\r\nA/Walk\r\nB/walk\r\n\r\nThe "
              "problem is in the \"Sequences\" list located in the \"Resources\" folder\n",
              r.out);
}
