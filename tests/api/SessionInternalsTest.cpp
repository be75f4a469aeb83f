// The menu session's internals that no export shows directly: the
// translation of host events into the mouse and keyboard state, the
// session's form actions, the manager record, the frame time and the
// branding picture. These tests link the library's code into
// the test program and drive the internal bodies with the manager's flags
// set as a running session sets them.
#include "api/CLumaroManager.h"
#include "api/session/CDrawCallRecorder.h"
#include "api/session/CLumaroManagerData.h"
#include "api/session/CSessionFormActions.h"

#include "support/TempDir.h"
#include "support/ScopedEnv.h"
#include "os/Platform.h"
#include "support/TestJpeg.h"
#include "LibraryHost.h"
#include "core/files/CZipArchive.h"

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CPalette.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The manager as a running session leaves it: initialised, running, the
// first event already seen (so that no cursor position is asked for).
class RunningSession
{
public:
    RunningSession()
    {
        CLumaroManager* manager = CLumaroManager::Instance();
        manager->m_IsInitialized = true;
        manager->m_IsSessionRunning = true;
        manager->m_FirstEventSeen = true;
        Drain();
        Mouse.SetButtons(0);
    }
    ~RunningSession()
    {
        CLumaroManager* manager = CLumaroManager::Instance();
        manager->m_IsInitialized = false;
        manager->m_IsSessionRunning = false;
        manager->m_FirstEventSeen = false;
        Drain();
        Mouse.SetButtons(0);
        CKeyboard::Instance()->SetKeyUp(kScanLeftShift);
        CKeyboard::Instance()->SetKeyUp(kScanRightShift);
    }
    // The typed codes waiting in the keyboard's queue, oldest first.
    static std::vector<unsigned> Drain()
    {
        std::vector<unsigned> codes;
        while (CKeyboard::Instance()->GetNumWaitingChars())
            codes.push_back(CKeyboard::Instance()->GetAnAsciiChar());
        return codes;
    }
};

QVHostEvent Event(uint32_t eventClass, uint32_t kind)
{
    QVHostEvent event = {};
    event.eventClass = eventClass;
    event.eventKind = kind;
    return event;
}

QVHostEvent Key(uint32_t kind, uint8_t character, uint32_t modifiers = 0)
{
    QVHostEvent event = Event(QV_EVENT_CLASS_KEYBOARD, kind);
    event.character = character;
    event.modifiers = modifiers;
    return event;
}

QVHostEvent Button(uint32_t kind, uint16_t button)
{
    QVHostEvent event = Event(QV_EVENT_CLASS_MOUSE, kind);
    event.mouseButton = button;
    return event;
}

bool Handle(QVHostEvent const& event)
{
    return Internal_qvdll_HandleMacEvent(&event);
}

std::unique_ptr<CObject> LoadObjectText(std::string const& text)
{
    unsigned char* block = new unsigned char[text.size() + 1];
    std::memcpy(block, text.data(), text.size());
    CMemFileBuf* source = new CMemFileBuf(block, text.size());
    CJString const name(source->GetIdentityName().c_str());
    return std::unique_ptr<CObject>(CObject::NewAndLoad(&name, 0, false, nullptr));
}
} // namespace

// ---------------------------------------------------------------------------
// Host events
// ---------------------------------------------------------------------------

TEST(HostEvents, TheRecordsCodesAreTheirFourCharactersFirstCharacterHighest)
{
    struct
    {
        uint32_t code;
        char const* text;
    } const codes[] = {
        {QV_EVENT_CLASS_KEYBOARD, "keyb"}, {QV_EVENT_CLASS_MOUSE, "mous"}, {QV_EVENT_CLASS_COMMAND, "cmds"},
        {QV_EVENT_CLASS_WINDOW, "wind"},   {QV_COMMAND_CUT, "cut "},       {QV_COMMAND_COPY, "copy"},
        {QV_COMMAND_PASTE, "past"},        {QV_COMMAND_CLEAR, "clea"},     {QV_COMMAND_SELECT_ALL, "sall"},
    };
    for (auto const& c : codes)
    {
        unsigned char const* t = reinterpret_cast<unsigned char const*>(c.text);
        EXPECT_EQ(c.code, uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3]) << c.text;
    }
    EXPECT_EQ(QV_EVENT_CLASS_KEYBOARD, 0x6B657962u);
}

