// Behaviour of the reference-counted string: sharing and copy-on-write, the
// two text widths, searching, editing, formatting, paths and the storage
// encoding of 16-bit text.
#include "core/text/CJString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// 16-bit text holding the codes of an ASCII text.
CJString Wide(char const* ascii)
{
    // Widening starts from 8-bit text, so only codes that fit a byte come in this way. Tests that
    // need a code such as 0x263A add it afterwards with SetCharacter.
    CJString s(ascii);
    s.ConvertToUnicode();
    return s;
}

// The codes of a string, whatever its width.
std::vector<unsigned> Codes(CJString const& s)
{
    // Reading through GetUnicode gives an 8-bit byte its unsigned value, so 8-bit and 16-bit
    // strings with the same text give equal vectors. 16-bit results are checked this way because
    // EXPECT_STREQ takes char text.
    std::vector<unsigned> codes;
    for (uint32_t i = 0; i < s.GetLen(); ++i)
        codes.push_back(s.GetUnicode(i));
    return codes;
}

// Expected-value partner of Codes. The cast keeps bytes above 0x7F positive where char is signed:
// '\xE9' gives 0xE9 and not 0xFFFFFFE9. The terminator is left out, so empty text gives an empty
// vector.
std::vector<unsigned> CodesOf(char const* ascii)
{
    std::vector<unsigned> codes;
    for (; *ascii; ++ascii)
        codes.push_back(static_cast<unsigned char>(*ascii));
    return codes;
}

// Reduces a comparison result to -1, 0 or 1, so the tables fix the direction and not the size of a
// difference: -32 gives 0 - 1 = -1.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}
} // namespace

// ---- Sharing and copy-on-write ---------------------------------------------

TEST(CJStringSharing, EmptyStringsShareTheGlobalBlock)
{
    // Kept as an address, so the checks below prove that the block itself is shared and not merely
    // that the text is equal.
    void const* empty = CJString::GetGlobalEmptyString();
    {
        // Five routes to an empty string: default, null pointer, empty text, copy of an empty
        // string, and non-empty text limited to 0 characters. The cast gives the null pointer a
        // char type, which settles the overload.
        CJString a, b(static_cast<char const*>(nullptr)), c(""), d(a), e("x", 0);
        for (CJString const* s : {&a, &b, &c, &d, &e})
        {
            EXPECT_EQ(s->GetBlock(), empty);
            EXPECT_TRUE(s->IsEmpty());
            EXPECT_EQ(s->GetLen(), 0u);
            EXPECT_STREQ(s->GetCharPtr(), "");
        }
    }
    // Destroying every holder leaves the block usable.
    CJString after;
    EXPECT_EQ(after.GetBlock(), empty);
    EXPECT_STREQ(after.GetCharPtr(), "");
}

TEST(CJStringSharing, CopiesShareOneBlockUntilWritten)
{
    CJString a("hello");
    CJString b(a);
    CJString c;
    c = b;
    EXPECT_EQ(a.GetBlock(), b.GetBlock());
    EXPECT_EQ(a.GetBlock(), c.GetBlock());
    // One count for each of a, b and c. The assignment to c has to give up the empty block it held
    // and join this one.
    EXPECT_EQ(a.GetReferenceCount(), 3u);
    CJString& same = a;
    a = same; // self-assignment changes nothing
    // The count must still be 3: releasing the old block and taking the new one have to cancel out
    // when both are the same block.
    EXPECT_EQ(a.GetReferenceCount(), 3u);
    EXPECT_STREQ(a.GetCharPtr(), "hello");
}

// Every writer must leave the other copies untouched.
TEST(CJStringSharing, AWriteToOneCopyNeverShowsInAnother)
{
    struct Case
    {
        char const* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each
        // works only on the string it is given.
        void (*write)(CJString&);
    };
    // The start text " abc \t" gives the writers something to change: a leading blank for LTrim,
    // trailing white space for RTrim, a 'b' to replace, and a matching prefix and suffix. A new
    // writing method of the class needs a row here.
    Case const cases[] = {
        {"SetCharacter", [](CJString& s) { s.SetCharacter(0, 'X'); }},
        {"SetCharacter wide", [](CJString& s) { s.SetCharacter(1, 0x263A); }},
        {"GetBuffer", [](CJString& s) { s.GetBuffer(0)[0] = 'X'; }},
        {"GetBufferDiscardOldData", [](CJString& s) { std::strcpy(s.GetBufferDiscardOldData(10), "new"); }},
        {"Concatenate", [](CJString& s) { s += "tail"; }},
        {"Concatenate char", [](CJString& s) { s += 'z'; }},
        {"Set text", [](CJString& s) { s.Set("other", 5); }},
        {"ReplaceChar", [](CJString& s) { s.ReplaceChar('b', 'B'); }},
        {"StripAllBut", [](CJString& s) { s.StripAllBut("a"); }},
        {"StripWhiteSpace", [](CJString& s) { s.StripWhiteSpace(); }},
        {"RTrim", [](CJString& s) { s.RTrim(); }},
        {"LTrim", [](CJString& s) { s.LTrim(); }},
        {"ReleaseBuffer", [](CJString& s) { s.ReleaseBuffer(1); }},
        {"EmptyContentsButPreserveBuffer", [](CJString& s) { s.EmptyContentsButPreserveBuffer(); }},
        {"Format", [](CJString& s) { s.Format("%d", 42); }},
        {"AppendFormat", [](CJString& s) { s.AppendFormat("%d", 42); }},
        {"StripSufixIfPresent", [](CJString& s) { s.StripSufixIfPresent("c \t"); }},
        {"StripPrefixIfPresent", [](CJString& s) { s.StripPrefixIfPresent(CJString(" A")); }},
        {"ConvertToUnicode", [](CJString& s) { s.ConvertToUnicode(); }},
        {"InsertCharacter", [](CJString& s) { s.InsertCharacter(0, '#'); }},
        {"RemovePartOfString", [](CJString& s) { s.RemovePartOfString(0, 2); }},
        {"ReplaceAllStrings", [](CJString& s) { s.ReplaceAllStrings("b", CJString("BB")); }},
        {"Itoa", [](CJString& s) { s.Itoa(-7); }},
        {"AppendFileToFolder", [](CJString& s) { s.AppendFileToFolder("f"); }},
    };
    for (Case const& c : cases)
    {
        // Both strings are built anew for each case, so each writer starts on a block with two
        // holders and no earlier case can influence it.
        CJString original(" abc \t");
        CJString copy(original);
        c.write(copy);
        EXPECT_STREQ(original.GetCharPtr(), " abc \t") << c.name;
        // Catches a writer that widens the shared block in place; the text check alone would not
        // name the cause.
        EXPECT_FALSE(original.IsUnicode()) << c.name;
    }
}

