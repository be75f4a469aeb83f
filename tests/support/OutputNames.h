// The names a user may give a program for a file it writes, and what each
// must come to: a link is written through to its target and stays a link, a
// pipe's reader gets the bytes, /dev/stdout reaches the file standard output
// goes to, a regular file is replaced and a new name created. Every program
// that writes a picture a user names runs the same table.
#pragma once

#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A reader at a FIFO, as a shell's "cat FIFO &" is: it is there before the
// writer opens the FIFO, and takes whatever is written until every writer
// has closed it. It holds a writing end of its own until Finish, so that it
// never takes the time before the writer comes for the end.
class FifoReader
{
public:
    // Makes the FIFO at path and opens it for reading; Ready() tells.
    explicit FifoReader(std::string const& path);
    ~FifoReader();
    FifoReader(FifoReader const&) = delete;
    FifoReader& operator=(FifoReader const&) = delete;

    bool Ready() const { return m_Read >= 0 && m_Hold >= 0; }
    // Call once the writer has ended: everything it wrote, read until the
    // end or for at most timeoutSeconds.
    std::string Finish(int timeoutSeconds = 30);

private:
    int m_Read = -1;
    int m_Hold = -1;
    std::atomic<bool> m_Finishing{false};
    std::atomic<long long> m_DeadlineMs{0};
    std::string m_Bytes;
    std::thread m_Thread;
};

// Whether the bytes are a PNG picture libpng reads, of width x height.
bool IsPngOfSize(std::string const& bytes, int width, int height);

// How one program writes a picture to a name: with outputFile not empty its
// standard output goes into that file. The result of the run.
using WritePictureTo = std::function<ChildResult(std::string const& name, std::string const& outputFile)>;

// Runs the program once for each kind of name and checks where the picture
// went; the picture is width x height.
inline void ExpectAPictureWrittenAsItsNameMeans(WritePictureTo const& write, int width, int height)
{
    TempDir dir;
    auto picture = [&](std::string const& path)
    {
        bool exists = false;
        std::string const bytes = TempDir::ReadFile(path, &exists);
        return exists && IsPngOfSize(bytes, width, height);
    };
    auto isLink = [](std::string const& path)
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    };
    auto ran = [](ChildResult const& r) { return r.exited && r.exitCode == 0; };

    {
        SCOPED_TRACE("a new name: created");
        std::string const name = dir.Path("new/picture.png");
        ::mkdir(dir.Path("new").c_str(), 0700);
        ChildResult const r = write(name, "");
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_TRUE(picture(name));
        EXPECT_EQ(TempDir::List(dir.Path("new")), std::vector<std::string>{"picture.png"}) << "no temporary left";
    }
    {
        SCOPED_TRACE("a regular file: replaced");
        std::string const name = dir.WriteFile("regular/picture.png", "an older picture");
        ChildResult const r = write(name, "");
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_TRUE(picture(name));
        EXPECT_EQ(TempDir::List(dir.Path("regular")), std::vector<std::string>{"picture.png"});
    }
    {
        SCOPED_TRACE("a link to a regular file in another folder: the target written, the link kept");
        std::string const target = dir.WriteFile("target/kept.png", "an older picture");
        std::string const name = dir.Path("linked/picture.png");
        ::mkdir(dir.Path("linked").c_str(), 0700);
        ASSERT_EQ(symlink("../target/kept.png", name.c_str()), 0);
        ChildResult const r = write(name, "");
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_TRUE(isLink(name)) << "the link is kept";
        EXPECT_TRUE(picture(target)) << "the target holds the picture";
        EXPECT_EQ(TempDir::List(dir.Path("linked")), std::vector<std::string>{"picture.png"});
        EXPECT_EQ(TempDir::List(dir.Path("target")), std::vector<std::string>{"kept.png"});
    }
    {
        SCOPED_TRACE("a FIFO with a reader: the reader gets the picture");
        std::string const name = dir.Path("fifo.png");
        FifoReader reader(name);
        ASSERT_TRUE(reader.Ready());
        ChildResult const r = write(name, "");
        std::string const bytes = reader.Finish();
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_TRUE(IsPngOfSize(bytes, width, height)) << bytes.size() << " bytes read";
        struct stat info;
        EXPECT_TRUE(lstat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "still a FIFO";
    }
    {
        SCOPED_TRACE("/dev/stdout, standard output going into a file: the file gets the picture");
        std::string const output = dir.Path("stdout.png");
        ChildResult const r = write("/dev/stdout", output);
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_TRUE(picture(output));
        // A writer that renamed over the name it was given replaced the
        // system's own link, run as root: it is put back at once.
        bool const kept = isLink("/dev/stdout");
        EXPECT_TRUE(kept) << "the system's own link stays";
        if (!kept && unlink("/dev/stdout") == 0)
        {
            EXPECT_EQ(symlink("/proc/self/fd/1", "/dev/stdout"), 0);
        }
    }
}
