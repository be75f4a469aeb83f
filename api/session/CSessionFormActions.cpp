/*
 * Lets forms read and change session state through small action classes. Most of them work on the
 * shared CLumaroManager, so a getter answers what the matching setter last wrote there. A getter
 * returns the flag itself, while the other actions return true once they have run. The setters
 * take their value from the "New State" property, which must be filled in before Execute.
 */
#include "api/session/CSessionFormActions.h"

#include "api/CLumaroManager.h"
#include "api/LumaroLocations.h"
#include "core/properties/CIntProperty.h"
#include "core/settings/Registry.h"
#include "forms/inputs/FormActionClass.h"
#include "os/Platform.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

// Classes without members or properties of their own.
#define NIMBREL_PLAIN_SESSION_ACTION(C)                                                                      \
    NIMBREL_IMPLEMENT_FORM_ACTION(C, CFormAction())                                                          \
    void C::AddProperties() {}

// A class that gains a property has to leave this list, because the macro already defines an empty
// AddProperties for it.
NIMBREL_PLAIN_SESSION_ACTION(CFormActionReturnToGame)
NIMBREL_PLAIN_SESSION_ACTION(CFormActionGetAlwaysConnectedToInternetFlagState)
NIMBREL_PLAIN_SESSION_ACTION(CFormActionGetLastWebAccessSuccessFlagState)
NIMBREL_PLAIN_SESSION_ACTION(CFormActionMinimizeApplication)

bool CFormActionReturnToGame::Execute()
{
    CLumaroManager::Instance()->ReturnToGame();
    return true;
}

bool CFormActionGetAlwaysConnectedToInternetFlagState::Execute()
{
    // False means that the flag is off, not that the action failed.
    return CLumaroManager::Instance()->m_AlwaysConnected;
}

bool CFormActionGetLastWebAccessSuccessFlagState::Execute()
{
    return CLumaroManager::Instance()->m_LastWebAccessSuccess;
}

bool CFormActionMinimizeApplication::Execute()
{
    MinimizeGameWindow();
    return true;
}

// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionSetAlwaysConnectedToInternetFlagState, m_NewState(false))

void CFormActionSetAlwaysConnectedToInternetFlagState::AddProperties()
{
    typedef CFormActionSetAlwaysConnectedToInternetFlagState C;
    // The default matches the constructor: an action whose form gives no "New State" clears the
    // flag.
    AddProperty(
        new CBoolProperty("New State", OFS(C, m_NewState), SZ(C, m_NewState), nullptr, 1, false, nullptr));
}

bool CFormActionSetAlwaysConnectedToInternetFlagState::Execute()
{
    // Set before the store is written, so the getter answers the new state whether or not the
    // write succeeds.
    CLumaroManager::Instance()->m_AlwaysConnected = m_NewState;
    // The flag outlives the process and the application; a store that
    // cannot be written leaves it for this run only.
    RegistrySetIntValue(GetLumaroRegistryLocationKey().GetCharPtr(), "AlwaysConnected", m_NewState ? 1 : 0);
    return true;
}

// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionSetLastWebAccessSuccessFlagState, m_NewState(false))

void CFormActionSetLastWebAccessSuccessFlagState::AddProperties()
{
    // Both setters have a member called m_NewState, so naming the wrong class here would still
    // compile.
    typedef CFormActionSetLastWebAccessSuccessFlagState C;
    AddProperty(
        new CBoolProperty("New State", OFS(C, m_NewState), SZ(C, m_NewState), nullptr, 1, false, nullptr));
}

bool CFormActionSetLastWebAccessSuccessFlagState::Execute()
{
    CLumaroManager::Instance()->m_LastWebAccessSuccess = m_NewState;
    return true;
}
