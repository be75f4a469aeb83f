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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A reader at a FIFO, as a shell's "cat FIFO &" is: it is there before the
// writer opens the FIFO, and takes whatever is written until every writer
// has closed it. It holds a writing end of its own until Finish, so that it
// never takes the time before the writer comes for the end.
//
// With leaveAfter above 0 it is a reader that leaves early, as "head -c N"
// is: the pipe holds one page, and once it has read leaveAfter bytes it
// closes its end, so that a writer with more than that page still to write
// meets a pipe with no reader.
class FifoReader
{
public:
    // Makes the FIFO at path and opens it for reading; Ready() tells.
    explicit FifoReader(std::string const& path, size_t leaveAfter = 0);
    ~FifoReader();
    FifoReader(FifoReader const&) = delete;
    FifoReader& operator=(FifoReader const&) = delete;

    bool Ready() const { return m_Read >= 0 && m_Hold >= 0; }
    // Call once the writer has ended: everything it wrote, read until the
    // end or for at most timeoutSeconds.
    std::string Finish(int timeoutSeconds = 30);

private:
    int m_Read = -1; // closed by the reading thread when it leaves early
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
    std::string printed;

    {
        SCOPED_TRACE("a new name: created");
        std::string const name = dir.Path("new/picture.png");
        ::mkdir(dir.Path("new").c_str(), 0700);
        ChildResult const r = write(name, "");
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_TRUE(picture(name));
        EXPECT_EQ(TempDir::List(dir.Path("new")), std::vector<std::string>{"picture.png"})
            << "no temporary left";
        // What the program prints besides, with the name it was given.
        printed = r.out;
        for (size_t at = printed.find(name); at != std::string::npos; at = printed.find(name, at))
            printed.replace(at, name.size(), "/dev/stdout");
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
        SCOPED_TRACE("/dev/stdout, standard output going into a file: the picture goes where the prints go");
        std::string const output = dir.Path("stdout.png");
        ChildResult const r = write("/dev/stdout", output);
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        // The picture whole, from its signature to the end of its last
        // chunk (IEND, its CRC after it), amid what the program printed.
        std::string const bytes = TempDir::ReadFile(output);
        size_t const start = bytes.find("\x89PNG\r\n\x1a\n");
        size_t const end = bytes.find("IEND", start == std::string::npos ? 0 : start);
        ASSERT_TRUE(start != std::string::npos && end != std::string::npos && end + 8 <= bytes.size())
            << bytes.size() << " bytes";
        EXPECT_TRUE(IsPngOfSize(bytes.substr(start, end + 8 - start), width, height));
        EXPECT_EQ(bytes.substr(0, start) + bytes.substr(end + 8), printed);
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

// How one program writes two pictures in one run: the first to the name
// first, then the second to the name second. The result of the run.
using WritePicturesTo = std::function<ChildResult(std::string const& first, std::string const& second)>;

// Runs the program once for each kind of name its first picture cannot be
// written to, and for the names it can: a picture not written is a failed
// write, whatever stands at the name (a pipe whose reader left too, never
// the end of the program by a signal), said with the system's error; the
// program goes on (its next picture is written whole) and its run ends with
// a non-zero status. The pictures are width x height.
inline void ExpectAPictureNotWrittenToBeSaidAndTheRunToGoOn(WritePicturesTo const& write, int width,
                                                            int height)
{
    TempDir dir;
    ::mkdir(dir.Path("folder").c_str(), 0700);
    ASSERT_EQ(mkfifo(dir.Path("unread").c_str(), 0600), 0);
    enum class Reader
    {
        None,
        Whole,
        LeavesAfter10Bytes
    };
    struct
    {
        char const* what;
        std::string name;
        Reader reader;
        int error; // 0: written
    } const table[] = {
        {"a FIFO whose reader leaves after 10 bytes", dir.Path("leaving"), Reader::LeavesAfter10Bytes, EPIPE},
        {"a device with no space", "/dev/full", Reader::None, ENOSPC},
        {"a folder", dir.Path("folder"), Reader::None, EISDIR},
        {"a FIFO no one reads", dir.Path("unread"), Reader::None, ENXIO},
        {"a plain file", dir.Path("plain.png"), Reader::None, 0},
        {"a FIFO read whole", dir.Path("read"), Reader::Whole, 0},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::string const second = dir.Path("second.png");
        std::remove(second.c_str());
        std::unique_ptr<FifoReader> reader;
        if (row.reader != Reader::None)
        {
            reader = std::make_unique<FifoReader>(row.name, row.reader == Reader::Whole ? 0 : 10);
            ASSERT_TRUE(reader->Ready());
        }
        ChildResult const r = write(row.name, second);
        std::string const read = reader ? reader->Finish() : std::string();
        EXPECT_TRUE(r.exited) << r.Describe() << r.err;
        std::string const next = TempDir::ReadFile(second);
        EXPECT_TRUE(IsPngOfSize(next, width, height)) << "the next picture, " << next.size() << " bytes";
        std::string const said = "cannot write " + row.name + ": " + std::strerror(row.error);
        if (row.error != 0)
        {
            EXPECT_NE(r.exitCode, 0) << r.Describe();
            EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        }
        else
        {
            EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
            EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
            EXPECT_TRUE(IsPngOfSize(reader ? read : TempDir::ReadFile(row.name), width, height));
        }
        if (row.reader == Reader::LeavesAfter10Bytes)
        {
            EXPECT_EQ(read.size(), 10u);
            // A picture the pipe's page holds whole is written before the
            // reader leaves, and never meets a pipe without one.
            EXPECT_GT(next.size(), 4096u + 10u) << "the picture is too small for this row";
        }
    }
}

// How one program writes its output to a name, as ExpectAPictureWrittenAsItsNameMeans
// has it; the run is bounded in time by the caller (a writer that waits for
// a pipe's reader shows as timed out).
using WriteOutputTo = WritePictureTo;

// Runs the program once for each kind of name a user may give for its
// output and checks where the bytes went: expected is what it writes to a
// new name; printed(name) what it prints on standard output after writing
// to name. A program that seeks in its output (seeks) gets no FIFO.
inline void ExpectAnOutputWrittenAsItsNameMeans(WriteOutputTo const& write, std::string const& expected,
                                                std::function<std::string(std::string const&)> const& printed,
                                                bool seeks = false)
{
    TempDir dir;
    auto ran = [](ChildResult const& r) { return r.exited && r.exitCode == 0; };
    auto isLink = [](std::string const& path)
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    };
    ::mkdir(dir.Path("out").c_str(), 0700);
    ::mkdir(dir.Path("target").c_str(), 0700);
    dir.WriteFile("target/kept", "older contents");
    ASSERT_EQ(symlink(dir.Path("target/kept").c_str(), dir.Path("out/absolute").c_str()), 0);
    ASSERT_EQ(symlink("../target/kept", dir.Path("out/relative").c_str()), 0);
    ASSERT_EQ(symlink("relative", dir.Path("out/chain").c_str()), 0);
    ASSERT_EQ(symlink("../target/made", dir.Path("out/dangling").c_str()), 0);
    struct
    {
        char const* what;
        char const* name;    // below dir
        char const* written; // the file that must hold the output, below dir
        bool link;           // the name stays a link
    } const written[] = {
        {"a new name: created", "out/new", "out/new", false},
        {"a regular file: replaced", "out/regular", "out/regular", false},
        {"a link to a regular file: its target written", "out/absolute", "target/kept", true},
        {"a relative link: its target written", "out/relative", "target/kept", true},
        {"a link to a link: the last target written", "out/chain", "target/kept", true},
        {"a dangling link: its target created", "out/dangling", "target/made", true},
    };
    for (auto const& row : written)
    {
        SCOPED_TRACE(row.what);
        if (std::string(row.name) == "out/regular")
            dir.WriteFile(row.name, "older contents");
        dir.WriteFile("target/kept", "older contents");
        ChildResult const r = write(dir.Path(row.name), "");
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_EQ(TempDir::ReadFile(dir.Path(row.written)), expected);
        EXPECT_EQ(isLink(dir.Path(row.name)), row.link);
    }
    // No temporary is left anywhere, and no link became a file.
    EXPECT_EQ(TempDir::List(dir.Path("out")),
              (std::vector<std::string>{"absolute", "chain", "dangling", "new", "regular", "relative"}));
    EXPECT_EQ(TempDir::List(dir.Path("target")), (std::vector<std::string>{"kept", "made"}));

    if (!seeks)
    {
        SCOPED_TRACE("a FIFO with a reader: the reader gets the output");
        std::string const name = dir.Path("fifo");
        FifoReader reader(name);
        ASSERT_TRUE(reader.Ready());
        ChildResult const r = write(name, "");
        std::string const bytes = reader.Finish();
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_EQ(bytes, expected);
        struct stat info;
        EXPECT_TRUE(lstat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "still a FIFO";
    }
    {
        SCOPED_TRACE("a FIFO no one reads: refused at once");
        std::string const name = dir.Path("unread");
        ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
        ChildResult const r = write(name, "");
        EXPECT_FALSE(r.timedOut) << "waited for a reader";
        EXPECT_TRUE(r.exited && r.exitCode != 0) << r.Describe();
        struct stat info;
        EXPECT_TRUE(lstat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "still a FIFO";
    }
    {
        SCOPED_TRACE("a folder: refused, left as it was");
        std::string const name = dir.Path("folder");
        dir.WriteFile("folder/inside", "kept");
        ChildResult const r = write(name, "");
        EXPECT_TRUE(r.exited && r.exitCode != 0) << r.Describe();
        EXPECT_EQ(TempDir::List(name), std::vector<std::string>{"inside"});
    }
    {
        SCOPED_TRACE("/dev/stdout, standard output going into a file: written where the prints go");
        std::string const output = dir.Path("stdout");
        ChildResult const r = write("/dev/stdout", output);
        EXPECT_TRUE(ran(r)) << r.Describe() << r.err;
        EXPECT_EQ(TempDir::ReadFile(output), expected + printed("/dev/stdout"));
        bool const kept = isLink("/dev/stdout");
        EXPECT_TRUE(kept) << "the system's own link stays";
        if (!kept && unlink("/dev/stdout") == 0)
        {
            EXPECT_EQ(symlink("/proc/self/fd/1", "/dev/stdout"), 0);
        }
    }
}

// Runs write in a child whose standard output (or another descriptor) is a
// regular file, between two prints of its own, once for each name the
// system gives an open descriptor: the file must hold the first print, the
// bytes and the second print, in that order.
inline void ExpectOwnDescriptorsWrittenAtTheirOffset(
    std::function<bool(std::string const& name, std::string const& bytes)> const& write)
{
    TempDir dir;
    std::string const bytes = "the output's own bytes\n";
    int const kOther = 7; // a descriptor other than standard output
    struct
    {
        char const* name;
        int descriptor;
    } const table[] = {
        {"/dev/stdout", 1},      {"/dev/fd/1", 1},      {"/proc/self/fd/1", 1},
        {"/proc/<pid>/fd/1", 1}, {"/dev/fd/7", kOther}, {"/proc/self/fd/7", kOther},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.name);
        std::string const file = dir.Path("output");
        ChildResult const r = RunInChild(
            [&]
            {
                int const fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0 || dup2(fd, row.descriptor) < 0)
                    _exit(3);
                close(fd);
                std::string name = row.name;
                if (name.find("<pid>") != std::string::npos)
                    name.replace(name.find("<pid>"), 5, std::to_string(getpid()));
                auto print = [&](char const* text)
                {
                    if (row.descriptor == 1)
                        std::fputs(text, stdout);
                    else if (::write(row.descriptor, text, std::strlen(text)) < 0)
                        _exit(4);
                };
                print("before\n");
                if (!write(name, bytes))
                {
                    std::fprintf(stderr, "not written: %s\n", std::strerror(errno));
                    _exit(1);
                }
                print("after\n");
                std::fflush(stdout);
            },
            30);
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(TempDir::ReadFile(file), "before\n" + bytes + "after\n");
        struct stat info;
        bool const kept = lstat("/dev/stdout", &info) == 0 && S_ISLNK(info.st_mode);
        EXPECT_TRUE(kept) << "the system's own link stays";
        if (!kept && unlink("/dev/stdout") == 0)
        {
            EXPECT_EQ(symlink("/proc/self/fd/1", "/dev/stdout"), 0);
        }
    }
}
