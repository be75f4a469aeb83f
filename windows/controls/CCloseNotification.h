// CCloseNotification: an invisible window that runs a command when it is
// destroyed, so that whoever made a window (a context menu, say) learns
// that it has gone.
#pragma once

#include "windows/CRAzadav.h"

class CCommand;

class CCloseNotification : public CRAzadav
{
public:
    // Takes ownership of the command (null allowed).
    explicit CCloseNotification(CCommand* command);
    ~CCloseNotification() override;

    // Runs the command, then destroys the window.
    void Destroy() override;

private:
    CCommand* m_pCommand; // owned
};
