// The engine library as a host sees it: the real NimbrelSolution.so loaded
// with dlopen from a bundle in a temporary home, driven through its exports.
// Cases that end the process, or whose standard streams are checked, run in
// a child process.
#include "LibraryHost.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

// The weak declaration lets the program link without the sanitizer runtime, which defines this
// function. In such a build its address is null, so a caller must test the address before the
// call, as the heap-growth test does before it skips.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{
// The number comes back as text in places that do not use the constant: the expected call-log
// lines and the settings key looked for under Registry both spell out 1234. A change here needs
// the same change there.
int const kApplicationID = 1234;
// Starts each usage line on standard error. The system message on standard output has a wording of
// its own, ending in "... " instead of ": ", so the two prefixes cannot be shared.
const std::string kUsage = "Error In OrvaneLumaro API Usage: ";

// Joins the expected lines of a child's output. The last line gets its newline too, so {"a", "b"}
// becomes "a\nb\n", and an empty list gives the empty text, which stands for no output at all.
std::string Lines(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::string const& line : lines)
        text += line + "\n";
    return text;
}

// A bundle whose three data sets carry the name-value lists given.
void AddNameValueDataSets(LibraryBundle const& bundle,
                          std::vector<std::pair<std::string, std::string>> const& lumaro,
                          std::vector<std::pair<std::string, std::string>> const& application,
                          std::vector<std::pair<std::string, std::string>> const* channel)
{
    bundle.AddDataSet("Lumaro.dat", {{"Resources/Lumaro.nameval.txt", NameValueListFile(lumaro)},
                                     {"Resources/Lumaro.version.txt", VersionRecordFile(12, "")}});
    bundle.AddDataSet("Application.dat",
                      {{"Resources/Application.nameval.txt", NameValueListFile(application)}});
    // A null channel leaves Channel.dat out of the bundle altogether, which is a different case
    // from a channel list with nothing in it: that would still be packed as a data set.
    if (channel)
        bundle.AddDataSet("Channel.dat", {{"Resources/Channel.nameval.txt", NameValueListFile(*channel)}});
}

// The library's data set with nothing in it but an empty list of named
// values: what an initialisation needs.
void AddLibraryDataSet(LibraryBundle const& bundle)
{
    bundle.AddDataSet("Lumaro.dat", {{"Resources/Lumaro.nameval.txt", NameValueListFile({})}});
}

// The initialisation of a host with nothing unusual about it: no debug build and the current
// interface version. The result is 0 on success. A debug mode stored in the bundle still has its
// effect, so with mode 2 this returns QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL.
uint16_t InitializeNormally(LoadedLibrary& lib)
{
    return lib.Initialize(kApplicationID, "Sample Game", 3, 9.95f, 0, QV_API_VERSION);
}
} // namespace

// ---------------------------------------------------------------------------
// The library file
// ---------------------------------------------------------------------------

TEST(LibraryFile, ExportsExactlyTheNineteenQvdllFunctions)
{
    // With -D nm reads the dynamic symbol table, which is what a host's dlsym searches, and
    // --defined-only drops the symbols that the library merely imports from others.
    ChildResult nm = RunProgram({"nm", "-D", "--defined-only", BuiltLibraryPath()});
    ASSERT_TRUE(nm.exited && nm.exitCode == 0) << nm.Describe() << nm.err;
    std::vector<std::string> names;
    std::istringstream lines(nm.out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // "T" is a global symbol in the code section. An exported variable or a weak symbol, such
        // as an inline function or a template instance that slipped out, carries another letter
        // and is reported here with its whole line.
        EXPECT_EQ(type, "T") << line;
        names.push_back(name);
    }
    // Sorted by byte value, so the comparison does not hang on the order in which nm prints. The
    // expected list has to stay in that same order: a new export goes in at its sorted place, not
    // at the end.
    std::sort(names.begin(), names.end());
    std::vector<std::string> const expected = {"qvdll_DrawNextFrameIntoBuffer",
                                               "qvdll_EnableWindowsMouseCursor",
                                               "qvdll_EnterMenuSession",
                                               "qvdll_GetDLLVersionAsInt",
                                               "qvdll_GetDLLVersionAsString",
                                               "qvdll_GetLastErrorInformation",
                                               "qvdll_GetNumberOfRectsToUpdate",
                                               "qvdll_GetUpdateRect",
                                               "qvdll_GetValueAsFloat",
                                               "qvdll_GetValueAsInt",
                                               "qvdll_GetValueAsString",
                                               "qvdll_HandleMacEvent",
                                               "qvdll_Initialize",
                                               "qvdll_IsASystemUpdateRequired",
                                               "qvdll_IsTheMenuSessionComplete",
                                               "qvdll_SetMousePosition",
                                               "qvdll_SetPalette",
                                               "qvdll_SetTrackingMetadata",
                                               "qvdll_ShutDown"};
    EXPECT_EQ(names, expected);
}

// The dynamic loader of glibc never unmaps a library once one of its unique symbols is bound. GCC
// can emit such symbols for static variables in inline functions and templates, so ordinary code
// may bring one in. The tests that unload the library and load it anew depend on there being none.
TEST(LibraryFile, HasNoUniqueSymbolsThatWouldPinItInMemory)
{
    // The wide form (-W) keeps each symbol on one line. The binding column reads UNIQUE for the
    // symbols in question, and the search below runs over the whole output, so a symbol with that
    // word in its name would fail the test too.
    ChildResult readelf = RunProgram({"readelf", "--dyn-syms", "-W", BuiltLibraryPath()});
    ASSERT_TRUE(readelf.exited && readelf.exitCode == 0) << readelf.Describe();
    EXPECT_EQ(readelf.out.find("UNIQUE"), std::string::npos);
}

TEST(LibraryFile, NamesNoTestVariableOfTheEnvironment)
{
    // A user's environment must not reach the shipped library's timing: the
    // tests' frame-time variable is known to the testing library only.
    auto holdsTheName = [](std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function named bytes instead of reading the file into a string.
        std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !bytes.empty() && bytes.find("NIMBREL_TEST_") != std::string::npos;
    };
    EXPECT_FALSE(holdsTheName(BuiltLibraryPath()));
    // The counter-check for the line above: it proves that the search finds the prefix where it is
    // present. If the variables were given another prefix, this line would fail, while the one
    // above would go on passing without testing anything.
    EXPECT_TRUE(holdsTheName(TestingLibraryPath()));
}

