/*
 * Checks how message types get their numbers, what messages carry, how the plug-in manager passes
 * a message on, and what a kick-start object and the surface printer do. A type name is registered
 * and a kick-start object made while static objects are constructed, and later tests look at what
 * these left behind. The type list and the plug-in manager are shared by the whole process, so a
 * test counts from what it finds there or takes out what it added.
 */
#include "core/objects/CVirtualArray.h"
#include "core/messages/CKickStart.h"
#include "core/messages/CMessage.h"
#include "core/messages/CSystemSurfacePrinter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Registered while static objects are constructed, possibly before the
// engine's own types: the engine's numbers must not move.
unsigned int g_RegisteredAtLoad = CMessage::GetMessageTypeID("Registered At Load");

// Constant-initialised, so it is already 0 when g_KickStart's constructor runs, and no later
// initialisation wipes the count.
int g_KickStarts = 0;
void CountKickStart()
{
    ++g_KickStarts;
}
CKickStart g_KickStart(CountKickStart);
} // namespace

TEST(MessageTypes, EngineTypesHaveFixedNumbers)
{
    EXPECT_EQ(CChangedAntiAliasingMessage::MessageID, 0u);
    EXPECT_EQ(CCharacterTypedMessage::MessageID, 1u);
    EXPECT_EQ(GetDoIdleProcessingMessageID(), 2u);
    EXPECT_EQ(CPlaySoundMessage::MessageID, 3u);
    // Numbers 0 to 3 are taken; which higher one this name gets depends on the order in which
    // static objects register.
    EXPECT_GE(g_RegisteredAtLoad, 4u);

    CDynamicList* list = CMessage::GetMessageTypeList();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->GetString(0), "CChangedAntiAliasingMessage");
    EXPECT_STREQ(list->GetString(2), "CDoIdleProcessingMessage");
    EXPECT_STREQ(list->GetString(g_RegisteredAtLoad), "Registered At Load");
}

TEST(MessageTypes, ANameIsRegisteredOnce)
{
    CDynamicList* list = CMessage::GetMessageTypeList();
    unsigned int count = list->GetNumItems();
    unsigned int id = CMessage::GetMessageTypeID("Remove Button Border");
    // A new name goes to the end: with 0 to count - 1 in use, it gets count. This holds only if
    // the name was not registered earlier in the process.
    EXPECT_EQ(id, count);
    EXPECT_EQ(list->GetNumItems(), count + 1);
    EXPECT_EQ(CMessage::GetMessageTypeID("Remove Button Border"), id);
    EXPECT_EQ(CMessage::GetMessageTypeID("remove button border"), id) << "names ignore case";
    EXPECT_EQ(CMessage::GetMessageTypeID("CPlaySoundMessage"), 3u);
    EXPECT_EQ(list->GetNumItems(), count + 1);
}

TEST(Messages, CarryTheirTypeAndData)
{
    CChangedAntiAliasingMessage changed;
    EXPECT_EQ(changed.GetType(), CChangedAntiAliasingMessage::MessageID);
    EXPECT_FALSE(changed.GetHandled());

    CCharacterTypedMessage typed(0xE9);
    EXPECT_EQ(typed.GetType(), 1u);
    EXPECT_EQ(typed.GetCharacter(), 0xE9u);

    std::string name = "Click";
    CPlaySoundMessage sound(name.c_str());
    name[0] = 'X'; // the message keeps its own copy
    EXPECT_EQ(sound.GetType(), 3u);
    EXPECT_STREQ(sound.GetSound().GetCharPtr(), "Click");

    CMessage custom(77);
    EXPECT_EQ(custom.GetType(), 77u);
}

namespace
{
class RecordingPlugIn : public CGamePlugIn
{
public:
    RecordingPlugIn(bool handles, std::vector<int>& calls, int id)
        : m_Handles(handles), m_Calls(calls), m_ID(id)
    {
    }
    bool HandleMessage(CMessage*) override
    {
        m_Calls.push_back(m_ID);
        return m_Handles;
    }

private:
    bool m_Handles;
    std::vector<int>& m_Calls;
    int m_ID;
};
} // namespace

TEST(PlugInManager, OffersEveryMessageToEveryPlugIn)
{
    CGamePlugInManager* manager = CGamePlugInManager::Instance();
    EXPECT_EQ(manager, CGamePlugInManager::Instance());
    CCharacterTypedMessage message('a');
    ASSERT_EQ(manager->GetNumPlugIns(), 0u);
    EXPECT_FALSE(manager->HandleMessage(&message)) << "no plug-in handles nothing";

    std::vector<int> calls;
    RecordingPlugIn first(true, calls, 1), second(false, calls, 2);
    manager->AddPlugIn(&first);
    manager->AddPlugIn(&second);
    // The first's true survives the second's false, so the result is not simply the last answer.
    EXPECT_TRUE(manager->HandleMessage(&message));
    EXPECT_EQ(calls, (std::vector<int>{1, 2})) << "the second is asked after the first handled it";

    manager->RemovePlugIn(&first);
    calls.clear();
    EXPECT_FALSE(manager->HandleMessage(&message));
    EXPECT_EQ(calls, std::vector<int>{2});
    // Both plug-ins live on this test's stack, so the shared manager must let go of them before
    // the test returns.
    manager->RemovePlugIn(&second);
    // Removing a plug-in that is no longer listed is allowed and leaves the count at 0.
    manager->RemovePlugIn(&second);
    EXPECT_EQ(manager->GetNumPlugIns(), 0u);
}

TEST(KickStart, RanItsFunctionDuringStaticConstruction)
{
    EXPECT_EQ(g_KickStarts, 1);
    CKickStart again(CountKickStart);
    EXPECT_EQ(g_KickStarts, 2);
    // A null function is accepted; there is nothing to call.
    CKickStart nothing(nullptr);
}

TEST(SystemSurfacePrinter, PrintsNothing)
{
    CSystemSurfacePrinter* printer = CSystemSurfacePrinter::Instance();
    ASSERT_EQ(printer, CSystemSurfacePrinter::Instance());
    printer->Indent();
    EXPECT_FALSE(printer->Print("Mounting Lumaro.dat", true, 0));
    printer->Exdent();
}
