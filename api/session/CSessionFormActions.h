// The form actions of the menu session: returning to the game, the
// always-connected flag (kept in the settings store), the last-web-access
// flag and minimising the application. Forms name them by class.
#pragma once

#include "forms/actions/CFormAction.h"

// Ends the session: the shown pages run their exit actions, the menu window
// closes at the next update and the host sees the session complete.
class CFormActionReturnToGame : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionReturnToGame)
public:
    CFormActionReturnToGame();
    ~CFormActionReturnToGame() override;
    bool Execute() override;
};

// Sets the flag and stores it as "AlwaysConnected" under the library key.
class CFormActionSetAlwaysConnectedToInternetFlagState : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSetAlwaysConnectedToInternetFlagState)
public:
    CFormActionSetAlwaysConnectedToInternetFlagState();
    ~CFormActionSetAlwaysConnectedToInternetFlagState() override;
    bool Execute() override;

    bool m_NewState; // "New State"
};

// Answers the flag.
class CFormActionGetAlwaysConnectedToInternetFlagState : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionGetAlwaysConnectedToInternetFlagState)
public:
    CFormActionGetAlwaysConnectedToInternetFlagState();
    ~CFormActionGetAlwaysConnectedToInternetFlagState() override;
    bool Execute() override;
};

// Sets the flag of the running library; it is never stored.
class CFormActionSetLastWebAccessSuccessFlagState : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSetLastWebAccessSuccessFlagState)
public:
    CFormActionSetLastWebAccessSuccessFlagState();
    ~CFormActionSetLastWebAccessSuccessFlagState() override;
    bool Execute() override;

    bool m_NewState; // "New State"
};

// Answers the flag (true until an action sets it).
class CFormActionGetLastWebAccessSuccessFlagState : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionGetLastWebAccessSuccessFlagState)
public:
    CFormActionGetLastWebAccessSuccessFlagState();
    ~CFormActionGetLastWebAccessSuccessFlagState() override;
    bool Execute() override;
};

// Asks the platform to minimise the game's window.
class CFormActionMinimizeApplication : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionMinimizeApplication)
public:
    CFormActionMinimizeApplication();
    ~CFormActionMinimizeApplication() override;
    bool Execute() override;
};