// ---------------------------------------------------------------------------
// Version, initialisation checks, debug modes
// ---------------------------------------------------------------------------

TEST(Version, TextAndBuildNumberWithoutInitialising)
{
    // The bundle gets no data set and Initialize is not called, so both version exports have to
    // answer from the library alone.
    LibraryBundle bundle;
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_TRUE(lib.IsLoaded()) << lib.LoadError();
    // The build number stands in this text and in the integer below, and once more in the expected
    // output of the host tool at the end of the file. A new build changes all three together.
    EXPECT_STREQ(lib.GetDLLVersionAsString(), "Orvane Lumaro DLL Version 3.0 Build 5");
    EXPECT_EQ(lib.GetDLLVersionAsInt(), 5);
}

// Each row sets a stored debug mode, the host's debug flag and an interface version, then compares
// the exit code and both output streams. The place where the output stops shows where the process
// ended. With mode 3 and a debug build Initialize itself ends it, so not even "result" is printed.
// With mode 2 Initialize returns 5, and the later misuse ends the process before "still running".
TEST(Initialize, InterfaceVersionStoredDebugModeAndDebugBuild)
{
    char const oldLibrary[] = "Your application is using an old version of the OrvaneLumaro library. Please "
                              "contact Orvane to obtain the latest version of the SDK.";
    char const forced[] =
        "This was a forced QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL runtime error for test purposes.";
    char const debugBuild[] = "Application was built with debug mode ON.";
    char const badDefault[] = "QV_GetValueAsInt: Invalid 'DefaultValue' parameter.";
    std::string const systemMessage = "SYSTEM MESSAGE: Error In OrvaneLumaro API Usage ... ";
    // After the initialisation the child reports the last error and then
    // misuses an export, so each row shows whether the process goes on.
    struct
    {
        char const* what;
        int storedDebugMode; // "DebugMode" in the settings store; 0 for none
        unsigned short builtWithDebugMode;
        int apiVersion;
        int exitCode;
        std::string out; // standard output: the system messages
        std::string err; // standard error: results and usage lines
    } const table[] = {
        // The refused host is not initialised: asking why is no misuse,
        // and hands out the reason.
        {"old interface version", 0, 0, 5, 0,
         std::string("SYSTEM MESSAGE: Bad Lib Version ... ") + oldLibrary + "\n",
         Lines({"result 5", std::string("last error ") + oldLibrary, kUsage + badDefault, "still running"})},
        // The forced failure leaves the library initialised, and a stored
        // debug mode makes the misuse end the process.
        {"stored debug mode 2", 2, 0, QV_API_VERSION, 1, systemMessage + badDefault + "\n",
         Lines({"result 5", std::string("last error ") + forced, kUsage + badDefault})},
        {"stored debug mode with a debug build", 3, 1, QV_API_VERSION, 1, systemMessage + debugBuild + "\n",
         Lines({kUsage + debugBuild})},
        {"debug build without a stored mode", 0, 1, QV_API_VERSION, 1, systemMessage + badDefault + "\n",
         Lines({"result 0", "last error Extended error information is not available for the last error.",
                kUsage + badDefault})},
        {"normal", 0, 0, QV_API_VERSION, 0, "",
         Lines({"result 0", "last error Extended error information is not available for the last error.",
                kUsage + badDefault, "still running"})},
        // A host built against a later interface is served as well.
        {"later interface version", 0, 0, QV_API_VERSION + 1, 0, "",
         Lines({"result 0", "last error Extended error information is not available for the last error.",
                kUsage + badDefault, "still running"})},
    };
    for (auto const& row : table)
    {
        // Each row gets a bundle of its own, because the stored debug mode lives in the bundle's
        // settings. In a shared bundle the mode 2 of one row would still be in force for the later
        // rows that expect none.
        LibraryBundle bundle;
        AddLibraryDataSet(bundle);
        if (row.storedDebugMode != 0)
            bundle.SetStoredInt("", "DebugMode", row.storedDebugMode);
        ChildResult r = RunInChild(
            [&]
            {
                LoadedLibrary lib(bundle.LibraryPath());
                uint16_t result = lib.Initialize(kApplicationID, "Sample Game", 3, 0.0f,
                                                 row.builtWithDebugMode, row.apiVersion);
                std::fprintf(stderr, "result %d\n", int(result));
                std::fprintf(stderr, "last error %s\n", lib.GetLastErrorInformation());
                // This is the misuse: a default of 0 is refused whatever the name is. Without a
                // debug mode or a debug build it costs one usage line and the process goes on;
                // otherwise the process ends here with exit code 1.
                lib.GetValueAsInt("MaxPlayers", 0);
                std::fprintf(stderr, "still running\n");
            });
        // Tells an orderly exit from death by a signal. A crash would otherwise show up only as a
        // puzzling exit code or as missing output.
        EXPECT_TRUE(r.exited) << row.what << ": " << r.Describe();
        EXPECT_EQ(r.exitCode, row.exitCode) << row.what;
        EXPECT_EQ(r.out, row.out) << row.what;
        EXPECT_EQ(r.err, row.err) << row.what;
    }
}

