/*
 * Holds what themes share: property setup and teardown, the pass counter, and a default of no
 * background picture.
 */
#include "windows/skins/CSkinTheme.h"

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CSkinTheme, CObject, 0.0f)

uint64_t CSkinTheme::s_DrawingPasses = 0;

void CSkinTheme::AddProperties() {}

CSkinTheme::CSkinTheme()
{
    InitProperties();
}

CSkinTheme::~CSkinTheme()
{
    FreeProperties();
}

CFrameInterface* CSkinTheme::GetBackgroundFrame(CRAzadav*)
{
    return nullptr;
}
