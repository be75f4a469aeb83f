/*
 * Runs the command from Destroy, not from the destructor: deleting the object directly frees the
 * command without running it.
 */
#include "windows/controls/CCloseNotification.h"

#include "windows/input/CCommand.h"

CCloseNotification::CCloseNotification(CCommand* command)
    : CRAzadav(nullptr, static_cast<char const*>(nullptr)), m_pCommand(command)
{
}

CCloseNotification::~CCloseNotification()
{
    delete m_pCommand;
}

void CCloseNotification::Destroy()
{
    if (m_pCommand)
        m_pCommand->Execute();
    CRAzadav::Destroy();
}
