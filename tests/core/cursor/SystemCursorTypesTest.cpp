/*
 * Pins the table of system cursor types in three views: the raw rows, a list built over them and
 * the global list. Codes run from 0 to 3 in row order.
 */
#include "core/cursor/SystemCursorTypes.h"

#include <gtest/gtest.h>

TEST(SystemCursorTypes, FourNamedCodesEndedByANullName)
{
    struct
    {
        uint32_t code;
        char const* name;
    } const expected[] = {
        {0, "Default Cursor"},
        {1, "Text Edit"},
        {2, "Web Link Finger"},
        {3, "Wait Cursor"},
    };
    CCodeStringTable const* rows = GetSystemCursorTypeRows();
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rows[i].m_Code, expected[i].code);
        EXPECT_STREQ(rows[i].m_pName, expected[i].name);
        EXPECT_EQ(rows[i].m_pLegacyName, nullptr);
    }
    // The rows come as a bare pointer without a count, so this null name marks the end.
    EXPECT_EQ(rows[4].m_pName, nullptr);
}

TEST(SystemCursorTypes, ReadAsACodeTableList)
{
    CCodeTableList list(GetSystemCursorTypeRows());
    EXPECT_EQ(list.GetNumItems(), 4u);
    EXPECT_EQ(list.Find("text edit"), unsigned(kSystemCursorTextEdit));
    EXPECT_EQ(list.Find("Wait Cursor"), unsigned(kSystemCursorWait));
    // An unknown name gives 0xFFFFFFFF, because 0 is already the code of "Default Cursor".
    EXPECT_EQ(list.Find("Hand"), unsigned(0xFFFFFFFFu));
    EXPECT_STREQ(list.GetString(2), "Web Link Finger");
}

TEST(SystemCursorTypes, TheGlobalTableListsThem)
{
    // Built by a static initialiser over the same rows.
    EXPECT_EQ(g_SystemCursorTypeTable.GetNumItems(), 4u);
    EXPECT_EQ(g_SystemCursorTypeTable.Find("Web Link Finger"), unsigned(kSystemCursorWebLinkFinger));
    EXPECT_STREQ(g_SystemCursorTypeTable.GetString(0), "Default Cursor");
}
