// The launcher's binding to the engine library: the library is loaded at run
// time from the bundle's Resources folder and its qvdll_ exports are bound one
// by one; the rest of the launcher calls the QV_ wrappers only.
#pragma once

// The binding keeps pointers named after the library's functions: it takes
// the library's types and constants, not its prototypes.
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"

#include <cstdint>

uint16_t QV_Initialize(int applicationID, char const* applicationName, int channelID, float price,
                       unsigned short debugBuild);
void QV_ShutDown();
uint16_t QV_EnterMenuSession(unsigned short menuType, int width, int height);
bool QV_IsTheMenuSessionComplete();
void QV_DrawNextFrameIntoBuffer(unsigned char* buffer, int pitch, unsigned short bufferMode,
                                unsigned short drawType);
int QV_GetNumberOfRectsToUpdate();
bool QV_SetMousePosition(int x, int y);
bool QV_HandleMacEvent(QVHostEvent const* event);
void QV_SetPalette(unsigned char const* rgb768);
void QV_EnableWindowsMouseCursor(bool enable);
char const* QV_GetLastErrorInformation();

// The library's file name in the bundle's Resources folder.
extern char const* const g_OrvaneLumaroDLLName;
