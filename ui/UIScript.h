// Input scripts: the headless backend's only source of input, and a way to
// drive the sdl backend with synthetic events in tests.
//
// One step per line; several steps on one line, separated by ';', are
// delivered in one turn of the loop. '#' starts a comment.
//   move X Y | drag X Y | down X Y [button] | up X Y [button] | click X Y
//   wheel N | key NAME | text WORDS | command CODE | close
//   wait SECONDS [until shown | until hidden | until file PATH]
//   answer BUTTON|none | dump FILE.png | signal TERM|INT|HUP
// A wait with a condition ends as soon as the condition holds (the window is
// shown or hidden, the file exists), SECONDS being only its deadline: tests
// that wait for another process stay correct however slow the machine is.
// The condition is checked on the real clock only (with the fake clock, and
// in the sdl backend, the step is a plain wait).
// The headless backend writes what the window does to standard error:
//   "headless [<t> s]: window shown|hidden|raised", "... cursor <kind>" (the
//   first shape set, then each change),
//   "... picture written to <file>", and for every alert
//   "ALERT (<plain|caution|stop>) at <t> s: <title> -- <message>" followed by
//   "ALERT answered: <button>". <t> is the loop clock (fake or real).
// "answer none" makes the next alert one that no message box can show (as on
// a display without the fonts one needs): "ALERT not shown" follows its line
// and the backend hands it to the client's fallback (Backend::
// SetAlertFallback).
#pragma once

#include "ui/UIEvent.h"

#include <string>
#include <vector>

namespace ui
{

struct ScriptStep
{
    enum class Kind
    {
        Input,  // deliver the event
        Wait,   // let the loop run (timers fire) for seconds
        Answer, // the next alert is answered with button number (-1: it cannot be shown)
        Dump,   // write the window's picture as PNG to text
        Signal, // raise the signal number on the process
    };
    enum class Until
    {
        Nothing, // wait the whole time
        Shown,   // the window is visible
        Hidden,  // the window is not visible
        File,    // the file named by text exists
    };
    Kind kind = Kind::Input;
    Event event;           // Input
    double seconds = 0;    // Wait: the time, or the deadline of a condition
    Until until = Until::Nothing; // Wait
    int number = 0;        // Answer: button; Signal: signal number
    std::string text;      // Dump, Wait until file: absolute file path
    bool sameTurn = false; // delivered in the same turn as the step before it
};

// Parses a whole script. Relative dump paths are made absolute against the
// working folder at parse time (the client may change folders later).
// False with "line N: reason" in error for a step it does not understand.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);
bool LoadScript(const std::string& path, std::vector<ScriptStep>& steps, std::string& error);

// Writes a 32-bit picture (bytes blue, green, red, unused) as an RGB PNG.
bool WritePNG(const std::string& path, const uint8_t* pixels, int width, int height, int pitchBytes,
              std::string& error);

} // namespace ui