TEST(HostEvents, KeyDownsQueueTheTranslatedEngineKeyCodes)
{
    RunningSession session;
    struct
    {
        uint8_t host;
        int queued; // -1: nothing
    } const table[] = {
        {0, -1},   {1, 5},   {3, 13},  {4, 14},    {5, -1},    {7, -1},    {8, 8},     {9, 9},
        {10, -1},  {11, 7},  {12, 15}, {13, 13},   {16, -1},   {18, -1},   {20, -1},   {27, 27},
        {28, 11},  {29, 12}, {30, 6},  {31, 10},   {32, 32},   {127, 17},  {0xA5, -1}, {'a', 97},
        {'Z', 90}, {2, 2},   {21, 21}, {126, 126}, {128, 128}, {202, 202}, {233, 233}, {255, 255},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(int(row.host));
        for (uint32_t kind : {1u, 2u}) // down and repeat
        {
            EXPECT_TRUE(Handle(Key(kind, row.host)));
            std::vector<unsigned> const queued = RunningSession::Drain();
            if (row.queued < 0)
                EXPECT_TRUE(queued.empty());
            else
                EXPECT_EQ(queued, std::vector<unsigned>{unsigned(row.queued)});
        }
    }
}

TEST(HostEvents, ShortcutsKeyUpsAndOtherKindsTypeNothing)
{
    RunningSession session;
    // The command key, either control key: the host's shortcuts.
    for (uint32_t modifiers : {0x0100u, 0x1000u, 0x8000u, 0x9100u})
    {
        EXPECT_TRUE(Handle(Key(1, 'a', modifiers))) << modifiers;
        EXPECT_TRUE(RunningSession::Drain().empty()) << modifiers;
    }
    // Shift and option do not stop typing.
    EXPECT_TRUE(Handle(Key(1, 'A', 0x0200 | 0x0800)));
    EXPECT_EQ(RunningSession::Drain(), std::vector<unsigned>{65});
    EXPECT_TRUE(Handle(Key(3, 'a')));
    EXPECT_FALSE(Handle(Key(7, 'a')));
    EXPECT_TRUE(RunningSession::Drain().empty());
    EXPECT_FALSE(Handle(Event(QV_FOUR_CHAR_CODE('w', 'i', 'n', 'd'), 1)));
    EXPECT_FALSE(Internal_qvdll_HandleMacEvent(nullptr));
}

TEST(HostEvents, ModifierChangesPressAndReleaseTheShiftKeys)
{
    RunningSession session;
    CKeyboard* keyboard = CKeyboard::Instance();
    QVHostEvent change = Key(4, 0, 0x0200);
    EXPECT_TRUE(Handle(change));
    EXPECT_TRUE(keyboard->ModifierKeyIsDown(kScanLeftShift));
    EXPECT_FALSE(keyboard->ModifierKeyIsDown(kScanRightShift));
    change.modifiers = 0x2000;
    EXPECT_TRUE(Handle(change));
    EXPECT_FALSE(keyboard->ModifierKeyIsDown(kScanLeftShift));
    EXPECT_TRUE(keyboard->ModifierKeyIsDown(kScanRightShift));
    change.modifiers = 0;
    EXPECT_TRUE(Handle(change));
    EXPECT_FALSE(keyboard->ModifierKeyIsDown(kScanRightShift));
}

