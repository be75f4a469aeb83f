// Runs the update action as a session runs it: the action, then a look at
// its trial between frames until the trial has ended.
#pragma once

#include "api/CLumaroManager.h"
#include "api/update/CFormActionProcessUpdateFile.h"

#include <chrono>
#include <unistd.h>

// Looks at a running trial of new sets, as each frame does, until it has
// ended and the update is finished, for ten minutes at most.
inline void FinishUpdateTrial()
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (CFormActionProcessUpdateFile::IsUpdateTrialRunning() &&
           std::chrono::steady_clock::now() < deadline)
    {
        CFormActionProcessUpdateFile::PollUpdateTrial();
        if (CFormActionProcessUpdateFile::IsUpdateTrialRunning())
            usleep(1000);
    }
}

// The action's outcome once its trial has ended: true when the package held
// nothing to update or the update is ready for the host.
inline bool ProcessWholeUpdate(CFormAction& action)
{
    bool const result = action.Execute();
    bool const tried = CFormActionProcessUpdateFile::IsUpdateTrialRunning();
    FinishUpdateTrial();
    return tried ? CLumaroManager::Instance()->m_SystemUpdateRequired : result;
}