// After the two assignments both variables hold the "two" block. The write to a must therefore
// detach it first, or b would read "Two" as well.
TEST(CJStringSharing, AssignedPairsStayIndependent)
{
    CJString a("one"), b("two");
    a = b;
    b = a;
    a.SetCharacter(0, 'T');
    EXPECT_STREQ(a.GetCharPtr(), "Two");
    EXPECT_STREQ(b.GetCharPtr(), "two");
}

TEST(CJStringSharing, InitAndFreeHackOnRawMemory)
{
    alignas(CJString) unsigned char raw[sizeof(CJString)];
    // Fills the memory with a non-zero pattern, so InitHack has to set the pointer without first
    // reading or releasing what lies there.
    std::memset(raw, 0xAB, sizeof raw);
    CJString* s = reinterpret_cast<CJString*>(raw);
    s->InitHack();
    EXPECT_EQ(s->GetBlock(), CJString::GetGlobalEmptyString());
    *s = "kept in raw memory";
    // A raw-byte move, as object properties do.
    alignas(CJString) unsigned char moved[sizeof(CJString)];
    // Both byte arrays now hold the same block pointer, but the block still counts one holder.
    // From here only the moved object may be used and released; releasing through both would drop
    // the count twice.
    std::memcpy(moved, raw, sizeof raw);
    CJString* t = reinterpret_cast<CJString*>(moved);
    EXPECT_STREQ(t->GetCharPtr(), "kept in raw memory");
    t->FreeHack();
    // FreeHack leaves the object on the global empty block and not on a dangling pointer, so it
    // can still be asked for its block.
    EXPECT_EQ(t->GetBlock(), CJString::GetGlobalEmptyString());
}

// ---- Data block layout -------------------------------------------------------

// count (u32), capacity (u32), Unicode flag (u8), text, terminator: no gaps.
TEST(CJStringLayout, BlockFieldsInOrder)
{
    // Copies the bytes out instead of casting the pointer, so the read is valid at any address and
    // does not depend on how the block is aligned.
    auto u32At = [](void const* block, size_t offset)
    {
        uint32_t v;
        std::memcpy(&v, static_cast<unsigned char const*>(block) + offset, sizeof v);
        return v;
    };
    CJString narrow("abc");
    // The second holder raises the count to 2, which keeps it distinct from the capacity of 3 in
    // the next field.
    CJString second(narrow);
    auto const* b = static_cast<unsigned char const*>(narrow.GetBlock());
    EXPECT_EQ(u32At(b, 0), 2u) << "reference count";
    // The terminator is not part of the capacity: "abc" has capacity 3 but takes 4 bytes with its
    // zero, which is why the comparison below covers 4.
    EXPECT_EQ(u32At(b, 4), 3u) << "capacity: N bytes";
    EXPECT_EQ(b[8], 0) << "8-bit flag";
    EXPECT_EQ(std::memcmp(b + 9, "abc", 4), 0) << "text and terminator";
    EXPECT_EQ(narrow.GetCharPtr(), reinterpret_cast<char const*>(b + 9));

    CJString wide = Wide("ab");
    auto const* w = static_cast<unsigned char const*>(wide.GetBlock());
    EXPECT_EQ(u32At(w, 0), 1u);
    // Two characters give 2 * 2 + 1 = 5. With one more byte there are 6, enough for 'a', 'b' and a
    // 16-bit zero.
    EXPECT_EQ(u32At(w, 4), 5u) << "capacity: 2N + 1 bytes";
    EXPECT_EQ(w[8], 1) << "16-bit flag";
    unsigned short units[3];
    std::memcpy(units, w + 9, sizeof units);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 'b');
    EXPECT_EQ(units[2], 0);
    // The text starts at the odd offset 9, so it can lie on an even address only if the block
    // itself starts on an odd one. A change to the header size or to the block allocation has to
    // keep this.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.GetUnicodePtr()) % alignof(unsigned short), 0u)
        << "16-bit text is readable as unsigned short";
    EXPECT_EQ(sizeof(CJString), sizeof(void*)) << "one pointer, so raw-byte moves are safe";
}

// ---- Construction and buffers ------------------------------------------------

TEST(CJStringBuffers, ConstructorsAndCapacities)
{
    CJString limited("abcdef", 3);
    EXPECT_STREQ(limited.GetCharPtr(), "abc");
    // The capacity follows the limit that was passed, not the six characters of the source.
    EXPECT_EQ(limited.GetCapacity(), 3u);

    // The length is an upper limit: copying ends at the zero after "ab", yet room for all 10 is
    // kept, which leaves 10 - 2 = 8 free.
    CJString stopsAtZero("ab", 10);
    EXPECT_STREQ(stopsAtZero.GetCharPtr(), "ab");
    EXPECT_EQ(stopsAtZero.GetCapacity(), 10u);
    EXPECT_EQ(stopsAtZero.GetAvailableSpaceLeftInBuffer(), 8u);

    unsigned short const units[] = {'h', 0x263A, 'i', 0};
    // The count of 3 leaves out the closing zero of the array, and the byte length below is 3 * 2
    // = 6 for the same reason.
    CJString wide(units, 3);
    EXPECT_TRUE(wide.IsUnicode());
    EXPECT_EQ(Codes(wide), (std::vector<unsigned>{'h', 0x263A, 'i'}));
    EXPECT_EQ(wide.GetLengthInBytes(), 6u);

    // The code decides the width here: '-' fits a byte and gives 8-bit text, while 0x263A below
    // does not and gives 16-bit text. The cast selects the constructor that takes a code and a
    // count.
    CJString repeated(static_cast<unsigned short>('-'), 3);
    EXPECT_STREQ(repeated.GetCharPtr(), "---");
    EXPECT_FALSE(repeated.IsUnicode());
    CJString repeatedWide(static_cast<unsigned short>(0x263A), 2);
    EXPECT_TRUE(repeatedWide.IsUnicode());
    EXPECT_EQ(Codes(repeatedWide), (std::vector<unsigned>{0x263A, 0x263A}));

    CJString joined("ab", 2, "cde", 3);
    EXPECT_STREQ(joined.GetCharPtr(), "abcde");
    // Both parts are measured before allocating: 2 + 3 = 5, with no slack.
    EXPECT_EQ(joined.GetCapacity(), 5u);
}

TEST(CJStringBuffers, GrowthIsExactAndExpandReserves)
{
    CJString s("ab");
    s += "cd";
    // Appending allocates just what is needed, 2 + 2 = 4. Code that appends in a loop should call
    // Expand first, since otherwise each append may reallocate.
    EXPECT_EQ(s.GetCapacity(), 4u);
    s.Expand(10);
    EXPECT_EQ(s.GetCapacity(), 10u);
    void const* block = s.GetBlock();
    // Four more characters make 8, which fits the reserve of 10. The block is held by s alone, so
    // it can be written in place.
    s += "efgh";
    EXPECT_EQ(s.GetBlock(), block) << "appending within the reserve must not reallocate";
    EXPECT_STREQ(s.GetCharPtr(), "abcdefgh");

    // Expand on a shared block with enough room keeps it shared.
    CJString copy(s);
    copy.Expand(5);
    EXPECT_EQ(copy.GetBlock(), s.GetBlock());
}

