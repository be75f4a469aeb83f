/*
 * Keeps the names of the system cursors and their codes in one constant table and hands out its
 * first row.
 */
#include "core/cursor/SystemCursorTypes.h"

namespace
{
constexpr CCodeStringTable kSystemCursorTypeRows[] = {
    {kSystemCursorDefault, "Default Cursor", nullptr},
    {kSystemCursorTextEdit, "Text Edit", nullptr},
    {kSystemCursorWebLinkFinger, "Web Link Finger", nullptr},
    {kSystemCursorWait, "Wait Cursor", nullptr},
    {0, nullptr, nullptr},
};
} // namespace

CCodeStringTable const* GetSystemCursorTypeRows()
{
    return kSystemCursorTypeRows;
}