TEST(CallLog, DebugModeFourLogsEveryCallButTheCursorSwitch)
{
    LibraryBundle bundle;
    bundle.SetStoredInt("", "DebugMode", 4);
    bundle.AddBuiltSampleDataSets();
    // One row of 720 pixels at 4 bytes each, which fits the session of height 1 and the pitch of
    // 2880 in the expected log. Both arrays are static and declared outside the child, because the
    // parent puts their addresses into the expected text.
    static unsigned char pixels[720 * 4];
    static unsigned char palette[768];
    ChildResult r = RunInChild(
        [&]
        {
            LoadedLibrary lib(bundle.LibraryPath());
            lib.Initialize(kApplicationID, "Sample Game", 3, 9.5f, 0, QV_API_VERSION);
            // Made while the log is already on, yet the expected text goes straight from the
            // initialisation to GetValueAsInt. This is the one call of the sequence that must
            // leave no line.
            lib.EnableWindowsMouseCursor(true);
            lib.GetValueAsInt("MenuFrameRate", 30);
            lib.GetValueAsString("Missing", "fallback");
            lib.GetValueAsFloat("Missing", 1.5f);
            lib.SetTrackingMetadata("campaign");
            lib.EnterMenuSession(1, 720, 1);
            lib.DrawNextFrameIntoBuffer(pixels, 720 * 4, 4, QV_DRAW_TYPE_MINIMAL, 0, 1);
            lib.GetNumberOfRectsToUpdate();
            lib.IsTheMenuSessionComplete();
            lib.SetMousePosition(5, -6);
            // A null event is passed on purpose: its log line shows that pointers are written with
            // at least eight digits, as 0x00000000.
            lib.HandleMacEvent(nullptr);
            lib.SetPalette(palette);
            lib.IsASystemUpdateRequired();
            lib.GetDLLVersionAsInt();
            lib.GetDLLVersionAsString();
            lib.GetLastErrorInformation();
            lib.ShutDown();
            // Now that the mode is known, a new initialisation logs its call too.
            lib.Initialize(kApplicationID, "Sample Game", 3, 9.5f, 0, QV_API_VERSION);
        });
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    char pixelsAddress[64], paletteAddress[64];
    // The precision pads to eight lower-case hexadecimal digits and leaves longer addresses uncut,
    // so a 64-bit address appears in full. The form has to equal the one the library writes, since
    // the log is compared as a whole.
    std::snprintf(pixelsAddress, sizeof pixelsAddress, "0x%.8" PRIxPTR, reinterpret_cast<uintptr_t>(pixels));
    std::snprintf(paletteAddress, sizeof paletteAddress, "0x%.8" PRIxPTR,
                  reinterpret_cast<uintptr_t>(palette));
    // The first initialisation of the process sets the mode, so only its
    // finishing line is written.
    EXPECT_EQ(
        r.err,
        Lines(
            {"DLL call: qvdll_Initialize - finished. Parameters were: 1234, Sample Game, 3, 9.500000, 0, 6",
             "DLL call: qvdll_GetValueAsInt : MenuFrameRate, 30",
             "DLL call: qvdll_GetValueAsInt - finished.",
             "DLL call: qvdll_GetValueAsString : Missing, fallback",
             "DLL call: qvdll_GetValueAsString - finished.",
             "DLL call: qvdll_GetValueAsFloat : Missing, 1.500000",
             "DLL call: qvdll_GetValueAsFloat - finished.",
             "DLL call: qvdll_SetTrackingMetadata",
             "DLL call: qvdll_SetTrackingMetadata - finished.",
             "DLL call: qvdll_EnterMenuSession : 1, 720, 1",
             "DLL call: qvdll_EnterMenuSession - finished.",
             std::string("DLL call: qvdll_DrawNextFrameIntoBuffer : ") + pixelsAddress + ", 2880, 4, 1, 0, 1",
             "DLL call: qvdll_DrawNextFrameIntoBuffer - finished.",
             "DLL call: qvdll_GetNumberOfRectsToUpdate",
             "DLL call: qvdll_GetNumberOfRectsToUpdate - finished.",
             "DLL call: qvdll_IsTheMenuSessionComplete",
             "DLL call: qvdll_IsTheMenuSessionComplete - finished.",
             "DLL call: qvdll_SetMousePosition : 5, -6",
             "DLL call: qvdll_SetMousePosition - finished.",
             "DLL call: qvdll_HandleMacEvent : 0x00000000",
             "DLL call: qvdll_HandleMacEvent - finished.",
             std::string("DLL call: qvdll_SetPalette : ") + paletteAddress,
             "DLL call: qvdll_SetPalette - finished.",
             "DLL call: qvdll_IsASystemUpdateRequired",
             "DLL call: qvdll_IsASystemUpdateRequired - finished.",
             "DLL call: qvdll_GetDLLVersionAsInt",
             "DLL call: qvdll_GetDLLVersionAsInt - finished.",
             "DLL call: qvdll_GetDLLVersionAsString",
             "DLL call: qvdll_GetDLLVersionAsString - finished.",
             "DLL call: qvdll_GetLastErrorInformation",
             "DLL call: qvdll_GetLastErrorInformation - finished.",
             "DLL call: qvdll_ShutDown",
             "DLL call: qvdll_ShutDown - finished.",
             "DLL call: qvdll_Initialize : 1234, Sample Game, 3, 9.500000, 0, 6",
             "DLL call: qvdll_Initialize - finished. Parameters were: 1234, Sample Game, 3, 9.500000, 0, "
             "6"}));
}

TEST(CallLog, AFailedAssertionInADebugModeEndsTheProcessWithItsSystemMessage)
{
    LibraryBundle bundle;
    // The mode both logs the calls and makes a failed assertion fatal, so one child's output shows
    // the two effects together. No row changes the setting, which is why the rows can share one
    // bundle here.
    bundle.SetStoredInt("", "DebugMode", 4);
    struct
    {
        std::function<void(LoadedLibrary&)> call; // the misuse
        char const* logged;                       // its call-log line
        char const* usage;                        // the usage text
    } const table[] = {
        {[](LoadedLibrary& l) { l.GetValueAsInt("Anything", 0); }, "qvdll_GetValueAsInt : Anything, 0",
         "QV_GetValueAsInt: Invalid 'DefaultValue' parameter."},
        {[](LoadedLibrary& l) { l.GetValueAsString(nullptr, "d"); }, "qvdll_GetValueAsString : (null), d",
         "QV_GetValueAsString: Invalid 'Name' parameter."},
    };
    for (auto const& row : table)
    {
        ChildResult r = RunInChild(
            [&]
            {
                LoadedLibrary lib(bundle.LibraryPath());
                lib.Initialize(kApplicationID, "Sample Game", 3, 0.0f, 0, QV_API_VERSION);
                row.call(lib);
                std::fprintf(stderr, "still running\n");
            });
        EXPECT_TRUE(r.exited) << row.logged;
        EXPECT_EQ(r.exitCode, 1) << row.logged;
        // The failing call has its opening log line but no "finished" line, because the process
        // ends inside the call. For the same reason "still running" must be absent. The usage text
        // comes after the log line, so a call is logged before its arguments are checked.
        EXPECT_EQ(r.err,
                  Lines({"DLL call: qvdll_Initialize - finished. Parameters were: 1234, Sample Game, 3, "
                         "0.000000, 0, 6",
                         std::string("DLL call: ") + row.logged, kUsage + row.usage}));
        EXPECT_EQ(r.out,
                  std::string("SYSTEM MESSAGE: Error In OrvaneLumaro API Usage ... ") + row.usage + "\n");
    }
}