TEST(CJStringBuffers, GetBufferAndReleaseBuffer)
{
    CJString s;
    // The new string sits on the shared empty block, so GetBuffer has to supply a block of its own
    // before handing out a writable pointer. "written" needs 7 characters plus the terminator and
    // fits the 16 requested.
    char* p = s.GetBuffer(16);
    std::strcpy(p, "written");
    s.ReleaseBuffer();
    EXPECT_STREQ(s.GetCharPtr(), "written");
    s.ReleaseBuffer(3);
    EXPECT_STREQ(s.GetCharPtr(), "wri");
    // Cutting the text to 3 characters moves only its end; the 16 characters of room stay.
    EXPECT_EQ(s.GetCapacity(), 16u);
    s.ReleaseBuffer(1000); // past the end: nothing to cut
    EXPECT_STREQ(s.GetCharPtr(), "wri");

    CJString nothing;
    char* q = nothing.GetBufferDiscardOldData(0);
    *q = 0; // the only write allowed there
    EXPECT_TRUE(nothing.IsEmpty());
}

// With a single holder the text can be emptied in place. The shared case, where the other copy
// must keep its text, is a row in the copy-on-write table.
TEST(CJStringBuffers, EmptyContentsKeepsTheBlockWhenHeldAlone)
{
    CJString s("abcdef");
    void const* block = s.GetBlock();
    s.EmptyContentsButPreserveBuffer();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetBlock(), block);
    EXPECT_EQ(s.GetCapacity(), 6u);
}

TEST(CJStringBuffers, SetCharacterWidensAndGrows)
{
    CJString s("abc");
    // A code above 0xFF does not fit 8-bit text, so the whole string is widened first and the
    // other characters keep their codes.
    s.SetCharacter(0, 0x263A);
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(Codes(s), (std::vector<unsigned>{0x263A, 'b', 'c'}));

    CJString t("ab");
    t.SetCharacter(2, 'c'); // at the capacity: grows instead of overwriting the terminator
    EXPECT_STREQ(t.GetCharPtr(), "abc");
}

TEST(CJStringBuffers, SetWithLengthReusesOrReplaces)
{
    CJString s("abcdef");
    void const* block = s.GetBlock();
    // Two characters fit the existing capacity of 6 and nobody else holds the block, so it is
    // reused.
    s.Set("xy", 2);
    EXPECT_STREQ(s.GetCharPtr(), "xy");
    EXPECT_EQ(s.GetBlock(), block);

    CJString wide = Wide("abcdef");
    // Setting 8-bit text on a 16-bit string turns it back to 8-bit, so the earlier width does not
    // stick.
    wide.Set("xy", 2);
    EXPECT_FALSE(wide.IsUnicode());
    EXPECT_STREQ(wide.GetCharPtr(), "xy");

    CJString fromWide;
    // When the source is a string object its width is taken over, and the length counts
    // characters, not bytes.
    fromWide.Set(Wide("hello"), 3);
    EXPECT_TRUE(fromWide.IsUnicode());
    EXPECT_EQ(Codes(fromWide), CodesOf("hel"));
}

// ---- Access ----------------------------------------------------------------

TEST(CJStringAccess, CharacterAccessBySignAndWidth)
{
    // The byte 0xE9 is -23 as a signed char. GetChar and GetUnicode return 0xE9, while operator[]
    // sign-extends to 16 bits: 65536 - 23 = 0xFFE9. Code that compares against codes above 0x7F
    // must not mix the two.
    CJString s("a\xE9");
    EXPECT_EQ(s.GetChar(1), 0xE9u);
    EXPECT_EQ(s.GetUnicode(1), 0xE9u);
    EXPECT_EQ(s[1], 0xFFE9u) << "operator[] widens 8-bit bytes as signed";
    // Index 0 of an empty string yields zero, so a caller may look at the first character without
    // checking the length.
    EXPECT_EQ(CJString().GetUnicode(0), 0u);
    // True even though 0xE9 lies beyond 7-bit ASCII, so a true result does not promise codes below
    // 0x80.
    EXPECT_TRUE(s.GetContainsOnlyAsciiCharacters());

    CJString w = Wide("a");
    // Index 1 equals the length here, so this call appends the character.
    w.SetCharacter(1, 0x1234);
    EXPECT_EQ(w[1], 0x1234u);
    EXPECT_FALSE(w.GetContainsOnlyAsciiCharacters());
}

// ---- Conversion and storage encoding ---------------------------------------

TEST(CJStringEncoding, ConversionsBetweenWidths)
{
    CJString s("a\xE9");
    // Bytes widen as unsigned: 0xE9 becomes 0x00E9, unlike the sign extension of operator[].
    s.ConvertToUnicode();
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(Codes(s), (std::vector<unsigned>{'a', 0xE9}));

    s.SetCharacter(2, 0x263A);
    // Narrowing loses information: 0x263A does not fit a byte and becomes '*', while 0xE9
    // survives. Text that must come back unchanged goes through EncodeUnicodeAsHex instead.
    s.ConvertToASCII();
    EXPECT_FALSE(s.IsUnicode());
    EXPECT_STREQ(s.GetCharPtr(), "a\xE9*");
}

TEST(CJStringEncoding, EncodeUnicodeAsHex)
{
    CJString plain("abc");
    EXPECT_EQ(plain.EncodeUnicodeAsHex().GetBlock(), plain.GetBlock()) << "8-bit text is returned shared";

    // 16-bit text whose codes are all plain ASCII is stored as ordinary 8-bit text without a
    // marker.
    CJString latin = Wide("abc");
    CJString encodedLatin = latin.EncodeUnicodeAsHex();
    EXPECT_FALSE(encodedLatin.IsUnicode());
    EXPECT_STREQ(encodedLatin.GetCharPtr(), "abc");

    CJString smiley = Wide("AB");
    // A single code that does not fit a byte puts the whole text into the marker. Each unit
    // becomes four digits, low byte first: 'A' is 0x0041 and gives 4100, 0x263A gives 3A26.
    smiley.SetCharacter(2, 0x263A);
    CJString encoded = smiley.EncodeUnicodeAsHex();
    EXPECT_FALSE(encoded.IsUnicode());
    EXPECT_STREQ(encoded.GetCharPtr(), "UNICODE-HEX<410042003A26>");
}

