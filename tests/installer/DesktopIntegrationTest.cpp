// The desktop registration script: what it writes into the user's folders.
#include "InstallerTestSupport.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxtest;

namespace
{
const std::string kScript = std::string(NIMBREL_SOURCE_DIR) + "/installer/install-desktop.sh";

// Searches for a newline followed by the prefix, so the prefix matches only at the start of a line
// and a match on the very first line of the text is not found. Gives the first such line without
// its newline, or an empty string when there is none.
std::string LineStarting(const std::string& text, const std::string& prefix)
{
    size_t at = text.find("\n" + prefix);
    if (at == std::string::npos)
    {
        return std::string();
    }
    size_t end = text.find('\n', at + 1);
    // The match begins at the newline, so the line starts one past it. In "A\nExec=x\n" the match
    // is at 1 and the next newline at 8, which gives 8 - 1 - 1 = 6 characters, "Exec=x". A last
    // line without a newline is taken to the end.
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}
} // namespace

using DesktopIntegration = InstallerTest;

TEST_F(DesktopIntegration, RegistersTheFileTypesAndTheProgram)
{
    // The fixture redirects only HOME and XDG_DATA_HOME, while RunCommand also hands
    // XDG_CONFIG_HOME to the child. Without this the script would see the real user's
    // configuration folder.
    EnvVar config("XDG_CONFIG_HOME", (Root() + "/config").c_str());
    // A program in a folder whose name needs quoting in the Exec line.
    const std::string folder = Root() + "/my games $HOME \"x\" 100%";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string program = folder + "/QXInstaller";
    WriteFile(program, "#!/bin/sh\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    ProgramRun run = RunCommand({"/bin/bash", kScript, program}, "", false);
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string entry = ReadFile(DataHome() + "/applications/qxinstaller.desktop");
    // Searching backwards from position 0 can match only at the very start, so the group header
    // must be the first thing in the file.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    // Two layers of escaping meet here: quoting puts a backslash before $ and ", and the entry
    // file's string format doubles that backslash, so $HOME is stored with two backslashes before
    // it. A literal % is doubled, while the closing %F stays single because it is the field code
    // for the list of files.
    EXPECT_EQ(LineStarting(entry, "Exec="),
              "Exec=\"" + Root() + "/my games \\\\$HOME \\\\\"x\\\\\" 100%%/QXInstaller\" --window %F");
    EXPECT_EQ(LineStarting(entry, "MimeType="),
              "MimeType=application/x-vextara-round-set;application/x-tidewhorl-level-set;");

    const std::string types = ReadFile(DataHome() + "/mime/packages/qxinstaller-levelsets.xml");
    EXPECT_NE(types.find("<glob pattern=\"*.twhl\"/>"), std::string::npos);
    EXPECT_NE(types.find("<glob pattern=\"*.vextaraf\"/>"), std::string::npos);
    // The tool is optional on a machine. The compiled globs2 table is checked only where the tool
    // exists at this path.
    if (access("/usr/bin/update-mime-database", X_OK) == 0)
    {
        const std::string globs = ReadFile(DataHome() + "/mime/globs2");
        EXPECT_NE(globs.find("application/x-tidewhorl-level-set:*.twhl"), std::string::npos) << globs;
        EXPECT_NE(globs.find("application/x-vextara-round-set:*.vextaraf"), std::string::npos) << globs;
    }
    if (access("/usr/bin/xmllint", X_OK) == 0)
    {
        ProgramRun lint = RunCommand(
            {"/usr/bin/xmllint", "--noout", DataHome() + "/mime/packages/qxinstaller-levelsets.xml"}, "",
            false);
        EXPECT_EQ(lint.status, 0) << lint.output;
    }
    // No temporary file is left beside the written ones (the desktop
    // database tool, where it is installed, adds its own cache there).
    std::vector<std::string> applications = ListFolder(DataHome() + "/applications");
    applications.erase(std::remove(applications.begin(), applications.end(), "mimeinfo.cache"),
                       applications.end());
    EXPECT_EQ(applications, (std::vector<std::string>{"qxinstaller.desktop"}));
    EXPECT_EQ(ListFolder(DataHome() + "/mime/packages"),
              (std::vector<std::string>{"qxinstaller-levelsets.xml"}));

    // Uninstalling takes no program path: the script has to find its files from the same
    // environment as before.
    ProgramRun removed = RunCommand({"/bin/bash", kScript, "--uninstall"}, "", false);
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(Exists(DataHome() + "/applications/qxinstaller.desktop"));
    EXPECT_FALSE(Exists(DataHome() + "/mime/packages/qxinstaller-levelsets.xml"));
}

TEST_F(DesktopIntegration, RefusesAMissingProgram)
{
    ProgramRun run = RunCommand({"/bin/bash", kScript, Root() + "/nowhere/QXInstaller"}, "", false);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.Says("no QXInstaller program"));
    EXPECT_FALSE(Exists(DataHome() + "/applications/qxinstaller.desktop"));
}
