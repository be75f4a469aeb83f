// Property descriptors: value forms of every kind, defaults, limits, texts
// that span lines, and array storage.

#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CListProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "core/properties/CPropertyArrayProperty.h"
#include "core/properties/NumberText.h"
#include "support/ChildProcess.h"

// The test family and its helpers are shared with the object tests.
#include "support/objects/ObjectTestHelpers.h"
#include "support/objects/TestFamily.h"

namespace
{
CProperty const* PropertyOf(CObject const* object, char const* name)
{
    return object->GetClassInfo()->FindProperty(name);
}

std::string AsciiOf(CObject const* object, char const* name)
{
    CJString text;
    object->GetPropertyAsAscii(PropertyOf(object, name), text, false);
    return text.GetCharPtr();
}

void SetAscii(CObject* object, char const* name, char const* value)
{
    object->SetPropertyFromAscii(PropertyOf(object, name), value, nullptr);
}

// Descriptors work on the start of an object and reach the field by their own offset. That is why
// other tests here can pass the address of a lone float or CJString together with a descriptor
// whose offset is 0.
CInstanceData* Instance(CObject* object)
{
    return reinterpret_cast<CInstanceData*>(object);
}
} // namespace

TEST(PropertyDescriptor, NameGroupAndXmlTag)
{
    // The name splits at the first slash only, so "A/B/C" gives the group "A" and the name "B/C".
    // Without a slash the group is empty.
    CIntProperty grouped("Texture/Background Texture", 0, 4, nullptr, 0, 0, nullptr, 0, 0);
    EXPECT_STREQ("Background Texture", grouped.GetName());
    EXPECT_EQ(CJString("Texture"), grouped.GetGroup());
    CIntProperty twice("A/B/C", 0, 4, nullptr, 0, 0, nullptr, 0, 0);
    EXPECT_STREQ("B/C", twice.GetName());
    EXPECT_EQ(CJString("A"), twice.GetGroup());
    CIntProperty plain("Plain", 0, 4, nullptr, 0, 0, nullptr, 0, 0);
    EXPECT_TRUE(plain.GetGroup().IsEmpty());
    EXPECT_EQ(CJString("It_s_a_test_"), ConvertToLegalXmlName("It's a test?"));
    EXPECT_EQ(CJString("Tom_Jerry"), ConvertToLegalXmlName("Tom&Jerry"));
}

TEST(PropertyValues, NumbersFlagsAndListsReadAndWriteAsTheTableSays)
{
    // Count is limited to 3 to 72, and text without a number reads as 0, so "abc" ends at 3 and
    // not at the default 10. The port default is 0xFFFFFFFF, which has the name "Default Port";
    // "-1" is that same value, while "-5" ends at the upper limit 65535. Flags are read as
    // numbers: "true" gives 0 and "2" gives 1. List names match in either case and come back in
    // the list's own spelling.
    struct
    {
        char const* property;
        char const* in;
        char const* out;
    } const cases[] = {
        {"Count", "100", "72"},
        {"Count", "-4", "3"},
        {"Count", "12abc", "12"},
        {"Count", "abc", "3"},
        // Past the type's bounds the number saturates before the range
        // clamps it; it used to wrap ("4294967299" read as 3).
        {"Count", "4294967299", "72"},
        {"Count", "4294967371", "72"},
        {"Count", "-4294967226", "3"},
        {"Count", "99999999999999999999", "72"},
        {"Port Number", "4294967297", "65535"},
        {"Port Number", "99999999999999999999", "65535"},
        {"Port Number", "Default Port", "Default Port"},
        {"Port Number", "default port", "Default Port"},
        {"Port Number", "-1", "Default Port"},
        {"Port Number", "8080", "8080"},
        {"Port Number", "70000", "65535"},
        {"Port Number", "-5", "65535"},
        {"Scale", "12.0", "12"},
        {"Scale", "2.5", "2.5"},
        {"Scale", "1e-7", "1e-07"},
        {"Enabled", "true", "0"},
        {"Enabled", "2", "1"},
        {"Enabled", "", "0"},
        {"Visible", "yes", "0"},
        {"Visible", "1", "1"},
        {"Position Method", "position center", "Position Center"},
        {"Position Method", "", "Position Top Left"},
        {"Position Method", "  \t", "Position Top Left"},
        {"Control Position", "10,20", "10,20"},
        {"Control Position", "-3,99999999999", "-3,2147483647"},
        {"Control Position", "-99999999999999999999,+7", "-2147483648,7"},
        {"Control Position", "123456789012345678,-123456789012345678", "2147483647,-2147483648"},
        {"Control Position", "2147483647,-2147483648", "2147483647,-2147483648"},
        {"Control Position", "2147483648,-2147483649", "2147483647,-2147483648"},
        {"Control Position", " 5, \t6", "5,6"},
        {"Control Position", "007,-0", "7,0"},
        {"Control Position", "5x,6", "5,0"},
        {"Control Position", "-,6", "0,0"},
        {"Control Position", "12", "12,0"},
        {"Label", "", ""},
        {"Name", "  spaced  ", "  spaced  "},
    };
    for (auto const& c : cases)
    {
        // Each case needs a fresh record because a point keeps the coordinates that did not scan:
        // "12" gives "12,0" only since y was 0 after the reset.
        CTestRecord record;
        record.ResetToDefault();
        SetAscii(&record, c.property, c.in);
        EXPECT_EQ(c.out, AsciiOf(&record, c.property)) << c.property << " <- " << c.in;
    }

    // A point that does not scan keeps what it had.
    CTestRecord record;
    record.m_Position = CPoint{7, 8};
    SetAscii(&record, "Control Position", "x,y");
    EXPECT_EQ("7,8", AsciiOf(&record, "Control Position"));
    // The scan takes the 1 and stops at the semicolon, so y keeps the 8 set above.
    SetAscii(&record, "Control Position", "1;2");
    EXPECT_EQ("1,8", AsciiOf(&record, "Control Position"));
}