TEST(HostEvents, MouseButtonsSetAndClearOnlyTheirOwnBit)
{
    RunningSession session;
    struct
    {
        uint32_t kind;
        uint16_t button;
        unsigned mask; // after the event
    } const steps[] = {
        {1, 1, 1}, {1, 3, 5}, {1, 2, 7}, {2, 3, 3}, {1, 9, 7}, {2, 1, 6}, {2, 2, 4}, {2, 0, 0},
    };
    for (auto const& step : steps)
    {
        EXPECT_TRUE(Handle(Button(step.kind, step.button)));
        EXPECT_EQ(Mouse.ReadButtons(), step.mask) << step.kind << " " << step.button;
    }
    // Moves and wheels are not the session's: positions come separately.
    EXPECT_FALSE(Handle(Button(5, 1)));
    EXPECT_FALSE(Handle(Button(10, 1)));
    EXPECT_EQ(Mouse.ReadButtons(), 0u);
}

TEST(HostEvents, EditingCommandsGoToTheScreenWindowAndOthersAreNotTaken)
{
    RunningSession session;
    CFrame back;
    back.Initialize(64, 48, 16);
    CScreenWindow* screen = new CScreenWindow(&back, nullptr);
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_pScreenWindow = screen;
    for (char const* command : {"cut ", "copy", "past", "clea", "sall"})
    {
        QVHostEvent event = Event(QV_EVENT_CLASS_COMMAND, 1);
        event.command = QV_FOUR_CHAR_CODE(command[0], command[1], command[2], command[3]);
        EXPECT_TRUE(Handle(event)) << command;
    }
    QVHostEvent other = Event(QV_EVENT_CLASS_COMMAND, 1);
    other.command = QV_FOUR_CHAR_CODE('q', 'u', 'i', 't');
    EXPECT_FALSE(Handle(other));
    manager->m_pScreenWindow = nullptr;
    screen->Close();
    EXPECT_TRUE(RunningSession::Drain().empty());
}

TEST(HostEvents, NothingIsTakenOutsideARunningSessionOrDuringInitialisation)
{
    RunningSession session;
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_IsSessionRunning = false;
    EXPECT_FALSE(Handle(Key(1, 'a')));
    EXPECT_FALSE(Handle(Button(1, 1)));
    manager->m_IsSessionRunning = true;
    manager->m_IsInitializing = true;
    EXPECT_FALSE(Handle(Key(1, 'a')));
    manager->m_IsInitializing = false;
    EXPECT_TRUE(RunningSession::Drain().empty());
    EXPECT_EQ(Mouse.ReadButtons(), 0u);
}

TEST(HostEvents, PointerPositionsAreMovedByTheDesignsOffsets)
{
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_OffsetX = 160;
    manager->m_OffsetY = 0;
    SetMousePosition(200, 50);
    int x = 0, y = 0;
    Mouse.Read(&x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 50);
    manager->m_OffsetX = 0;
    manager->m_OffsetY = 100;
    SetMousePosition(10, 20);
    Mouse.Read(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -80);
    manager->m_OffsetY = 0;
}

TEST(HostEvents, PointerPositionsAtTheEndsOfTheHostsRangeStayFarOffTheBackBuffer)
{
    // The host may hand in any int; with the design's offsets applied the
    // pointer stays on the same side of the back buffer, far off it.
    CLumaroManager* manager = CLumaroManager::Instance();
    struct
    {
        int offsetX, offsetY, x, y;
    } const cases[] = {
        {160, 0, INT_MIN, 50},        // left of a wide host's design
        {0, 100, 10, INT_MIN},        // above a tall host's design
        {160, 100, INT_MAX, INT_MAX}, // right of and below it
        {0, 0, INT_MIN, INT_MAX},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        manager->m_OffsetX = c.offsetX;
        manager->m_OffsetY = c.offsetY;
        SetMousePosition(c.x, c.y);
        int x = 0, y = 0;
        Mouse.Read(&x, &y);
        if (c.x == INT_MIN)
            EXPECT_LT(x, -100000);
        else if (c.x == INT_MAX)
            EXPECT_GT(x, 100000);
        else
            EXPECT_EQ(x, c.x - c.offsetX);
        if (c.y == INT_MIN)
            EXPECT_LT(y, -100000);
        else if (c.y == INT_MAX)
            EXPECT_GT(y, 100000);
        else
            EXPECT_EQ(y, c.y - c.offsetY);
    }
    manager->m_OffsetX = 0;
    manager->m_OffsetY = 0;
}

