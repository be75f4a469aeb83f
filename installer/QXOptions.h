// QXOptions: the installer's command line and the choice of its face.
//
//   QXInstaller [--text | --window] [--answers LIST | --answers-file FILE] [--] FILE...
#pragma once

#include <string>
#include <vector>

struct QXOptions
{
    enum Face
    {
        kWindow,   // an SDL window with message boxes for the questions
        kTerminal, // lines on standard output, answers from standard input
        kScripted  // answers from a list; also the face with no display and no terminal
    };

    bool text = false;                // --text
    bool window = false;              // --window
    bool scripted = false;            // --answers or --answers-file was given
    std::vector<std::string> answers; // --answers LIST
    std::string answersFile;          // --answers-file FILE
    bool help = false;                // --help
    std::vector<std::string> files;   // the level set files, in order

    // Reads the arguments after the program's name; false with a message in
    // error for a bad command line.
    bool Parse(const std::vector<std::string>& arguments, std::string& error);

    // Scripted answers when given, else the terminal for --text or a terminal
    // on standard input, else the window for --window or a display, else
    // scripted answers (none: installed sets are kept, errors are passed by).
    Face Choose(bool inputIsTerminal, bool displayAvailable) const;

    // False with a message in error when an answer names no button of any
    // question the installer asks ("bogus", "4"): a bad command line.
    static bool CheckAnswers(const std::vector<std::string>& answers, std::string& error);

    static const char* Usage();
};