TEST(PropertyValues, WholeNumbersReadExactlyAsAtoiReadsThem)
{
    // Whole-number values are scanned inline; whatever the text, the number
    // must be the one atoi gives, overflow and all.
    char const* const texts[] = {
        "", "0", "-0", "+0", "7", "+7", "-7", "-", "+", "+-1", "--1", " 5", "\t-5", "\n9", "12abc", "1 2",
        "007", "-007", "0x10", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
        "4294967296", "4294967301", "99999999999999999", "999999999999999999", "-999999999999999999",
        "9999999999999999999", "-9223372036854775808", "9223372036854775807", "9223372036854775808",
        "123456789012345678901234567890", "\xff", "1\xff", ".5", "5.9", "1e3", "abc", "Default Port",
        "Z9", "x1", "a", "z", "@1", "[1", "`1", "{1",
    };
    for (char const* text : texts)
    {
        // Expected values come from the C library at run time, so the result for an overflowing
        // text is whatever atoi gives on this platform. The limits that Count applies are not part
        // of this scan.
        EXPECT_EQ(atoi(text), PropertyDetail::AsciiToInt(text)) << "\"" << text << "\"";
        EXPECT_EQ(strtoll(text, nullptr, 10), PropertyDetail::AsciiToInt64(text)) << "\"" << text << "\"";
    }
}