// ---------------------------------------------------------------------------
// Usage assertions
// ---------------------------------------------------------------------------

namespace
{
// One misuse and what it must write. The line is kept without the common usage prefix and the
// result without its "=> " mark; RunUsageCases adds both. A result of "done" belongs to calls that
// return nothing.
struct UsageCase
{
    char const* what;                         // the misuse
    std::function<void(LoadedLibrary&)> call; // makes the call and reports its result on standard error
    char const* line;                         // the usage text written
    char const* result;                       // the neutral result reported
};

// The result goes to standard error, the stream of the usage lines, so a single comparison covers
// both texts and also their order: first the complaint, then the value returned.
void Report(char const* text)
{
    std::fprintf(stderr, "=> %s\n", text);
}
void Report(long value)
{
    std::fprintf(stderr, "=> %ld\n", value);
}
// The four sides are printed as top, left, bottom, right, so the empty rectangle reads "0 0 0 0".
void Report(QVUpdateRect r)
{
    std::fprintf(stderr, "=> %d %d %d %d\n", r.top, r.left, r.bottom, r.right);
}

// A call without a result, reported as "done" once it has returned.
std::function<void(LoadedLibrary&)> Done(std::function<void(LoadedLibrary&)> call)
{
    // The call is captured by value because the function returned here outlives the parameter; a
    // reference would dangle by the time the child runs it. If the call ends the process, "done"
    // is missing and the case fails.
    return [call](LoadedLibrary& l)
    {
        call(l);
        Report("done");
    };
}

// Runs each case in a child process with a freshly loaded library, so a session or a count left by
// one case cannot reach the next. The bundles passed in store no debug mode, which is why misuse
// must leave the exit code at 0. With initialize false the library is used as loaded, to test the
// checks for a missing initialisation.
void RunUsageCases(LibraryBundle const& bundle, bool initialize, std::vector<UsageCase> const& cases)
{
    for (UsageCase const& c : cases)
    {
        ChildResult r = RunInChild(
            [&]
            {
                LoadedLibrary lib(bundle.LibraryPath());
                // With initialize false the second operand is not evaluated, so Initialize stays
                // uncalled. A failed initialisation needs no check of its own: its extra line
                // breaks the exact comparison of standard error below.
                if (initialize && InitializeNormally(lib) != 0)
                    std::fprintf(stderr, "initialisation failed\n");
                c.call(lib);
            });
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.Describe();
        // For the case "no palette" the whole of standard error must be the prefix with
        // "QV_SetPalette: Invalid 'pPaletteData' parameter.", then "=> done" on the next line. A
        // second usage line from the same call would fail the case.
        EXPECT_EQ(r.err, kUsage + c.line + "\n=> " + c.result + "\n") << c.what;
    }
}
} // namespace

TEST(UsageAssertion, BadArgumentsWriteTheirLineAndGiveTheNeutralResult)
{
    LibraryBundle bundle;
    // The value 7 separates two kinds of neutral result. A string asked for with a null default is
    // reported, but the lookup still takes place and gives "7" for a known name. An integer or
    // float asked for with default 0 gives 0 although the same name is known.
    AddNameValueDataSets(bundle, {{"Known", "7"}}, {}, nullptr);
    // No case gets as far as drawing, so a few bytes are enough. No session is entered before the
    // draw calls either: the cases with a bad buffer, mode, draw type or pitch show that these
    // arguments are checked before the missing session is.
    unsigned char pixels[16] = {0};
    std::vector<UsageCase> const cases = {
        {"menu type 3", [](LoadedLibrary& l) { Report(long(l.EnterMenuSession(3, 720, 540))); },
         "QV_EnterMenuSession: Invalid 'MenuType' parameter.", "0"},
        {"width 0", [](LoadedLibrary& l) { Report(long(l.EnterMenuSession(1, 0, 540))); },
         "QV_EnterMenuSession: Invalid 'MenuWidthInPixels' parameter.", "0"},
        {"height -1", [](LoadedLibrary& l) { Report(long(l.EnterMenuSession(1, 720, -1))); },
         "QV_EnterMenuSession: Invalid 'MenuHeightInPixels' parameter.", "0"},
        {"no buffer", Done([](LoadedLibrary& l) { l.DrawNextFrameIntoBuffer(nullptr, 4, 4, 1, 0, 0); }),
         "QV_DrawNextFrameIntoBuffer: Invalid 'pDestinationBuffer' parameter.", "done"},
        {"buffer mode 5", Done([&](LoadedLibrary& l) { l.DrawNextFrameIntoBuffer(pixels, 4, 5, 1, 0, 0); }),
         "QV_DrawNextFrameIntoBuffer: Invalid 'BufferMode' parameter.", "done"},
        {"draw type 2", Done([&](LoadedLibrary& l) { l.DrawNextFrameIntoBuffer(pixels, 4, 4, 2, 0, 0); }),
         "QV_DrawNextFrameIntoBuffer: Invalid 'DrawType' parameter.", "done"},
        {"draw outside a session",
         Done([&](LoadedLibrary& l) { l.DrawNextFrameIntoBuffer(pixels, 4, 4, 1, 0, 0); }),
         "QV_DrawNextFrameIntoBuffer: Must call QV_EnterMenuSession before calling this function.", "done"},
        {"pitch 0", Done([&](LoadedLibrary& l) { l.DrawNextFrameIntoBuffer(pixels, 0, 4, 1, 0, 0); }),
         "QV_DrawNextFrameIntoBuffer: Invalid 'PitchInBytes' parameter.", "done"},
        {"no palette", Done([](LoadedLibrary& l) { l.SetPalette(nullptr); }),
         "QV_SetPalette: Invalid 'pPaletteData' parameter.", "done"},
        {"string without a name", [](LoadedLibrary& l) { Report(l.GetValueAsString(nullptr, "d")); },
         "QV_GetValueAsString: Invalid 'Name' parameter.", ""},
        // Only the first failing check is reported.
        {"string without a name or a default",
         [](LoadedLibrary& l) { Report(l.GetValueAsString(nullptr, nullptr)); },
         "QV_GetValueAsString: Invalid 'Name' parameter.", ""},
        {"string without a default, missing name",
         [](LoadedLibrary& l) { Report(l.GetValueAsString("Nope", nullptr)); },
         "QV_GetValueAsString: Invalid 'DefaultValue' parameter.", ""},
        {"string without a default, known name",
         [](LoadedLibrary& l) { Report(l.GetValueAsString("known", nullptr)); },
         "QV_GetValueAsString: Invalid 'DefaultValue' parameter.", "7"},
        {"int without a name", [](LoadedLibrary& l) { Report(long(l.GetValueAsInt(nullptr, 3))); },
         "QV_GetValueAsInt: Invalid 'Name' parameter.", "0"},
        {"int default 0", [](LoadedLibrary& l) { Report(long(l.GetValueAsInt("Known", 0))); },
         "QV_GetValueAsInt: Invalid 'DefaultValue' parameter.", "0"},
        {"float without a name", [](LoadedLibrary& l) { Report(long(l.GetValueAsFloat(nullptr, 3.0f))); },
         "QV_GetValueAsFloat: Invalid 'Name' parameter.", "0"},
        {"float default 0", [](LoadedLibrary& l) { Report(long(l.GetValueAsFloat("Known", 0.0f))); },
         "QV_GetValueAsFloat: Invalid 'DefaultValue' parameter.", "0"},
    };
    RunUsageCases(bundle, true, cases);
}

