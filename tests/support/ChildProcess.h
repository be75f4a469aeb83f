// Running code in a child process, for the paths that end the process (fatal
// reports end with exit(-1)). GoogleTest's death tests only read standard
// error; these helpers capture both streams and the exit status.
//
//   ChildResult r = RunInChild([] { FatalThing(); });
//   EXPECT_EQ(r.exitCode, 255);
//   EXPECT_EQ(r.out, "SYSTEM MESSAGE: Fatal Error ... text\n");
//
// The function runs in a forked copy of the test process: it sees the
// parent's state, but nothing it changes comes back, and GoogleTest
// assertions inside it are not reported. Report through output and status.
#pragma once

#include <functional>
#include <string>
#include <vector>

// How long a child may run, or stay silent, before it is taken for hung: a
// bound against a hang, never a measure of speed, so it is generous enough
// for the slowest child of the sanitizer build on a busy machine of two
// cores.
int const kChildBoundSeconds = 300;

struct ChildResult
{
    bool exited = false;   // ended through exit/_exit (not by a signal or the timeout)
    int exitCode = -1;     // 0-255 when exited
    int signal = 0;        // the signal that ended it, when not exited
    bool timedOut = false; // killed after the time limit
    std::string out;       // everything it wrote to standard output
    std::string err;       // everything it wrote to standard error

    // "exit code 255" / "signal 11" / "timed out", for failure messages.
    std::string Describe() const;
};

// Runs function in a forked child. When the function returns, the child
// flushes its streams and ends with status 0 without running the parent's
// exit handlers. Leak checking is turned off in the child: a process that
// ends with exit() mid-operation still holds its work in progress.
ChildResult RunInChild(std::function<void()> const& function, int timeoutSeconds = kChildBoundSeconds);

// Runs each function as RunInChild does, in children side by side, at most
// atOnce of them at a time; the results in the order of the functions. Each
// child's output is collected until its streams close, as with RunInChild.
std::vector<ChildResult> RunInChildrenSideBySide(std::vector<std::function<void()>> const& functions,
                                                 size_t atOnce, int timeoutSeconds = kChildBoundSeconds);

// Runs a program with the argument vector (argv[0] is the program, found
// through PATH when it has no '/'), optionally with input on its standard
// input, and collects its output the same way.
ChildResult RunProgram(std::vector<std::string> const& argv, std::string const& input = std::string(),
                       int timeoutSeconds = kChildBoundSeconds);

// The argument vector the exec calls take, pointing into argv; made before
// a fork, so that the child allocates nothing before it execs.
std::vector<char*> ArgumentVector(std::vector<std::string> const& argv);

// Runs a program as RunProgram does (no input), its standard output going
// into the file outputFile, created or emptied first as a shell's ">" does;
// out is then empty.
ChildResult RunProgramWithOutputIn(std::vector<std::string> const& argv, std::string const& outputFile,
                                   int timeoutSeconds = kChildBoundSeconds);

// The Python interpreter that runs the tests' outside reference scripts:
// the one the build chose for every test (tests/support/CMakeLists.txt).
std::string const& PythonProgram();

// Runs a program as RunProgram does (no input) under a file-size limit of
// bytes (ulimit -f), with SIGXFSZ at its default disposition, as a user's
// shell leaves it: a write past the limit ends the program by the signal
// unless the program itself ignores it.
ChildResult RunProgramUnderFileSizeLimit(std::vector<std::string> const& argv, unsigned long bytes,
                                         int timeoutSeconds = kChildBoundSeconds);

// The signals a /proc status text (of /proc/<pid>/status) shows in the
// field: "SigIgn" ignored, "SigBlk" blocked, "SigCgt" handled; in the order
// of their numbers, every one the mask holds (the C library's own too).
// {-1} when the text has no such field.
std::vector<int> SignalsShown(std::string const& status, std::string const& field);

// A child to talk to while it runs: a program or a function in a forked copy
// of the test process. The test writes its standard input; its standard
// output and error come back as one stream, through pipes or, for a program,
// a pseudo-terminal (which is then its input too).
//
//   ChildConversation child;
//   child.StartProgram({"/bin/cat"}, false);
//   child.Write("question\n");
//   EXPECT_TRUE(child.ReadUntil("question"));
//   ChildResult r = child.Finish();   // r.out: everything it wrote
class ChildConversation
{
public:
    ChildConversation() = default;
    ~ChildConversation(); // kills a child still running
    ChildConversation(ChildConversation const&) = delete;
    ChildConversation& operator=(ChildConversation const&) = delete;

    // argv[0] is the program's path. environment: the program's whole
    // environment ("NAME=value" each); null keeps the test's.
    bool StartProgram(std::vector<std::string> const& argv, bool terminal,
                      std::vector<std::string> const* environment = nullptr);
    // The function runs as with RunInChild; when it returns, the child ends
    // with status 0.
    bool StartFunction(std::function<void()> const& function);

    int Pid() const { return m_Pid; }
    void Write(std::string const& input);
    void CloseInput(); // the end of the input (pipes only)
    // Reads until the output holds the text; false when the child ended (or
    // was silent for timeoutSeconds) first.
    bool ReadUntil(std::string const& text, int timeoutSeconds = kChildBoundSeconds);
    // Read so far, without carriage returns.
    std::string const& Output() const { return m_Output; }
    // Ends the input, reads the rest and waits for the child; out holds the
    // whole output, err nothing.
    ChildResult Finish();

private:
    bool ReadSome(int waitMs);

    int m_Pid = -1;
    bool m_Terminal = false;
    int m_ToChild = -1;   // the child's input
    int m_FromChild = -1; // its output and errors
    std::string m_Output;
};