// Decimal values must come out bit for bit as strtod gives them, whatever
// the form: blanks, signs, hexadecimal, infinities, NaNs, values out of range,
// subnormals, halfway cases and long mantissas.
TEST(PropertyValues, DecimalsReadExactlyAsStrtodReadsThem)
{
    // Some entries lie exactly between two doubles. 9007199254740993 is 2^53 + 1 and rounds to the
    // even neighbour, 9007199254740992. The long text ending in 08203125 is 1 + 2^-53, a tie that
    // rounds to 1, and the next one lies just below that tie.
    std::vector<std::string> texts = {
        "", "0", "-0", "+0", "0.0", "-0.0", "1", "-1", "+1.5", " 1.5", "\t-2.25", "\n3", "1.5xyz", "1e", "1e+",
        "1e-", "1E5", "1.5E-3", ".5", "-.5", "5.", "-5.", ".", "-.", "-", "+", "--1", "-+1", "e5", ".e5",
        "0x10", "0X1p3", "-0x1.8p1", "0x", "0xg", "00x1", "0.1", "0.2", "0.3", "3.14159", "1e308", "1.7976931348623157e308",
        "1.7976931348623159e308", "1e309", "-1e400", "1e-400", "4.9e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "2.2250738585072011e-308", "2.2250738585072014e-308", "9007199254740993",
        "9007199254740992.5", "123456789012345678901234567890", "0.000000000000000000000000000001",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124", "inf", "-inf", "INF", "infinity",
        "-Infinity", "nan", "-nan", "NaN(123)", "abc", "1,5", "1 5", "12e3.4", "00012.5000", "-00.0e-0",
        "1e0000000000000000000000000001", "1e-99999999999999999999", "1_000",
    };
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    char buffer[96];
    for (int i = 0; i < 20000; ++i)
    {
        // Random bits taken as a double spread over all exponents, which plain random numbers in
        // an interval would not do. NaNs are skipped here; the fixed texts cover them.
        uint64_t const bits = random();
        double d = 0;
        memcpy(&d, &bits, sizeof d);
        if (std::isnan(d))
            continue;
        for (char const* format : {"%.17g", "%.9g", "%.3e", "%g", "%.20f"})
        {
            // The shorter formats give rounded texts that need not lead back to d, which is fine
            // because strtod reads the same text. Large values under "%.20f" do not fit the
            // buffer; snprintf cuts them to 95 characters and still terminates them, leaving a
            // long run of digits.
            snprintf(buffer, sizeof buffer, format, d);
            texts.push_back(buffer);
        }
        // Long random mantissas with exponents around the edges of the range.
        std::string digits = (random() & 1) ? "-" : "";
        int const length = 1 + static_cast<int>(random() % 30);
        for (int k = 0; k < length; ++k)
        {
            // The chance of a point is drawn anew before every digit, so a text may have none or
            // several. In "1.2.3" reading must stop at the second point, before any exponent.
            if (k == static_cast<int>(random() % (length + 1)))
                digits += '.';
            digits += static_cast<char>('0' + random() % 10);
        }
        // The remainder 0 to 699 less 350 gives exponents from -350 to 349, past both ends of what
        // a double can hold.
        digits += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        texts.push_back(digits);
    }
    for (std::string const& text : texts)
    {
        double const expected = strtod(text.c_str(), nullptr);
        double const got = PropertyDetail::AsciiToDouble(text.c_str());
        // Comparing bytes tells -0.0 from 0.0 and lets a NaN match itself, neither of which ==
        // would do.
        ASSERT_EQ(0, memcmp(&expected, &got, sizeof got))
            << "\"" << text << "\": " << expected << " against " << got;
    }
}

TEST(PropertyValues, FloatRangeAndBits)
{
    // The descriptor has the default 12 and the range 3 to 72, so 1000 is cut to 72 and 2.5 raised
    // to 3.
    CFloatProperty ranged("Point Size", 0, 4, nullptr, 1, 12.0f, nullptr, 3.0f, 72.0f, 1.0f);
    float value = 0;
    CInstanceData* instance = reinterpret_cast<CInstanceData*>(&value);
    ranged.SetValueFromAscii(instance, "1e3", nullptr);
    EXPECT_EQ(72.0f, value);
    ranged.SetValueFromAscii(instance, "2.5", nullptr);
    EXPECT_EQ(3.0f, value);
    // NaN passes no range check: it takes the default.
    for (char const* nan : {"nan", "-nan", "NAN(123)"})
    {
        // Starting from 50, which is within the range, makes the three outcomes distinct: 12 can
        // only be the default, not the old value or a limit.
        value = 50.0f;
        ranged.SetValueFromAscii(instance, nan, nullptr);
        EXPECT_EQ(12.0f, value) << nan;
    }

    // 0x13 has bit 0x4 clear and neighbours set. Setting the bit must give 0x17 and clearing it
    // 0x13 again, with the other bits of the shared word untouched.
    uint32_t word = 0x13;
    CBitProperty bit("Four", 0, 4, nullptr, 0x4, 1, false, nullptr);
    CInstanceData* bits = reinterpret_cast<CInstanceData*>(&word);
    CJString text;
    bit.GetValueAsAscii(bits, text);
    EXPECT_EQ(CJString("0"), text);
    bit.SetInternalValue(bits, true);
    EXPECT_EQ(0x17u, word);
    bit.SetValueFromAscii(bits, "0", nullptr);
    EXPECT_EQ(0x13u, word);
}