TEST(UsageAssertion, EveryGuardedExportRefusesAnUninitialisedLibrary)
{
    LibraryBundle bundle;
    AddLibraryDataSet(bundle);
    unsigned char pixels[16] = {0};
    unsigned char palette[768] = {0};
    // The arguments are valid in all rows but the last, so only the missing initialisation can
    // explain the refusal. The last row turns to Initialize itself: without a name it returns 5,
    // the code that the forced failure gives as well.
    std::vector<UsageCase> const cases = {
        {"shut down", Done([](LoadedLibrary& l) { l.ShutDown(); }),
         "QV_ShutDown: Must call QV_Initialize before calling this function.", "done"},
        {"enter", [](LoadedLibrary& l) { Report(long(l.EnterMenuSession(1, 720, 540))); },
         "QV_EnterMenuSession: Must call QV_Initialize before calling this function.", "0"},
        {"draw", Done([&](LoadedLibrary& l) { l.DrawNextFrameIntoBuffer(pixels, 4, 4, 1, 0, 0); }),
         "QV_DrawNextFrameIntoBuffer: Must call QV_Initialize before calling this function.", "done"},
        {"palette", Done([&](LoadedLibrary& l) { l.SetPalette(palette); }),
         "QV_SetPalette: Must call QV_Initialize before calling this function.", "done"},
        {"initialise without a name",
         [](LoadedLibrary& l)
         { Report(long(l.Initialize(kApplicationID, nullptr, 3, 0.0f, 0, QV_API_VERSION))); },
         "QV_Initialize: 'ApplicationName' parameter must contain the application name.", "5"},
    };
    RunUsageCases(bundle, false, cases);
}

// In a running session an update rectangle needs the count asked after the
// last frame and an index below it; otherwise the call is misuse and gives
// the empty rectangle.
TEST(UsageAssertion, AnUpdateRectangleInASessionNeedsTheCountAndAnIndexBelowIt)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    int const width = 720, height = 540;
    // Room for one whole frame at 4 bytes a pixel: 720 x 540 x 4 = 1,555,200 bytes, with a pitch
    // of 2880. The cast makes the product a size_t from the first factor on.
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    // A session entered and its first frame drawn whole: one rectangle.
    auto frame = [&](LoadedLibrary& l)
    { l.DrawNextFrameIntoBuffer(pixels.data(), width * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 0, 0); };
    auto inSession = [&](std::function<void(LoadedLibrary&)> const& then)
    {
        // The step under test is copied into the returned function, since the parameter is gone
        // when the child calls it. The frame function and the sizes are taken by reference, which
        // holds because they live until the end of the test, after RunUsageCases has returned.
        return [&, then](LoadedLibrary& l)
        {
            l.EnterMenuSession(1, width, height);
            frame(l);
            then(l);
        };
    };
    std::vector<UsageCase> const cases = {
        {"the count not asked", inSession([](LoadedLibrary& l) { Report(l.GetUpdateRect(0)); }),
         "QV_GetUpdateRect: Must call QV_GetNumberOfRectsToUpdate before calling this function.", "0 0 0 0"},
        {"the count asked before the last frame",
         inSession(
             [&](LoadedLibrary& l)
             {
                 // The count is asked and then made stale by the next frame. The refusal must be
                 // the same as when it was never asked: a count holds only until another frame is
                 // drawn.
                 l.GetNumberOfRectsToUpdate();
                 frame(l);
                 Report(l.GetUpdateRect(0));
             }),
         "QV_GetUpdateRect: Must call QV_GetNumberOfRectsToUpdate before calling this function.", "0 0 0 0"},
        {"index -1",
         inSession(
             [](LoadedLibrary& l)
             {
                 // Asked first so that the check of the count passes and the index is what fails.
                 // The next case does both in one expression: with one rectangle the count is 1,
                 // index 0 would be valid, and index 1 is the first that is not.
                 l.GetNumberOfRectsToUpdate();
                 Report(l.GetUpdateRect(-1));
             }),
         "QV_GetUpdateRect: Invalid 'Index' parameter.", "0 0 0 0"},
        {"index at the count",
         inSession([](LoadedLibrary& l) { Report(l.GetUpdateRect(l.GetNumberOfRectsToUpdate())); }),
         "QV_GetUpdateRect: Invalid 'Index' parameter.", "0 0 0 0"},
    };
    RunUsageCases(bundle, true, cases);
}