// ---------------------------------------------------------------------------
// Session form actions
// ---------------------------------------------------------------------------

TEST(SessionActions, AlwaysConnectedIsKeptInTheSettingsStore)
{
    TempHome home;
    CLumaroManager* manager = CLumaroManager::Instance();
    bool const saved = manager->m_AlwaysConnected;
    CFormActionGetAlwaysConnectedToInternetFlagState get;
    CFormActionSetAlwaysConnectedToInternetFlagState set;
    std::string const stored = home.SharedDir() + "/Registry/SOFTWARE/OrvaneLumaro/AlwaysConnected";
    for (bool state : {true, false, true})
    {
        set.m_NewState = state;
        EXPECT_TRUE(set.Execute());
        EXPECT_EQ(get.Execute(), state);
        std::ifstream in(stored, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), state ? "1" : "0");
    }
    manager->m_AlwaysConnected = saved;
}

TEST(SessionActions, LastWebAccessFlagStartsTrueAndIsOnlyInMemory)
{
    CFormActionGetLastWebAccessSuccessFlagState get;
    EXPECT_TRUE(get.Execute());
    CFormActionSetLastWebAccessSuccessFlagState set;
    EXPECT_FALSE(set.m_NewState) << "\"New State\" defaults to false";
    EXPECT_TRUE(set.Execute());
    EXPECT_FALSE(get.Execute());
    set.m_NewState = true;
    EXPECT_TRUE(set.Execute());
    EXPECT_TRUE(get.Execute());
}

TEST(SessionActions, ReturnToGameEndsTheSessionAndDropsTheQueuedActions)
{
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_IsSessionRunning = true;
    manager->m_QueuedFormActions.Add(new CFormActionMinimizeApplication());
    manager->m_QueuedFormActions.Add(new CFormActionReturnToGame());
    CFormActionReturnToGame action;
    EXPECT_TRUE(action.Execute());
    EXPECT_FALSE(manager->m_IsSessionRunning);
    EXPECT_EQ(manager->m_QueuedFormActions.GetCount(), 0u);
    CFormActionMinimizeApplication minimise;
    EXPECT_TRUE(minimise.Execute());
}

TEST(SessionActions, FormsNameTheActionsByClassWithTheirProperties)
{
    std::unique_ptr<CObject> set =
        LoadObjectText("CFormActionSetAlwaysConnectedToInternetFlagState\r\n{\r\n\tNew State=1\r\n}\r\n");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(static_cast<CFormActionSetAlwaysConnectedToInternetFlagState*>(set.get())->m_NewState);
    for (char const* name : {"CFormActionReturnToGame", "CFormActionGetAlwaysConnectedToInternetFlagState",
                             "CFormActionSetLastWebAccessSuccessFlagState",
                             "CFormActionGetLastWebAccessSuccessFlagState", "CFormActionMinimizeApplication"})
    {
        std::unique_ptr<CObject> action = LoadObjectText(std::string(name) + "\r\n{\r\n}\r\n");
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(action->IsA(CFormAction::SGetClassInfo())) << name;
    }
}

// ---------------------------------------------------------------------------
// The manager record
// ---------------------------------------------------------------------------

