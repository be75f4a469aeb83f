#include "installer/QXTextUI.h"
#include "installer/QXOutput.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Far above any list of answers a run can use.
constexpr size_t kAnswersFileLimit = 1024 * 1024;

std::string Lower(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
    {
        return std::string();
    }
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string QXTextUI::Escaped(const std::string& text)
{
    // File names come from anywhere: an escape sequence or a line end in one
    // must not reach the terminal as such.
    std::string out;
    for (char c : text)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
        {
            out.push_back(c);
            continue;
        }
        const char* named = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : nullptr;
        if (named != nullptr)
        {
            out += named;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
    }
    return out;
}

// ---- Shared text output ------------------------------------------------------

QXTextUI::QXTextUI(std::FILE* out) : m_out(out) {}

void QXTextUI::Line(const std::string& raw)
{
    const std::string text = Escaped(raw);
    m_transcript.push_back(text);
    QXOutput::Write(m_out, text + "\n");
}

void QXTextUI::EndLine()
{
    QXOutput::Write(m_out, "\n");
}

void QXTextUI::Prompt(const std::string& text)
{
    m_transcript.push_back(text);
    QXOutput::Write(m_out, text);
}

void QXTextUI::Log(const std::string& raw)
{
    const std::string line = Escaped(raw);
    m_transcript.push_back(line);
    QXOutput::Write(stderr, line + "\n");
}

void QXTextUI::ShowFileName(const std::string& name)
{
    Line("File: " + name);
}

void QXTextUI::ShowFileType(const std::string& kind)
{
    Line("Kind: " + kind);
}

void QXTextUI::ShowProgress(double percent)
{
    m_progress.push_back(percent);
    Line("Progress: " + std::to_string(static_cast<int>(std::floor(percent + 0.5))) + "%");
}

void QXTextUI::ShowQuestion(const QXQuestion& question)
{
    Line("");
    Line(question.title);
    Line(question.message);
    if (question.buttons.size() > 1)
    {
        for (size_t i = 0; i < question.buttons.size(); ++i)
        {
            Line("  " + std::to_string(i + 1) + ") " + question.buttons[i]);
        }
    }
}

void QXTextUI::ShowAnswer(const QXQuestion& question, int button)
{
    if (question.buttons.size() > 1 && button >= 0 && static_cast<size_t>(button) < question.buttons.size())
    {
        Line("> " + question.buttons[static_cast<size_t>(button)]);
    }
    Line("");
}

int QXTextUI::MatchButton(const std::string& answer, const std::vector<std::string>& buttons)
{
    std::string wanted = Lower(Trim(answer));
    if (wanted.empty())
    {
        return -1;
    }
    if (wanted.find_first_not_of("0123456789") == std::string::npos && wanted.size() < 4)
    {
        int number = std::stoi(wanted);
        return number >= 1 && static_cast<size_t>(number) <= buttons.size() ? number - 1 : -1;
    }
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        std::string text = Lower(buttons[i]);
        if (wanted == text || wanted == text.substr(0, text.find(' ')))
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- Terminal ------------------------------------------------------------------

QXTerminalUI::QXTerminalUI(int input, std::FILE* out, int interrupted)
    : QXTextUI(out), m_input(input), m_interrupted(interrupted)
{
}

bool QXTerminalUI::ReadLine(std::string& line, bool& ended)
{
    // Byte by byte, so that nothing after the line end is taken from the
    // input before the next question.
    line.clear();
    ended = false;
    for (;;)
    {
        if (m_interrupted >= 0)
        {
            pollfd waits[2] = {{m_input, POLLIN, 0}, {m_interrupted, POLLIN, 0}};
            if (poll(waits, 2, -1) < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                return false;
            }
            if (waits[1].revents != 0)
            {
                m_wasInterrupted = true;
                return false;
            }
        }
        char c;
        ssize_t got = read(m_input, &c, 1);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            return !line.empty();
        }
        if (c == '\n')
        {
            ended = true;
            return true;
        }
        if (line.size() < 4096)
        {
            line.push_back(c);
        }
    }
}

int QXTerminalUI::Ask(const QXQuestion& question)
{
    ShowQuestion(question);
    int count = static_cast<int>(question.buttons.size());
    // A notice with one button needs no answer: nothing waits for it.
    if (count < 2)
    {
        ShowAnswer(question, 0);
        return 0;
    }
    const bool echo = isatty(m_input) != 1; // a terminal shows what was typed itself
    for (;;)
    {
        Prompt("Choose 1-" + std::to_string(count) + " [1]: ");
        std::string line;
        bool ended = false;
        bool got = ReadLine(line, ended);
        if (m_wasInterrupted)
        {
            // Ctrl-C at a question stops the run: the question's Stop button
            // where it has one, else the answer that changes nothing.
            EndLine();
            int stop = MatchButton("stop", question.buttons);
            int answer = stop >= 0 ? stop : question.safeAnswer;
            ShowAnswer(question, answer);
            return answer;
        }
        if (echo)
        {
            Line(got ? Trim(line) : std::string());
        }
        else if (!ended)
        {
            // Ctrl-D leaves the cursor after the prompt (or what was typed):
            // what follows starts on a line of its own.
            EndLine();
        }
        if (!got)
        {
            ShowAnswer(question, question.safeAnswer);
            return question.safeAnswer;
        }
        if (Trim(line).empty())
        {
            ShowAnswer(question, 0);
            return 0;
        }
        int answer = MatchButton(line, question.buttons);
        if (answer >= 0)
        {
            ShowAnswer(question, answer);
            return answer;
        }
        Line("Please answer with a number from 1 to " + std::to_string(count) + ".");
    }
}

// ---- Scripted answers -----------------------------------------------------------

QXScriptedUI::QXScriptedUI(std::vector<std::string> answers, std::FILE* out)
    : QXTextUI(out), m_answers(std::move(answers))
{
}

int QXScriptedUI::Ask(const QXQuestion& question)
{
    ShowQuestion(question);
    int answer = 0;
    if (question.buttons.size() > 1)
    {
        answer = question.safeAnswer;
        if (m_next < m_answers.size())
        {
            const std::string& given = m_answers[m_next++];
            int matched = MatchButton(given, question.buttons);
            if (matched >= 0)
            {
                answer = matched;
            }
            else
            {
                QXOutput::Write(stderr, "QXInstaller: the answer \"" + given + "\" names no button of \"" +
                                            question.title + "\"\n");
            }
        }
    }
    ShowAnswer(question, answer);
    return answer;
}

std::vector<std::string> QXScriptedUI::ParseAnswers(const std::string& list)
{
    std::vector<std::string> answers;
    std::string current;
    for (char c : list)
    {
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            if (!current.empty())
            {
                answers.push_back(current);
            }
            current.clear();
        }
        else
        {
            current.push_back(c);
        }
    }
    if (!current.empty())
    {
        answers.push_back(current);
    }
    return answers;
}

