/*
 * Numbers the message types by name and passes messages to the installed plug-ins. The static
 * MessageID members take their numbers from the name list while static objects are constructed,
 * and the message constructors hand that number on to CMessage. A sender gives the finished
 * message to CGamePlugInManager, which calls the plug-ins in turn and reports whether one of them
 * handled it.
 */
#include "core/messages/CMessage.h"

#include "core/objects/CVirtualArray.h"

namespace
{
// The engine's own types, in their fixed order.
char const* const kEngineMessageTypes[] = {
    "CChangedAntiAliasingMessage",
    "CCharacterTypedMessage",
    "CDoIdleProcessingMessage",
    "CPlaySoundMessage",
};
} // namespace

unsigned int CChangedAntiAliasingMessage::MessageID =
    CMessage::GetMessageTypeID("CChangedAntiAliasingMessage");
unsigned int CCharacterTypedMessage::MessageID = CMessage::GetMessageTypeID("CCharacterTypedMessage");
unsigned int CPlaySoundMessage::MessageID = CMessage::GetMessageTypeID("CPlaySoundMessage");

CDynamicList* CMessage::GetMessageTypeList()
{
    struct CMessageTypeList : public CDynamicList
    {
        CMessageTypeList()
        {
            // Entered before the first lookup can return, so CPlaySoundMessage gets 3 although the
            // static initialisers here ask for only two names before it.
            for (char const* name : kEngineMessageTypes)
                Add(name);
        }
    };
    static CMessageTypeList s_List;
    return &s_List;
}

unsigned int CMessage::GetMessageTypeID(char const* name)
{
    CDynamicList* list = GetMessageTypeList();
    unsigned int index = list->Find(name);
    if (index != CVirtualArray::kNotFound)
        return index;
    return list->Add(name);
}

unsigned int GetDoIdleProcessingMessageID()
{
    static unsigned int s_ID = CMessage::GetMessageTypeID("CDoIdleProcessingMessage");
    return s_ID;
}

CMessage::CMessage(unsigned int id) : m_MessageID(id), m_bHandled(false) {}

CMessage::~CMessage() {}

CChangedAntiAliasingMessage::CChangedAntiAliasingMessage() : CMessage(MessageID) {}

CCharacterTypedMessage::CCharacterTypedMessage(unsigned int character)
    : CMessage(MessageID), m_Character(character)
{
}

CPlaySoundMessage::CPlaySoundMessage(char const* sound) : CMessage(MessageID), m_Sound(sound) {}

CGamePlugIn::~CGamePlugIn() {}

CGamePlugInManager* CGamePlugInManager::Instance()
{
    static CGamePlugInManager s_Instance;
    return &s_Instance;
}

bool CGamePlugInManager::HandleMessage(CMessage* message)
{
    bool handled = false;
    // A plug-in may remove itself while handling: walk by index.
    for (uint32_t i = 0; i < m_PlugIns.GetCount(); ++i)
        if (m_PlugIns[i]->HandleMessage(message))
            handled = true;
    return handled;
}

void CGamePlugInManager::AddPlugIn(CGamePlugIn* plugIn)
{
    // HandleMessage calls through each pointer without a test, so null stays out. A plug-in added
    // twice is listed twice.
    if (plugIn)
        m_PlugIns.Add(plugIn);
}

void CGamePlugInManager::RemovePlugIn(CGamePlugIn* plugIn)
{
    for (uint32_t i = 0; i < m_PlugIns.GetCount(); ++i)
        if (m_PlugIns[i] == plugIn)
        {
            // Takes out one entry per call, the first match; a plug-in added twice needs two
            // calls.
            m_PlugIns.RemoveByIndex(i);
            return;
        }
}
