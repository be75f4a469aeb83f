// Whether a display named in the environment answers: X displays on their
// local sockets (abstract or in /tmp/.X11-unix), Wayland displays in the
// runtime folder, X displays on other hosts left to the toolkit.
#include "ui/UIBackend.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace
{

// A listening local socket (a path, or with a leading '@' an abstract name),
// closed with the object.
class Listener
{
public:
    explicit Listener(std::string const& name)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        else
            length += 1;
        m_Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_Ready = m_Fd >= 0 && bind(m_Fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                  listen(m_Fd, 4) == 0;
    }
    ~Listener()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    bool Ready() const { return m_Ready; }

private:
    int m_Fd = -1;
    bool m_Ready = false;
};

// A display number whose X sockets nobody holds.
int FreeDisplayNumber()
{
    for (int n = 4000;; ++n)
    {
        std::string const path = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(path.c_str(), F_OK) != 0)
            return n;
    }
}

} // namespace

TEST(DisplayProbe, ADisplayCountsOnlyWhenItsSocketAnswers)
{
    TempDir runtime;
    int const n = FreeDisplayNumber();
    std::string const x = ":" + std::to_string(n);
    Listener xServer("@/tmp/.X11-unix/X" + std::to_string(n));
    ASSERT_TRUE(xServer.Ready());
    Listener wayland(runtime.Path("wayland-test"));
    ASSERT_TRUE(wayland.Ready());
    std::string const silent = ":" + std::to_string(n + 1);
    std::string const screen = x + ".0", unixX = "unix" + x;
    std::string const folder = runtime.Path(), socketPath = runtime.Path("wayland-test");

    struct Case
    {
        char const* display;    // null: unset
        char const* wayland;    // null: unset
        char const* runtimeDir; // null: unset
        bool answers;
    } const cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", nullptr, false},
        {x.c_str(), nullptr, nullptr, true},
        {screen.c_str(), nullptr, nullptr, true},
        {unixX.c_str(), nullptr, nullptr, true},
        {silent.c_str(), nullptr, nullptr, false},
        {"no-colon", nullptr, nullptr, false},
        {":", nullptr, nullptr, false},
        {"otherhost:0", nullptr, nullptr, true},
        {nullptr, "wayland-test", folder.c_str(), true},
        {nullptr, "wayland-test", nullptr, false},
        {nullptr, "wayland-none", folder.c_str(), false},
        {nullptr, socketPath.c_str(), nullptr, true},
        {silent.c_str(), "wayland-test", folder.c_str(), true},
    };
    for (Case const& c : cases)
    {
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv waylandDisplay("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv runtimeDir("XDG_RUNTIME_DIR", c.runtimeDir);
        std::string why;
        EXPECT_EQ(ui::DisplayAvailable(&why), c.answers)
            << (c.display ? c.display : "(unset)") << " / " << (c.wayland ? c.wayland : "(unset)");
        if (!c.answers)
        {
            EXPECT_EQ(why.rfind("no display answers (", 0), 0u) << why;
        }
    }
}