TEST(ManagerRecord, ReadsItsTenPropertiesAndLeavesTheOthersEmpty)
{
    std::unique_ptr<CObject> object = LoadObjectText(
        "CLumaroManagerData\r\n{\r\n\tManager Information Version=3\r\n\tURL "
        "Root=https://games.example.com/\r\n"
        "\tURL Redirect Addition=r?dest_url=\r\n\tURL Tracking Addition=&src=<%ChannelID%>\r\n}\r\n");
    ASSERT_NE(object, nullptr);
    CLumaroManagerData* record = static_cast<CLumaroManagerData*>(object.get());
    EXPECT_EQ(record->m_ManagerInformationVersion, 3u);
    EXPECT_STREQ(record->m_URLRoot.GetCharPtr(), "https://games.example.com/");
    EXPECT_STREQ(record->m_URLRedirectAddition.GetCharPtr(), "r?dest_url=");
    EXPECT_STREQ(record->m_URLTrackingAddition.GetCharPtr(), "&src=<%ChannelID%>");
    for (CJString const* empty :
         {&record->m_URLRedirectUpdateClientAddition, &record->m_URLRedirectDownloadApplicationAddition,
          &record->m_URLRedirectDownloadFeaturedApplicationAddition,
          &record->m_URLRedirectApplicationWebSiteAddition,
          &record->m_URLRedirectFeaturedApplicationWebSiteAddition,
          &record->m_URLRedirectLumaroWebSiteAddition})
        EXPECT_TRUE(empty->IsEmpty());
}

// ---------------------------------------------------------------------------
// Frame time
// ---------------------------------------------------------------------------

namespace
{
uint64_t s_Microseconds = 0;
uint64_t FakeMicroseconds()
{
    return s_Microseconds;
}
} // namespace

TEST(FrameTime, IsTheCountersTimeOrTheTestsFixedTimeAndNeverTheEnvironments)
{
    // The variable the testing library reads as it loads is nothing to the
    // library's code.
    ScopedEnv variable("NIMBREL_TEST_FRAME_SECONDS", "0");
    SetMicrosecondSource(&FakeMicroseconds);
    CLumaroManager* manager = CLumaroManager::Instance();
    s_Microseconds = 10000000;
    manager->GetElapsedTime();
    struct
    {
        float fixed;      // the test's setting; negative for none
        uint64_t advance; // microseconds the counter moves on
        float expected;   // seconds of the frame
    } const frames[] = {
        {-1, 250000, 0.25f}, {-1, 4000000, 1.0f}, {0.083f, 500000, 0.083f},
        {0, 500000, 0.0f},   {7, 500000, 1.0f},   {-1, 125000, 0.125f},
    };
    for (auto const& f : frames)
    {
        SCOPED_TRACE(std::to_string(f.fixed) + " " + std::to_string(f.advance));
        SetFixedFrameTimeForTesting(f.fixed);
        s_Microseconds += f.advance;
        EXPECT_FLOAT_EQ(manager->GetElapsedTime(), f.expected);
    }
    SetFixedFrameTimeForTesting(-1);
    SetMicrosecondSource(nullptr);
}

// ---------------------------------------------------------------------------
// The branding picture
// ---------------------------------------------------------------------------

namespace
{
// A JPEG stream whose frame header gives another size than its data.
std::string WithHeaderSize(std::string jpeg, int width, int height)
{
    size_t const sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos)
        return "";
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 255);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 255);
    return jpeg;
}
} // namespace

