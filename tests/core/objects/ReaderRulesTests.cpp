// The text reader's rules, one case per line of the table, and its fatal
// reports (run in a child process).

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"
#include "core/objects/CDynamicPropertyRegistry.h"
#include "support/ChildProcess.h"
#include "support/objects/ObjectTestHelpers.h"
#include "support/objects/TestFamily.h"

namespace
{
// Lines joined with CR LF.
std::string Lines(std::initializer_list<char const*> lines)
{
    // The last line gets its CR LF too, and an empty string in the list gives a blank line.
    std::string text;
    for (char const* line : lines)
    {
        text += line;
        text += "\r\n";
    }
    return text;
}

CJString CommentOf(CObject const* object)
{
    CProperty* comment = object->GetDynamicPropertyRegistry()->FindPropertyByName("Comment");
    CInstanceData* value = object->FindDynamicProperty(comment);
    // The cast holds only because the property's value is a CJString; it would be wrong for a
    // property of another type.
    return value ? *reinterpret_cast<CJString*>(value) : CJString("<none>");
}

// One row of the table. The expected values are checked after a failed read as well, because a
// read that fails keeps what it had set up to that point.
struct LeafCase
{
    char const* what;
    std::string text;
    bool readsOk;
    char const* leafName; // expected after the read
    int weight;
    bool special;
};
} // namespace

TEST(TextReaderRules, LeafTable)
{
    // An untouched leaf has an empty name, weight 5 and special true. A row that expects these
    // shows that its line had no effect: "CTestStranger" is refused before Weight=15 is read, so
    // the weight stays 5, while "} x" fails only after Weight=13 has been set.
    LeafCase const cases[] = {
        {"a blank before = is part of the name", Lines({"CTestSpecialLeaf", "{", "Leaf Name =x", "}"}), true,
         "", 5, true},
        {"trailing blanks stay in the value", Lines({"CTestSpecialLeaf", "{", "Leaf Name=x  ", "}"}), true,
         "x  ", 5, true},
        {"the word true reads as 0", Lines({"CTestSpecialLeaf", "{", "Special=true", "}"}), true, "", 5,
         false},
        {"2 reads as true", Lines({"CTestSpecialLeaf", "{", "Special=2", "}"}), true, "", 5, true},
        {"lines without = are ignored", Lines({"CTestSpecialLeaf", "{", "just words", "--", "Weight=7", "}"}),
         true, "", 7, true},
        {"ten hyphens separate",
         Lines({"CTestSpecialLeaf", "{", "----------", "----------Weight=9", "Weight=8", "}"}), true, "", 8,
         true},
        {"values may hold more =", Lines({"CTestSpecialLeaf", "{", "Leaf Name=a=b", "}"}), true, "a=b", 5,
         true},
        {"names are found in any case", Lines({"CTestSpecialLeaf", "{", "leaf name=lower", "WEIGHT=3", "}"}),
         true, "lower", 3, true},
        {"blank lines and indentation are skipped",
         Lines({"", "  CTestSpecialLeaf", "", "\t{", "\t\tWeight=4", "", "}"}), true, "", 4, true},
        {"a file may begin with {", Lines({"{", "Weight=6", "}"}), true, "", 6, true},
        {"a base class header reads into a derived object", Lines({"CTestLeaf", "{", "Weight=11", "}"}), true,
         "", 11, true},
        {"the class name in any case, without its C", Lines({"testspecialleaf", "{", "Weight=12", "}"}), true,
         "", 12, true},
        {"} with trailing text fails", Lines({"CTestSpecialLeaf", "{", "Weight=13", "} x"}), false, "", 13,
         true},
        {"the end of the file before } fails", Lines({"CTestSpecialLeaf", "{", "Weight=14"}), false, "", 14,
         true},
        {"a class the object is not fails", Lines({"CTestStranger", "{", "Weight=15", "}"}), false, "", 5,
         true},
        {"a missing { fails", Lines({"CTestSpecialLeaf", "Weight=16", "}"}), false, "", 5, true},
        {"an unknown name with a nested block is skipped",
         Lines({"CTestSpecialLeaf", "{", "Mystery=CSomething", "CSomething", "{", "A=1", "{", "}", "}",
                "Weight=17", "}"}),
         true, "", 17, true},
        {"an unknown name without a block keeps the next line",
         Lines({"CTestSpecialLeaf", "{", "Mystery=1", "Weight=18", "}"}), true, "", 18, true},
        {"a qualified name sets the property", Lines({"CTestSpecialLeaf", "{", "CTestLeaf::Weight=19", "}"}),
         true, "", 19, true},
        {"numbers are clamped to the range", Lines({"CTestSpecialLeaf", "{", "Weight=1000", "}"}), true, "",
         100, true},
    };
    for (LeafCase const& c : cases)
    {
        // Each row reads into a fresh leaf, so a value left by one row cannot make the next one
        // pass.
        CTestSpecialLeaf leaf;
        EXPECT_EQ(c.readsOk, ReadTextInto(&leaf, c.text)) << c.what;
        EXPECT_EQ(CJString(c.leafName), leaf.m_LeafName) << c.what;
        EXPECT_EQ(c.weight, leaf.m_Weight) << c.what;
        EXPECT_EQ(c.special, leaf.m_Special) << c.what;
    }
}

