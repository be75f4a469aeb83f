// A debug build of a host, written in C from the header alone, makes every
// call the header gives an answer for and gets that answer: only what the
// header calls misuse ends it, with the system message the header gives.
#include "LibraryHost.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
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
    std::string const reason = QV_LAST_ERROR_NO_LIBRARY_DATA_SET;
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

// A second initialisation that is refused, after a good one and in a
// session: the library is then not initialised and the session has ended,
// so a host's draw-until-complete loop stops at once, every call the header
// answers gives its answer without a session, and a frame is misuse (which
// ends a debug host). A new initialisation starts afresh. A missing name is
// itself misuse: a debug host ends there.
TEST(DebugModeHost, ARefusedSecondInitialisationLeavesTheLibraryUninitialisedAndEndsTheSession)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    std::string const oldHost =
        "Your application is using an old version of the OrvaneLumaro library. Please "
        "contact Orvane to obtain the latest version of the SDK.";
    std::string const noName =
        "QV_Initialize: 'ApplicationName' parameter must contain the application name.";
    std::string const frameMisuse =
        "QV_DrawNextFrameIntoBuffer: Must call QV_Initialize before calling this function.";
    std::vector<std::string> const afterTheRefusal = {"complete", "loop", "value", "key", "count", "rect:3"};
    std::vector<std::string> const answered = {"complete 1", "loop 0",  "value none",
                                               "key 0",      "count 0", "rect 0 0 1 1"};
    std::vector<std::string> const again = {"init:D", "enter", "full", "complete", "shutdown", "full"};
    std::vector<std::string> const againOut = {"init 0", "enter", "full", "complete 0", "shutdown"};
    struct Case
    {
        char const* what;
        std::string refusal;           // the refused initialisation, "...:D"
        std::vector<std::string> said; // standard output as the refusal returns
        std::string usage;             // the misuse that ends a debug host
        bool debugHostEndsAtTheRefusal;
    } const cases[] = {
        {"an old interface version",
         "old:D",
         {"SYSTEM MESSAGE: Bad Lib Version ... " + oldHost, "init 5", "error " + oldHost},
         frameMisuse,
         false},
        {"no application name", "noname:D", {"init 5", "error " + noName}, noName, true},
    };
    for (Case const& c : cases)
        for (int debug : {0, 1})
        {
            SCOPED_TRACE(std::string(c.what) + ", debug mode " + std::to_string(debug));
            auto mode = [debug](std::string call)
            {
                if (call.size() > 2 && call.compare(call.size() - 2, 2, ":D") == 0)
                    call.back() = char('0' + debug);
                return call;
            };
            std::vector<std::string> calls = {"init:D", "enter", "full", c.refusal, "error"};
            calls.insert(calls.end(), afterTheRefusal.begin(), afterTheRefusal.end());
            calls.insert(calls.end(), again.begin(), again.end());
            for (std::string& call : calls)
                call = mode(call);
            ChildResult r = RunHost(bundle, calls);
            std::vector<std::string> const before = {"init 0", "enter", "full"};
            if (debug == 1 && c.debugHostEndsAtTheRefusal)
            {
                EXPECT_EQ(r.exitCode, 1) << r.Describe() << "\n" << r.out << r.err;
                EXPECT_EQ(r.out, Lines(before) + kUsageMessage + c.usage + "\n");
                EXPECT_EQ(r.err, kUsageLine + c.usage + "\n");
                continue;
            }
            std::string const out = Lines(Join({before, c.said, answered, againOut}));
            if (debug == 1)
            {
                EXPECT_EQ(r.exitCode, 1) << r.Describe() << "\n" << r.out << r.err;
                EXPECT_EQ(r.out, out + kUsageMessage + c.usage + "\n");
                EXPECT_EQ(r.err, kUsageLine + c.usage + "\n");
            }
            else
            {
                EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
                EXPECT_EQ(r.out, out + Lines({"full", "end"}));
                // The refusal's own misuse, if any, and the frame after the
                // shut-down: nothing in between is misuse.
                std::string const refusalMisuse =
                    c.debugHostEndsAtTheRefusal ? kUsageLine + c.usage + "\n" : "";
                EXPECT_EQ(r.err, refusalMisuse + kUsageLine + frameMisuse + "\n");
            }
        }
}