TEST(CJStringEncoding, DecodeHexUnicodeTable)
{
    struct Case
    {
        char const* stored;
        bool wide;                   // whether the result is 16-bit
        std::vector<unsigned> codes; // the decoded text
    };
    // Four digits make one unit, low byte first: 3A26 is read as 0x3A + 0x26 * 256 = 0x263A. The
    // string turns 16-bit only if at least one unit was decoded, so an empty or partial marker
    // vanishes and leaves 8-bit text.
    Case const cases[] = {
        {"x UNICODE-HEX<3A26> y", true, {'x', ' ', 0x263A, ' ', 'y'}},
        {"UNICODE-HEX<410042003A26>", true, {'A', 'B', 0x263A}},
        {"UNICODE-HEX<3a26>", true, {0x263A}},                                // lower-case digits
        {"UNICODE-HEX<3A26>-UNICODE-HEX<3B26>", true, {0x263A, '-', 0x263B}}, // every marker
        {"UNICODE-HEX<3A26", false, CodesOf("UNICODE-HEX<3A26")},             // no '>': kept as it is
        {"a UNICODE-HEX<3A2>", false, {'a', ' '}},                            // a partial unit is dropped
        {"UNICODE-HEX<>rest", false, CodesOf("rest")},
        {"plain text", false, CodesOf("plain text")},
        {"unicode-hex<3A26>", false, CodesOf("unicode-hex<3A26>")}, // the marker is case-sensitive
    };
    for (Case const& c : cases)
    {
        CJString s(c.stored);
        s.DecodeHexUnicode();
        EXPECT_EQ(s.IsUnicode(), c.wide) << c.stored;
        EXPECT_EQ(Codes(s), c.codes) << c.stored;
    }
}

TEST(CJStringEncoding, HexRoundTripKeepsEveryCode)
{
    // Edge values for the encoding: 0x0100 has a zero low byte and is written as 0001, 0x00FF is
    // the last code that fits a byte, and 0xFFFF is the largest unit. The count of 6 below
    // excludes the closing zero.
    unsigned short const units[] = {'T', 0x263A, 0xFFFF, 0x0100, 0x00FF, 'z', 0};
    CJString original(units, 6);
    CJString stored = original.EncodeUnicodeAsHex();
    EXPECT_FALSE(stored.IsUnicode());
    CJString restored(stored);
    restored.DecodeHexUnicode();
    EXPECT_TRUE(restored.IsUnicode());
    EXPECT_EQ(Codes(restored), Codes(original));
    EXPECT_EQ(restored.Compare(original), 0);

    // Already 16-bit text is left alone.
    CJString again(restored);
    again.DecodeHexUnicode();
    // Checking the block shows that nothing was copied or detached, not just that the text stayed
    // equal.
    EXPECT_EQ(again.GetBlock(), restored.GetBlock());
}

// ---- Comparison ------------------------------------------------------------