TEST(TextReaderRules, CommentsBecomeDynamicProperties)
{
    struct
    {
        char const* line;
        char const* comment;
    } const cases[] = {
        {"Comment=hello there", "hello there"},
        {"Comment=0", "<none>"},
        {"Comment=", "<none>"},
        {"comment=any case", "any case"},
    };
    // A value of "0" and an empty value both leave the object without a comment, and the name is
    // matched in any case.
    for (auto const& c : cases)
    {
        CTestLeaf leaf;
        ASSERT_TRUE(ReadTextInto(&leaf, Lines({"CTestLeaf", "{", c.line, "}"}))) << c.line;
        EXPECT_EQ(CJString(c.comment), CommentOf(&leaf)) << c.line;
    }

    // Written again, the comment goes into the block, and reads back.
    CTestLeaf leaf;
    ASSERT_TRUE(ReadTextInto(&leaf, Lines({"CTestLeaf", "{", "Comment=kept", "}"})));
    std::string const text = WriteTextOf(&leaf);
    // The number after "Dynamic Properties=" is the count of values in the block, which stands one
    // tab deeper than the object's own properties.
    EXPECT_NE(std::string::npos, text.find("\tDynamic Properties=1\r\n\t{\r\n\t\tComment=kept\r\n\t}\r\n"));
    CTestLeaf again;
    ASSERT_TRUE(ReadTextInto(&again, text));
    EXPECT_EQ(CJString("kept"), CommentOf(&again));

    CTestLeaf none;
    // A count of 0 with no block after it is accepted. It creates no manager, so writing the
    // object again leaves the line out.
    ASSERT_TRUE(ReadTextInto(&none, Lines({"CTestLeaf", "{", "Dynamic Properties=0", "}"})));
    EXPECT_EQ(nullptr, none.GetDynamicPropertyManager());
    EXPECT_EQ(std::string::npos, WriteTextOf(&none).find("Dynamic Properties"));
}

