// Engine messages and the plug-in manager that offers them to a game's
// plug-ins. A message type is identified by a number registered by name when
// the library loads; the numbers are indexes in registration order and live
// only in memory. The library itself adds no plug-in, so its messages (one
// per typed character, one per sound a control wants played, one when a
// sequence's drawing offset changes) reach only a game that installs one.
//
// Senders make messages on the stack, pass them to
// CGamePlugInManager::Instance()->HandleMessage and destroy them.
#pragma once

#include "core/memory/CArrayBase.h"
#include "core/text/CJString.h"

#include <cstdint>

class CDynamicList;

class CMessage
{
public:
    explicit CMessage(unsigned int id);
    virtual ~CMessage();

    unsigned int GetType() const { return m_MessageID; }
    bool GetHandled() const { return m_bHandled; }
    void SetHandled(bool handled) { m_bHandled = handled; }

    // The registered type names, made on first use. Its first four entries
    // are always the engine's own types, so their numbers do not depend on
    // the order in which static initialisers run.
    static CDynamicList* GetMessageTypeList();
    // The number of a type name (names match as the list finds them,
    // ignoring case); a new name is added at the end.
    static unsigned int GetMessageTypeID(char const* name);

protected:
    uint32_t m_MessageID; // the registered type number
    bool m_bHandled;      // false when made; set by whoever acts on it
};

// The anti-aliasing setting of the drawing changed.
class CChangedAntiAliasingMessage : public CMessage
{
public:
    static unsigned int MessageID;
    CChangedAntiAliasingMessage();
};

// A character was typed.
class CCharacterTypedMessage : public CMessage
{
public:
    static unsigned int MessageID;
    explicit CCharacterTypedMessage(unsigned int character);
    unsigned int GetCharacter() const { return m_Character; }

private:
    uint32_t m_Character; // the typed character's code
};

// A control wants a sound played.
class CPlaySoundMessage : public CMessage
{
public:
    static unsigned int MessageID;
    explicit CPlaySoundMessage(char const* sound);
    CJString const& GetSound() const { return m_Sound; }

private:
    CJString m_Sound; // the sound's name
};

// The number registered for "CDoIdleProcessingMessage" (a type without a
// class of its own).
unsigned int GetDoIdleProcessingMessageID();

// What a game implements to receive the engine's messages.
class CGamePlugIn
{
public:
    virtual ~CGamePlugIn();
    // Whether the plug-in handled the message.
    virtual bool HandleMessage(CMessage* message) = 0;
};

class CGamePlugInManager
{
public:
    static CGamePlugInManager* Instance();

    // Offers the message to every plug-in in order (all of them, even after
    // one has handled it); true when any handled it.
    bool HandleMessage(CMessage* message);

    // Plug-ins are owned by the game that adds them.
    void AddPlugIn(CGamePlugIn* plugIn);
    void RemovePlugIn(CGamePlugIn* plugIn);
    unsigned int GetNumPlugIns() const { return m_PlugIns.GetCount(); }

private:
    CGamePlugInManager() = default;

    CArrayPOD<CGamePlugIn*> m_PlugIns; // in the order they were added
};
