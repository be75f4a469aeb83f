// The SDL2 backend in-process on a virtual X display: the window, synthetic
// input through SDL's queue, timers, the clipboard and the pointer.
#include "ui/UIBackend.h"
#include "support/VirtualDisplay.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <SDL2/SDL_events.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

// The desktop libraries under SDL (D-Bus, X11) keep allocations for the life
// of the process; the leak checker is told to leave those alone.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libSDL2\n";
}

namespace
{

struct Sink : ui::EventSink
{
    ui::Backend* backend = nullptr;
    std::vector<ui::Event> events;
    int draws = 0;
    void HandleEvent(const ui::Event& e) override
    {
        if (e.type == ui::EventType::Draw)
        {
            ++draws;
            std::vector<uint32_t> picture(32 * 24, 0x00336699);
            backend->Present(reinterpret_cast<const uint8_t*>(picture.data()), 32, 24, 32 * 4);
            return;
        }
        // The real pointer of the display may move over the window too.
        if (e.type == ui::EventType::MouseMove && !(e.x == 5 && e.y == 6))
            return;
        events.push_back(e);
        if (e.type == ui::EventType::WindowClose)
            backend->QuitLoop();
    }
};

// Puts typed text into the queue of the SDL the backend loaded, as the
// desktop's input method would; false when that SDL is not there.
bool PushTypedText(const char* utf8)
{
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    auto push = sdl ? reinterpret_cast<int (*)(SDL_Event*)>(dlsym(sdl, "SDL_PushEvent")) : nullptr;
    if (!push)
        return false;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    bool pushed = push(&e) == 1;
    dlclose(sdl);
    return pushed;
}

} // namespace

TEST(SDLBackend, AWindowWithScriptedInputTimersAndClipboard)
{
    VirtualDisplay display;
    if (!display.Ready())
        GTEST_SKIP() << "skipped: " << display.Why();
    ScopedEnv displayed("DISPLAY", display.Display().c_str());

    TempDir dir;
    std::string shot = dir.Path("sdl.png");
    ui::BackendOptions options;
    options.scriptPath =
        dir.WriteFile("script.txt", "wait 0.2\nmove 5 6\nclick 7 8\nkey ctrl+q\ncommand copy\ntext a\n"
                                    "wait 0.3\ndump " +
                                        shot + "\nclose\n");
    std::string error;
    {
        auto backend = ui::CreateBackend(options, error);
        ASSERT_TRUE(backend) << error;
        EXPECT_STREQ(backend->Name(), "sdl") << "a display was there";
        ASSERT_TRUE(backend->OpenWindow("test", 32, 24));
        ui::MenuBar bar;
        bar.SetItems({{"Game", "Quit", ui::kCommandQuit, 'q'}});
        backend->SetMenuBar(bar);
        backend->Show();
        Sink sink;
        sink.backend = backend.get();
        int ticks = 0;
        bool typed = false;
        // The first tick comes before the script's first input (its first
        // wait is longer), so the typed text leads the events.
        backend->AddTimer(0.1,
                          [&]
                          {
                              if (ticks++ == 0)
                                  // e-acute, the euro sign (not in the 8-bit set), 'z', a surrogate
                                  typed = PushTypedText("\xC3\xA9\xE2\x82\xACz\xED\xA0\x80");
                          });
        backend->Run(sink);

        ASSERT_TRUE(typed);
        EXPECT_GE(sink.draws, 1);
        EXPECT_GE(ticks, 3) << "timers fire during the script's waits";
        std::vector<ui::EventType> types;
        for (const ui::Event& e : sink.events)
            types.push_back(e.type);
        std::vector<ui::EventType> expected{ui::EventType::KeyDown,   ui::EventType::KeyUp,
                                            ui::EventType::KeyDown,   ui::EventType::KeyUp,
                                            ui::EventType::MouseMove, ui::EventType::MouseDown,
                                            ui::EventType::MouseUp,   ui::EventType::Command,
                                            ui::EventType::Command,   ui::EventType::KeyDown,
                                            ui::EventType::KeyUp,     ui::EventType::WindowClose};
        EXPECT_EQ(types, expected);
        if (sink.events.size() == expected.size())
        {
            // The typed text as the engine's 8-bit codes: e-acute is 233.
            EXPECT_EQ(sink.events[0].character, 0xE9);
            EXPECT_EQ(sink.events[1].character, 0xE9);
            EXPECT_EQ(sink.events[2].character, 'z');
            EXPECT_EQ(sink.events[3].character, 'z');
            EXPECT_EQ(sink.events[5].x, 7);
            EXPECT_EQ(sink.events[5].y, 8);
            EXPECT_EQ(sink.events[7].command, ui::kCommandQuit) << "the menu's key equivalent";
            EXPECT_EQ(sink.events[8].command, ui::FourCC('c', 'o', 'p', 'y'));
            EXPECT_EQ(sink.events[9].character, 'a');
        }
        EXPECT_TRUE(TempDir::Exists(shot));

        EXPECT_TRUE(backend->SetClipboardText("Crystal Reef"));
        std::string text;
        EXPECT_TRUE(backend->GetClipboardText(text));
        EXPECT_EQ(text, "Crystal Reef");
        int32_t x, y;
        EXPECT_TRUE(backend->GetCursorPosition(x, y));
        // The backend shuts SDL down at the end of this block, while its
        // display is still there: the next test starts SDL afresh.
    }
}

