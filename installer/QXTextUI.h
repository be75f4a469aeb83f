// Text faces of the installer: the terminal, and scripted answers for tests
// and for runs with neither a display nor a terminal.
//
// Both write the same lines: "File: <name>", "Kind: <kind text>",
// "Progress: <percent>%", and each question as its title, its message and its
// numbered buttons. They keep a transcript of those lines and of the log
// lines (written to standard error), in the order they were written.
#pragma once

#include "installer/QXInstallerUI.h"

#include <cstdio>
#include <string>
#include <vector>

class QXTextUI : public QXInstallerUI
{
public:
    // out may be null: the lines then go only to the transcript.
    explicit QXTextUI(std::FILE* out);

    void ShowFileName(const std::string& name) override;
    void ShowFileType(const std::string& kind) override;
    void ShowProgress(double percent) override;
    // The log line goes to standard error, after everything written before it.
    void Log(const std::string& line) override;

    const std::vector<std::string>& Transcript() const { return m_transcript; }
    const std::vector<double>& ProgressValues() const { return m_progress; }

    // The button an answer names: its number (1 for the first), its whole
    // text or its first word, without regard to case; -1 for none.
    static int MatchButton(const std::string& answer, const std::vector<std::string>& buttons);
    // The text with its control characters written as escapes ("\n", "\x1b").
    static std::string Escaped(const std::string& text);

protected:
    void Line(const std::string& text);
    // Text that the answer follows on the same line.
    void Prompt(const std::string& text);
    // Ends the line a prompt started, when the input did not.
    void EndLine();
    void ShowQuestion(const QXQuestion& question);
    void ShowAnswer(const QXQuestion& question, int button);

private:
    std::FILE* m_out;
    std::vector<std::string> m_transcript;
    std::vector<double> m_progress;
};

// Reads the answers from a terminal (or any file descriptor): a number, a
// button's text or its first word; an empty line takes the default button,
// the end of the input takes the answer that changes nothing installed. The
// summary, having one button, is only shown.
class QXTerminalUI : public QXTextUI
{
public:
    // interrupted: a descriptor that becomes readable on Ctrl-C (-1: none);
    // a question then takes its Stop button without waiting for input.
    QXTerminalUI(int input, std::FILE* out, int interrupted = -1);
    int Ask(const QXQuestion& question) override;

private:
    // One line without its end; false at the end of the input. ended tells
    // whether the line had its end (a terminal then shows it).
    bool ReadLine(std::string& line, bool& ended);

    int m_input;
    int m_interrupted;
    bool m_wasInterrupted = false;
};

// Takes the answers from a list, one per question that has a choice. A
// question with one button (the summary) takes none. When the list runs out,
// or an answer names no button, the answer that changes nothing installed is
// taken ("Skip Level Set", "Continue").
class QXScriptedUI : public QXTextUI
{
public:
    QXScriptedUI(std::vector<std::string> answers, std::FILE* out);
    int Ask(const QXQuestion& question) override;

    // Splits a list such as "replace,skip,continue" (commas, blanks or line
    // ends between the answers).
    static std::vector<std::string> ParseAnswers(const std::string& list);
    // Reads such a list from a file of at most a megabyte, read to its end
    // as a command-line program reads it: a regular file, a pipe or a device
    // (a pipe's writer has waitSeconds to open and end it). False, with the
    // reason, when it cannot be read whole within those bounds.
    static bool LoadAnswers(const std::string& path, std::vector<std::string>& answers, std::string& reason,
                            int waitSeconds = 10);

private:
    std::vector<std::string> m_answers;
    size_t m_next = 0;
};
