// Trying merged data sets as the game will use them, before any is put in
// place: a checked member can still name a class, a font, a picture or a
// form that the whole install does not have, and the loader's fatal report
// would then end the host at every start or every session. The trial runs
// in a child process (whatever it loads, or however it ends, the library of
// the host keeps its state) that mounts the staged sets where they will be
// installed, beside the installed sets the update leaves alone, builds the
// lists as an initialisation and a session build them, and loads every
// record of every list.
#pragma once

#include <string>

// The folder the trial runs in, relative to the program folder: links to the
// data sets as they will stand once installed. Made and removed by the
// trial; a killed run's folder goes with the next trial or with the
// host's clean-up of "Update".
extern char const* const kUpdateTrialFolder;

// Runs the trial in the program folder (the working folder). True when every
// record loads; false with the reason, naming the record that does not load
// and the loader's report, or how the trial ended.
bool StagedDataSetsLoadWhole(std::string* reason);
