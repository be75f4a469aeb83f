// The installer's standard output and error: every write to them is checked,
// and the first failure of each is kept with its error, so that the program
// says it (on standard error, while that still takes writes) and ends with a
// non-zero status as it ends, never a success with its output lost.
#pragma once

#include <cstdio>
#include <string>

namespace QXOutput
{
// Run first in main, before anything is opened: a standard descriptor the
// program was started without is taken by one no write or read goes
// through, so that no file opened later lands there (and takes the lines
// meant for the output), and a write to it fails as to a closed one.
void HoldStandardDescriptors();

// Writes the text to the stream and flushes it; a failure is kept. A null
// stream takes nothing.
void Write(std::FILE* stream, const std::string& text);

// Flushes and closes standard output and error. A write to either that
// failed, here or before, makes the status 1 when it was 0; one to standard
// output is said on standard error with its error.
int End(int status);
} // namespace QXOutput