TEST(BrandingPicture, APictureOrMaskLargerThanTheBoundIsNotDecoded)
{
    // Real streams of 64 x 32 pixels: a blue picture and a mask of grey 100.
    std::string const picture =
        EncodeTestJpeg(64, 32, false, false, [](size_t i, size_t) { return uint8_t(i % 3 == 2 ? 220 : 30); });
    std::string const mask = EncodeTestJpeg(64, 32, true, false, [](size_t, size_t) { return uint8_t(100); });
    // Four times a 720 x 540 back buffer.
    uint64_t const bound = 4ull * 720 * 540;
    struct
    {
        char const* what;
        std::map<std::string, std::string> members;
        bool loaded;
        unsigned alpha; // of the loaded picture's pixels; 255 when unshaped
    } const cases[] = {
        {"picture", {{"Branding.jpg", picture}}, true, 255},
        {"picture and mask", {{"Branding.jpg", picture}, {"BrandingMask.jpg", mask}}, true, 100},
        {"picture of 4096 x 4096", {{"Branding.jpg", WithHeaderSize(picture, 4096, 4096)}}, false, 0},
        {"picture of 1441 x 1080, a row past the bound",
         {{"Branding.jpg", WithHeaderSize(picture, 1441, 1080)}},
         false,
         0},
        {"picture of 65500 x 65500", {{"Branding.jpg", WithHeaderSize(picture, 65500, 65500)}}, false, 0},
        {"mask of 65500 x 256",
         {{"Branding.jpg", picture}, {"BrandingMask.jpg", WithHeaderSize(mask, 65500, 256)}},
         true,
         255},
        {"no frame header", {{"Branding.jpg", picture.substr(0, picture.find("\xFF\xC0"))}}, false, 0},
    };
    TempDir dir;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const path = dir.Path("Channel.dat");
        PackDataSet(path, c.members);
        CZipArchive archive;
        ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_READ | FILEMODE_NAME_UNCHANGED));
        CFrame branding;
        bool const loaded = LoadBrandingPicture(archive, bound, &branding);
        archive.CloseArchive();
        EXPECT_EQ(loaded, c.loaded);
        if (!loaded || !c.loaded)
            continue;
        EXPECT_EQ(branding.GetWidth(), 64u);
        EXPECT_EQ(branding.GetHeight(), 32u);
        CColor colour;
        ASSERT_TRUE(branding.PPoint(10, 10, &colour));
        EXPECT_GT(colour.GetBlue(), 180u);
        EXPECT_LT(colour.GetRed(), 80u);
        EXPECT_EQ(branding.GetBitDepth() == 32 ? unsigned(colour.GetAlpha()) : 255u, c.alpha);
    }
}

// ---------------------------------------------------------------------------
// The drawing-call recorder
// ---------------------------------------------------------------------------

// A remap recorded by the session's call recorder stands for its table as
// it was at the call: the same table edited in place between two frames
// gives calls that differ, the recorded call is drawn again with the table
// it was recorded with, and a table back at an earlier content compares
// equal to the call that remapped with it. (The call kept only the table's
// address: the two frames compared as the same, and a redraw used the
// edited table.)
TEST(DrawCallRecorder, ARecordedRemapStandsForItsTableAsItWasAtTheCall)
{
    int32_t const width = 32, height = 16;
    CRect const whole = {0, 0, width, height};
    CRect const box = {4, 2, 20, 10};
    CColor white;
    white.SetFast(255, 255, 255, 255);
    CDirtyRectFrame back;
    back.SetNumBuffers(1);
    back.Initialize(width, height, 16);
    back.CFrame::FillBox(&whole, white);

    // Every index to the game palette's black, then the identity.
    CPalette const* game = CBlitType::GetGamePalette();
    unsigned char const black = game->GetColorIndex(0, 0, 0, 0, 256);
    CPalette toBlack, remap;
    toBlack.Allocate(PALETTE_REMAP_256);
    std::memset(toBlack.GetTable(), black, 256);
    remap.Set(&toBlack);

    CDrawCallRecorder recorder;
    DrawCallList first, second, third;
    recorder.Start(&back, &first);
    recorder.TransBox(&box, &remap);
    for (unsigned i = 0; i < 256; ++i)
        remap.GetTable()[i] = static_cast<unsigned char>(i);
    recorder.Start(&back, &second);
    recorder.TransBox(&box, &remap);
    remap.Set(&toBlack);
    recorder.Start(&back, &third);
    recorder.TransBox(&box, &remap);

    CDirtyRects changed;
    changed.SetSize(width, height);
    std::vector<uint32_t> differingCalls;
    EXPECT_EQ(CompareDrawCalls(second, first, whole, &changed, &differingCalls), FrameChange::Part);
    EXPECT_EQ(differingCalls, std::vector<uint32_t>{0});
    EXPECT_EQ(CompareDrawCalls(third, first, whole, &changed, &differingCalls), FrameChange::Nothing);

    // The first frame's call drawn again, the table now the identity: the
    // pixels the graphics layer gives for the black table.
    CFrame expected;
    expected.Initialize(width, height, 16);
    expected.FillBox(&whole, white);
    expected.TransBox(&box, &toBlack);
    for (unsigned i = 0; i < 256; ++i)
        remap.GetTable()[i] = static_cast<unsigned char>(i);
    std::vector<uint32_t> reaching;
    ASSERT_TRUE(CallsToDrawAgain(first, whole, &reaching));
    DrawCallsAgain(first, reaching, &back, {whole});
    int differing = 0, darkened = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            differing += back.PPoint(x, y) != expected.PPoint(x, y);
            darkened += expected.PPoint(x, y) != expected.PPoint(0, 0);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(darkened, (box.right - box.left) * (box.bottom - box.top));
}