TEST(PropertyValues, DefaultsComeOnlyFromReset)
{
    CTestRecord record;
    EXPECT_EQ(0, record.m_Count); // construction sets no default
    record.ResetToDefault();
    EXPECT_EQ(10, record.m_Count);
    EXPECT_EQ(0xFFFFFFFFu, record.m_Port);
    EXPECT_EQ(CJString("Unnamed"), record.m_Name);
    EXPECT_EQ(0x4u, record.m_Flags);
    EXPECT_EQ(nullptr, record.m_pLabel);
    CClassInfo const* info = record.GetClassInfo();
    for (unsigned i = 1; i < info->GetNumItems(); ++i)
        EXPECT_TRUE(info->GetProperty(i)->GetHasDefaultValue(Instance(&record))) << info->GetString(i);
    // A null label and an empty one both count as the default, although only the second owns
    // memory.
    SetAscii(&record, "Label", "");
    EXPECT_TRUE(PropertyOf(&record, "Label")->GetHasDefaultValue(Instance(&record)));
    ASSERT_NE(nullptr, record.m_pLabel); // an empty heap text, not null
    // Every property is written, defaults too.
    std::string const text = WriteTextOf(&record);
    EXPECT_NE(std::string::npos, text.find("\tCount=10\r\n"));
    // A null object pointer is written as an empty value, and an empty array still gets its braces
    // and its count.
    EXPECT_NE(std::string::npos, text.find("\tChild=\r\n"));
    EXPECT_NE(std::string::npos, text.find("\tChildren=Array\r\n\t{\r\n\t\tItem Count=0\r\n\t}\r\n"));
}

TEST(PropertyValues, ListValueUnknownInBinaryBecomesEmptyText)
{
    CTestRecord record;
    record.ResetToDefault();
    std::string bytes = WriteBinOf(&record);
    // A list value is stored by name: a four-byte length, 0x11 for 17 characters, then the text.
    // The size 21 must be given because the zero bytes in the literal would otherwise end the
    // string. The replacement has the same length, so everything behind it stays in place.
    std::string const known("\x11\x00\x00\x00Position Top Left", 21);
    size_t const at = bytes.find(known);
    ASSERT_NE(std::string::npos, at);
    bytes.replace(at, known.size(), std::string("\x11\x00\x00\x00Position Nowhere!", 21));
    CTestRecord read;
    ASSERT_TRUE(ReadBinInto(&read, bytes));
    // The read as a whole succeeds; only this value becomes the index 0xFFFFFFFF, which has no
    // name and so prints as empty text.
    EXPECT_EQ(0xFFFFFFFFu, read.m_PositionMethod);
    EXPECT_EQ("", AsciiOf(&read, "Position Method"));
}

TEST(TextProperties, MultiLineTextsSurviveTheRoundTrip)
{
    // "multi-line" is also the marker that opens a text block in the file, so as a value it must
    // not be taken for one. The entry with braces has lines that contain a brace along with other
    // characters, which must not close the block.
    char const* const texts[] = {
        "A\nB",
        "\nstarts empty",
        "ends empty\n",
        "\n",
        "\n\n\nthree empty first",
        "\n\n",
        "multi-line",
        "MULTI-LINE",
        "tab\tinside",
        "  leading and trailing  ",
        "x\n\n\ny",
        "} not alone\n }x",
        "",
    };
    for (char const* text : texts)
    {
        CTestRecord record;
        record.ResetToDefault();
        record.m_Notes = text;
        std::string const written = WriteTextOf(&record);
        CTestRecord read;
        ASSERT_TRUE(ReadTextInto(&read, written)) << text;
        EXPECT_EQ(CJString(text), read.m_Notes) << text;
        // Writing the copy again must give the same bytes, so repeated saves do not change a file.
        EXPECT_EQ(written, WriteTextOf(&read)) << text;

        // The same through a file: the file route reads line ends its own
        // way ("\nstarts empty" used to come back as "starts empty").
        std::string const path = TempDir() + "/notes.txt";
        ASSERT_TRUE(record.WriteAscii(path.c_str(), FILEMODE_NAME_UNCHANGED)) << text;
        CTestRecord fromFile;
        ASSERT_TRUE(fromFile.ReadAscii(path.c_str(), FILEMODE_NAME_UNCHANGED)) << text;
        EXPECT_EQ(CJString(text), fromFile.m_Notes) << "through a file: " << text;
    }

    CTestRecord record;
    record.ResetToDefault();
    record.m_Notes = "A\nB";
    std::string const written = WriteTextOf(&record);
    // The lines of the text stand without indentation, since leading blanks would become part of
    // it. The last \r\n belongs to the block and not to the text.
    EXPECT_NE(std::string::npos, written.find("\tNotes=multi-line\r\n\t{\r\nA\nB\r\n\t}\r\n"));
}