// ---------------------------------------------------------------------------
// The working folder
// ---------------------------------------------------------------------------

TEST(WorkingFolder, CallsLeaveTheHostsWorkingFolderAsItWas)
{
    LibraryBundle bundle;
    AddLibraryDataSet(bundle);
    TempDir hostFolder;
    char saved[4096];
    // The working folder belongs to the whole process and not to this test, so it is noted here
    // and set back at the end. Otherwise the tests that follow would start in a temporary folder.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(hostFolder.Path().c_str()), 0);
    {
        // The inner block makes the library object go out of scope before the old folder is
        // restored, so the library is loaded, used and let go entirely within the host's folder.
        LoadedLibrary lib(bundle.LibraryPath());
        ASSERT_EQ(InitializeNormally(lib), 0);
        lib.GetValueAsString("Anything", "x");
        lib.ShutDown();
        char now[4096];
        ASSERT_NE(getcwd(now, sizeof now), nullptr);
        // getcwd gives a path free of symbolic links, so this comparison needs the temporary
        // folder's path in its resolved form.
        EXPECT_EQ(std::string(now), hostFolder.Path());
    }
    ASSERT_EQ(chdir(saved), 0);
}

// ---------------------------------------------------------------------------
// Named values
// ---------------------------------------------------------------------------

TEST(NamedValues, MergedApplicationThenChannelThenLibraryFirstOccurrenceWins)
{
    LibraryBundle bundle;
    std::vector<std::pair<std::string, std::string>> const channel = {
        {"Greeting", "from the channel"}, {"ChannelOnly", "channel"}, {"Shared", "channel"}};
    // The lists overlap so that each rank can be told apart. "Shared" stands in all three and must
    // come from the application; "Greeting" is missing there, so the channel's text beats the
    // library's. "SHARED" repeats a name of its own list in other letters and must lose to the
    // first entry, as names are compared without regard to case.
    AddNameValueDataSets(
        bundle,
        {{"Greeting", "from the library"},
         {"Shared", "library"},
         {"LibraryOnly", "library"},
         {"Scale", "2.75"},
         {"Count", "42 items"}},
        {{"Shared", "application"}, {"SHARED", "second in the same list"}, {"AppOnly", "app"}}, &channel);
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(InitializeNormally(lib), 0);

    struct
    {
        char const* name;
        char const* expected;
    } const table[] = {
        {"Shared", "application"},        {"shared", "application"},  {"AppOnly", "app"},
        {"Greeting", "from the channel"}, {"CHANNELONLY", "channel"}, {"LibraryOnly", "library"},
        {"Missing", "the default"},
    };
    for (auto const& row : table)
        EXPECT_STREQ(lib.GetValueAsString(row.name, "the default"), row.expected) << row.name;

    // The stored text is "42 items": the number at its start is taken and the rest is ignored. The
    // default of 5 differs from it, so a failed lookup cannot pass for a successful one.
    EXPECT_EQ(lib.GetValueAsInt("Count", 5), 42);
    EXPECT_EQ(lib.GetValueAsInt("Missing", 5), 5);
    EXPECT_FLOAT_EQ(lib.GetValueAsFloat("Scale", 1.5f), 2.75f);
    EXPECT_FLOAT_EQ(lib.GetValueAsFloat("Missing", 1.5f), 1.5f);
    // NaN is not 0, so it is accepted as a default and must come back. It compares unequal even to
    // itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(lib.GetValueAsFloat("Missing", NAN)));
    lib.ShutDown();
}

TEST(NamedValues, AStringValueIsACopyInTheLibrarysBuffer)
{
    LibraryBundle bundle;
    AddLibraryDataSet(bundle);
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(InitializeNormally(lib), 0);
    // An array of the test's own and not a literal, so that its address cannot coincide with any
    // text inside the library.
    char fallback[] = "fallback";
    char const* value = lib.GetValueAsString("Missing", fallback);
    // Compares addresses, not texts: the library must not hand the caller's own pointer back, or
    // the result would last only as long as the host keeps its default.
    EXPECT_NE(value, fallback);
    EXPECT_STREQ(value, "fallback");
    // The previous result handed back as the default is read before the
    // buffer it lives in is given up.
    EXPECT_STREQ(lib.GetValueAsString("AlsoMissing", value), "fallback");
    lib.ShutDown();
}

TEST(NamedValues, TheSampleDataSetsAnswer)
{
    LibraryBundle bundle;
    bundle.AddSampleDataSet("Lumaro.dat", SampleDataSetFolder("Lumaro"));
    bundle.AddSampleDataSet("Application.dat", SampleDataSetFolder("Application"));
    bundle.AddSampleDataSet("Channel.dat", SampleDataSetFolder("Channel"));
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(InitializeNormally(lib), 0);
    // The empty default makes a value missing from the sample sets show up as an empty text. The
    // integer below needs a default other than 0, which would be misuse, and other than the
    // expected 12.
    EXPECT_STREQ(lib.GetValueAsString("GameTitle", ""), "Crystal Reef");
    EXPECT_STREQ(lib.GetValueAsString("SupportEmail", ""), "help@crystalreef.example");
    EXPECT_STREQ(lib.GetValueAsString("ChannelGreeting", ""),
                 "Welcome to Crystal Reef from Nimbrel Sample Games");
    EXPECT_EQ(lib.GetValueAsInt("MenuFrameRate", 1), 12);
    lib.ShutDown();
}

// ---------------------------------------------------------------------------
// Identity and shared locations
// ---------------------------------------------------------------------------