// A frame's calls drawn again whole give the picture the calls drew, lines
// among them: each line in its place among the other calls, from its end
// points, with its whole colour (a colour whose 565 form is its own, not
// the one its 32-bit form would give).
TEST(DrawCallRecorder, LinesAreDrawnAgainWholeInTheirPlaceWithTheirWholeColour)
{
    int32_t const width = 40, height = 24;
    CRect const whole = {0, 0, width, height};
    CRect const over = {10, 0, 16, height}; // a fill over part of the lines
    CColor const ownShort(200, 40, 40, 255, 0x07E0, 0); // red, drawn green in 565
    CColor translucent(20, 20, 240, 96);
    CColor grey(128, 128, 128, 255);
    CColor black(0, 0, 0, 255);
    auto draw = [&](CFrameInterface* frame)
    {
        frame->FillBox(&whole, grey);
        frame->Line(2, 3, 37, 20, ownShort);
        frame->LineFloat(1.5f, 20.25f, 38.75f, 2.5f, translucent);
        frame->FillBox(&over, black);
        frame->Line(0, 12, 39, 12, translucent);
    };
    CFrame expected;
    expected.Initialize(width, height, 16);
    draw(&expected);

    CDirtyRectFrame back;
    back.SetNumBuffers(1);
    back.Initialize(width, height, 16);
    CDrawCallRecorder recorder;
    DrawCallList calls;
    recorder.Start(&back, &calls);
    draw(&recorder);
    ASSERT_TRUE(recorder.IsComplete());
    ASSERT_EQ(calls.Size(), 5u);
    EXPECT_TRUE(calls.HasCallsDrawnWhole());
    std::vector<uint32_t> reaching;
    ASSERT_TRUE(CallsToDrawAgain(calls, whole, &reaching));
    DrawCallsAgain(calls, reaching, &back, {whole});
    int differing = 0, ownShortPixels = 0, blended = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            differing += back.PPoint(x, y) != expected.PPoint(x, y);
            ownShortPixels += expected.PPoint(x, y) == ownShort.Get16();
            blended += y == 12 && expected.PPoint(x, y) != grey.Get16() &&
                       expected.PPoint(x, y) != black.Get16() && expected.PPoint(x, y) != ownShort.Get16();
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ownShortPixels, 20) << "the first line is drawn with its own 565 colour";
    EXPECT_GT(blended, 30) << "the last line mixes with what lies under it";
}