TEST(TextProperties, TextsThatCannotBeStoredFailTheSave)
{
    // A line holding only a brace, blanks around it or not, would read as the end of the block. A
    // carriage return could not be told from part of a line end. The save has to fail, because the
    // text would come back changed.
    for (char const* text : {"lone\rreturn", "a\n}\nb", "a\n  }  ", "x\r\ny"})
    {
        CTestRecord record;
        record.ResetToDefault();
        record.m_Notes = text;
        std::string const path = TempDir() + "/unstorable.txt";
        EXPECT_FALSE(record.WriteAscii(path.c_str(), FILEMODE_NAME_UNCHANGED)) << text;
    }
    CTestRecord record;
    record.ResetToDefault();
    delete[] record.m_pLabel;
    // The label is a plain heap array owned by the record, so its replacement must come from new[]
    // as well. Unlike Notes, it cannot hold a line break at all.
    record.m_pLabel = new char[8];
    strcpy(record.m_pLabel, "a\nb");
    std::string const path = TempDir() + "/unstorable.txt";
    EXPECT_FALSE(record.WriteAscii(path.c_str(), FILEMODE_NAME_UNCHANGED));
}

TEST(TextProperties, BinaryTextLengthsAreChecked)
{
    // The bytes are a four-byte length, low byte first, and then the text. A length beyond the
    // bytes that remain, or a length cut short, must fail and leave the old value "before". The
    // literals are split after the length because "\x00abc" would read a, b and c as more
    // hexadecimal digits.
    struct
    {
        std::string bytes;
        bool ok;
        char const* result;
    } const cases[] = {
        {std::string("\x00\x00\x00\x00", 4), true, ""},
        {std::string("\x03\x00\x00\x00"
                     "abc",
                     7),
         true, "abc"},
        {std::string("\x05\x00\x00\x00"
                     "abc",
                     7),
         false, "before"},
        {std::string("\xFF\xFF\xFF\xFF"
                     "abc",
                     7),
         false, "before"},
        {std::string("\x01\x00", 2), false, "before"},
    };
    for (auto const& c : cases)
    {
        CJString value("before");
        CJStringProperty property("Text", 0, sizeof(CJString), nullptr, 1, "", nullptr);
        unsigned char* block = new unsigned char[c.bytes.size() + 1];
        memcpy(block, c.bytes.data(), c.bytes.size());
        CObjectStream stream;
        stream.Open(new CMemFileBuf(block, c.bytes.size()), FILEMODE_READ,
                    CObjectStream::kReferencesDisabled);
        EXPECT_EQ(c.ok, property.ReadBin(reinterpret_cast<CInstanceData*>(&value), &stream)) << c.result;
        EXPECT_EQ(CJString(c.result), value);
    }
}

TEST(ArrayProperty, CapacityFollowsTheGrowthPolicy)
{
    CTestRecord record;
    record.ResetToDefault();
    CPropertyArrayProperty const* children =
        static_cast<CPropertyArrayProperty const*>(PropertyOf(&record, "Children"));
    CInstanceData* instance = Instance(&record);
    // The steps build on each other. Growing past the capacity reserves twice the new count: 3
    // gives 6, 7 gives 14. Shrinking keeps a small block, 6 slots at count 0, but cuts a large one
    // to the exact count: 64 slots become 3, and 40 become none.
    struct
    {
        uint32_t from;
        uint32_t to;
        uint32_t capacity;
    } const steps[] = {{0, 3, 6}, {3, 0, 6}, {0, 7, 14}, {7, 32, 64}, {32, 3, 3}, {3, 20, 40}, {20, 0, 0}};
    for (auto const& s : steps)
    {
        ASSERT_EQ(s.from, record.m_ChildCount);
        ASSERT_TRUE(children->SetCount(instance, s.to, CPropertyArrayProperty::kAtEnd, false));
        EXPECT_EQ(s.to, record.m_ChildCount);
        EXPECT_EQ(s.capacity, record.m_ChildCapacity) << s.from << " -> " << s.to;
    }
    // Shrinking 20 slots to none keeps them; 40 slots to none releases them.
    ASSERT_TRUE(children->SetCount(instance, 20, CPropertyArrayProperty::kAtEnd, true));
    ASSERT_TRUE(children->SetCount(instance, 0, CPropertyArrayProperty::kAtEnd, false));
    EXPECT_EQ(20u, record.m_ChildCapacity);
    ASSERT_TRUE(children->SetCount(instance, 40, CPropertyArrayProperty::kAtEnd, true));
    ASSERT_TRUE(children->SetCount(instance, 0, CPropertyArrayProperty::kAtEnd, false));
    EXPECT_EQ(0u, record.m_ChildCapacity);
    EXPECT_EQ(nullptr, record.m_pChildren);
}

