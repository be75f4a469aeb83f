/*
 * Builds the version texts in two layers: the long one puts the program name and the version word
 * before the finished short one, so a change to the short format shows in both.
 */
#include "core/web/CVersion.h"

char const* const pVersionNumber = "3.0";
char const* const pProgramName = "Orvane Lumaro DLL";
CTranslatedJString VersionString("Version", "As in \"Zorpex Demo VERSION 1.0 Build 345\"");
CTranslatedJString BuildString("Build", "As in \"Zorpex Demo Version 1.0 BUILD 345\"");

namespace
{
constexpr int kBuildNumber = 5;
}

int CVersion::GetBuildNumber()
{
    return kBuildNumber;
}

void CVersion::GetVersionNumerString(CJString* text)
{
    text->Format("%s %s %d", pVersionNumber, BuildString.GetCharPtr(), kBuildNumber);
}

void CVersion::GetVersionNumerWithProgramNameString(CJString* text)
{
    CJString shortText;
    GetVersionNumerString(&shortText);
    text->Format("%s %s %s", pProgramName, VersionString.GetCharPtr(), shortText.GetCharPtr());
}
