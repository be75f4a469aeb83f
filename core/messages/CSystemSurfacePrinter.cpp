/*
 * Gives callers one shared printer that accepts their calls, shows nothing and reports the text as
 * not shown.
 */
#include "core/messages/CSystemSurfacePrinter.h"

CSystemSurfacePrinter* CSystemSurfacePrinter::Instance()
{
    static CSystemSurfacePrinter s_Instance;
    return &s_Instance;
}

CSystemSurfacePrinter::~CSystemSurfacePrinter() {}

void CSystemSurfacePrinter::Indent() {}

void CSystemSurfacePrinter::Exdent() {}

bool CSystemSurfacePrinter::Print(char const*, bool, int)
{
    return false;
}