// A session of menu type 0 or 2 shows no page: Escape and clicks are taken
// and end nothing (a null event is none, and no misuse), so a loop that
// draws until the session is complete goes on; the host ends the session
// itself, by initialising again or shutting down (or entering another
// session).
TEST(DebugModeHost, OnlyTheHostEndsASessionOfMenuTypeZeroOrTwo)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    for (std::string const type : {"0", "2"})
    {
        SCOPED_TRACE("menu type " + type);
        ChildResult r =
            RunHost(bundle, {"init:1", "enter:" + type, "full", "key", "click", "null", "loop", "init:1",
                             "complete", "enter:" + type, "loop", "shutdown", "complete"});
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out,
                  Lines({"init 0", "enter", "full", "key 1", "click 1 1", "null 0", "loop unended", "init 0",
                         "complete 1", "enter", "loop unended", "shutdown", "complete 1", "end"}));
        EXPECT_EQ(r.err, "");
    }
}

// The forced failure of a stored debug mode 2 leaves the library initialised
// for the tests that need both, with no data set read: a session entered
// then is refused as no misuse (the host goes on, whatever the debug mode),
// a host's draw-until-complete loop stops at once, and the shut-down is no
// misuse either.
TEST(DebugModeHost, AnEntryAfterTheForcedFailureOfDebugModeTwoIsRefusedWithoutEndingTheHost)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    bundle.SetStoredInt("", "DebugMode", 2);
    std::string const forced =
        "This was a forced QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL runtime error for test purposes.";
    ChildResult r = RunHost(bundle, {"init:0", "error", "enter", "complete", "error", "loop", "count",
                                     "value", "shutdown", "complete"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
    std::vector<std::string> const out = {"init 5", "error " + forced, "enter", "complete 1"};
    ASSERT_EQ(r.out.substr(0, Lines(out).size()), Lines(out)) << r.out;
    std::string const rest = r.out.substr(Lines(out).size());
    // The last error says why there is no session, naming no function's
    // misuse.
    std::string const refused = "error The menu session was refused: ";
    EXPECT_EQ(rest.compare(0, refused.size(), refused), 0) << rest;
    EXPECT_NE(rest.find("debug mode 2"), std::string::npos) << rest;
    EXPECT_EQ(rest.substr(rest.find('\n') + 1),
              Lines({"loop 0", "count 0", "value none", "shutdown", "complete 1", "end"}));
    EXPECT_EQ(r.err, "");
}

// The library finds its folder from its own file's full path, of 1023 bytes
// at most: a longer one is refused with the reason the header gives, which
// is no misuse.
TEST(DebugModeHost, ALibraryWhosePathIsTooLongIsRefusedWithTheReasonTheHeaderGives)
{
    LibraryBundle home; // the settings and data folders
    TempDir deep;
    struct
    {
        size_t length; // of the library file's full path
        std::vector<std::string> out;
    } const table[] = {
        {1023, {"init 0", "value Crystal Reef", "shutdown", "end"}},
        {1024,
         {"init 5", "error An internal call to GetModuleFileName failed.", "value none", "complete 1",
          "end"}},
    };
    std::string const file = "/NimbrelSolution.so";
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.length);
        std::string folder = deep.Path();
        while (folder.size() + file.size() < row.length)
            folder +=
                "/" + std::string(std::min<size_t>(200, row.length - file.size() - folder.size() - 1), 'd');
        ASSERT_EQ(folder.size() + file.size(), row.length);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(symlink(TestingLibraryPath().c_str(), (folder + file).c_str()), 0);
        for (char const* set : {"/Lumaro.dat", "/Application.dat", "/Channel.dat"})
            ASSERT_EQ(symlink((BuiltSampleResources() + set).c_str(), (folder + set).c_str()), 0);
        std::vector<std::string> calls = {"init:0", "value", "shutdown"};
        if (row.out[0] != "init 0")
            calls = {"init:0", "error", "value", "complete"};
        calls.insert(calls.begin(), folder + file);
        calls.insert(calls.begin(), std::string(NIMBREL_BINARY_DIR) + "/tests/api_debug_mode_host");
        ChildResult r = RunProgram(calls);
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, Lines(row.out));
        EXPECT_EQ(r.err, "");
    }
}
