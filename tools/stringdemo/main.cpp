// A tour of the engine's string layer: formatting, comparisons, shared
// copies, 16-bit text and its storage form, placeholders, paths and the
// translatable texts.
#include "core/text/CJString.h"
#include "core/text/CLocalizedText.h"
#include "core/web/CVersion.h"
#include "os/Platform.h"

#include <cstdio>

namespace
{
// 16-bit text as printable codes.
void PrintCodes(char const* label, CJString const& s)
{
    // Labels are padded to 30 columns; the longest one passed below has 29 characters, so the
    // texts still line up.
    std::printf("%-30s", label);
    for (uint32_t i = 0; i < s.GetLen(); ++i)
    {
        unsigned code = s.GetUnicode(i);
        // Only printable ASCII, 32 to 126, goes out as it is. Anything else is shown by its code,
        // so 0x263A prints as <U+263A> whatever the terminal's encoding.
        if (code >= 32 && code < 127)
            std::printf("%c", static_cast<char>(code));
        else
            std::printf("<U+%04X>", code);
    }
    std::printf("  (%s, %u characters)\n", s.IsUnicode() ? "16-bit" : "8-bit", s.GetLen());
}

// The description is repeated word for word in the Translate and MakeKey calls in main; the
// table's key is made from both texts, so change them together.
CTranslatedJString g_Greeting("Hello", "Greeting shown by the string demo");
} // namespace

// Results are only printed, never checked, so the exit status says nothing about whether they are
// right.
int main()
{
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    CJString version;
    CVersion::GetVersionNumerWithProgramNameString(&version);
    std::printf("Library version:            %s\n\n", version.GetCharPtr());

    std::printf("== Formatting\n");
    CJString s;
    s.Format("%s has %d items costing %.2f", "Basket", 3, 7.5);
    std::printf("Format:                     %s\n", s.GetCharPtr());
    // Extends the text Format left in s; %05u pads 42 with zeros to 00042.
    s.AppendFormat(" [%05u]", 42u);
    std::printf("AppendFormat:               %s\n", s.GetCharPtr());
    CJString progress("Level %d of %d");
    progress.ReplaceDecimal(7, 1, 3);
    std::printf("ReplaceDecimal(7, pad, 3):  %s\n", progress.GetCharPtr());
    CJString ratio("x=%f");
    ratio.ReplaceFloat(2.5f, 0, 0, 0);
    std::printf("ReplaceFloat(2.5):          %s\n\n", ratio.GetCharPtr());

    std::printf("== Comparing\n");
    CJString upper("ABC"), lower("abc");
    // Reduced to -1, 0 or 1, so the output does not depend on the size of the number Compare
    // returns.
    std::printf("Compare(ABC, abc):          %d\n", upper.Compare(lower) < 0 ? -1 : upper.Compare(lower) > 0);
    std::printf("CompareNoCase(ABC, abc):    %d\n", upper.CompareNoCase(lower));
    // The limit of 3 stops before the fourth characters, l and P, where the words differ.
    std::printf("Partial(Hello, HELP, 3):    %d\n\n",
                CJString("Hello").ComparePartialNoCase(CJString("HELP"), 3));

    std::printf("== Copies share one block\n");
    CJString original("shared text");
    CJString copy(original);
    std::printf("after copy:                 same block: %s, holders: %u\n",
                copy.GetBlock() == original.GetBlock() ? "yes" : "no", original.GetReferenceCount());
    copy.SetCharacter(0, 'S');
    std::printf("after writing to the copy:  original \"%s\", copy \"%s\"\n\n", original.GetCharPtr(),
                copy.GetCharPtr());

    std::printf("== 16-bit text and its storage form\n");
    CJString title("AB");
    // Index 2 is just past the end of "AB", and 0x263A does not fit in 8 bits, so this write both
    // lengthens and widens the text.
    title.SetCharacter(2, 0x263A);
    PrintCodes("16-bit title:", title);
    CJString stored = title.EncodeUnicodeAsHex();
    std::printf("%-28s%s\n", "EncodeUnicodeAsHex:", stored.GetCharPtr());
    // The digits 3A26 are the bytes of 0x263A with the low byte first.
    CJString restored("x UNICODE-HEX<3A26> y");
    restored.DecodeHexUnicode();
    PrintCodes("Decode x UNICODE-HEX<3A26> y:", restored);
    CJString unclosed("UNICODE-HEX<3A26");
    unclosed.DecodeHexUnicode();
    PrintCodes("Decode without '>':", unclosed);
    std::printf("\n");

    std::printf("== Paths and URLs\n");
    CJString path;
    // The nullptr ends the list of path parts and has to stay last.
    path.MakeDashFolderPathName(CJString("root"), CJString("a/b.tga"), CJString("x.txt"), nullptr);
    std::printf("MakeDashFolderPathName:     %s\n", path.GetCharPtr());
    CJString folder, name;
    CJString::SplitPathName("a\\b/c.txt", &folder, &name);
    std::printf("SplitPathName(a\\b/c.txt):  folder \"%s\", name \"%s\"\n", folder.GetCharPtr(),
                name.GetCharPtr());
    std::printf("GetURLEncoded:              %s\n\n", CJString("a b-c_d/\xE9").GetURLEncoded().GetCharPtr());

    std::printf("== Translations\n");
    std::printf("registered texts:           %u\n", CLocalizedText::GetQueue().GetCount());
    // A copy, so that Translate works on it and leaves the global text alone.
    CJString greeting(g_Greeting);
    LocalizedText.Translate(&greeting, "Greeting shown by the string demo");
    std::printf("without a table:            %s\n", greeting.GetCharPtr());
    CLocalizedString* table = new CLocalizedString[1];
    table[0].m_Key = CLocalizedText::MakeKey(CJString("Hello"), "Greeting shown by the string demo");
    table[0].m_Translation = "Bonjour";
    // The count must match the array's length.
    LocalizedText.SetTable(table, 1);
    LocalizedText.Translate(&greeting, "Greeting shown by the string demo");
    std::printf("with a one-entry table:     %s\n", greeting.GetCharPtr());
    LocalizedText.RemoveTables();
    return 0;
}
