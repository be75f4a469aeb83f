// The edit field's typing and pasting: pasted text comes from the desktop's
// clipboard and typed keys from the user, so any bytes may arrive. The
// input sets the field's rules (numeric only, upper case, editable, insert
// mode, maximum length, range), then pastes its text and types its keys.
// Afterwards the field must hold a text its rules allow, its caret and
// selection must lie inside it, and no pasted line end may have run the
// Enter command.
#include "core/clipboard/CClipboard.h"
#include "windows/controls/CJEdit.h"
#include "windows/input/CCommand.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct CEnterCounter
{
    int runs = 0;
    void Run() { ++runs; }
};

struct CRange
{
    float minimum, maximum;
};
CRange const kRanges[] = {{0, 0}, {1, 10}, {10, 20}, {-5, 5}, {0, 1000000}};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* bytes, size_t size)
{
    if (size < 3)
        return 0;
    uint8_t const flags = bytes[0];
    uint8_t const maxChars = bytes[1];
    CRange const range = kRanges[bytes[2] % (sizeof kRanges / sizeof kRanges[0])];
    bytes += 3;
    size -= 3;
    // The pasted text runs to the first zero byte; the keys follow it.
    size_t pasted = 0;
    while (pasted < size && bytes[pasted])
        ++pasted;
    std::string const clip(reinterpret_cast<char const*>(bytes), pasted);
    size_t const keysAt = pasted < size ? pasted + 1 : size;

    CJEdit::SetInsertMode((flags & 8) == 0);
    CJEdit* edit = new CJEdit(nullptr, "");
    edit->SetNumericOnly(flags & 1);
    edit->SetUpperCase(flags & 2);
    edit->SetIsEditable((flags & 4) == 0);
    edit->SetMaxChars(maxChars);
    edit->SetRange(range.minimum, range.maximum);
    edit->SetExcludedCharacters((flags & 16) ? "xyz" : "");
    CEnterCounter enter;
    edit->SetCommandToExecuteOnEnter(new CObjectFunctionCommand<CEnterCounter>(&enter, &CEnterCounter::Run));

    CClipboard::Instance()->SetText(clip.c_str());
    edit->Paste(CRAzadav::CLIPBOARD_PERFORM);
    Check(enter.runs == 0);
    for (size_t i = keysAt; i < size; ++i)
        edit->KeyDown(bytes[i]);

    CJString const& text = edit->GetTitleJ();
    uint32_t const length = text.GetLen();
    Check(edit->GetCaret() <= length);
    Check(edit->GetSelectionStart() <= length);
    Check(edit->GetSelectionEnd() <= length);
    if (maxChars != 0)
        Check(length <= maxChars);
    for (uint32_t i = 0; i < length; ++i)
    {
        unsigned const c = text.GetUnicode(i);
        Check(c >= 32 && c <= 255);
        if (flags & 1)
            Check((c >= '0' && c <= '9') || c == '-' || c == '.');
        if (flags & 2)
            Check(!(c >= 'a' && c <= 'z'));
        if (flags & 16)
            Check(c != 'x' && c != 'y' && c != 'z');
    }
    if (flags & 4)
        Check(length == 0);
    if ((range.minimum != 0 || range.maximum != 0) && length != 0)
    {
        double const value = std::atof(text.GetCharPtr());
        Check(value >= range.minimum && value <= range.maximum);
    }
    delete edit;
    CJEdit::SetInsertMode(true);
    return 0;
}
