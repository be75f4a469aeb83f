// Arbitrary bytes through the storage decoding of 16-bit text, the 16-bit
// text functions and the string operations that read untrusted text.
#include "core/text/CJString.h"
#include "core/text/CWide.h"
#include "core/text/TextFunctions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Aborting ends the run on the spot, so the fuzzer keeps the input that broke the rule.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The input as zero-terminated 16-bit units (a trailing odd byte dropped).
std::vector<unsigned short> Units(uint8_t const* data, size_t size)
{
    // The extra unit stays zero and ends the text. Five bytes give three units: two filled low
    // byte first, the fifth byte dropped, the last zero.
    std::vector<unsigned short> units(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        units[i / 2] = static_cast<unsigned short>(data[i] | (data[i + 1] << 8));
    return units;
}

void FuzzWide(uint8_t const* data, size_t size)
{
    std::vector<unsigned short> text = Units(data, size);
    uint32_t len = CWide::Strlen(text.data());
    // A zero unit inside the input ends the text early, so the length may be far below the
    // vector's size but never reach it.
    Check(len < text.size());

    // Gives 0 to 37, so the bases 1 and 37, outside the standard strtol range, are tried too.
    int base = size ? data[0] % 38 : 10;
    unsigned short* end = nullptr;
    CWide::Strtol(text.data(), &end, base);
    Check(end >= text.data() && end <= text.data() + len);
    CWide::Atoi(text.data());
    CWide::Atof(text.data());

    // Split the units in two texts for the pairwise functions.
    size_t half = len / 2;
    // The first half needs a copy with its own zero, while the second runs on to the zero of the
    // whole text. Five units split into two and three.
    std::vector<unsigned short> first(text.begin(), text.begin() + static_cast<long>(half));
    first.push_back(0);
    unsigned short const* second = text.data() + half;
    std::vector<char> narrow(second, second + CWide::Strlen(second));
    // Narrowing keeps the low byte, so a unit such as 0x4100 becomes zero and would end the narrow
    // text early.
    for (char& c : narrow)
        c = c ? c : 'x';
    narrow.push_back(0);

    CWide::Strcmp(first.data(), second);
    CWide::Strcmp(first.data(), narrow.data());
    CWide::Stricmp(first.data(), second);
    CWide::Stricmp(first.data(), narrow.data());
    // The count, 0 to 255, can exceed both texts, so the comparison must also stop at their ends.
    CWide::Strnicmp(first.data(), second, size ? data[size - 1] : 0);
    CWide::Strnicmp(first.data(), narrow.data(), size ? data[size - 1] : 0);
    unsigned short const* found = CWide::Strstr(first.data(), second);
    // The bound admits the terminator's place, where an empty text is found in an empty one.
    Check(!found || (found >= first.data() && found < first.data() + first.size()));
    found = CWide::Stristr(first.data(), second);
    Check(!found || (found >= first.data() && found < first.data() + first.size()));
    CWide::Strstr(first.data(), narrow.data());
    CWide::Stristr(first.data(), narrow.data());

    std::vector<char> ascii(len + 1);
    Check(CWide::UnicodeToAscii(ascii.data(), text.data(), len) == len);
    std::vector<unsigned short> copy(len + 1);
    CWide::Strcpy(copy.data(), text.data());
    Check(CWide::Strcmp(copy.data(), text.data()) == 0);
    CWide::Strncpy(copy.data(), text.data(), len);
}

void FuzzDecode(uint8_t const* data, size_t size)
{
    CJString stored(reinterpret_cast<char const*>(data), static_cast<uint32_t>(size));
    CJString decoded(stored);
    decoded.DecodeHexUnicode();
    Check(stored.GetLen() <= size);

    // Text with codes above 255 survives a round trip through storage.
    if (decoded.IsUnicode() && !decoded.GetContainsOnlyAsciiCharacters())
    {
        CJString again = decoded.EncodeUnicodeAsHex();
        Check(!again.IsUnicode());
        again.DecodeHexUnicode();
        Check(again.Compare(decoded) == 0);
    }

    // The marker within arbitrary surroundings.
    CJString marked("UNICODE-HEX<");
    // With the marker already in front, the input lands directly in the part to be decoded.
    marked += stored;
    marked.DecodeHexUnicode();

    unsigned char bytes[64];
    stored.HexStringToBin(bytes, sizeof bytes);
    ::HexStringToBin(bytes, stored.GetCharPtr(), sizeof bytes);
}

void FuzzStringOperations(uint8_t const* data, size_t size)
{
    CJString s(reinterpret_cast<char const*>(data), static_cast<uint32_t>(size));
    uint32_t len = s.GetLen();
    uint32_t cut = size ? data[0] : 0;
    CJString head = s.Mid(0, cut), tail = s.Mid(cut);
    // A cut past the end must lose nothing: with length 3 and cut 200, the head has all 3 and the
    // tail none.
    Check(head.GetLen() + tail.GetLen() == len);
    int at = s.FindString(tail, 0);
    // The tail surely occurs at the cut but may occur sooner: in the bytes 2, a, a, a the cut is 2
    // and "aa" is found at 1.
    Check(tail.IsEmpty() || (at >= 0 && static_cast<uint32_t>(at) <= cut));
    // Adding one avoids a division by zero on empty text and lets the search start at the very
    // end.
    s.FindStringNoCase(head, static_cast<int>(cut % (len + 1)));
    s.Atol();
    s.Atof();
    CJString url = s.GetURLEncoded();
    // An escaped byte takes three characters, a percent sign and two digits.
    Check(url.GetLen() <= 3 * len);
    CJString folder, name;
    CJString::SplitPathName(s, &folder, &name);
    CJString replaced(s);
    // The replacement can be longer than what it replaces, so the text may grow; a cut of 0 makes
    // the sought text empty.
    replaced.ReplaceAllStrings(head.Left(2), tail.Left(3), 0);
    CJString trimmed(s);
    trimmed.LTrim();
    trimmed.RTrim();
    trimmed.StripWhiteSpace();
    CJString wide(s);
    wide.ConvertToUnicode();
    // Widening changes only the storage, so the text must still equal its narrow source.
    Check(wide.Compare(s) == 0);
    Check(wide.CompareNoCase(s) == 0);
    CJString placeholder(s);
    placeholder.ReplaceDecimal(static_cast<int32_t>(len), cut & 1, cut % 8);
    placeholder.ReplaceFloat(1.5f, cut & 1, cut % 8, cut % 5);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The cap also keeps the casts of the size to 32 bits exact.
    if (size > 4096)
        return 0;
    FuzzWide(data, size);
    FuzzDecode(data, size);
    FuzzStringOperations(data, size);
    return 0;
}