TEST(ArrayProperty, InsertingInTheMiddleMovesTheFollowingElements)
{
    CTestRecord record;
    record.ResetToDefault();
    FillTestRecord(&record, 1);
    CPropertyArrayProperty const* children =
        static_cast<CPropertyArrayProperty const*>(PropertyOf(&record, "Children"));
    CInstanceData* instance = Instance(&record);
    ASSERT_TRUE(children->SetCount(instance, 3, CPropertyArrayProperty::kAtEnd, false));
    CObject* first = record.m_pChildren[0];
    CObject* second = record.m_pChildren[1];
    // Two empty slots open up at index 1: slot 0 stays, and the old slots 1 and 2 move to 3 and 4.
    ASSERT_TRUE(children->SetCount(instance, 5, 1, false));
    EXPECT_EQ(first, record.m_pChildren[0]);
    EXPECT_EQ(nullptr, record.m_pChildren[1]);
    EXPECT_EQ(nullptr, record.m_pChildren[2]);
    EXPECT_EQ(second, record.m_pChildren[3]);
    ASSERT_TRUE(children->SetCount(instance, 2, 1, false));
    EXPECT_EQ(first, record.m_pChildren[0]);
    EXPECT_EQ(nullptr, record.m_pChildren[1]);
}

TEST(ArrayProperty, BinaryCountsAreExactAndChecked)
{
    CTestRecord record;
    record.ResetToDefault();
    FillTestRecord(&record, 2);
    CTestRecord read;
    ASSERT_TRUE(ReadBinInto(&read, WriteBinOf(&record)));
    EXPECT_EQ(2u, read.m_ChildCount);
    // Reading reserves exactly the stored count, without the doubling used when an array grows by
    // SetCount.
    EXPECT_EQ(2u, read.m_ChildCapacity);

    // A count larger than the bytes left fails instead of allocating.
    std::string bytes = WriteBinOf(&record);
    // The count 2 is searched together with what follows it, the length 9 and the class name of
    // the first child, so that a stray 2 elsewhere does not match.
    std::string const count("\x02\x00\x00\x00\x09\x00\x00\x00"
                            "CTestLeaf",
                            17);
    size_t const at = bytes.find(count);
    ASSERT_NE(std::string::npos, at);
    // Changing the lowest and highest byte turns the count into 0x7F0000FF, over two billion
    // elements.
    bytes[at] = '\xFF';
    bytes[at + 3] = '\x7F';
    EXPECT_FALSE(ReadBinInto(&read, bytes));
}

TEST(ObjectPointerProperty, BinaryRefusesAClassOfTheWrongKind)
{
    CTestRecord record;
    record.ResetToDefault();
    CTestLeaf* leaf = new CTestLeaf();
    leaf->ResetToDefault();
    record.m_pChild = leaf;
    std::string bytes = WriteBinOf(&record);
    size_t const at = bytes.find(std::string("\x09\x00\x00\x00"
                                             "CTestLeaf",
                                             13));
    ASSERT_NE(std::string::npos, at);
    // Same length, not a leaf.
    bytes.replace(at, 13,
                  std::string("\x09\x00\x00\x00"
                              "CTestForm",
                              13));
    CTestRecord read;
    EXPECT_FALSE(ReadBinInto(&read, bytes));
    EXPECT_EQ(nullptr, read.m_pChild);

    // Wrong versions fail too.
    std::string old = WriteBinOf(&record);
    // 26.0 as a float is 0x41D00000, stored as 00 00 D0 41, so replacing the third byte of the
    // leading version number is enough.
    old[2] = '\xD0'; // 26.0
    EXPECT_FALSE(ReadBinInto(&read, old));
}
