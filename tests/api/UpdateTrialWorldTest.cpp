// What a trial of an update's new data sets may touch, seen by a host
// written in C from the library's header alone (tests/api/UpdatingHost.c):
// the trial walks every page and runs its actions, but the player's settings
// store stays as it was, no server hears from it and nothing of it reaches
// the host's own output.
#include "LibraryHost.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string UpdatingHost()
{
    return std::string(NIMBREL_BINARY_DIR) + "/tests/api_updating_host";
}

// A socket listening on 127.0.0.1 that nobody accepts from: whatever
// connects stays in its queue, and the test looks there at the end.
class Listener
{
public:
    Listener()
    {
        m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_Socket < 0 || bind(m_Socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_Socket, 16) != 0 ||
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_Port = ntohs(address.sin_port);
    }
    ~Listener() { close(m_Socket); }
    int Port() const { return m_Port; }
    // True when a connection came.
    bool Called() const
    {
        int const connection = accept4(m_Socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        close(connection);
        return true;
    }

private:
    int m_Socket = -1;
    int m_Port = 0;
};

// Rewrites the bundle's Lumaro set so that the catalogue's About button
// processes the package first, and writes the package: a Lumaro set whose
// Lantern Run page (one the host never opens) turns "Always Connected" on,
// downloads a file and opens a web page as it is entered, each from port.
void PrepareUpdate(LibraryBundle& bundle, std::string const& package, int port)
{
    ChildResult r = RunProgram(
        {PythonProgram(), "-c",
         "import io, re, sys, zipfile\n"
         "lumaro, package, port = sys.argv[1], sys.argv[2], sys.argv[3]\n"
         "layout = 'Resources/QVReferralLayout.guiform.txt'\n"
         "members = []\n"
         "with zipfile.ZipFile(lumaro) as z:\n"
         "    for i in z.infolist():\n"
         "        members.append((i.filename, z.read(i)))\n"
         "out = []\n"
         "for name, data in members:\n"
         "    if name == layout:\n"
         "        text, n = re.subn(r'Action=CFormActionSwitchPage\\s*\\{\\s*Page To Switch "
         "To=About\\s*\\}',\n"
         "            'Action=CMultipleActionsFormAction\\n{\\nAction=Array\\n{\\nItem Count=2\\n'\n"
         "            'Action=CFormActionProcessUpdateFile\\n{\\n}\\n'\n"
         "            'Action=CFormActionSwitchPage\\n{\\nPage To Switch To=About\\n}\\n}\\n}', "
         "data.decode(), 1)\n"
         "        assert n == 1\n"
         "        data = text.encode()\n"
         "        installed = text\n"
         "    out.append((name, data))\n"
         "with zipfile.ZipFile(lumaro, 'w', zipfile.ZIP_STORED) as z:\n"
         "    for name, data in out:\n"
         "        z.writestr(name, data)\n"
         "page = 'Control Name=LanternRun\\r\\n'\n"
         "at = installed.index(page) + len(page)\n"
         "text = installed[:at] + ('Enter "
         "Action=CMultipleActionsFormAction\\r\\n{\\r\\nAction=Array\\r\\n{\\r\\n'\n"
         "    'Item Count=3\\r\\n'\n"
         "    'Action=CFormActionSetAlwaysConnectedToInternetFlagState\\r\\n{\\r\\nNew "
         "State=1\\r\\n}\\r\\n'\n"
         "    'Action=CFormActionInitiateWebDownloadURL\\r\\n{\\r\\n'\n"
         "    'Name Of Form Web Download URL Control=Fetcher\\r\\n}\\r\\n'\n"
         "    "
         "'Action=CFormActionLaunchWebBrowser\\r\\n{\\r\\nURL=http://127.0.0.1:%s/page.html\\r\\n}\\r\\n'\n"
         "    '}\\r\\n}\\r\\n' % port) + installed[at:]\n"
         "features = re.search(r'Child Control=CFormStaticControl\\s*\\{\\s*Control Name=Features[^}]*\\}', "
         "text)\n"
         "text = text[:features.start()] + ('Child Control=CFormWebDownloadURLControl\\r\\n{\\r\\n'\n"
         "    'Control Name=Fetcher\\r\\nSource URL=http://127.0.0.1:%s/file.txt\\r\\n'\n"
         "    'Destination File Path=Fetched/file.txt\\r\\n}' % port) + text[features.end():]\n"
         "inner = io.BytesIO()\n"
         "with zipfile.ZipFile(inner, 'w', zipfile.ZIP_STORED) as z:\n"
         "    z.writestr(layout, text)\n"
         "with zipfile.ZipFile(package, 'w', zipfile.ZIP_STORED) as z:\n"
         "    z.writestr('Lumaro.upd', inner.getvalue())\n"
         "    z.writestr('ReadMe.txt', 'Lantern Run online')\n",
         bundle.Resources() + "/Lumaro.dat", package, std::to_string(port)});
    if (r.exitCode != 0)
        throw std::runtime_error("cannot prepare the update: " + r.err);
}
} // namespace

TEST(UpdateTrialWorld, ThePagesATrialWalksLeaveThePlayersSettingsServersAndOutputAlone)
{
    Listener server;
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    std::string const updates = bundle.UserDataFolder(1234) + "Update";
    ASSERT_EQ(RunProgram({"mkdir", "-p", updates}).exitCode, 0);
    std::string const package = updates + "/Update.qzd";
    PrepareUpdate(bundle, package, server.Port());
    std::string const alwaysConnected = bundle.StoredValuePath("", "AlwaysConnected");
    ASSERT_FALSE(TempDir::Exists(alwaysConnected));

    // The About button of the catalogue, at 470,512 of the menu area.
    ChildResult const r = RunProgram({UpdatingHost(), bundle.LibraryPath(), "470", "512", "180"}, "", 240);
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
    // The trial took the package: the session ends with new sets to start on.
    EXPECT_NE(r.out.find("complete 1\nupdate 1\n"), std::string::npos) << r.out << r.err;

    EXPECT_FALSE(TempDir::Exists(alwaysConnected)) << "the trial set the player's \"Always Connected\"";
    EXPECT_FALSE(server.Called()) << "the trial connected to a server";
    EXPECT_EQ(r.err.find("127.0.0.1"), std::string::npos) << "the trial printed on the host's output:\n"
                                                          << r.err;
    EXPECT_EQ(r.out.find("127.0.0.1"), std::string::npos) << r.out;
}
