// The library's version: build number, short text and text with the program
// name (sent as the HTTP client's User-Agent).
#pragma once

#include "core/text/CJString.h"
#include "core/text/CLocalizedText.h"

extern char const* const pVersionNumber; // "3.0"
extern char const* const pProgramName;   // "Orvane Lumaro DLL"
extern CTranslatedJString VersionString; // "Version"
extern CTranslatedJString BuildString;   // "Build"

class CVersion
{
public:
    static int GetBuildNumber();
    // "3.0 Build 5"
    static void GetVersionNumerString(CJString* text);
    // "Orvane Lumaro DLL Version 3.0 Build 5"
    static void GetVersionNumerWithProgramNameString(CJString* text);
};