bool QXScriptedUI::LoadAnswers(const std::string& path, std::vector<std::string>& answers,
                               std::string& reason, int waitSeconds)
{
    // A file named on the command line is read as a command-line program
    // reads it: a regular file, a pipe (a shell's "<(...)", /dev/stdin) or a
    // device alike, to its end. Opened without blocking and read within a
    // bound of size and of time, so that a FIFO no one writes into, a
    // writer that never ends or an endless device ends the run with the
    // reason instead of holding it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    std::string text;
    bool whole = false;
    if (fstat(fd, &info) != 0)
    {
        reason = std::strerror(errno);
    }
    else if (S_ISDIR(info.st_mode))
    {
        reason = std::strerror(EISDIR);
    }
    else
    {
        // A pipe's writer is a program the user started with the run
        // ("<(...)", "... |"): it has until then to open and end it.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        std::string const within =
            " within " + std::to_string(waitSeconds) + (waitSeconds == 1 ? " second" : " seconds");
        char block[4096];
        for (;;)
        {
            // A FIFO no writer has opened yet polls as nothing to read (a
            // read would say its end): the writer has until the deadline.
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready = {fd, POLLIN, 0};
            int const polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
            {
                continue;
            }
            if (polled < 0)
            {
                reason = std::strerror(errno);
                break;
            }
            if (polled == 0)
            {
                // A FIFO that no writer has held yet reads as its end, never
                // polled so; one a writer holds has nothing to read.
                bool const noWriter = S_ISFIFO(info.st_mode) && text.empty() && read(fd, block, 1) == 0;
                reason = (noWriter ? "no writer opened it" : "it did not end") + within;
                break;
            }
            ssize_t got = read(fd, block, sizeof block);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
            {
                continue;
            }
            if (got < 0)
            {
                reason = std::strerror(errno);
                break;
            }
            if (got == 0)
            {
                whole = true;
                break;
            }
            text.append(block, static_cast<size_t>(got));
            if (text.size() > kAnswersFileLimit)
            {
                reason = "it is longer than " + std::to_string(kAnswersFileLimit) + " bytes";
                break;
            }
        }
    }
    close(fd);
    if (whole)
    {
        answers = ParseAnswers(text);
    }
    return whole;
}
