// The shared test helpers: other tests trust what these report.
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Checks the helpers that run a function or a program in a child process, and the temporary
// folders. A ChildResult has to tell a normal exit, a signal and a timeout apart, and carry both
// output streams. The folder tests build their object in an inner block, so its destructor has run
// before the final checks look at what remains.
TEST(ChildProcess, CapturesBothStreamsAndTheExitCode)
{
    ChildResult r = RunInChild(
        []
        {
            std::printf("to out");
            std::fprintf(stderr, "to err");
            std::exit(3);
        });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "to out");
    EXPECT_EQ(r.err, "to err");
}

TEST(ChildProcess, AReturningFunctionEndsWithZeroAndFlushes)
{
    // The text has no newline and the function neither flushes nor exits, so the output arrives
    // only if the helper flushes it.
    ChildResult r = RunInChild([] { std::printf("buffered"); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "buffered");
}

TEST(ChildProcess, LargeOutputOnBothStreamsDoesNotBlock)
{
    ChildResult r = RunInChild(
        []
        {
            // 20000 rounds of 10 bytes make 200000 per stream, more than a default Linux pipe
            // holds; draining one stream before the other would leave the child stuck.
            for (int i = 0; i < 20000; ++i)
            {
                std::fputs("0123456789", stdout);
                std::fputs("abcdefghij", stderr);
            }
        });
    EXPECT_EQ(r.out.size(), 200000u);
    EXPECT_EQ(r.err.size(), 200000u);
}

TEST(ChildProcess, ReportsSignalsAndTimeouts)
{
    ChildResult r = RunInChild([] { raise(SIGTERM); });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGTERM);

    ChildResult slow = RunInChild([] { sleep(30); }, 1);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.exited);
    EXPECT_EQ(slow.Describe(), "timed out");
}

TEST(ChildProcess, RunsProgramsWithInput)
{
    ChildResult r = RunProgram({"cat"}, "line one\nline two\n");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "line one\nline two\n");

    ChildResult missing = RunProgram({"/nonexistent/program"});
    EXPECT_EQ(missing.exitCode, 127);
}

TEST(ChildProcess, AProgramThatLeavesItsInputUnreadDoesNotEndTheCaller)
{
    // More input than a pipe holds, for a program that never reads it: the
    // writes fail with a broken pipe, which must not kill the test process.
    ChildResult outer = RunInChild(
        []
        {
            // Sends 1 MiB from inside an outer child, so a SIGPIPE would end that child and show
            // in outer.exited rather than kill the test run.
            ChildResult r = RunProgram({"true"}, std::string(1 << 20, 'x'));
            std::printf("exit code %d", r.exitCode);
        });
    ASSERT_TRUE(outer.exited) << outer.Describe();
    EXPECT_EQ(outer.out, "exit code 0");
}

TEST(TempDir, IsRemovedWithItsContents)
{
    std::string path;
    {
        TempDir dir;
        path = dir.Path();
        dir.WriteFile("a/b/c.txt", "abc");
        EXPECT_EQ(TempDir::ReadFile(dir.Path("a/b/c.txt")), "abc");
        EXPECT_EQ(TempDir::List(dir.Path("a")), std::vector<std::string>{"b"});
    }
    EXPECT_FALSE(TempDir::Exists(path));
}

TEST(TempHome, PointsTheUserFoldersAwayAndRestoresThem)
{
    char const* before = std::getenv("HOME");
    // Copied at once, since changing the environment may invalidate the pointer getenv returned.
    std::string savedHome = before ? before : "";
    {
        TempHome home;
        EXPECT_EQ(std::getenv("HOME"), home.Home());
        EXPECT_EQ(std::getenv("XDG_DATA_HOME"), home.DataHome());
        EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), home.ConfigHome());
        EXPECT_EQ(std::getenv("NIMBREL_SHARED_DIR"), home.SharedDir());
        // rfind from position 0 can match only at the start, so 0 means that the home path begins
        // with the temporary folder's path.
        EXPECT_EQ(home.Home().rfind(home.Path(), 0), 0u);
        EXPECT_TRUE(TempDir::Exists(home.SharedDir()));
    }
    {
        TempHome home(false);
        EXPECT_EQ(std::getenv("NIMBREL_SHARED_DIR"), nullptr);
    }
    char const* after = std::getenv("HOME");
    // An unset HOME is compared as an empty string on both sides, which keeps a null pointer out
    // of the comparison.
    EXPECT_EQ(after ? after : "", savedHome);
}
