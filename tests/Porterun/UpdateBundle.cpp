#include "UpdateBundle.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The library's backup of a bundle's install, as it writes one before it
// asks for the update.
void BackUpTheInstall(std::string const& resources)
{
    fs::create_directories(resources + "Backup");
    for (char const* file : {"Lumaro.dat", "Application.dat", "Channel.dat", "NimbrelSolution.so"})
        if (fs::exists(resources + file))
            fs::copy_file(resources + file, resources + "Backup/" + file);
}

// The sample's Lumaro set with the catalogue's About button running the
// update action before it opens the About page (or, onEntry, the catalogue's
// page running it as it is entered), and its version record set to version
// (when not 0).
void RewriteLumaroDat(std::string const& path, int version, bool onEntry)
{
    ChildResult r = RunProgram(
        {PythonProgram(), "-c",
         "import re, sys, zipfile\n"
         "path, version, entry = sys.argv[1], int(sys.argv[2]), sys.argv[3] == '1'\n"
         "members = []\n"
         "with zipfile.ZipFile(path) as z:\n"
         "    for i in z.infolist():\n"
         "        members.append((i.filename, z.read(i)))\n"
         "out = []\n"
         "for name, data in members:\n"
         "    if name == 'Resources/QVReferralLayout.guiform.txt' and entry:\n"
         "        page = 'Control Name=Catalogue\\r\\n'\n"
         "        text = data.decode()\n"
         "        assert page in text\n"
         "        action = '\\t\\t\\tEnter Action=CFormActionProcessUpdateFile\\r\\n'\n"
         "        data = text.replace(page, page + action +\n"
         "                            '\\t\\t\\t{\\r\\n\\t\\t\\t}\\r\\n', 1).encode()\n"
         "    elif name == 'Resources/QVReferralLayout.guiform.txt':\n"
         "        text, n = re.subn(r'Action=CFormActionSwitchPage\\s*\\{\\s*Page To Switch "
         "To=About\\s*\\}',\n"
         "            'Action=CMultipleActionsFormAction\\n{\\nAction=Array\\n{\\nItem Count=2\\n'\n"
         "            'Action=CFormActionProcessUpdateFile\\n{\\n}\\n'\n"
         "            'Action=CFormActionSwitchPage\\n{\\nPage To Switch To=About\\n}\\n}\\n}', "
         "data.decode(), 1)\n"
         "        assert n == 1\n"
         "        data = text.encode()\n"
         "    if name == 'Resources/Lumaro.version.txt' and version:\n"
         "        data = ('CAssetVersionInfo\\r\\n{\\r\\n\\tVersion Number=%d\\r\\n}\\r\\n' % "
         "version).encode()\n"
         "    out.append((name, data))\n"
         "with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:\n"
         "    for name, data in out:\n"
         "        z.writestr(name, data)\n",
         path, std::to_string(version), onEntry ? "1" : "0"});
    if (r.exitCode != 0)
        throw std::runtime_error("cannot rewrite " + path + ": " + r.err);
}

// The version of the Lumaro set's record, as Python reads it.
std::string LumaroVersionIn(std::string const& path)
{
    ChildResult r =
        RunProgram({PythonProgram(), "-c",
                    "import re, sys, zipfile\n"
                    "text = zipfile.ZipFile(sys.argv[1]).read('Resources/Lumaro.version.txt').decode()\n"
                    "print(re.search(r'Version Number=(\\d+)', text).group(1))\n",
                    path});
    return r.out;
}

char const* const kClickOtherGames = "click 638 480";

std::string PackagePathOf(LauncherBundle const& bundle)
{
    return bundle.Home().DataHome() + "/NimbrelSolution/Data/4172/Update/Update.qzd";
}

// Agrees, and gives the bundle a Lumaro set of version 12 whose About button
// processes the package. The set's path.
std::string PrepareUpdatingBundle(LauncherBundle const& bundle)
{
    bundle.Agree();
    std::string const lumaro = bundle.Resources() + "/Lumaro.dat";
    RewriteLumaroDat(lumaro, 12);
    return lumaro;
}

MarkWhenGone::MarkWhenGone(std::string const& path, std::string const& marker)
{
    std::fflush(nullptr);
    m_Watcher = fork();
    if (m_Watcher != 0)
        return;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (access(path.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
        usleep(20000);
    int const fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    _exit(0);
}

MarkWhenGone::~MarkWhenGone()
{
    if (m_Watcher <= 0)
        return;
    kill(m_Watcher, SIGKILL);
    while (waitpid(m_Watcher, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

// The package the web download control leaves in the user's data folder:
// a Lumaro set of version 13. Its path.
std::string WriteVersion13Package(LauncherBundle const& bundle)
{
    std::string const package = PackagePathOf(bundle);
    fs::create_directories(package.substr(0, package.rfind('/')));
    ChildResult packed = RunProgram({PythonProgram(), "-c",
                                     "import io, sys, zipfile\n"
                                     "inner = io.BytesIO()\n"
                                     "with zipfile.ZipFile(inner, 'w', zipfile.ZIP_STORED) as z:\n"
                                     "    z.writestr('Resources/Lumaro.version.txt', "
                                     "'CAssetVersionInfo\\r\\n{\\r\\n\\tVersion Number=13\\r\\n}\\r\\n')\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                     "    z.writestr('Lumaro.upd', inner.getvalue())\n"
                                     "    z.writestr('ReadMe.txt', 'Version 13 of the catalogue')\n",
                                     package});
    if (packed.exitCode != 0)
        throw std::runtime_error("cannot write the package: " + packed.err);
    return package;
}

// Agrees, and gives the bundle a Lumaro set of version 12 whose catalogue
// processes the package as it is entered, and the package of version 13.
// The package's path.
std::string PrepareBundleThatUpdatesOnEntry(LauncherBundle const& bundle)
{
    bundle.Agree();
    RewriteLumaroDat(bundle.Resources() + "/Lumaro.dat", 12, true);
    return WriteVersion13Package(bundle);
}