TEST(SDLBackend, AnAlertItsMessageBoxCannotShowGoesToTheFallback)
{
    // SDL's driver without a display has no message boxes at all.
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy"), noDisplay("DISPLAY", nullptr),
        noWayland("WAYLAND_DISPLAY", nullptr);
    ui::BackendOptions options;
    options.name = "sdl";
    std::string error;
    auto backend = ui::CreateBackend(options, error);
    ASSERT_TRUE(backend) << error;
    ASSERT_TRUE(backend->OpenWindow("test", 32, 24));
    struct Recorder : ui::AlertService
    {
        std::vector<std::string> alerts;
        int Alert(ui::AlertKind, const std::string& title, const std::string& message,
                  const std::vector<std::string>&, int) override
        {
            alerts.push_back(title + ": " + message);
            return 1;
        }
    } fallback;
    backend->SetAlertFallback(&fallback);
    EXPECT_EQ(backend->Alert(ui::AlertKind::Stop, "Title", "Text", {"A", "B"}, 0), 1);
    EXPECT_EQ(fallback.alerts, (std::vector<std::string>{"Title: Text"}));
    // Without a fallback: a line on standard error and the default button.
    backend->SetAlertFallback(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(backend->Alert(ui::AlertKind::Stop, "Title", "Text", {"A", "B"}, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Title: Text\n"), std::string::npos);
}

TEST(SDLBackend, AScriptEndsOnlyOnceItsLastStepHasFinished)
{
    // The end of the script is the user's quit. It comes once every wait has
    // run its whole time as the backend's own clock counts it, the last one
    // too; a later quit is only a slower machine, so only the earliest time
    // is checked.
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy"), noDisplay("DISPLAY", nullptr),
        noWayland("WAYLAND_DISPLAY", nullptr);
    struct
    {
        const char* script;
        uint64_t waitedMicroseconds;
    } const cases[] = {
        {"wait 0.4\n", 400000},
        {"move 5 6\nwait 0.4\n", 400000},
        {"wait 0.1\nmove 5 6\nwait 0.3\n", 400000},
        {"wait 0.4\nmove 5 6\n", 400000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        TempDir dir;
        ui::BackendOptions options;
        options.name = "sdl";
        options.scriptPath = dir.WriteFile("script.txt", c.script);
        std::string error;
        auto backend = ui::CreateBackend(options, error);
        ASSERT_TRUE(backend) << error;
        ASSERT_TRUE(backend->OpenWindow("test", 32, 24));
        backend->Show();
        struct QuitSink : Sink
        {
            uint64_t quitAt = 0;
            void HandleEvent(const ui::Event& e) override
            {
                if (e.type == ui::EventType::Command && e.command == ui::kCommandQuit)
                {
                    quitAt = backend->NowMicroseconds();
                    backend->QuitLoop();
                    return;
                }
                Sink::HandleEvent(e);
            }
        } sink;
        sink.backend = backend.get();
        // The loop is left after a minute whatever happens.
        bool gaveUp = false;
        backend->AddTimer(60,
                          [&]
                          {
                              gaveUp = true;
                              backend->QuitLoop();
                          });
        uint64_t const started = backend->NowMicroseconds();
        backend->Run(sink);
        ASSERT_FALSE(gaveUp) << "the script's end never came";
        ASSERT_NE(sink.quitAt, 0u);
        EXPECT_GE(sink.quitAt - started, c.waitedMicroseconds);
    }
}
