// Translatable texts: registration at start-up and lookup in the table.
#include "core/text/CLocalizedText.h"

#include <gtest/gtest.h>

namespace
{
// Constructed during static initialisation, before any test runs, so the queue already holds this
// object's address and annotation when the first test looks.
CTranslatedJString g_Registered("Registered text", "what it means");
CTranslatedJString g_EmptyText("", "never queued");

// Compares addresses, not characters, so another object with the same text does not count as
// queued.
bool IsQueued(CJString const* text)
{
    for (CStringAnnotationPair const& pair : CLocalizedText::GetQueue())
        if (pair.m_pString == text)
            return true;
    return false;
}

// Installs a table for one test and removes it again.
class TranslationTable : public ::testing::Test
{
protected:
    // LocalizedText is shared by all tests, so a table left behind would translate texts in later
    // ones. This also runs when no table was set or the test has already removed it.
    void TearDown() override { LocalizedText.RemoveTables(); }
    static CLocalizedString Entry(char const* english, char const* annotation, char const* translation)
    {
        CLocalizedString e;
        e.m_Key = CLocalizedText::MakeKey(CJString(english), annotation);
        e.m_Translation = translation;
        return e;
    }
};
} // namespace

TEST(TranslatedTexts, GlobalsQueueThemselvesAtStartUp)
{
    EXPECT_STREQ(g_Registered.GetCharPtr(), "Registered text");
    EXPECT_STREQ(g_Registered.GetEnglish(), "Registered text");
    EXPECT_TRUE(IsQueued(&g_Registered));
    EXPECT_FALSE(IsQueued(&g_EmptyText)) << "an empty text is not queued";
    EXPECT_EQ(pForceAddStrings, &CLocalizedText::GetQueue());
    for (CStringAnnotationPair const& pair : CLocalizedText::GetQueue())
    {
        // Without a match nothing is checked here; the IsQueued check above is what guarantees
        // that the entry exists.
        if (pair.m_pString == &g_Registered)
        {
            EXPECT_STREQ(pair.m_pAnnotation, "what it means");
        }
    }

    // A local object dies at the end of the test, so a pointer to it in the queue would dangle.
    CTranslatedEditorJString editorOnly("Editor text");
    EXPECT_STREQ(editorOnly.GetCharPtr(), "Editor text");
    EXPECT_FALSE(IsQueued(&editorOnly));
}

TEST(TranslatedTexts, DelimiterTexts)
{
    EXPECT_STREQ(ENGLISH_STRING_DELIMITER, "ENGLISH: ");
    EXPECT_STREQ(LOCALIZED_STRING_DELIMITER, "LOCALIZED: ");
    EXPECT_STREQ(END_LOCALIZATION_LINE_STRING_DELIMITER, "[END]");
    EXPECT_STREQ(ANNOTATION_FORMAT_STRING, " (%s)");
    EXPECT_EQ(ENGLISH_STRING_DELIMITER_LEN, 9u);
    EXPECT_EQ(LOCALIZED_STRING_DELIMITER_LEN, 11u);
    EXPECT_EQ(END_LOCALIZATION_LINE_STRING_DELIMITER_LEN, 5u);
    // The text has five characters, but "%s" is replaced by the annotation, so only the space and
    // the two parentheses count: 5 - 2 = 3.
    EXPECT_EQ(ANNOTATION_FORMAT_STRING_LEN, 3u);
}

TEST_F(TranslationTable, WithoutATableTextsKeepTheirValue)
{
    CJString text("Cancel");
    void const* block = text.GetBlock();
    LocalizedText.Translate(&text, "button text");
    EXPECT_STREQ(text.GetCharPtr(), "Cancel");
    // The same block pointer shows that the text was left alone, not rewritten with equal content.
    EXPECT_EQ(text.GetBlock(), block);
}

TEST_F(TranslationTable, KeysIncludeTheAnnotation)
{
    EXPECT_STREQ(CLocalizedText::MakeKey(CJString("Cancel"), "button text").GetCharPtr(),
                 "Cancel[END] (button text)");
    // An empty or null annotation adds no "[END]" part, which is why "Apply" is found below with
    // either.
    EXPECT_STREQ(CLocalizedText::MakeKey(CJString("Cancel"), "").GetCharPtr(), "Cancel");
    EXPECT_STREQ(CLocalizedText::MakeKey(CJString("Cancel"), nullptr).GetCharPtr(), "Cancel");

    // Entries given out of order: the table sorts them for the binary search.
    CLocalizedString* table = new CLocalizedString[4];
    table[0] = Entry("Zoom", nullptr, "Zoomen");
    table[1] = Entry("Cancel", "button text", "Abbrechen");
    table[2] = Entry("Apply", nullptr, "Anwenden");
    table[3] = Entry("Open", "menu item", "Öffnen");
    // The count must match the length of the array.
    LocalizedText.SetTable(table, 4);
    EXPECT_EQ(LocalizedText.GetEntryCount(), 4u);

    struct Case
    {
        char const* text;
        char const* annotation;
        char const* expected;
    };
    // "Cancel" is stored under "Cancel[END] (button text)", so a null or different annotation
    // misses it and the text stays English.
    Case const cases[] = {
        {"Cancel", "button text", "Abbrechen"},
        {"Cancel", nullptr, "Cancel"},
        {"Cancel", "other", "Cancel"},
        {"Apply", nullptr, "Anwenden"},
        {"Apply", "", "Anwenden"},
        {"Zoom", nullptr, "Zoomen"},
        {"Open", "menu item", "Öffnen"},
        {"Missing", nullptr, "Missing"},
        {"", nullptr, ""},
    };
    for (Case const& c : cases)
    {
        CJString text(c.text);
        LocalizedText.Translate(&text, c.annotation);
        // A null char pointer must not be streamed, so "-" stands in for it.
        EXPECT_STREQ(text.GetCharPtr(), c.expected) << c.text << " / " << (c.annotation ? c.annotation : "-");
    }

    LocalizedText.RemoveTables();
    EXPECT_EQ(LocalizedText.GetEntryCount(), 0u);
    // "Apply" became "Anwenden" while the table was set, so an unchanged text shows that the
    // lookup no longer uses it.
    CJString after("Apply");
    LocalizedText.Translate(&after, nullptr);
    EXPECT_STREQ(after.GetCharPtr(), "Apply");
}