TEST(TextReaderRules, ArraysAndNestedObjects)
{
    // Item Count larger than the element lines: the rest are empty slots.
    CTestRecord record;
    ASSERT_TRUE(ReadTextInto(&record, Lines({"CTestRecord", "{", "Children=Array", "{", "Item Count=3",
                                             "Child Leaf=CTestLeaf", "{", "Weight=1", "}", "}", "}"})));
    // The count asks for three slots and one element line follows: slot 0 holds the leaf and the
    // others stay null. Code that walks the children must expect null entries.
    ASSERT_EQ(3u, record.m_ChildCount);
    ASSERT_NE(nullptr, record.m_pChildren[0]);
    EXPECT_EQ(1, static_cast<CTestLeaf*>(record.m_pChildren[0])->m_Weight);
    EXPECT_EQ(nullptr, record.m_pChildren[1]);

    // Item Count 1 with two element lines: each line still adds an element.
    ASSERT_TRUE(ReadTextInto(
        &record, Lines({"CTestRecord", "{", "Children=Array", "{", "Item Count=1", "Child Leaf=CTestLeaf",
                        "{", "}", "Child Leaf=CTestLeaf", "{", "}", "}", "}"})));
    // The record still had three slots from the read before. Two, and not five, shows that the old
    // elements are dropped before new ones are added.
    EXPECT_EQ(2u, record.m_ChildCount);

    // An empty line ends the block; what follows belongs to the record.
    ASSERT_TRUE(ReadTextInto(&record, Lines({"CTestRecord", "{", "Children=Array", "{",
                                             "Child Leaf=CTestLeaf", "{", "}", "", "Count=20", "}"})));
    // The blank line has already closed the array, so the single "}" in the text closes the
    // record, and Count=20 is read as the record's own property.
    EXPECT_EQ(1u, record.m_ChildCount);
    EXPECT_EQ(20, record.m_Count);

    // A line with only a tab does not end it.
    ASSERT_TRUE(ReadTextInto(&record, Lines({"CTestRecord", "{", "Children=Array", "{", "\t",
                                             "Child Leaf=CTestLeaf", "{", "}", "}", "}"})));
    EXPECT_EQ(1u, record.m_ChildCount);

    // An element standing directly in the record appends one element.
    ASSERT_TRUE(ReadTextInto(&record, Lines({"CTestRecord", "{", "Child Leaf=CTestLeaf", "{", "Weight=33",
                                             "}", "Child Leaf=CTestSpecialLeaf", "{", "}", "}"})));
    ASSERT_EQ(2u, record.m_ChildCount);
    EXPECT_EQ(33, static_cast<CTestLeaf*>(record.m_pChildren[0])->m_Weight);
    // The class named on the line decides what is made, so an element may be of a class derived
    // from the expected one.
    EXPECT_TRUE(record.m_pChildren[1]->IsA(CTestSpecialLeaf::SGetClassInfo()));

    // A nested object written without braces: its first own property's line
    // stands in the record, and the record's own lines follow it.
    ASSERT_TRUE(
        ReadTextInto(&record, Lines({"CTestRecord", "{", "Leaf Name=inline", "Weight=44", "Count=30", "}"})));
    // No "Child=" line was given: the first line naming a property of the child creates it.
    // Weight=44 then goes to the child too, and Count=30, which the leaf does not know, returns to
    // the record.
    ASSERT_NE(nullptr, record.m_pChild);
    EXPECT_EQ(CJString("inline"), static_cast<CTestLeaf*>(record.m_pChild)->m_LeafName);
    EXPECT_EQ(44, static_cast<CTestLeaf*>(record.m_pChild)->m_Weight);
    EXPECT_EQ(30, record.m_Count);

    // Reading again without a reset keeps a nested object of the same class,
    // which is reset before it reads.
    CObject* before = record.m_pChild;
    {
        std::string const text =
            Lines({"CTestRecord", "{", "Child=CTestLeaf", "{", "Leaf Name=again", "}", "}"});
        unsigned char* block = new unsigned char[text.size()];
        memcpy(block, text.data(), text.size());
        CObjectStream stream;
        // The stream is opened by hand because this case needs ReadAsciiNoReset, which leaves the
        // record's present child in place.
        stream.Open(new CMemFileBuf(block, text.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
        ASSERT_TRUE(record.ReadAsciiNoReset(&stream, false));
    }
    // The same address means that the child was reused and not made anew.
    EXPECT_EQ(before, record.m_pChild);
    // The weight was 44 and the text does not mention it. Being back at the default 5 shows that
    // the child was reset before its block was read.
    EXPECT_EQ(5, static_cast<CTestLeaf*>(record.m_pChild)->m_Weight);

    // An empty value deletes it.
    ASSERT_TRUE(
        ReadTextInto(&record, Lines({"CTestRecord", "{", "Child=CTestLeaf", "{", "}", "Child=", "}"})));
    // The child made earlier in the same text is removed by the later line, so the last line for a
    // property wins.
    EXPECT_EQ(nullptr, record.m_pChild);
}

TEST(TextReaderRules, HostileInputFailsInsteadOfExhaustingMemoryOrStack)
{
    CTestRecord record;
    // No element lines stand behind this count. The read must refuse it before making room for two
    // thousand million slots.
    EXPECT_FALSE(ReadTextInto(
        &record, Lines({"CTestRecord", "{", "Children=Array", "{", "Item Count=2000000000", "}", "}"})));
    EXPECT_FALSE(
        ReadTextInto(&record, Lines({"CTestRecord", "{", "Children=Array", "{", "Item Count=-1", "}", "}"})));

    // Counts that overflow the int wrapped ("4294967297" read as 1).
    EXPECT_FALSE(ReadTextInto(
        &record, Lines({"CTestRecord", "{", "Children=Array", "{", "Item Count=4294967297", "}", "}"})));

    // A large count repeated line after line (or array after array) made
    // its elements each time: a small file stalled loading for minutes. The
    // slots of a block are bounded by its lines, whatever the counts say.
    struct
    {
        char const* name;
        int repeats;
        char const* repeated;
        char const* last;
        uint32_t most; // the most elements the result may have
    } const cases[] = {
        {"alternating counts in one array", 2000, "Item Count=50000\r\nItem Count=0\r\n", "", 0},
        {"a large count last", 2000, "Item Count=0\r\n", "Item Count=20000\r\n", 2002},
        {"array after array", 2000, "Item Count=50000\r\n}\r\nChildren=Array\r\n{\r\n", "Item Count=50000\r\n", 2},
    };
    // The bounds come from the lines of the last block. In the second case that is 2000 counts of
    // 0, one of 20000 and the closing brace, 2002 lines. In the third each repeat closes the array
    // and opens another, so the last one has a count line and its brace, 2. In the first the final
    // count is 0.
    for (auto const& c : cases)
    {
        std::string text = "CTestRecord\r\n{\r\nChildren=Array\r\n{\r\n";
        for (int i = 0; i < c.repeats; ++i)
            text += c.repeated;
        text += c.last;
        text += "}\r\n}\r\n";
        CTestRecord many;
        // These counts are cut down and not refused, so the read succeeds, unlike the one for
        // 2000000000 above.
        EXPECT_TRUE(ReadTextInto(&many, text)) << c.name;
        EXPECT_LE(many.m_ChildCount, c.most) << c.name;
    }

    // Each of the 400 controls opens inside the one before it and none is closed. The reader has
    // to come back with a failure at whatever depth it stops, and not run out of stack.
    std::string deep = "CTestForm\r\n{\r\n";
    for (int i = 0; i < 400; ++i)
        deep += "Field=CTestFormControl\r\n{\r\n";
    CTestForm form;
    EXPECT_FALSE(ReadTextInto(&form, deep));
}

TEST(TextReaderRules, MultiLineHeadersAndArrayCountsInAnyCase)
{
    // Only the whole word, in any case, opens a block of text lines.
    struct
    {
        char const* header;
        char const* notes;
        int count; // Count after the block: a block taken as lines would swallow it
    } const texts[] = {
        {"Notes=multi-line", "A\nB", 20},
        {"Notes=Multi-Line", "A\nB", 20},
        {"Notes=MULTI-LINE", "A\nB", 20},
        {"Notes=multi-lines", "multi-lines", 20},
        {"Notes=m", "m", 20},
        {"Notes=M", "M", 20},
        {"Notes=multi", "multi", 20},
        {"Notes= multi-line", " multi-line", 20},
    };
    // A header with a blank after "=" is no block header, because the blank is part of the value
    // and the word no longer matches.
    for (auto const& c : texts)
    {
        // The expected notes tell which form of text to build: rows that expect "A\nB" get a
        // braced block after the header, the others go straight on to Count.
        bool const block = strcmp(c.notes, "A\nB") == 0;
        std::string const text = block ? Lines({"CTestRecord", "{", c.header, "{", "A", "B", "}", "Count=20", "}"})
                                        : Lines({"CTestRecord", "{", c.header, "Count=20", "}"});
        CTestRecord record;
        ASSERT_TRUE(ReadTextInto(&record, text)) << c.header;
        // The lines of a block are joined with a single LF and have none at the end, although the
        // file separates them with CR LF.
        EXPECT_EQ(CJString(c.notes), record.m_Notes) << c.header;
        EXPECT_EQ(c.count, record.m_Count) << c.header;
    }

    // The count lines of an array are known in any case; other names that
    // begin with the same letters are element lines or skipped.
    struct
    {
        char const* countLine;
        uint32_t elements;
    } const counts[] = {
        {"Item Count=3", 3},   {"ITEM COUNT=3", 3},  {"item count=3", 3}, {"Array Count=2", 2},
        {"ARRAY count=2", 2},  {"Item Counts=3", 1}, {"Items=3", 1},      {"Array=2", 1},
        {"I=3", 1},            {"a=2", 1},
    };
    // One element line follows the count line in each row. A known count of 3 gives one filled
    // slot and two empty ones; an unknown name such as "Item Counts" adds nothing, which leaves 1.
    for (auto const& c : counts)
    {
        CTestRecord record;
        ASSERT_TRUE(ReadTextInto(&record, Lines({"CTestRecord", "{", "Children=Array", "{", c.countLine,
                                                 "Child Leaf=CTestLeaf", "{", "Weight=1", "}", "}", "}"})))
            << c.countLine;
        EXPECT_EQ(c.elements, record.m_ChildCount) << c.countLine;
        // The element takes the first slot even when a count has already made room for more, so a
        // count reserves slots and does not push elements behind them.
        ASSERT_NE(nullptr, record.m_pChildren[0]) << c.countLine;
        EXPECT_EQ(1, static_cast<CTestLeaf*>(record.m_pChildren[0])->m_Weight) << c.countLine;
    }
}

// ---------------------------------------------------------------------------
// Fatal reports

namespace
{
// The path is returned because the fatal reports quote it and the expected texts are built from
// it.
std::string WriteTemp(char const* name, std::string const& text)
{
    std::string const path = TempDir() + "/" + name;
    WriteWholeFile(path, text);
    return path;
}

// Reads a record from a disk file in a child process. The result of the read is ignored: a fatal
// report shows in the output and the exit code, and ends the child before ReadAscii returns.
ChildResult ReadInChild(std::string const& path)
{
    return RunInChild(
        [path]
        {
            CTestRecord record;
            record.ReadAscii(path.c_str(), FILEMODE_NAME_UNCHANGED);
        });
}
} // namespace

TEST(TextReaderRules, AFieldFindsANewerClassOfTheNameItReadBefore)
{
    // A field remembers the class it made last; a newer class registered
    // under that name afterwards is the one its next object is made of.
    std::string const text = Lines({"CTestRecord", "{", "Child=CTestSpecialLeaf", "{", "Weight=3", "}", "}"});
    CTestRecord first;
    // This read makes the field remember CTestSpecialLeaf, which sets up the question whether the
    // next read trusts that memory.
    ASSERT_TRUE(ReadTextInto(&first, text));
    ASSERT_NE(nullptr, first.m_pChild);
    EXPECT_EQ(CTestSpecialLeaf::SGetClassInfo(), first.m_pChild->GetClassInfo());

    CClassInfoList& registry = CClassInfoList::GetClassInfoList();
    // The new entry has the same name and a far higher version. Its factory makes a plain
    // CTestLeaf, so the class of the child tells which entry was used: CTestSpecialLeaf for the
    // old one, CTestLeaf for this one.
    CClassInfo* newer = new CNormalClassInfo(
        nullptr, "CTestSpecialLeaf", 100000.0f, CTestLeaf::SGetClassInfo(),
        static_cast<unsigned>(sizeof(CTestLeaf)), false,
        [](char const*, unsigned) -> CObject* { return new CTestLeaf(); }, nullptr, nullptr);
    ASSERT_TRUE(registry.Add(newer));
    CTestRecord second;
    EXPECT_TRUE(ReadTextInto(&second, text));
    ASSERT_NE(nullptr, second.m_pChild);
    EXPECT_EQ(CTestLeaf::SGetClassInfo(), second.m_pChild->GetClassInfo());
    EXPECT_EQ(3, static_cast<CTestLeaf*>(second.m_pChild)->m_Weight);

    // With the first class back, its objects are made again.
    registry.Remove(registry.GetIndex(newer));
    ASSERT_TRUE(registry.Add(CTestSpecialLeaf::SGetClassInfo()));
    CTestRecord third;
    EXPECT_TRUE(ReadTextInto(&third, text));
    ASSERT_NE(nullptr, third.m_pChild);
    EXPECT_EQ(CTestSpecialLeaf::SGetClassInfo(), third.m_pChild->GetClassInfo());
    // The test's own class is not the registry's to free.
    delete newer;
}

TEST(TextReaderFatal, UnexpectedOpeningBrace)
{
    // The second "{" stands where a property line or "}" is expected, with no property before it
    // that could own a block.
    std::string const path = WriteTemp("brace.txt", Lines({"CTestRecord", "{", "{", "}"}));
    ChildResult const r = ReadInChild(path);
    EXPECT_EQ(255, r.exitCode) << r.Describe();
    // The whole output is compared here, so the child may print nothing before or after the
    // report.
    EXPECT_EQ(
        "SYSTEM MESSAGE: Fatal Error ... Found unexpected '{' while parsing class \"CTestRecord\" in file "
        "\"" +
            path +
            "\".  ReadCustomProperties was likely overridden without calling through to the base class for "
            "unhandled properties.\n",
        r.out);
}

TEST(TextReaderFatal, UnknownClassOnTheFirstLine)
{
    std::string const badClass = "SYSTEM MESSAGE: FATAL ERROR! ... The executable or data file appears to "
                                 "have become corrupted. Please "
                                 "reinstall the product, or contact the vendor for assistance.\n";
    // Four first lines that name no class an object can be made of: an unknown name, a known name
    // behind a blank, an abstract class and an empty text. The blank matters only when the object
    // has yet to be made; reading into an existing object skips it, as the leaf table shows.
    for (std::string const& text : {Lines({"CNoSuchClass", "{", "}"}), Lines({" CTestLeaf", "{", "}"}),
                                    Lines({"CTestAbstractLeaf", "{", "}"}), std::string()})
    {
        ChildResult const r = RunInChild([text] { delete NewAndLoadText(text); });
        EXPECT_EQ(255, r.exitCode) << text << r.Describe();
        EXPECT_EQ(badClass, r.out) << text;
    }
}

TEST(TextReaderFatal, WrongNestedClasses)
{
    // The rows go through the checks on a nested class: the name is unknown, the class is known
    // but is no CTestLeaf, or it is a CTestLeaf that cannot be made.
    struct
    {
        char const* value;
        std::string message;
    } const cases[] = {
        {"CNope",
         "Tried to use an unknown class \"CNope\" for a \"Child\" (CTestLeaf). Last file opened = \""},
        {"CTestStranger",
         "Tried to use a CTestStranger for a Child when a CTestLeaf is expected. Last file opened = \""},
        {"CTestAbstractLeaf", "Tried to use the abstract class \"CTestAbstractLeaf\" for a \"Child\" "
                              "(CTestLeaf). Last file opened = \""},
    };
    for (auto const& c : cases)
    {
        // Lines takes plain char pointers, so the joined text is kept in a variable that outlives
        // the call.
        std::string const line = std::string("Child=") + c.value;
        std::string const path =
            WriteTemp("nested.txt", Lines({"CTestRecord", "{", line.c_str(), "{", "}", "}"}));
        ChildResult const r = ReadInChild(path);
        EXPECT_EQ(255, r.exitCode) << c.value << r.Describe();
        EXPECT_EQ("SYSTEM MESSAGE: Invalid class type ... " + c.message + path + "\"\n", r.out);
    }

    // Inside nested objects the file is followed by each enclosing property.
    std::string const path =
        WriteTemp("deeper.txt", Lines({"CTestForm", "{", "Fields=Array", "{", "Field=CTestFormButtonControl",
                                       "{", "Action=CTestLeaf", "{", "}", "}", "}", "}"}));
    // ReadInChild always reads a CTestRecord; this text is a form and needs a child of its own.
    ChildResult const r = RunInChild(
        [path]
        {
            CTestForm form;
            form.ReadAscii(path.c_str(), FILEMODE_NAME_UNCHANGED);
        });
    EXPECT_EQ(255, r.exitCode);
    // The path is followed by ":Field", the element that encloses the bad line. "Action" is named
    // in the message itself and not added to the path, and the array's own name "Fields" does not
    // appear.
    EXPECT_EQ("SYSTEM MESSAGE: Invalid class type ... Tried to use a CTestLeaf for a Action when a "
              "CTestFormAction is "
              "expected. Last file opened = \"" +
                  path + ":Field\"\n",
              r.out);
}

TEST(TextReaderFatal, UnknownListNameNamesTheFileAndTheProperty)
{
    std::string const path =
        WriteTemp("list.txt", Lines({"CTestRecord", "{", "Position Method=Sideways", "}"}));
    ChildResult const r = ReadInChild(path);
    EXPECT_EQ(255, r.exitCode);
    // The report lists the known names, numbered from 0. In contrast to the class reports, the
    // path here ends with the property that was being read.
    EXPECT_EQ(
        0u,
        r.out.find("SYSTEM MESSAGE: Fatal Not Found Error ... The game is looking for some data or a file "
                   "but can not find it.  The item we are looking for is \"Sideways\"\r\n\r\nThat list does "
                   "contain the following items but \"Sideways\" is missing:\r\n 0) Position Top Left\r\n 1) "
                   "Position Center\r\n 2) Position Top Right\r\n 3) Position Top Center\r\n\r\nThe item was "
                   "referenced by \"" +
                   path + ":Position Method\""))
        << r.out;
}

// The file name of nested reads: parts added later are seen by every reader
// of the name, and each scope gives back the name it found, whether or not
// the name was read or replaced inside it.
TEST(PropertyFileName, NestedPartsAreSeenAndTakenBackByEachScope)
{
    // The name is a global. This scope gives back whatever it held before the test, so nothing set
    // here reaches other tests.
    CLastPropertyFileScope outer;
    LastPropertyFileOpened = "a.txt";
    {
        CLastPropertyFileScope first;
        LastPropertyFileOpened.AppendLater(CJString(":One"));
        {
            CLastPropertyFileScope second;
            LastPropertyFileOpened.AppendLater(CJString(":Two"));
            // Reading the name puts the waiting parts on in the order they were added, across both
            // scopes.
            EXPECT_STREQ("a.txt:One:Two", LastPropertyFileOpened.GetCharPtr());
            {
                CLastPropertyFileScope third;
                LastPropertyFileOpened.AppendLater(CJString(":Three"));
                // Replaced inside: the new name stands alone.
                LastPropertyFileOpened = "b.txt";
                EXPECT_STREQ("b.txt", LastPropertyFileOpened.GetCharPtr());
                LastPropertyFileOpened.AppendLater(CJString(":Four"));
                // A direct append after a waiting part must land behind it, which gives
                // "b.txt:Four:x" and not "b.txt:x:Four".
                LastPropertyFileOpened += ":x";
                EXPECT_STREQ("b.txt:Four:x", LastPropertyFileOpened.GetCharPtr());
            }
            // The inner scope replaced the base name itself, so giving back takes more than
            // cutting off the end of the text.
            EXPECT_STREQ("a.txt:One:Two", LastPropertyFileOpened.GetCharPtr());
        }
        // Never read inside the inner scope.
        {
            // Here the part is still waiting when the scope ends. It has to be dropped, or it
            // would turn up at the next read.
            CLastPropertyFileScope unread;
            LastPropertyFileOpened.AppendLater(CJString(":Unread"));
        }
        // Reading through a const reference must show the same name as reading the global
        // directly.
        CJString const& seen = LastPropertyFileOpened;
        EXPECT_STREQ("a.txt:One", seen.GetCharPtr());
    }
    EXPECT_STREQ("a.txt", LastPropertyFileOpened.GetCharPtr());
}

TEST(PropertyFileName, DeepNestingKeepsEveryPart)
{
    CLastPropertyFileScope outer;
    LastPropertyFileOpened = "deep";
    std::string expected = "deep";
    // The scopes are held by pointer so that the loop below can end them one at a time, newest
    // first. They nest, and must end in the reverse of the order in which they began.
    std::vector<std::unique_ptr<CLastPropertyFileScope>> scopes;
    std::vector<std::string> seen;
    for (int i = 0; i < 40; ++i)
    {
        scopes.emplace_back(new CLastPropertyFileScope());
        std::string const part = ":" + std::to_string(i);
        LastPropertyFileOpened.AppendLater(CJString(part.c_str()));
        expected += part;
        seen.push_back(expected);
        // The name is read at 3, 10, 17 and so on, so several parts wait between reads: at the
        // first one ":0" to ":3" are joined at once. Both the joined and the waiting state are met
        // on the way down.
        if (i % 7 == 3)
        {
            EXPECT_EQ(expected, LastPropertyFileOpened.GetCharPtr()) << i;
        }
    }
    EXPECT_EQ(expected, LastPropertyFileOpened.GetCharPtr());
    while (!scopes.empty())
    {
        // The entry of the scope about to end is removed first, so the last one left is the name
        // to be given back. After the first round that is the text ending in ":38"; when none is
        // left it is "deep".
        seen.pop_back();
        scopes.pop_back();
        EXPECT_EQ(seen.empty() ? std::string("deep") : seen.back(), LastPropertyFileOpened.GetCharPtr());
    }
}

namespace
{
// One report from the reader. For an unknown property the line field holds the name alone, "First
// Unknown" and not "First Unknown=1"; for a line without "=" it holds the text without its
// indentation.
struct PassedOver
{
    std::string className;
    std::string line;
    unsigned number;
    bool unknownName;
    bool operator==(PassedOver const& o) const
    {
        return className == o.className && line == o.line && number == o.number && unknownName == o.unknownName;
    }
};
// The hook is a plain function and carries no data of its own, so the reports are gathered in this
// variable.
std::vector<PassedOver> s_PassedOver;
void NotePassedOver(char const* className, char const* line, unsigned number, bool unknownName)
{
    // The texts are copied into strings here, so the pointers need to last no longer than the
    // call.
    s_PassedOver.push_back({className, line, number, unknownName});
}
// Lets a failed comparison print the reports in readable form. It stands in the namespace of the
// type so that the test library finds it.
std::ostream& operator<<(std::ostream& out, PassedOver const& p)
{
    return out << p.className << ":" << p.number << ":" << p.line << (p.unknownName ? " (unknown)" : "");
}
} // namespace

// The lines the reader passes over are reported with the line they stand
// on, however many lines were read ahead and read again on the way (an
// unknown name looks at its next line for a block to skip), with every line
// end, from a memory block and from a disk file.
TEST(TextReaderRules, PassedOverLinesNameTheLineTheyStandOn)
{
    // Lines count from 1, as the margin shows. Adding or removing a line here shifts the numbers
    // in the expected table.
    std::vector<std::string> const lines = {
        "CTestRecord",          // 1
        "{",                    // 2
        "\tFirst Unknown=1",    // 3
        "\tName=x",             // 4
        "",                     // 5
        "\tSecond Unknown=CTestLeaf", // 6
        "\t{",                  // 7
        "\t\tLeaf Name=y",      // 8
        "\t}",                  // 9
        "\ta comment line",     // 10
        "\tThird Unknown=3",    // 11
        "\tChild=CTestLeaf",    // 12
        "\t{",                  // 13
        "\t\tLeaf Nmae=z",      // 14
        "\t}",                  // 15
        "\tFourth Unknown=4",   // 16
        "\tDynamic Properties=1", // 17
        "\t{",                  // 18
        "\t\tBlock Unknown=5",  // 19
        "\t}",                  // 20
        "}",                    // 21
    };
    std::vector<PassedOver> const expected = {
        {"CTestRecord", "First Unknown", 3, true}, {"CTestRecord", "Second Unknown", 6, true},
        {"CTestRecord", "a comment line", 10, false}, {"CTestRecord", "Third Unknown", 11, true},
        {"CTestLeaf", "Leaf Nmae", 14, true},      {"CTestRecord", "Fourth Unknown", 16, true},
        {"CTestRecord", "Block Unknown", 19, true},
    };
    // The hook applies to each read in the process from here on, so it is taken off again at the
    // end of the test.
    SetSkippedObjectLineHook(&NotePassedOver);
    for (char const* end : {"\r\n", "\n", "\r"})
        for (bool fromDisk : {false, true})
        {
            // Of the three line ends only CR LF has a second character, so end[1] picks it out;
            // the first character tells the other two apart.
            SCOPED_TRACE(std::string(fromDisk ? "disk, " : "memory, ") + (end[1] ? "CR LF" : end[0] == '\n' ? "LF" : "CR"));
            std::string text;
            for (std::string const& line : lines)
                text += line + end;
            // The six rounds share one list of reports, so it is emptied before each read.
            s_PassedOver.clear();
            CTestRecord record;
            if (fromDisk)
            {
                std::string const path = TempDir() + "/passed-over.txt";
                WriteWholeFile(path, text);
                EXPECT_TRUE(record.ReadAscii(path.c_str(), FILEMODE_NAME_UNCHANGED));
            }
            else
                EXPECT_TRUE(ReadTextInto(&record, text));
            EXPECT_EQ(s_PassedOver, expected);
            EXPECT_STREQ(record.m_Name.GetCharPtr(), "x");
        }
    SetSkippedObjectLineHook(nullptr);
}
