/*
 * Turns the argument list into flags, answers and file names, then picks a face from them. Parse
 * fills the members as it reads, so a false return can leave them partly filled. Choose only reads
 * the flags, and answers are checked against the installer's own button lists.
 */
#include "installer/QXOptions.h"

#include "installer/QXTextUI.h"

bool QXOptions::Parse(const std::vector<std::string>& arguments, std::string& error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" count as files, and after "--" so does everything: "--
        // --text" adds a file named --text.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-")
        {
            files.push_back(argument);
        }
        else if (argument == "--")
        {
            optionsEnded = true;
        }
        else if (argument == "--text")
        {
            text = true;
        }
        else if (argument == "--window")
        {
            window = true;
        }
        else if (argument == "--help" || argument == "-h")
        {
            help = true;
        }
        else if (argument == "--answers" || argument == "--answers-file")
        {
            // The next argument is the value whatever it looks like: "--answers-file --text"
            // stores --text as the path and leaves text false.
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }
            scripted = true;
            if (argument == "--answers")
            {
                std::vector<std::string> more = QXScriptedUI::ParseAnswers(arguments[++i]);
                if (!CheckAnswers(more, error))
                {
                    return false;
                }
                // Repeated lists add up: "--answers replace --answers skip" gives replace, then
                // skip. A repeated --answers-file keeps only the last path.
                answers.insert(answers.end(), more.begin(), more.end());
            }
            else
            {
                answersFile = arguments[++i];
            }
        }
        else
        {
            error = "unknown option " + argument;
            return false;
        }
    }
    if (text && window)
    {
        error = "--text and --window exclude each other";
        return false;
    }
    return true;
}

QXOptions::Face QXOptions::Choose(bool inputIsTerminal, bool displayAvailable) const
{
    // Tested first, so --answers wins even beside --text or --window.
    if (scripted)
    {
        return kScripted;
    }
    if (text)
    {
        return kTerminal;
    }
    if (window)
    {
        return kWindow;
    }
    if (inputIsTerminal)
    {
        return kTerminal;
    }
    return displayAvailable ? kWindow : kScripted;
}

bool QXOptions::CheckAnswers(const std::vector<std::string>& answers, std::string& error)
{
    for (const std::string& answer : answers)
    {
        // Which question will come is not known yet, so a match with either list is enough. At a
        // question whose buttons lack the answer, QXScriptedUI::Ask falls back to the question's
        // safeAnswer.
        if (QXTextUI::MatchButton(answer, QXInstaller::ExistsButtons()) < 0 &&
            QXTextUI::MatchButton(answer, QXInstaller::ErrorButtons()) < 0)
        {
            error = "the answer \"" + answer + "\" names no button (replace, skip, continue, stop or 1-3)";
            return false;
        }
    }
    return true;
}

const char* QXOptions::Usage()
{
    return "Usage: QXInstaller [--text | --window] [--answers LIST | --answers-file FILE] [--] FILE...\n"
           "Installs level sets (.vextaraf, .twhl) into the folders where their games find them.\n"
           "  --text           ask on the terminal (the default when standard input is one)\n"
           "  --window         show a window (the default with a display and no terminal)\n"
           "  --answers LIST   answer the questions in order, e.g. replace,skip,continue,stop\n"
           "  --answers-file F the same answers, read from a file\n";
}
