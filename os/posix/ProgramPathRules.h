// How the program's resources folder follows from its file path. Kept apart
// from the process queries so that the bundle rules can be checked on any
// path.
#pragma once

#include <string>

// The resources folder of the program at executable (an absolute path):
// "<bundle>/Contents/Resources" for "<bundle>/Contents/MacOS/<program>",
// otherwise the program's folder; a folder ending in
// "/Contents/MacOS/Resources" is cut before that part. No trailing '/'
// (except for the root folder itself).
std::string ResourcesFolderForProgram(std::string const& executable);

// The path of the running program (/proc/self/exe), empty when unknown.
std::string RunningProgramPath();
