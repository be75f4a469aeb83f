// The library's version texts.
#include "core/web/CVersion.h"

#include <gtest/gtest.h>

// Checks the build number, the two version texts, and that both follow a translation of the words
// inside them. The words are the globals VersionString and BuildString, each queued with an
// annotation that gives its context. The last test changes these globals, so it must put them back
// for whatever runs after it.
TEST(Version, NumberAndTexts)
{
    EXPECT_EQ(CVersion::GetBuildNumber(), 5);
    // Starts non-empty to show that the call replaces the text instead of appending to it.
    CJString text("overwritten");
    CVersion::GetVersionNumerString(&text);
    EXPECT_STREQ(text.GetCharPtr(), "3.0 Build 5");
    CVersion::GetVersionNumerWithProgramNameString(&text);
    EXPECT_STREQ(text.GetCharPtr(), "Orvane Lumaro DLL Version 3.0 Build 5");
}

TEST(Version, WordsAreRegisteredForTranslation)
{
    bool version = false, build = false;
    for (CStringAnnotationPair const& pair : CLocalizedText::GetQueue())
    {
        if (pair.m_pString == &VersionString)
        {
            version = true;
            EXPECT_STREQ(pair.m_pAnnotation, "As in \"Zorpex Demo VERSION 1.0 Build 345\"");
        }
        if (pair.m_pString == &BuildString)
        {
            build = true;
            EXPECT_STREQ(pair.m_pAnnotation, "As in \"Zorpex Demo Version 1.0 BUILD 345\"");
        }
    }
    EXPECT_TRUE(version);
    EXPECT_TRUE(build);
}

TEST(Version, TextsFollowTheTranslationOfTheWords)
{
    CLocalizedString* table = new CLocalizedString[2];
    // The key joins the English word and its annotation, so Translate below must be given exactly
    // the same annotation to find the row.
    table[0].m_Key = CLocalizedText::MakeKey(
        CJString("Build"),
        BuildString.GetEnglish() ? "As in \"Zorpex Demo Version 1.0 BUILD 345\"" : nullptr);
    table[0].m_Translation = "Bau";
    table[1].m_Key =
        CLocalizedText::MakeKey(CJString("Version"), "As in \"Zorpex Demo VERSION 1.0 Build 345\"");
    table[1].m_Translation = "Fassung";
    LocalizedText.SetTable(table, 2);
    // Saved before Translate overwrites the globals; without the restore below, NumberAndTexts
    // could read the translated words.
    CJString savedBuild(BuildString), savedVersion(VersionString);
    LocalizedText.Translate(&BuildString, "As in \"Zorpex Demo Version 1.0 BUILD 345\"");
    LocalizedText.Translate(&VersionString, "As in \"Zorpex Demo VERSION 1.0 Build 345\"");
    CJString text;
    CVersion::GetVersionNumerWithProgramNameString(&text);
    EXPECT_STREQ(text.GetCharPtr(), "Orvane Lumaro DLL Fassung 3.0 Bau 5");
    BuildString = savedBuild;
    VersionString = savedVersion;
    LocalizedText.RemoveTables();
}
