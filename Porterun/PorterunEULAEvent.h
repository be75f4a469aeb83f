// The agreement window: the agreement text of the bundle in a scrolling view
// with "Agree" and "Disagree"; quitting or closing declines.
#pragma once

#include <string>

// "<Resources>/EULA.rtf" when present, else "<Resources>/EULA.txt"; empty when
// neither exists. Once found it is kept for the process.
std::string GetEulaFileName(bool* isRTF);
// False when the agreement was given; otherwise whether an agreement exists.
bool PorterunEULAEvent_NeedsShowEula();
// Shows the window and runs its loop until the user agrees or declines.
// 0, or a status when the window cannot be shown; when the agreement file
// exists but cannot be read, failure says which file and why.
int PorterunEULAEvent_main(std::string* failure = nullptr);

// The user chose "Agree" in this run (even when the choice could not be
// stored, the run goes on).
extern bool g_EulaAcceptedThisRun;

// The plain text of an RTF document: paragraphs kept, control words and
// destinations (font and colour tables, pictures, info ...) dropped; escaped
// characters decoded to UTF-8.
std::string PRRTFToPlainText(const std::string& rtf);

// Layout of the agreement window (window coordinates).
struct PREulaLayout
{
    static const int kTextX = 40, kTextY = 78, kTextW = 624, kTextH = 372;
    static const int kButtonY = 476, kButtonW = 120, kButtonH = 34;
    static const int kDisagreeX = 430, kAgreeX = 566;
};
