// A debug build of a host, written in C from the header alone, makes every
// call the header gives an answer for and gets that answer: only what the
// header calls misuse ends it, with the system message the header gives.
#include "LibraryHost.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string const kNoError = "Extended error information is not available for the last error.";
std::string const kUsageLine = "Error In OrvaneLumaro API Usage: ";
std::string const kUsageMessage = "SYSTEM MESSAGE: Error In OrvaneLumaro API Usage ... ";

ChildResult RunHost(LibraryBundle const& bundle, std::vector<std::string> const& calls)
{
    std::vector<std::string> argv = {std::string(NIMBREL_BINARY_DIR) + "/tests/api_debug_mode_host",
                                     bundle.LibraryPath()};
    argv.insert(argv.end(), calls.begin(), calls.end());
    return RunProgram(argv);
}

std::string Lines(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::string const& line : lines)
        text += line + "\n";
    return text;
}

// What every call the header answers without a session gives, in the
// host's order: the last error as given, complete, no rectangles, the
// one-pixel rectangle for any index, the key not taken, the defaults.
std::vector<std::string> const kAnsweredCalls = {"error",  "complete", "count", "rect:0",
                                                 "rect:5", "key",      "value", "number"};
std::vector<std::string> AnswersWithoutASession(std::string const& error)
{
    return {"error " + error, "complete 1", "count 0",    "rect 0 0 1 1",
            "rect 0 0 1 1",   "key 0",      "value none", "number 7"};
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> const& parts)
{
    std::vector<std::string> all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
} // namespace

TEST(DebugModeHost, AskingWhyAfterARefusedInitialisationIsAnsweredWithTheReason)
{
    // No "Lumaro.dat": the library refuses to start. Before it, after it and
    // after a second refusal, every answered call is answered, and the last
    // error names the missing data set.
    LibraryBundle bundle;
    ChildResult r = RunHost(bundle, Join({kAnsweredCalls, {"init:1"}, kAnsweredCalls, {"init:1", "error"}}));
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
    std::string const reason =
        "The library's data set \"Lumaro.dat\" is missing from the library's folder or cannot be read.";
    EXPECT_EQ(r.out, Lines(Join({AnswersWithoutASession(kNoError),
                                 {"init 5"},
                                 AnswersWithoutASession(reason),
                                 {"init 5", "error " + reason, "end"}})));
    EXPECT_EQ(r.err.find(kUsageLine), std::string::npos) << r.err;
}

TEST(DebugModeHost, AnsweredCallsAfterShutDownAndSessionsOfEveryDrawTypeAreNotMisuse)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    // Sessions drawn only with full frames, drawn minimally without ever
    // asking for the rectangles, and entered but never drawn: the header
    // asks for neither draw type nor rectangle calls before a shut-down.
    struct Case
    {
        char const* what;
        std::vector<std::string> session;
        std::vector<std::string> out;
    } const cases[] = {
        {"full frames only",
         {"enter", "full", "count", "rect:0", "full", "count"},
         {"enter", "full", "count 1", "rect 0 0 540 720", "full", "count 1"}},
        {"minimal frames, rectangles never asked",
         {"enter", "full", "minimal", "minimal"},
         {"enter", "full", "minimal", "minimal"}},
        {"never drawn", {"enter"}, {"enter"}},
    };
    for (int debug : {1, 0})
        for (Case const& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + ", debug mode " + std::to_string(debug));
            std::string const init = "init:" + std::to_string(debug);
            ChildResult r = RunHost(bundle, Join({{init, "value"}, c.session, {"shutdown"}, kAnsweredCalls}));
            ASSERT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
            EXPECT_EQ(r.out, Lines(Join({{"init 0", "value Crystal Reef"},
                                         c.out,
                                         {"shutdown"},
                                         AnswersWithoutASession(kNoError),
                                         {"end"}})));
            EXPECT_EQ(r.err.find(kUsageLine), std::string::npos) << r.err;
        }
}

TEST(DebugModeHost, WhatTheHeaderCallsMisuseEndsADebugHostAndIsRefusedOtherwise)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    std::string const noName =
        "QV_Initialize: 'ApplicationName' parameter must contain the application name.";
    std::string const badPitch = "QV_DrawNextFrameIntoBuffer: Invalid 'PitchInBytes' parameter.";
    struct Case
    {
        char const* what;
        std::vector<std::string> calls;  // made with debug mode 0; "init:1"/"noname:1" for a debug host
        std::vector<std::string> out;    // with debug mode 0, after the calls
        std::vector<std::string> before; // what a debug host prints before it ends
        std::string usage;
    } const cases[] = {
        // A null name initialises nothing: no value is found.
        {"no application name",
         {"noname:D", "error", "complete", "value"},
         {"init 5", "error " + noName, "complete 1", "value none"},
         {},
         noName},
        // A pitch of 0 or below writes nothing and reports no rectangle.
        {"pitch 0",
         {"init:D", "enter", "pitch:0", "count", "error"},
         {"init 0", "enter", "pitch 0", "count 0", "error " + badPitch},
         {"init 0", "enter"},
         badPitch},
        {"pitch -2880",
         {"init:D", "enter", "full", "pitch:-2880", "count", "error"},
         {"init 0", "enter", "full", "pitch 0", "count 0", "error " + badPitch},
         {"init 0", "enter", "full"},
         badPitch},
    };
    for (Case const& c : cases)
        for (int debug : {0, 1})
        {
            SCOPED_TRACE(std::string(c.what) + ", debug mode " + std::to_string(debug));
            std::vector<std::string> calls = c.calls;
            calls[0].back() = char('0' + debug);
            ChildResult r = RunHost(bundle, calls);
            EXPECT_EQ(r.err.find(kUsageLine + c.usage + "\n"), 0u) << r.err;
            if (debug == 0)
            {
                EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
                EXPECT_EQ(r.out, Lines(Join({c.out, {"end"}})));
            }
            else
            {
                EXPECT_EQ(r.exitCode, 1) << r.Describe() << "\n" << r.out << r.err;
                EXPECT_EQ(r.out, Lines(c.before) + kUsageMessage + c.usage + "\n");
            }
        }
}