TEST(CJStringCompare, SignRulesAcrossWidths)
{
    struct Case
    {
        char const* a;
        bool aWide;
        char const* b;
        bool bWide;
        int sign;       // Compare
        int signNoCase; // CompareNoCase
    };
    // Each row runs through both comparisons and both widths. "ABC" against "abc" gives -1 because
    // 'A' is 65 and 'a' is 97, and 0 once case is ignored; a text that is a prefix of the other
    // sorts first.
    Case const cases[] = {
        {"", false, "", false, 0, 0},        {"", false, "a", false, -1, -1},
        {"a", false, "", false, 1, 1},       {"", true, "a", true, -1, -1},
        {"abc", false, "abd", true, -1, -1}, {"abd", true, "abc", false, 1, 1},
        {"abc", true, "abc", false, 0, 0},   {"ABC", false, "abc", false, -1, 0},
        {"ABC", true, "abc", false, -1, 0},  {"ABC", false, "abc", true, -1, 0},
        {"ABC", true, "abc", true, -1, 0},   {"ab", false, "abc", true, -1, -1},
        {"abc", true, "ab", true, 1, 1},     {"\xE9", false, "a", true, 1, 1}, // bytes compare unsigned
        {"a", true, "\xE9", false, -1, -1},
    };
    for (Case const& c : cases)
    {
        CJString a = c.aWide ? Wide(c.a) : CJString(c.a);
        CJString b = c.bWide ? Wide(c.b) : CJString(c.b);
        EXPECT_EQ(Sign(a.Compare(b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(a.CompareNoCase(b)), c.signNoCase) << c.a << " vs " << c.b;
        // The overloads taking plain text must agree with those taking a string. The bWide column
        // has no effect on these two calls.
        EXPECT_EQ(Sign(a.Compare(c.b)), c.sign) << c.a << " vs text " << c.b;
        EXPECT_EQ(Sign(a.CompareNoCase(c.b)), c.signNoCase) << c.a << " vs text " << c.b;
    }
    // A null pointer compares like empty text: equal to an empty string and less than "a".
    EXPECT_EQ(CJString().Compare(static_cast<char const*>(nullptr)), 0);
    EXPECT_GT(CJString("a").Compare(static_cast<char const*>(nullptr)), 0);
}

TEST(CJStringCompare, OnlyAsciiLettersFoldInWideComparisons)
{
    // The "x" only supplies a 16-bit string of length one, whose character is then overwritten.
    // 0xC9 and 0xE9 are the upper and lower case of one accented letter in Latin-1.
    CJString upper = Wide("x");
    upper.SetCharacter(0, 0xC9);
    CJString lower = Wide("x");
    lower.SetCharacter(0, 0xE9);
    EXPECT_NE(upper.CompareNoCase(lower), 0);
    // The result is the plain difference of the two codes, 201 - 233 = -32, which shows that
    // neither was folded.
    EXPECT_EQ(upper.CompareNoCase(lower), 0xC9 - 0xE9);
}

TEST(CJStringCompare, ComparePartialNoCase)
{
    CJString hello("Hello");
    // The first three letters match without regard to case. With a length of 4, 'l' meets 'P' and
    // the result turns negative.
    EXPECT_EQ(hello.ComparePartialNoCase(CJString("HELP"), 3), 0);
    EXPECT_LT(hello.ComparePartialNoCase(CJString("HELP"), 4), 0);
    EXPECT_EQ(hello.ComparePartialNoCase(Wide("hel"), 3), 0);
    EXPECT_EQ(hello.ComparePartialNoCase(CJString(), 0), 0);
    // The empty string ends at once, so 'h' is compared with a zero and Hello is greater.
    EXPECT_GT(hello.ComparePartialNoCase(CJString(), 2), 0);
    EXPECT_EQ(CJString("ab").ComparePartialNoCase(CJString("AB"), 10), 0) << "ends at a common zero";
}

// ---- Searching and substrings ------------------------------------------------

TEST(CJStringSearch, FindStringTable)
{
    struct Case
    {
        char const* text;
        char const* find;
        int start;
        int expected;
    };
    // The start is the first index tried, so "bc" from 1 is found at 1 and from 2 at 4. Empty
    // search text matches at the start itself, but only inside the text: start 2 in "abc" gives 2,
    // start 3 gives -1. A negative or too large start finds nothing.
    Case const cases[] = {
        {"abcabc", "bc", 0, 1}, {"abcabc", "bc", 1, 1}, {"abcabc", "bc", 2, 4}, {"abcabc", "bc", 5, -1},
        {"abc", "", 0, 0},      {"abc", "", 2, 2},      {"abc", "", 3, -1},     {"abc", "x", 0, -1},
        {"", "", 0, -1},        {"abc", "abcd", 0, -1}, {"abc", "c", -1, -1},   {"abc", "c", 100, -1},
    };
    for (Case const& c : cases)
    {
        CJString text(c.text);
        EXPECT_EQ(text.FindString(c.find, c.start), c.expected)
            << c.text << " / " << c.find << " @" << c.start;
        EXPECT_EQ(text.FindString(CJString(c.find), c.start), c.expected) << c.text << " / " << c.find;
        // The same positions in every combination of widths.
        EXPECT_EQ(Wide(c.text).FindString(c.find, c.start), c.expected) << "wide " << c.text;
        EXPECT_EQ(Wide(c.text).FindString(Wide(c.find), c.start), c.expected) << "wide " << c.text;
        EXPECT_EQ(text.FindString(Wide(c.find), c.start), c.expected) << "wide find " << c.text;
    }
}

TEST(CJStringSearch, FindStringNoCaseAndCharacters)
{
    EXPECT_EQ(CJString("Hello World").FindStringNoCase(CJString("WORLD"), 0), 6);
    EXPECT_EQ(Wide("Hello World").FindStringNoCase(CJString("wORLD"), 0), 6);
    EXPECT_EQ(CJString("Hello World").FindStringNoCase(Wide("o w"), 0), 4);
    EXPECT_EQ(CJString("Hello").FindStringNoCase(CJString("x"), 0), -1);

    CJString s("a,b,c");
    // The last argument gives the direction: true searches towards the end, false towards the
    // beginning. In "a,b,c" the commas are at 1 and 3, so going back from 4 finds 3 and going back
    // from 2 finds 1.
    EXPECT_EQ(s.FindCharacter(',', 0, true), 1);
    EXPECT_EQ(s.FindCharacter(',', 2, true), 3);
    EXPECT_EQ(s.FindCharacter(',', 4, false), 3);
    EXPECT_EQ(s.FindCharacter(',', 2, false), 1);
    EXPECT_EQ(s.FindCharacter(',', 0, false), -1);
    EXPECT_EQ(s.FindCharacter(',', 5, true), -1);
    EXPECT_EQ(s.CountOccurrencesOfCharacter(',', 0), 2u);
    EXPECT_EQ(s.CountOccurrencesOfCharacter(',', 2), 1u);
    // The result is the number of line feeds plus one, so empty text counts as one line.
    EXPECT_EQ(CJString("a\nb\nc").GetNumberOfLinesInString(0), 3u);
    EXPECT_EQ(CJString("").GetNumberOfLinesInString(0), 1u);
    EXPECT_EQ(CJString(" \t\r\nx").FindFirstNonWhiteSpace(), 4u);
    // Text that is all white space gives its length, 2 here, and not -1; callers must compare the
    // result with the length before using it as an index.
    EXPECT_EQ(CJString("  ").FindFirstNonWhiteSpace(), 2u);
    EXPECT_STREQ(CJString::GetWhiteSpaceChars().GetCharPtr(), "\t \r\n");
}

TEST(CJStringSearch, SubstringBoundaries)
{
    struct Case
    {
        char const* what;
        CJString (*take)(CJString const&);
        char const* expected;
    };
    // Out-of-range positions and counts are clamped to the text: from "abc", Mid(1,10) gives "bc"
    // and a start at or past 3 gives an empty string.
    Case const cases[] = {
        {"Mid(5)", [](CJString const& s) { return s.Mid(5); }, ""},
        {"Mid(3)", [](CJString const& s) { return s.Mid(3); }, ""},
        {"Mid(1)", [](CJString const& s) { return s.Mid(1); }, "bc"},
        {"Mid(1,10)", [](CJString const& s) { return s.Mid(1, 10); }, "bc"},
        {"Mid(4,1)", [](CJString const& s) { return s.Mid(4, 1); }, ""},
        {"Mid(3,1)", [](CJString const& s) { return s.Mid(3, 1); }, ""},
        {"Mid(0,0)", [](CJString const& s) { return s.Mid(0, 0); }, ""},
        {"Mid(1,1)", [](CJString const& s) { return s.Mid(1, 1); }, "b"},
        {"Left(2)", [](CJString const& s) { return s.Left(2); }, "ab"},
        {"Left(10)", [](CJString const& s) { return s.Left(10); }, "abc"},
        {"Right(10)", [](CJString const& s) { return s.Right(10); }, "abc"},
        {"Right(2)", [](CJString const& s) { return s.Right(2); }, "bc"},
        {"Right(0)", [](CJString const& s) { return s.Right(0); }, ""},
    };
    for (Case const& c : cases)
    {
        // The temporary string lives until the comparison has finished, so its text pointer may be
        // used inside the same expression.
        EXPECT_STREQ(c.take(CJString("abc")).GetCharPtr(), c.expected) << c.what;
        CJString wide = c.take(Wide("abc"));
        EXPECT_EQ(Codes(wide), CodesOf(c.expected)) << "wide " << c.what;
        // The width is checked only for results that hold text; the width of an empty result is
        // left open.
        if (*c.expected)
        {
            EXPECT_TRUE(wide.IsUnicode()) << c.what;
        }
    }
}

// ---- Appending and editing -------------------------------------------------

TEST(CJStringEdit, ConcatenateAcrossWidths)
{
    CJString s("ab");
    // Adding 16-bit text widens what is already there. The reverse, 8-bit text added to a 16-bit
    // string, keeps 16 bits and takes the byte as unsigned, so 0xE9 does not become 0xFFE9.
    s += Wide("cd");
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(Codes(s), CodesOf("abcd"));
    s += "\xE9";
    EXPECT_EQ(s.GetUnicode(4), 0xE9u);

    CJString empty;
    // An empty target takes the width of the source, and only 2 characters of "wide" are added.
    empty.Concatenate(Wide("wide"), 2);
    EXPECT_TRUE(empty.IsUnicode());
    EXPECT_EQ(Codes(empty), CodesOf("wi"));

    CJString t("x");
    // The cast selects the overload that takes a code and a repeat count, giving three 'y'. The
    // 0x263A that follows lands at index 4 and widens the string.
    t.Concatenate(static_cast<unsigned short>('y'), 3);
    EXPECT_STREQ(t.GetCharPtr(), "xyyy");
    t.Concatenate(static_cast<unsigned short>(0x263A), 1);
    EXPECT_TRUE(t.IsUnicode());
    EXPECT_EQ(t.GetUnicode(4), 0x263Au);

    CJString u("u");
    // A zero character or a null pointer adds nothing and is not an error.
    u += '\0';
    u += static_cast<char const*>(nullptr);
    EXPECT_STREQ(u.GetCharPtr(), "u");
    EXPECT_STREQ((CJString("a") + "b").GetCharPtr(), "ab");
    EXPECT_STREQ(("a" + CJString("b")).GetCharPtr(), "ab");
    EXPECT_STREQ((CJString("a") + CJString("b")).GetCharPtr(), "ab");
}

// The first call finds an empty target and the second an empty addition, so neither writes the
// separator; only the third has text on both sides.
TEST(CJStringEdit, SeparatorAppendedOnlyBetweenTexts)
{
    CJString s;
    s.AppendStringWithSeparatorIfNeeded(", ", CJString("a"));
    s.AppendStringWithSeparatorIfNeeded(", ", CJString(""));
    s.AppendStringWithSeparatorIfNeeded(", ", CJString("b"));
    EXPECT_STREQ(s.GetCharPtr(), "a, b");
}

TEST(CJStringEdit, ReplaceInsertRemove)
{
    CJString s("hello world");
    s.ReplaceString(0, 5, CJString("goodbye"));
    EXPECT_STREQ(s.GetCharPtr(), "goodbye world");
    s.InsertString(7, CJString(","));
    EXPECT_STREQ(s.GetCharPtr(), "goodbye, world");
    // A count past the end is cut to what is left, so 100 removes the six characters of ", world".
    s.RemovePartOfString(7, 100);
    EXPECT_STREQ(s.GetCharPtr(), "goodbye");
    s.InsertCharacter(0, 0x263A);
    EXPECT_TRUE(s.IsUnicode());
    EXPECT_EQ(s.GetUnicode(0), 0x263Au);
    EXPECT_EQ(s.GetLen(), 8u);
    s.ReplaceString(100, 5, CJString("!")); // a position past the end appends
    EXPECT_EQ(s.GetUnicode(8), static_cast<unsigned>('!'));

    CJString t("a-b-c");
    // Replaces only the first match and reports whether there was one.
    EXPECT_TRUE(t.ReplaceString("-", "+", 0));
    EXPECT_STREQ(t.GetCharPtr(), "a+b-c");
    EXPECT_FALSE(t.ReplaceString("x", "y", 0));
    EXPECT_EQ(t.ReplaceAllStrings("-", CJString("--")), 1);
    EXPECT_STREQ(t.GetCharPtr(), "a+b--c");

    // The search goes on behind each replacement, so a replacement that holds
    // the search text is not replaced again.
    CJString u("aaa");
    EXPECT_EQ(u.ReplaceAllStrings("a", CJString("aa")), 3);
    EXPECT_STREQ(u.GetCharPtr(), "aaaaaa");
    // Empty search text would match at every position; it counts as no match, so the call ends and
    // the text stays as it was.
    EXPECT_EQ(u.ReplaceAllStrings("", CJString("x")), 0);
    EXPECT_STREQ(u.GetCharPtr(), "aaaaaa");
    EXPECT_EQ(CJString("xyx").ReplaceAllStrings("x", CJString(""), 1), 1);
}

TEST(CJStringEdit, StripAndTrim)
{
    CJString s("a b\tc\r\nd");
    s.StripWhiteSpace();
    EXPECT_STREQ(s.GetCharPtr(), "abcd");
    // The argument is a set of characters, so its order does not matter: "db" keeps 'b' and 'd' in
    // the order of the text.
    s.StripAllBut("db");
    EXPECT_STREQ(s.GetCharPtr(), "bd");
    s.ReplaceChar('b', 'x');
    EXPECT_STREQ(s.GetCharPtr(), "xd");

    CJString r("ab \t\r\n");
    r.RTrim();
    EXPECT_STREQ(r.GetCharPtr(), "ab");
    EXPECT_EQ(r.GetCapacity(), 6u) << "RTrim keeps the block";
    CJString l("  ab");
    l.LTrim();
    EXPECT_STREQ(l.GetCharPtr(), "ab");
    // Each trim needs its own all-white string, since it must stop at the end of the text without
    // finding a character to keep.
    CJString allWhite(" \t "), allWhite2(" \t ");
    allWhite.RTrim();
    allWhite2.LTrim();
    EXPECT_TRUE(allWhite.IsEmpty());
    EXPECT_TRUE(allWhite2.IsEmpty());

    CJString pic("Picture.TGA");
    // An empty suffix counts as not present, and so does one longer than the text: 12 characters
    // against 11. The match ignores case, so ".tga" removes ".TGA".
    EXPECT_FALSE(pic.StripSufixIfPresent(""));
    EXPECT_FALSE(pic.StripSufixIfPresent("xPicture.TGA"));
    EXPECT_TRUE(pic.StripSufixIfPresent(".tga"));
    EXPECT_STREQ(pic.GetCharPtr(), "Picture");

    CJString path("Resources/x");
    path.StripPrefixIfPresent(CJString("resources/"));
    EXPECT_STREQ(path.GetCharPtr(), "x");
    path.StripPrefixIfPresent(CJString("y"));
    EXPECT_STREQ(path.GetCharPtr(), "x");
}

// ---- Formatting and placeholders -------------------------------------------

TEST(CJStringFormat, FormatAndAppendFormat)
{
    CJString s;
    s.Format("%s=%d", "x", 5);
    EXPECT_STREQ(s.GetCharPtr(), "x=5");
    // The value 2.25 is exact in binary and lies halfway, so it rounds to the even digit, 2.2, and
    // is then filled with zeros to five characters.
    s.AppendFormat(" [%05.1f]", 2.25);
    EXPECT_STREQ(s.GetCharPtr(), "x=5 [002.2]");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());

    CJString wide = Wide("w:");
    wide.AppendFormat("%d", 7);
    EXPECT_TRUE(wide.IsUnicode());
    EXPECT_EQ(Codes(wide), CodesOf("w:7"));
    wide.Format("%d", 8);
    EXPECT_FALSE(wide.IsUnicode()) << "Format leaves 8-bit text";
    EXPECT_STREQ(wide.GetCharPtr(), "8");
}

// The length estimate undercounts these; the result must still be whole.
TEST(CJStringFormat, ResultsBeyondTheEstimateAreComplete)
{
    int local = 0;
    char expected[64];
    // The C library supplies the expected text because the form of %p output is left to the
    // implementation.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&local));
    CJString p;
    p.Format("%p", static_cast<void*>(&local));
    EXPECT_STREQ(p.GetCharPtr(), expected);

    CJString big;
    // Needs 301 digits, a point and 6 decimals, 308 characters in all, from a format of only two.
    big.Format("%f", 1e300);
    std::snprintf(nullptr, 0, "%f", 1e300);
    std::string want(512, '\0');
    // Shrinks the buffer to the length snprintf reports. Without this, the filling zeros would
    // count in the std::string comparison.
    want.resize(static_cast<size_t>(std::snprintf(&want[0], want.size(), "%f", 1e300)));
    EXPECT_EQ(std::string(big.GetCharPtr()), want);

    std::string longText(5000, 'q');
    CJString longer("start:");
    longer.AppendFormat("%s|%s", longText.c_str(), longText.c_str());
    EXPECT_EQ(std::string(longer.GetCharPtr()), "start:" + longText + "|" + longText);

    CJString unknown;
    unknown.Format("%x-%o-%lld", 255u, 8u, 1234567890123LL);
    EXPECT_STREQ(unknown.GetCharPtr(), "ff-10-1234567890123");

    // A grouping flag before a text argument.
    std::snprintf(expected, sizeof expected, "%'d items in %s", 1234567, "box");
    // Grouping depends on the current locale, so the expected text comes from snprintf under the
    // same settings instead of being written out.
    CJString grouped;
    grouped.Format("%'d items in %s", 1234567, "box");
    EXPECT_STREQ(grouped.GetCharPtr(), expected);
}

TEST(CJStringFormat, PlaceholderReplacement)
{
    struct Case
    {
        char const* text;
        bool isFloat;
        double value;
        // Zero fills up to the width with blanks, non-zero with zeros: 3 in width 4 gives "   3",
        // 7 in width 3 gives "007".
        uint32_t pad;
        // The width is a minimum. The precision counts significant digits, so 3 turns 3.14159 into
        // 3.14, and 0 gives the default form, as in 2.5.
        unsigned width, precision;
        bool replaced;
        char const* expected;
    };
    // Only one placeholder is filled in each call, and the kinds are tried in a fixed order: "%f"
    // is taken before a "%g" that stands earlier in the text. A "%%" is reduced to "%" even when
    // the call returns false, so false does not mean that the text is unchanged.
    Case const cases[] = {
        {"Level %d of %d", false, 7, 1, 3, 0, true, "Level 007 of %d"},
        {"Level %d", false, -12, 0, 0, 0, true, "Level -12"},
        {"%u left", false, 3, 0, 4, 0, true, "   3 left"},
        {"%i!", false, 9, 0, 0, 0, true, "9!"},
        {"%u and %d", false, 1, 0, 0, 0, true, "%u and 1"}, // "%d" is looked for first
        {"100%% done", false, 5, 0, 0, 0, false, "100% done"},
        {"no placeholder", false, 5, 0, 0, 0, false, "no placeholder"},
        {"x=%f", true, 2.5, 0, 0, 0, true, "x=2.5"},
        {"x=%g y=%f", true, 2.5, 1, 6, 0, true, "x=%g y=0002.5"},
        {"%f", true, 3.14159, 0, 0, 3, true, "3.14"},
        {"%g%%", true, 50, 0, 0, 0, true, "50%"},
        {"%%%d", true, 1, 0, 0, 0, false, "%%d"},
    };
    for (Case const& c : cases)
    {
        CJString s(c.text);
        bool replaced = c.isFloat ? s.ReplaceFloat(static_cast<float>(c.value), c.pad, c.width, c.precision)
                                  : s.ReplaceDecimal(static_cast<int64_t>(c.value), c.pad, c.width);
        EXPECT_EQ(replaced, c.replaced) << c.text;
        EXPECT_STREQ(s.GetCharPtr(), c.expected) << c.text;
    }

    CJString progress("100%% of %d");
    // The result is the same as appending "%d" and then replacing the first placeholder: of "%d%d"
    // the first becomes 5 and the second remains.
    progress.AppendDecimal(5, 0, 0);
    EXPECT_STREQ(progress.GetCharPtr(), "100% of 5%d");

    // Values of a 64-bit long keep every digit.
    struct Wide64
    {
        int64_t value;
        uint32_t pad;
        unsigned width;
        char const* expected;
    };
    // Values around the limits: INT64_MIN has no positive counterpart, so it cannot simply be
    // negated before printing. INT64_MAX has 19 digits and gets three zeros to reach width 22.
    Wide64 const longs[] = {
        {INT32_MIN, 0, 0, "-2147483648"},
        {3000000000LL, 0, 0, "3000000000"},
        {INT64_MIN, 0, 0, "-9223372036854775808"},
        {INT64_MAX, 1, 22, "0009223372036854775807"},
        {-5000000000LL, 0, 12, " -5000000000"},
    };
    for (Wide64 const& c : longs)
    {
        CJString large("n=%d");
        EXPECT_TRUE(large.ReplaceDecimal(c.value, c.pad, c.width)) << c.expected;
        EXPECT_EQ(std::string(large.GetCharPtr()), std::string("n=") + c.expected);
    }
    // This is 2 to the power of 32, whose low 32 bits are all zero, so a cut to 32 bits anywhere
    // on the way would print 0.
    long const fileSize = 4294967296L;
    CJString appended("size ");
    appended.AppendDecimal(fileSize, 0, 0);
    EXPECT_STREQ(appended.GetCharPtr(), "size 4294967296");

    CJString clean("a%%b%%c");
    clean.CleanUpFormatString();
    // Only the first "%%" is reduced in a call; the second one stays.
    EXPECT_STREQ(clean.GetCharPtr(), "a%b%%c");
}

// ---- Numbers ---------------------------------------------------------------

TEST(CJStringNumbers, ReadAndWriteNumbers)
{
    EXPECT_EQ(CJString(" -42xyz").Atol(), -42);
    EXPECT_EQ(Wide(" -42xyz").Atol(), -42);
    // Values beyond 32 bits are clamped to the limit and do not wrap around.
    EXPECT_EQ(CJString("99999999999").Atol(), INT32_MAX);
    EXPECT_FLOAT_EQ(CJString("2.5e1").Atof(), 25.0f);
    EXPECT_FLOAT_EQ(Wide("-0.5").Atof(), -0.5f);

    CJString s = Wide("wide");
    // The text is replaced, not appended to, and becomes 8-bit. The result takes 11 characters, a
    // sign and ten digits, while the 16-bit "wide" had a capacity of 2 * 4 + 1 = 9, so the block
    // has to make room.
    s.Itoa(INT32_MIN);
    EXPECT_FALSE(s.IsUnicode());
    EXPECT_STREQ(s.GetCharPtr(), "-2147483648");
    EXPECT_EQ(s.GetLen(), 11u);
    EXPECT_GE(s.GetCapacity(), 11u);

    s.LonglongToAscii(-9000000000000000000LL);
    EXPECT_STREQ(s.GetCharPtr(), "-9000000000000000000");
}

// ---- Paths and URLs --------------------------------------------------------

TEST(CJStringPaths, AppendFileToFolder)
{
    struct Case
    {
        char const* folder;
        char const* name;
        char const* expected;
    };
    // A slash is added only if the folder is not empty and does not already end in one. A null or
    // empty name still leaves "dir/", which turns a folder name into a prefix.
    Case const cases[] = {
        {"dir", "x", "dir/x"},    {"dir/", "x", "dir/x"}, {"", "x", "x"},
        {"dir", nullptr, "dir/"}, {"dir", "", "dir/"},    {"", "", ""},
    };
    for (Case const& c : cases)
    {
        CJString s(c.folder);
        s.AppendFileToFolder(c.name);
        EXPECT_STREQ(s.GetCharPtr(), c.expected) << c.folder << " + " << (c.name ? c.name : "(null)");
    }
    CJString n("dir");
    n.AppendFileToFolder("xyz", 2);
    EXPECT_STREQ(n.GetCharPtr(), "dir/xy");
}

TEST(CJStringPaths, MakePathNames)
{
    CJString s;
    s.MakePathName(CJString("Data"), CJString("a.txt"));
    EXPECT_STREQ(s.GetCharPtr(), "Data/a.txt");
    s.MakePathName(CJString(""), CJString("a"), CJString(".txt"));
    EXPECT_STREQ(s.GetCharPtr(), "a.txt");
    s.MakePathName(CJString("Data/"), CJString("a"), CJString("txt"));
    EXPECT_STREQ(s.GetCharPtr(), "Data/atxt") << "no dot is added";

    // The second path is split at its last slash and its final part becomes a folder with a dash
    // in front: "a/b.tga" gives "a" and "-b.tga". The last argument is added to the file name, and
    // null adds nothing.
    s.MakeDashFolderPathName(CJString("root"), CJString("a/b.tga"), CJString("x.txt"), nullptr);
    EXPECT_STREQ(s.GetCharPtr(), "root/a/-b.tga/x.txt");
    s.MakeDashFolderPathName(CJString("root"), CJString("b.tga"), CJString("x.txt"), nullptr);
    EXPECT_STREQ(s.GetCharPtr(), "root/-b.tga/x.txt");
    s.MakeDashFolderPathName(CJString("root"), CJString("a/b"), CJString("x"), ".Frame");
    EXPECT_STREQ(s.GetCharPtr(), "root/a/-b/x.Frame");
}

TEST(CJStringPaths, SplitPathName)
{
    struct Case
    {
        char const* path;
        char const* folder;
        char const* name;
    };
    // The split is at the last separator, slash or backslash, which is dropped; earlier ones stay
    // in the folder. For "/c" the folder is therefore empty, the same as for plain "c".
    Case const cases[] = {
        {"a\\b/c", "a\\b", "c"}, {"c", "", "c"}, {"/c", "", "c"},
        {"a/", "a", ""},         {"", "", ""},   {"x/y\\z.txt", "x/y", "z.txt"},
    };
    for (Case const& c : cases)
    {
        // Both start with old text, so an empty result proves that the call wrote it.
        CJString folder("old"), name("old");
        CJString::SplitPathName(c.path, &folder, &name);
        EXPECT_STREQ(folder.GetCharPtr(), c.folder) << c.path;
        EXPECT_STREQ(name.GetCharPtr(), c.name) << c.path;
    }
    CJString onlyName;
    // Either output may be null when the caller wants only the other part.
    CJString::SplitPathName(CJString("p/q"), nullptr, &onlyName);
    EXPECT_STREQ(onlyName.GetCharPtr(), "q");
    CJString nullFolder("old"), nullName("old");
    CJString::SplitPathName(static_cast<char const*>(nullptr), &nullFolder, &nullName);
    EXPECT_TRUE(nullFolder.IsEmpty());
    EXPECT_TRUE(nullName.IsEmpty());
}

TEST(CJStringPaths, UrlEncoding)
{
    // A space becomes '+', and letters, digits, '-' and '_' stay. Other bytes become '%' and two
    // upper-case digits, taken as unsigned, so 0xE9 gives %E9.
    EXPECT_STREQ(CJString("a b-c_d/\xE9").GetURLEncoded().GetCharPtr(), "a+b-c_d%2F%E9");
    EXPECT_STREQ(CJString("A~z.0%").GetURLEncoded().GetCharPtr(), "A%7Ez%2E0%25");
    EXPECT_TRUE(CJString().GetURLEncoded().IsEmpty());
}

// ---- Self-aliasing ---------------------------------------------------------

TEST(CJStringAliasing, OperationsOnTheirOwnText)
{
    CJString a("abc");
    // The capacity is 3 and 6 are needed, so the block is replaced while the source text still
    // lies in the old one.
    a += a.GetCharPtr();
    EXPECT_STREQ(a.GetCharPtr(), "abcabc");

    CJString b("abc");
    b += b;
    EXPECT_STREQ(b.GetCharPtr(), "abcabc");

    CJString c("abc");
    c.AppendFormat("%s", c.GetCharPtr());
    EXPECT_STREQ(c.GetCharPtr(), "abcabc");

    CJString d("abc");
    // The source begins one character into the target, so the two ranges overlap.
    d.Set(d.GetCharPtr() + 1);
    EXPECT_STREQ(d.GetCharPtr(), "bc");

    CJString e("abc");
    e.Format("<%s|%s>", e.GetCharPtr(), e.GetCharPtr());
    EXPECT_STREQ(e.GetCharPtr(), "<abc|abc>");

    std::string longText(600, 'L');
    CJString f(longText.c_str());
    // The result needs 1200 characters and reads the old 600 twice, so the old text must last
    // until formatting is complete.
    f.Format("%s%s", f.GetCharPtr(), f.GetCharPtr());
    EXPECT_EQ(std::string(f.GetCharPtr()), longText + longText);

    CJString g("dir");
    // The name must be read as it was before the slash went in; read afterwards, it would give
    // "dir/dir/".
    g.AppendFileToFolder(g.GetCharPtr());
    EXPECT_STREQ(g.GetCharPtr(), "dir/dir");

    CJString h("x-y");
    // The replacement is the target itself: "x", then the old "x-y", then "y" gives "xx-yy".
    h.ReplaceString(CJString("-"), h);
    EXPECT_STREQ(h.GetCharPtr(), "xx-yy");

    CJString i("p");
    // One object is folder, name and target at once, so the name must not be read after the folder
    // part has been written.
    i.MakePathName(i, i);
    EXPECT_STREQ(i.GetCharPtr(), "p/p");

    CJString j("abc");
    j.Set(j.GetCharPtr() + 1, 2);
    EXPECT_STREQ(j.GetCharPtr(), "bc");

    CJString k("abc");
    k.Concatenate(k.GetCharPtr() + 1, 1);
    EXPECT_STREQ(k.GetCharPtr(), "abcb");

    CJString shared("abc"), other(shared);
    // The source lies in a block that other still holds, so the text must neither be shifted in
    // place nor lost when shared lets go of it.
    shared.Set(shared.GetCharPtr() + 1);
    EXPECT_STREQ(shared.GetCharPtr(), "bc");
    EXPECT_STREQ(other.GetCharPtr(), "abc");
}