TEST(Identity, StoredChannelIsMirroredIntoTheUsersChannelFile)
{
    LibraryBundle bundle;
    AddLibraryDataSet(bundle);
    bundle.SetStoredInt(std::to_string(kApplicationID), "ChannelID", 7);
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(InitializeNormally(lib), 0);
    bool exists = false;
    // The flag tells a missing file from an empty one, which would both give an empty string.
    std::string bytes = TempDir::ReadFile(bundle.UserDataFolder(kApplicationID) + "Channel.id", &exists);
    ASSERT_TRUE(exists);
    // Channel 7 as four bytes, lowest first. The length is passed because the literal contains
    // zero bytes: without it the string would end after the first byte.
    EXPECT_EQ(bytes, std::string("\x07\x00\x00\x00", 4));
    // Only the owner may list, change or enter the folder.
    EXPECT_EQ(TempDir::Mode(bundle.UserDataFolder(kApplicationID)), 0700);
    lib.ShutDown();
}

TEST(Identity, ChannelFromTheUsersFileBringsTheSharedChannelDataSet)
{
    LibraryBundle bundle;
    // The bundle itself has no Channel.dat. "Who" therefore reads "library" unless the shared set
    // is brought in, and then the channel's entry wins because it ranks before the library's.
    bundle.AddDataSet("Lumaro.dat",
                      {{"Resources/Lumaro.nameval.txt", NameValueListFile({{"Who", "library"}})}});
    // Channel 9 from the user's file; its shared folder holds the data set.
    bundle.Home().WriteFile(bundle.UserDataFolder(kApplicationID).substr(bundle.Home().Path().size() + 1) +
                                "Channel.id",
                            std::string("\x09\x00\x00\x00", 4));
    std::string shared = bundle.Home().SharedDir() + "/OrvaneLumaro/Channels/9";
    ASSERT_EQ(RunProgram({"mkdir", "-p", shared}).exitCode, 0);
    PackDataSet(shared + "/Channel.dat",
                {{"Resources/Channel.nameval.txt", NameValueListFile({{"Who", "channel nine"}})}});

    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(InitializeNormally(lib), 0);
    // The shared set has to turn up among the bundle's own resources, not merely be read from the
    // shared folder.
    EXPECT_TRUE(TempDir::Exists(bundle.Resources() + "/Channel.dat"));
    EXPECT_STREQ(lib.GetValueAsString("Who", ""), "channel nine");
    // Without a stored channel the application key is created.
    EXPECT_TRUE(TempDir::Exists(bundle.Home().SharedDir() + "/Registry/SOFTWARE/OrvaneLumaro/1234"));
    lib.ShutDown();
}

TEST(Identity, AChannelDataSetOfTheBundleIsNeverReplacedByTheSharedOne)
{
    LibraryBundle bundle;
    AddLibraryDataSet(bundle);
    bundle.AddDataSet("Channel.dat",
                      {{"Resources/Channel.nameval.txt", NameValueListFile({{"Who", "bundled"}})}});
    // The folder is that of channel 3, the number InitializeNormally passes. This test neither
    // stores a channel nor writes a channel file for the user, so the set placed here is the one
    // that could be taken in place of the bundle's.
    std::string shared = bundle.Home().SharedDir() + "/OrvaneLumaro/Channels/3";
    ASSERT_EQ(RunProgram({"mkdir", "-p", shared}).exitCode, 0);
    PackDataSet(shared + "/Channel.dat",
                {{"Resources/Channel.nameval.txt", NameValueListFile({{"Who", "shared"}})}});
    // The bytes are kept for a comparison after the initialisation. The value alone would show
    // which set was read, but not whether the file had been rewritten.
    std::string before = TempDir::ReadFile(bundle.Resources() + "/Channel.dat");
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(InitializeNormally(lib), 0); // developer channel 3
    EXPECT_EQ(TempDir::ReadFile(bundle.Resources() + "/Channel.dat"), before);
    EXPECT_STREQ(lib.GetValueAsString("Who", ""), "bundled");
    lib.ShutDown();
}

// ---------------------------------------------------------------------------
// Initialising again
// ---------------------------------------------------------------------------

TEST(Reinitialise, ShutDownThenInitialiseReadsTheDataSetsAnew)
{
    LibraryBundle bundle;
    AddNameValueDataSets(bundle, {{"Edition", "library"}}, {{"Edition", "first"}}, nullptr);
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(InitializeNormally(lib), 0);
    EXPECT_STREQ(lib.GetValueAsString("Edition", ""), "first");
    lib.ShutDown();

    // A system update replaces a data set between the two runs.
    bundle.AddDataSet("Application.dat",
                      {{"Resources/Application.nameval.txt", NameValueListFile({{"Edition", "second"}})}});
    // The same loaded library is initialised again without an unload, so the list read in the
    // first run is in reach. The answer "second" shows that it was dropped and the replaced file
    // read.
    ASSERT_EQ(InitializeNormally(lib), 0);
    EXPECT_STREQ(lib.GetValueAsString("Edition", ""), "second");
    // Initialising again without a shut-down reads anew as well.
    ASSERT_EQ(InitializeNormally(lib), 0);
    EXPECT_STREQ(lib.GetValueAsString("Edition", ""), "second");
    lib.ShutDown();
}

TEST(Reinitialise, UnloadAndLoadAgainStartsFromAFreshLibrary)
{
    LibraryBundle bundle;
    bundle.SetStoredInt("", "DebugMode", 2);
    AddNameValueDataSets(bundle, {{"Edition", "library"}}, {}, nullptr);
    {
        LoadedLibrary lib(bundle.LibraryPath());
        // Mode 2 forces this failure. It leaves the old image with an error and a debug mode,
        // exactly the state that must not turn up in the image loaded next.
        EXPECT_EQ(InitializeNormally(lib), QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL);
        lib.ShutDown();
        EXPECT_TRUE(lib.Unload()) << "the library stayed mapped after dlclose";
    }
    // With the forced failure gone, the new image knows nothing of the old.
    std::remove(bundle.StoredValuePath("", "DebugMode").c_str());
    LoadedLibrary lib(bundle.LibraryPath());
    // The child tries the new image before its initialisation. The string lookup then gives the
    // default without a usage line, since exactly three lines are expected. What the child
    // initialises stays in its own process, so the parent has to initialise for itself afterwards.
    ChildResult r = RunInChild(
        [&]
        {
            std::fprintf(stderr, "%s\n", lib.GetValueAsString("Edition", "none"));
            std::fprintf(stderr, "%d\n", int(InitializeNormally(lib)));
            std::fprintf(stderr, "%s\n", lib.GetValueAsString("Edition", "none"));
        });
    EXPECT_EQ(r.err, Lines({"none", "0", "library"}));
    ASSERT_EQ(InitializeNormally(lib), 0);
    EXPECT_STREQ(lib.GetValueAsString("Edition", "none"), "library");
    lib.ShutDown();
    EXPECT_TRUE(lib.Unload());
}

