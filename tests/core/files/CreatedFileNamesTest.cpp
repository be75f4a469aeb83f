// Where a file created under a name a user gives is written: through links
// to their target, straight into a pipe, a device or one of the process's
// own open descriptors, and replaced atomically only where a regular file or
// nothing stands.
#include "core/files/CFile.h"
#include "support/ChildProcess.h"
#include "support/OutputNames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Creates the file under a name the user gave and writes the bytes in it.
bool CreateAndWrite(std::string const& name, std::string const& bytes)
{
    CFile file;
    errno = 0;
    if (!file.Open(name.c_str(), FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_NAME_UNCHANGED))
        return false;
    bool const written = file.Write(bytes.data(), unsigned(bytes.size())) == bytes.size();
    return file.Close() && written;
}

// The same in a child, bounded in time, its standard output going into
// outputFile when one is given; exit status 1 when it failed.
ChildResult CreateAndWriteInChild(std::string const& name, std::string const& bytes,
                                  std::string const& outputFile)
{
    return RunInChild(
        [&]
        {
            if (!outputFile.empty())
            {
                std::fflush(stdout);
                if (!std::freopen(outputFile.c_str(), "w", stdout))
                    _exit(3);
            }
            if (!CreateAndWrite(name, bytes))
            {
                std::fprintf(stderr, "not written: %s\n", std::strerror(errno));
                _exit(1);
            }
        },
        20);
}
} // namespace

TEST(CreatedFileNames, AFileIsCreatedWhereItsNameLeads)
{
    std::string const bytes = "the new contents\n";
    ExpectAnOutputWrittenAsItsNameMeans([&](std::string const& name, std::string const& outputFile)
                                        { return CreateAndWriteInChild(name, bytes, outputFile); },
                                        bytes, [](std::string const&) { return std::string(); });
}

TEST(CreatedFileNames, AnOpenDescriptorNamedIsWrittenAtItsOffset)
{
    ExpectOwnDescriptorsWrittenAtTheirOffset(CreateAndWrite);
}

TEST(CreatedFileNames, ARegularFileReplacedKeepsItsOldContentsWhenAWriteFails)
{
    // Written through a link or not, a regular file is replaced as a whole
    // or not at all: past a file-size limit the old contents stay.
    TempDir dir;
    dir.WriteFile("plain", "old");
    dir.WriteFile("target/kept", "old");
    ASSERT_EQ(symlink("target/kept", dir.Path("link").c_str()), 0);
    for (char const* name : {"plain", "link"})
    {
        SCOPED_TRACE(name);
        ChildResult const r = RunInChild(
            [&]
            {
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit const limit = {4096, 4096};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(3);
                _exit(CreateAndWrite(dir.Path(name), std::string(65536, 'x')) ? 0 : 1);
            },
            20);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(TempDir::ReadFile(dir.Path(name)), "old");
    }
    EXPECT_EQ(TempDir::List(dir.Path()), (std::vector<std::string>{"link", "plain", "target"}));
    EXPECT_EQ(TempDir::List(dir.Path("target")), std::vector<std::string>{"kept"});
}