// A recorded call carries every piece of state its drawing reads. Each row
// draws a picture twice, the two alike in every call but for one piece of
// state: recorded, the two frames never compare as the same; each recorded
// frame drawn again, with the state as the drawing left it, gives the
// picture the graphics layer draws straight into a frame. (A line kept only
// its ends and colour: a dotted outline compared equal to a solid one, and
// was drawn again solid. A blit of an 8-bit picture read the game palette,
// which no call kept: a new palette left the frame the same.)
TEST(DrawCallRecorder, ARecordedCallCarriesTheStateItsDrawingReads)
{
    int32_t const width = 40, height = 24;
    CRect const whole = {0, 0, width, height};
    CColor const grey(128, 128, 128, 255);
    CColor const red(230, 20, 20, 255);
    // An 8-bit picture without a palette of its own: it shows the game's
    // colours.
    CFrame eight;
    eight.Initialize(12, 8, 8);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 12; ++x)
            eight.GetBuffer()[eight.GetYTable()[y] + x] = static_cast<unsigned char>(16 * y + x);
    eight.NoteContentChanged();
    // Two game palettes: a ramp of greys and the same ramp in blue.
    unsigned char ramps[2][768];
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned c = 0; c < 3; ++c)
        {
            ramps[0][3 * i + c] = static_cast<unsigned char>(i);
            ramps[1][3 * i + c] = static_cast<unsigned char>(c == 2 ? i : i / 4);
        }
    // The game palette is the process's: put back at the end as it was.
    unsigned char saved[768];
    CPalette const* game = CBlitType::GetGamePalette();
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned r, g, b;
        game->GetRGB(i, &r, &g, &b);
        saved[3 * i] = static_cast<unsigned char>(r);
        saved[3 * i + 1] = static_cast<unsigned char>(g);
        saved[3 * i + 2] = static_cast<unsigned char>(b);
    }
    struct Row
    {
        char const* state;
        std::function<void(CFrameInterface*, int)> draw; // the picture in version 0 or 1
        std::function<void(int)> between;                // state set before the frame, as a host sets it
    } const rows[] = {
        {"line style",
         [&](CFrameInterface* frame, int version)
         {
             CRect const box = {3, 2, 31, 19};
             if (version)
                 frame->DotBox(&box, red);
             else
                 frame->Box(&box, red);
             // The same ends through Line: solid, whatever came before.
             frame->Line(5, 21, 36, 21, red);
         },
         nullptr},
        {"line style, lines alone",
         [&](CFrameInterface* frame, int version)
         {
             int const kept = CFrameInterface::s_LineRenderType;
             CFrameInterface::s_LineRenderType = version;
             frame->Line(2, 4, 37, 4, red);
             frame->Line(6, 1, 6, 22, red);
             frame->Line(9, 3, 30, 20, red);
             CFrameInterface::s_LineRenderType = kept;
         },
         nullptr},
        {"game palette", [&](CFrameInterface* frame, int) { frame->Blit(&eight, 5, 6, &BlitNormal); },
         [&](int version) { CBlitType::SetGamePaletteRGB(ramps[version]); }},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.state);
        CDirtyRectFrame back;
        back.SetNumBuffers(1);
        back.Initialize(width, height, 16);
        CDrawCallRecorder recorder;
        DrawCallList calls[2];
        std::vector<uint16_t> pictures[2];
        for (int version : {0, 1})
        {
            if (row.between)
                row.between(version);
            recorder.Start(&back, &calls[version]);
            row.draw(&recorder, version);
            ASSERT_TRUE(recorder.IsComplete());
            CFrame straight;
            straight.Initialize(width, height, 16);
            straight.FillBox(&whole, grey);
            row.draw(&straight, version);
            back.CFrame::FillBox(&whole, grey);
            std::vector<uint32_t> reaching;
            ASSERT_TRUE(CallsToDrawAgain(calls[version], whole, &reaching));
            DrawCallsAgain(calls[version], reaching, &back, {whole});
            int differing = 0;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                {
                    differing += back.PPoint(x, y) != straight.PPoint(x, y);
                    pictures[version].push_back(static_cast<uint16_t>(straight.PPoint(x, y)));
                }
            EXPECT_EQ(differing, 0) << "version " << version << " drawn again";
        }
        EXPECT_NE(pictures[0], pictures[1]) << "the state shows in the picture";
        CDirtyRects changed;
        changed.SetSize(width, height);
        std::vector<uint32_t> differingCalls;
        EXPECT_NE(CompareDrawCalls(calls[1], calls[0], whole, &changed, &differingCalls), FrameChange::Nothing);
        EXPECT_NE(CompareDrawCalls(calls[0], calls[1], whole, &changed, &differingCalls), FrameChange::Nothing);
    }
    CBlitType::SetGamePaletteRGB(saved);
    EXPECT_EQ(CFrameInterface::s_LineRenderType, 0);
}
