// Name lookups of the object readers against plain models: the word-wise
// folded compare, a class's property names, class lines, named code tables
// and dynamic property names; and what making, reusing and destroying
// objects leaves behind.

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/objects/CClassInfo.h"
#include "core/objects/CDynamicPropertyRegistry.h"
#include "core/objects/CObject.h"
#include "core/objects/CVirtualArray.h"
#include "core/objects/NameMatch.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "support/objects/ObjectTestHelpers.h"
#include "support/objects/TestFamily.h"

namespace
{
// Names equal with 'A'-'Z' folded to 'a'-'z' and nothing else: strcasecmp
// in the C locale, written out.
unsigned char Fold(unsigned char c)
{
    // 'A' is 65 and becomes 97, which is 'a'. Bytes from 0x80 up fall outside the range and come
    // back unchanged, so accented letters in UTF-8 never fold.
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}
bool ModelEqual(std::string const& a, std::string const& b)
{
    // Names of different sizes are never equal, and the loop below relies on this when it indexes
    // both strings with one counter.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A copy of the bytes in a block of exactly their size, so that the address
// checker reports a read past them.
std::vector<char> Exact(std::string const& text)
{
    // No terminating zero is copied, so a compare that looked for one would run off the block. An
    // empty text gives an empty vector, whose data pointer must not be read at all.
    return std::vector<char>(text.begin(), text.end());
}

std::string Lines(std::initializer_list<char const*> lines)
{
    // The last line gets its CR LF as well, so the result ends as a complete text file does.
    std::string text;
    for (char const* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

std::string Swapped(std::string text)
{
    // Only ASCII letters change, so the result always equals the input under the fold model. The
    // else keeps a letter that was just raised to a capital from being lowered again.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}
} // namespace

TEST(NameMatch, WordWiseCompareAgreesWithTheFoldModelForEveryBytePair)
{
    // The lengths lie at and around multiples of 8, where a compare that takes eight bytes at a
    // time passes from whole words to the remaining bytes. Shorter lengths have only such a
    // remainder.
    std::string const base = "Position Top Center of it";
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u})
    {
        std::string const a = base.substr(0, length);
        // First, middle and last byte. For length 1 all three are position 0, which only repeats
        // the same checks.
        std::vector<size_t> positions = {0, length / 2, length - 1};
        // Position 8 is the first byte after the first eight, and it exists only in names longer
        // than 8.
        if (length > 8)
            positions.push_back(8);
        for (size_t position : positions)
            for (int x = 0; x < 256; ++x)
                for (int y : std::initializer_list<int>{x, x ^ 0x20, x ^ 0x80, 'A', 'a', 'Z', 'z', '@', '`',
                                                        '[', '{', 0, 0xC0, 0xE0})
                {
                    // Each of the 256 values of x meets fourteen partners. Flipping 0x20 turns 'A'
                    // into 'a', which must be equal, but also '@' into '`' and '[' into '{', which
                    // must not be. 0xC0 and 0xE0 differ by the same bit outside ASCII and must
                    // stay different.
                    std::string left = a, right = a;
                    left[position] = static_cast<char>(x);
                    right[position] = static_cast<char>(y);
                    std::vector<char> const l = Exact(left), r = Exact(right);
                    // An assertion, so the first disagreement ends the test instead of printing
                    // thousands; the numbers give length, position and the two byte values.
                    ASSERT_EQ(ModelEqual(left, right), EqualNoCaseN(l.data(), r.data(), length))
                        << length << " " << position << " " << x << " " << y;
                }
    }
    // With length 0 there is nothing to differ, so the answer is true whatever the pointers lead
    // to.
    EXPECT_TRUE(EqualNoCaseN("", "", 0));
    EXPECT_TRUE(EqualNoCaseN("abc", "xyz", 0));
}

TEST(NameMatch, WholeNamesOfEveryLengthInAnyCase)
{
    // The seed is fixed, so each run makes the same names and a failure can be repeated.
    std::mt19937 random(7);
    for (size_t length = 0; length <= 40; ++length)
        for (int round = 0; round < 50; ++round)
        {
            std::string a(length, ' ');
            // The literal has ten characters and its terminating zero makes eleven, so index 10
            // puts zero bytes inside names. The compare must go by the given length and not stop
            // at a zero.
            for (char& c : a)
                c = static_cast<char>("aZ @[`{~\xC3\xA9"[random() % 11]);
            // Odd rounds swap the case of the letters, which must leave the names equal.
            std::string b = round % 2 ? Swapped(a) : a;
            // Every third round flips one bit of one byte. That may still leave the names equal,
            // as when 'a' becomes 'A', so the expected answer comes from the model. The length
            // test avoids a remainder by zero.
            if (round % 3 == 0 && length)
                b[random() % length] ^= static_cast<char>(1 << (random() % 8));
            std::vector<char> const l = Exact(a), r = Exact(b);
            ASSERT_EQ(ModelEqual(a, b), EqualNoCaseN(l.data(), r.data(), length)) << a << "|" << b;
        }
}

namespace
{
// A class made only for the lookups, never registered: names that share
// their first eight bytes, their length or their start.
CClassInfo* s_pProbeClass = nullptr;
// The differences sit in different places: the last byte (Value, Valuf), byte 14 (Value, Xalue),
// or only the length (Pre, Prefix, Prefix Longer). The last name ends in two bytes outside ASCII,
// which must match exactly.
char const* const kProbeNames[] = {
    "Alpha Channel Value",
    "Alpha Channel Valuf",
    "Alpha Channel Xalue",
    "Alpha Channel Value Two",
    "Pre",
    "Prefix",
    "Prefix Longer",
    "Same Length A",
    "Same Length B",
    "X",
    "Caf\xC3\xA9",
};

void AddProbeProperties()
{
    // The values are laid out after the CObject part, four bytes each, so that no two descriptors
    // share an offset.
    unsigned offset = static_cast<unsigned>(sizeof(CObject));
    for (char const* name : kProbeNames)
    {
        s_pProbeClass->AddProperty(new CIntProperty(name, offset, 4, nullptr, 1, 0, nullptr, 0, 0));
        offset += 4;
    }
}

CClassInfo const* ProbeClass()
{
    // The result of new is not kept: the constructor is given the address of s_pProbeClass, and
    // both the return below and AddProbeProperties depend on the pointer being set through it.
    // Eleven values of 4 bytes take 44 of the 64 extra bytes. The test for null makes the class
    // once, on first use.
    if (!s_pProbeClass)
        new CNormalClassInfo(&s_pProbeClass, "CTestNameProbe", 1.0f, nullptr,
                             static_cast<unsigned>(sizeof(CObject)) + 64, true, nullptr, nullptr,
                             &AddProbeProperties);
    return s_pProbeClass;
}

// The first descriptor whose name folds alike, as a search in list order.
CProperty const* ModelFind(CClassInfo const* info, std::string const& name)
{
    // The order of this loop decides which descriptor wins when two names fold alike, and the test
    // compares pointers, so it has to stay the order of the list.
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
        if (ModelEqual(info->GetProperty(i)->GetName(), name))
            return info->GetProperty(i);
    return nullptr;
}
} // namespace

TEST(PropertyLookup, EveryNameInAnyCaseAndOrderFindsTheFirstDescriptorOfIt)
{
    std::vector<CClassInfo const*> const classes = {ProbeClass(), CTestRecord::SGetClassInfo(),
                                                    CTestSpecialLeaf::SGetClassInfo(),
                                                    CTestFiveProperties::SGetClassInfo()};
    std::mt19937 random(11);
    for (CClassInfo const* info : classes)
    {
        std::vector<std::string> names;
        // Each name is asked for as it stands, with its case swapped, with a space added, with its
        // last byte cut off and with the lowest bit of its last byte flipped ('e' becomes 'd').
        // Some variants may be real names of the class, so nothing is assumed missing; ModelFind
        // decides. The code needs names that are not empty, since it changes the last character.
        for (unsigned i = 0; i < info->GetNumItems(); ++i)
        {
            std::string const name = info->GetProperty(i)->GetName();
            names.push_back(name);
            names.push_back(Swapped(name));
            names.push_back(name + " ");
            names.push_back(name.substr(0, name.size() - 1));
            std::string changed = name;
            changed.back() = static_cast<char>(changed.back() ^ 1);
            names.push_back(changed);
        }
        names.push_back("");
        names.push_back("Unknown Name Entirely");
        // This is the probe name in capitals with the accented letter in capitals too (C3 89 for
        // C3 A9). It must not be found, because folding stops at ASCII.
        names.push_back("CAF\xC3\x89");
        // In list order (the guess), backwards, and shuffled, three times.
        for (int order = 0; order < 5; ++order)
        {
            if (order == 1)
                std::reverse(names.begin(), names.end());
            else if (order > 1)
                std::shuffle(names.begin(), names.end(), random);
            // The lookups follow one another on the same class info, so an answer that wrongly
            // depended on the lookup before it would show in one of the orders.
            for (std::string const& name : names)
            {
                // The zero is inside the block but not in the length passed on, so a reader may
                // look at the byte after the name and no further.
                std::vector<char> const exact = Exact(name + '\0');
                CProperty const* expected = ModelFind(info, name);
                EXPECT_EQ(expected, info->FindPropertyNamed(exact.data(), static_cast<uint32_t>(name.size())))
                    << info->GetName() << " '" << name << "'";
                // The lookup by zero-terminated string must give the same descriptor as the one by
                // length.
                EXPECT_EQ(expected, info->FindProperty(name.c_str()))
                    << info->GetName() << " '" << name << "'";
                // A name the reader gives with its length must be named by the
                // descriptor it found.
                if (expected)
                {
                    EXPECT_TRUE(expected->IsNamed(name.c_str()));
                    EXPECT_TRUE(expected->IsNamed(exact.data(), static_cast<uint32_t>(name.size())));
                }
            }
        }
    }
}

TEST(PropertyLookup, IsNamedByNameOrLegacyNameOnly)
{
    // The part before the slash is not part of the name: the descriptor answers to "Item Count",
    // and the full text with its group is refused below.
    CIntProperty property("Group/Item Count", 0, 4, nullptr, 1, 0, nullptr, 0, 0);
    property.SetLegacyName("Old Count");
    // One character too few or too many is refused for the name, as is a trailing space after the
    // legacy name; letter case is ignored for both.
    struct
    {
        char const* name;
        bool named;
    } const cases[] = {{"Item Count", true}, {"ITEM COUNT", true},   {"item count", true},
                       {"Item Coun", false}, {"Item Counts", false}, {"Group/Item Count", false},
                       {"old count", true},  {"Old Count ", false},  {"", false}};
    for (auto const& c : cases)
    {
        EXPECT_EQ(c.named, property.IsNamed(c.name)) << c.name;
        EXPECT_EQ(c.named, property.IsNamed(c.name, static_cast<uint32_t>(strlen(c.name)))) << c.name;
    }
    // Null names nothing and must be answered with false, not read.
    EXPECT_FALSE(property.IsNamed(nullptr));
    // Clones keep the name, also once the descriptor they came from is gone.
    std::unique_ptr<CProperty> original(property.Clone());
    // A clone of a clone, checked after its source is destroyed, so a name that still pointed into
    // the source would be caught here.
    std::unique_ptr<CProperty> clone(original->Clone());
    original.reset();
    EXPECT_TRUE(clone->IsNamed("item COUNT"));
    EXPECT_STREQ("Item Count", clone->GetName());
    // "Item Count" has 10 characters; the length leaves out the group, as the name does.
    EXPECT_EQ(10u, clone->GetNameLength());
}

TEST(ClassLine, TheObjectsOwnClassInAnyCaseAndNotAfterANewerClassTookTheName)
{
    std::string const body = "{\r\nLeaf Name=x\r\nWeight=4\r\n}\r\n";
    // The name is also taken without its leading C, and so is CObject, the base that a leaf is a
    // kind of.
    for (char const* line : {"CTestLeaf", "ctestleaf", "CTESTLEAF", "TestLeaf", "CObject"})
    {
        CTestLeaf leaf;
        EXPECT_TRUE(ReadTextInto(&leaf, std::string(line) + "\r\n" + body)) << line;
        // A leaf without a Weight line is written with 5, so 4 shows that the body was really read
        // and the class line not merely accepted.
        EXPECT_EQ(4, leaf.m_Weight) << line;
    }
    // One letter short, one letter long, and two real classes that a plain leaf is not a kind of.
    for (char const* line : {"CTestLea", "CTestLeaff", "CTestSpecialLeaf", "CTestRecord"})
    {
        CTestLeaf leaf;
        EXPECT_FALSE(ReadTextInto(&leaf, std::string(line) + "\r\n" + body)) << line;
    }

    CClassInfo const* info = CTestLeaf::SGetClassInfo();
    EXPECT_TRUE(info->IsFoundInRegistryAs("ctestLEAF"));
    // The registry check folds letter case but does not trim, so a trailing space makes it another
    // name.
    EXPECT_FALSE(info->IsFoundInRegistryAs("CTestLeaf "));

    // A newer class under the name: the file's class is that one, of which
    // an old leaf is no kind.
    CClassInfoList& registry = CClassInfoList::GetClassInfoList();
    // The high version number is what makes this class win over the leaf class of the same name.
    // It has no factory functions, and none are needed, since only the name is looked up.
    CClassInfo* newer =
        new CNormalClassInfo(nullptr, "CTestLeaf", 100000.0f, nullptr, static_cast<unsigned>(sizeof(CObject)),
                             true, nullptr, nullptr, nullptr);
    ASSERT_TRUE(registry.Add(newer));
    {
        CTestLeaf leaf;
        EXPECT_FALSE(ReadTextInto(&leaf, "CTestLeaf\r\n" + body));
        EXPECT_FALSE(info->IsFoundInRegistryAs("CTestLeaf"));
    }
    // The newer class is taken out and the leaf class put back by hand. The registry is shared by
    // the whole process, so other tests that read a CTestLeaf depend on this.
    registry.Remove(registry.GetIndex(newer));
    ASSERT_TRUE(registry.Add(CTestLeaf::SGetClassInfo()));
    {
        CTestLeaf leaf;
        EXPECT_TRUE(ReadTextInto(&leaf, "CTestLeaf\r\n" + body));
        EXPECT_EQ(4, leaf.m_Weight);
        EXPECT_TRUE(info->IsFoundInRegistryAs("CTestLeaf"));
    }
    // Deleted only after its removal above, so the registry is not left pointing at freed memory.
    delete newer;
}

namespace
{
// Find answers with the index of a row, not its code: "Position Top" is index 2 with code 12. The
// row with null names ends the table and is not counted, which leaves nine rows.
CCodeStringTable const s_LookupRows[] = {
    {10, "Position Top Left", nullptr},
    {11, "position top left", nullptr}, // a later row of the same name is never found
    {12, "Position Top", "Old Top"},
    {13, "Position Top Leftmost", nullptr},
    {14, "", nullptr},
    {15, "Folder/Deep Name", nullptr},
    {16, "Posit", "Legacy Posit"},
    {17, "Same Length 12", nullptr},
    {18, "Same Length 21", nullptr},
    {0, nullptr, nullptr},
};

char const* FilePart(char const* name)
{
    // The part starts after the last slash or backslash. A name without either is its own part,
    // and one that ends in a separator has an empty part.
    char const* part = name;
    for (char const* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            part = p + 1;
    return part;
}

// The row a name finds: the hinted row, the first of the name, the first
// of the legacy name, the first whose file-name part matches.
unsigned ModelFindRow(char const* name, unsigned hint)
{
    // Null is looked up as the empty name, which is row 4 of the table.
    std::string const wanted = name ? name : "";
    // This must match the table without its closing row, whose null name could not be turned into
    // a string.
    unsigned const rows = 9;
    // The hint comes before everything else, and only if that row's name matches. "Position Top
    // Left" with hint 1 gives row 1; with any other hint it gives row 0. A hint past the end is
    // ignored.
    if (hint < rows && ModelEqual(s_LookupRows[hint].m_pName, wanted))
        return hint;
    // Each kind of match goes over all rows before the next kind is tried, so a full name in a
    // late row beats a legacy name in an early one.
    for (unsigned i = 0; i < rows; ++i)
        if (ModelEqual(s_LookupRows[i].m_pName, wanted))
            return i;
    for (unsigned i = 0; i < rows; ++i)
        if (s_LookupRows[i].m_pLegacyName && ModelEqual(s_LookupRows[i].m_pLegacyName, wanted))
            return i;
    // The last resort compares only the parts after the separator on both sides: "Other/deep name"
    // finds "Folder/Deep Name" in row 5.
    for (unsigned i = 0; i < rows; ++i)
        if (ModelEqual(FilePart(s_LookupRows[i].m_pName), FilePart(wanted.c_str())))
            return i;
    return CVirtualArray::kNotFound;
}
} // namespace

TEST(NamedLists, CodeTableFindAgreesWithTheModelForEveryHint)
{
    CCodeTableList table(s_LookupRows);
    // Confirms that the closing row is not counted; the model's fixed number of rows relies on it.
    ASSERT_EQ(9u, table.GetNumItems());
    std::vector<char const*> names = {
        "Position Top Left",
        "POSITION TOP LEFT",
        "Position Top",
        "position top leftmost",
        "Position Top Lef",
        "Position Top Left ",
        "",
        nullptr,
        "Old Top",
        "old top",
        "Deep Name",
        "Other/deep name",
        "Folder/Deep Name",
        "Posit",
        "legacy posit",
        "Same Length 12",
        "Same Length 21",
        "Same Length 13",
        "Nothing Like It",
        "Position Top Left\xC3\xA9",
    };
    // The hints cover rows in range, 9 as the first one past the end, 100 far beyond it, and
    // kNotFound, which a caller may pass on from an earlier search.
    for (char const* name : names)
        for (unsigned hint : {0u, 1u, 2u, 4u, 8u, 9u, 100u, CVirtualArray::kNotFound})
        {
            EXPECT_EQ(ModelFindRow(name, hint), table.Find(name, hint))
                << (name ? name : "(null)") << " " << hint;
            // The overload that takes a CJString is asked only about names that are not null, and
            // it must give the same row.
            if (name)
            {
                EXPECT_EQ(ModelFindRow(name, hint), table.Find(CJString(name), hint)) << name << " " << hint;
            }
        }
}

TEST(DynamicPropertyNames, FoundInAnyCaseByNameThenLegacyName)
{
    // A registry of its own that owns its descriptors, as the global one does.
    CDynamicPropertyRegistry registry(true);
    CJStringProperty* comment = new CJStringProperty("Comment", 0, 8, nullptr, 1, "", nullptr);
    CJStringProperty* notes = new CJStringProperty("Notes For The Editor", 0, 8, nullptr, 1, "", nullptr);
    CJStringProperty* later = new CJStringProperty("COMMENT", 0, 8, nullptr, 1, "", nullptr);
    notes->SetLegacyName("Comments");
    // The order of registration matters: "Comment" and "COMMENT" fold alike, and the cases expect
    // the one registered first.
    registry.RegisterProperty(comment, 0);
    registry.RegisterProperty(notes, 0);
    registry.RegisterProperty(later, 0);
    // "Comments" is the legacy name of the second descriptor and one letter longer than the first
    // one's name, so a match on the beginning alone would give the wrong descriptor.
    struct
    {
        char const* name;
        CProperty* found;
    } const cases[] = {{"Comment", comment},
                       {"comment", comment}, // the first of the name
                       {"Comments", notes},  // by its legacy name
                       {"notes for the editor", notes},
                       {"Notes For The Edito", nullptr},
                       {"Notes For The Editors", nullptr},
                       {"", nullptr},
                       {nullptr, nullptr}};
    for (auto const& c : cases)
        EXPECT_EQ(c.found, registry.FindPropertyByName(c.name)) << (c.name ? c.name : "(null)");
}

TEST(ObjectLifetime, OnlyDescriptorsWithWorkAreRunWhenObjectsAreMadeAndDestroyed)
{
    // The names come out in the order of the list, and the comparisons below check that order as
    // well as the members.
    auto names = [](CClassInfo const* info)
    {
        std::vector<std::string> out;
        for (CProperty const* property : info->GetOwnPropertiesWithInitOrFree())
            out.push_back(property->GetName());
        return out;
    };
    // Plain numbers such as Weight and Count are in none of these lists. Leaf Name appears under
    // CTestLeaf only, although a CTestSpecialLeaf can read it too, because each class lists just
    // its own. A new property that must be set up or freed has to be added in its place here.
    EXPECT_EQ(std::vector<std::string>({"Dynamic Properties"}), names(CObject::SGetClassInfo()));
    EXPECT_EQ(std::vector<std::string>(), names(CTestFiveProperties::SGetClassInfo()));
    EXPECT_EQ(std::vector<std::string>(), names(CTestSpecialLeaf::SGetClassInfo()));
    EXPECT_EQ(std::vector<std::string>({"Leaf Name"}), names(CTestLeaf::SGetClassInfo()));
    EXPECT_EQ(std::vector<std::string>({"Name", "Notes", "Label", "Child", "Children"}),
              names(CTestRecord::SGetClassInfo()));
}

TEST(ObjectLifetime, AnObjectReadAgainKeepsNothingOfItsFirstRead)
{
    // The text fills each kind of storage a second read could leave behind: a dynamic property,
    // strings, a multi-line text, numbers, flags, a child object and an array of two children.
    std::string const full = Lines({"CTestRecord",
                                    "{",
                                    "Dynamic Properties=1",
                                    "{",
                                    "Comment=first",
                                    "}",
                                    "Name=First",
                                    "Notes=multi-line",
                                    "{",
                                    "one",
                                    "two",
                                    "}",
                                    "Count=20",
                                    "Port Number=80",
                                    "Scale=2.5",
                                    "Enabled=0",
                                    "Visible=0",
                                    "Locked=1",
                                    "Position Method=Position Center",
                                    "Control Position=3,4",
                                    "Label=Tag",
                                    "Child=CTestSpecialLeaf",
                                    "{",
                                    "Leaf Name=inner",
                                    "Special=0",
                                    "}",
                                    "Children=Array",
                                    "{",
                                    "Item Count=2",
                                    "Child Leaf=CTestLeaf",
                                    "{",
                                    "Weight=9",
                                    "}",
                                    "Child Leaf=CTestLeaf",
                                    "{",
                                    "Leaf Name=second",
                                    "}",
                                    "}",
                                    "}"});
    // This names the class but no property, so whatever a read into a used object shows afterwards
    // is either a default or a leftover.
    std::string const empty = Lines({"CTestRecord", "{", "}"});
    CTestRecord fresh;
    fresh.ResetToDefault();
    std::string const defaults = WriteTextOf(&fresh);

    // The test never resets this object itself. The second read alone has to clear what the first
    // one stored.
    CTestRecord reused;
    ASSERT_TRUE(ReadTextInto(&reused, full));
    EXPECT_EQ(2u, reused.m_ChildCount);
    ASSERT_NE(nullptr, reused.GetDynamicPropertyManager());
    std::string const first = WriteTextOf(&reused);
    ASSERT_TRUE(ReadTextInto(&reused, empty));
    // The text compare covers what is written out and IsSame compares the objects themselves. The
    // null checks after them show that the child and the dynamic property manager are gone, not
    // just empty.
    EXPECT_EQ(defaults, WriteTextOf(&reused));
    EXPECT_TRUE(reused.IsSame(&fresh));
    EXPECT_EQ(nullptr, reused.GetDynamicPropertyManager());
    EXPECT_EQ(nullptr, reused.m_pChild);
    EXPECT_EQ(0u, reused.m_ChildCount);
    // And read again, the full text gives what it gave the first time.
    ASSERT_TRUE(ReadTextInto(&reused, full));
    // This also catches a count that was not cleared: adding to the old children would write four
    // instead of two.
    EXPECT_EQ(first, WriteTextOf(&reused));
}

TEST(DynamicPropertyValues, AddRemoveAndCopyKeepTheOrderOfAPlainList)
{
    // Twelve descriptors of the test's own, each value a number; the object's
    // dynamic values are checked against a list of (descriptor, value) after
    // every step, past the first growths of the storage.
    CDynamicPropertyRegistry owner(true);
    std::vector<CIntProperty*> tags;
    for (int i = 0; i < 12; ++i)
    {
        std::string const name = "Lookup Tag " + std::to_string(i);
        tags.push_back(new CIntProperty(name.c_str(), 0, 4, nullptr, 1, 0, nullptr, 0, 0));
        owner.RegisterProperty(tags.back(), 0);
    }
    std::vector<std::pair<CProperty const*, int32_t>> model;
    auto value = [](CInstanceData const* data) { return *reinterpret_cast<int32_t const*>(data); };
    // A missing manager counts as holding 0 values. The sizes are asserted first, because the loop
    // uses the manager without a null test; on failure the assertion leaves only this lambda, not
    // the test.
    auto expectModel = [&](CObject const& object, char const* step)
    {
        CDynamicPropertyManager const* manager = object.GetDynamicPropertyManager();
        ASSERT_EQ(model.size(), manager ? manager->GetCount() : 0u) << step;
        for (unsigned i = 0; i < model.size(); ++i)
        {
            EXPECT_EQ(model[i].first, manager->GetPropertyInfo(i)) << step << " " << i;
            EXPECT_EQ(model[i].second, value(manager->GetPropertyInstanceData(i))) << step << " " << i;
            EXPECT_EQ(manager->GetPropertyInstanceData(i), object.FindDynamicProperty(model[i].first))
                << step;
        }
    };

    CTestLeaf leaf;
    for (int i = 0; i < 12; ++i)
    {
        // 5 and 12 have no common factor, so the twelve steps take each tag once, in the order 0,
        // 5, 10, 3, 8, 1 and so on. The order of adding thus differs from the order of
        // registration, and a list sorted by the latter would fail.
        CProperty const* tag = tags[(i * 5) % 12];
        *reinterpret_cast<int32_t*>(leaf.AddWithUninitializedValue(tag)) = 100 + i;
        model.emplace_back(tag, 100 + i);
        // A second add of the same tag gives null and must leave the stored value alone, which the
        // model check after it confirms.
        EXPECT_EQ(nullptr, leaf.AddWithUninitializedValue(tag)); // once per object
        expectModel(leaf, "add");
    }
    // Each index refers to the list as it stands at that step: the last of 12, the first of 11,
    // two from the middle, then the last of 8. Seven values remain.
    for (int index : {11, 0, 4, 4, 7})
    {
        // The tag is fetched before the model drops its row, since the checks below still need it.
        CProperty const* tag = model[static_cast<size_t>(index)].first;
        EXPECT_TRUE(leaf.Remove(tag));
        EXPECT_FALSE(leaf.Remove(tag));
        EXPECT_EQ(nullptr, leaf.FindDynamicProperty(tag));
        model.erase(model.begin() + index);
        expectModel(leaf, "remove");
    }

    CTestLeaf copy;
    ASSERT_TRUE(copy.Copy(&leaf));
    expectModel(copy, "copy");
    EXPECT_TRUE(copy.IsSame(&leaf));
    *reinterpret_cast<int32_t*>(copy.FindDynamicProperty(model[3].first)) = -1;
    // The copy's value was set to -1, while the leaf holds a number from 100 up. If the two shared
    // storage, both would have changed and they would still compare equal.
    EXPECT_FALSE(copy.IsSame(&leaf));

    // A reset drops them all; the values may be added again.
    leaf.ResetToDefault();
    model.clear();
    // With the model empty, either no manager or one with a count of 0 is accepted.
    expectModel(leaf, "reset");
    *reinterpret_cast<int32_t*>(leaf.FindOrAddDynamicPropertyWithUninitializedValue(tags[2])) = 5;
    // The tag was dropped by the reset, so the call above has to add it afresh, and it becomes the
    // only entry.
    model.emplace_back(tags[2], 5);
    expectModel(leaf, "again");
    // The objects let go of their values before the registry frees the
    // descriptors.
    leaf.ResetToDefault();
    copy.ResetToDefault();
}