// Each unload and reload lost about 39 KB, most of it the archive tree and
// the memory pools, which were never freed: a host that reloads the library
// grew without bound. They are freed at the unload now, with the registries
// of sources and image types and the queue of translatable texts; what a
// cycle still leaves (the loader's own records among it) stays well under
// 12 KB. The test program's exit is checked for leaks (LibraryHost.cpp):
// anything of the library that outlives its unload fails this test.
TEST(Reinitialise, UnloadingFreesWhatTheLibraryMadeSoReloadsDoNotGrowTheHeap)
{
    if (!__sanitizer_get_current_allocated_bytes)
        GTEST_SKIP() << "needs the sanitizer build's allocator";
    LibraryBundle bundle;
    AddNameValueDataSets(bundle, {{"Edition", "library"}}, {{"Edition", "first"}}, nullptr);
    // The fatal assertions of the test framework return from the function they stand in, which
    // must therefore return void. Here that is the lambda, so a failed one leaves the current
    // cycle and not the test.
    auto cycle = [&]
    {
        LoadedLibrary lib(bundle.LibraryPath());
        ASSERT_TRUE(lib.IsLoaded()) << lib.LoadError();
        ASSERT_EQ(InitializeNormally(lib), 0);
        EXPECT_STREQ(lib.GetValueAsString("Edition", ""), "first");
        lib.ShutDown();
        EXPECT_TRUE(lib.Unload());
    };
    // One cycle runs before the first measurement, so that memory allocated once and kept by the
    // loader or the C library is not counted as growth.
    cycle();
    size_t const before = __sanitizer_get_current_allocated_bytes();
    for (int i = 0; i < 4; ++i)
        cycle();
    size_t const after = __sanitizer_get_current_allocated_bytes();
    // The bound is 4 x 12 x 1024 = 49,152 bytes, while a loss of 39 KB a cycle would come to about
    // 156 KB. The limit is added to the earlier size and not taken as a difference: the sizes are
    // unsigned, and a heap that had shrunk would wrap round to a huge number. The message
    // subtracts only on failure, when the later size is the larger.
    EXPECT_LT(after, before + 4 * 12 * 1024) << "grew by " << (after - before) << " bytes in 4 cycles";
}

TEST(Reinitialise, AFullyInitialisedLibraryUnloadsAndLoadsAgain)
{
    // The whole cycle with the data sets mounted and read, the lists loaded
    // and the merged table built before the unload: nothing of the old
    // image may be used by the new one.
    LibraryBundle bundle;
    AddNameValueDataSets(bundle, {{"Edition", "library"}}, {{"Edition", "first"}}, nullptr);
    // The first pass reads "first" and then replaces the application's set once the library is
    // unloaded; the second pass must read the replacement. A value left over from the old image
    // would answer "first" again. The replacement after the second pass writes the same content
    // once more.
    for (char const* expected : {"first", "second"})
    {
        LoadedLibrary lib(bundle.LibraryPath());
        ASSERT_TRUE(lib.IsLoaded()) << lib.LoadError();
        ASSERT_EQ(InitializeNormally(lib), 0);
        EXPECT_STREQ(lib.GetValueAsString("Edition", ""), expected);
        EXPECT_STREQ(lib.GetLastErrorInformation(),
                     "Extended error information is not available for the last error.");
        lib.ShutDown();
        EXPECT_TRUE(lib.Unload()) << "the library stayed mapped after dlclose";
        bundle.AddDataSet("Application.dat", {{"Resources/Application.nameval.txt",
                                               NameValueListFile({{"Edition", "second"}})}});
    }
}

// ---------------------------------------------------------------------------
// The host tool
// ---------------------------------------------------------------------------

TEST(HostTool, PrintsTheVersionAndNamedValuesOfTheSampleBundleTwice)
{
    LibraryBundle bundle;
    bundle.AddSampleDataSet("Lumaro.dat", SampleDataSetFolder("Lumaro"));
    bundle.AddSampleDataSet("Application.dat", SampleDataSetFolder("Application"));
    bundle.AddSampleDataSet("Channel.dat", SampleDataSetFolder("Channel"));
    // The tool takes the application's folder, while the bundle gives the path of its resources.
    // Cutting "/Contents/Resources" from the end leaves the folder itself.
    std::string const app =
        bundle.Resources().substr(0, bundle.Resources().size() - std::strlen("/Contents/Resources"));
    // The host unloads the library between the runs: it is checked for
    // leaks at its exit like any other program.
    ChildResult r =
        RunProgram({std::string(NIMBREL_BINARY_DIR) + "/tools/qvhost/qvhost", "--app-id", "77", "--value",
                    "GameTitle", "--value", "ServiceName", "--repeat", "2", "--reload", app});
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    // The text for one run serves for both: nothing in the bundle changes between them, so after
    // the reload the tool has to print the same lines, with the values in the order of the --value
    // options.
    std::string const run = "version: Orvane Lumaro DLL Version 3.0 Build 5 (build 5)\n"
                            "initialize: 0\n"
                            "last error: Extended error information is not available for the last error.\n"
                            "value GameTitle = Crystal Reef\n"
                            "value ServiceName = Orvane Lumaro\n";
    EXPECT_EQ(r.out, "run 1\n" + run + "run 2\n" + run);
    // Usage lines and the call log go to standard error, so an empty stream also shows that the
    // tool makes no call the library objects to.
    EXPECT_EQ(r.err, "");
}
