// What a trial of new data sets does, in the process that runs it: the sets
// as they will be installed (the working folder is the trial folder), every
// list built over them, every record loaded. It writes its report to the
// given descriptor, a line each:
//   "R <list>\t<item>"  the record about to be loaded
//   "F <text>"          a fatal report of the loaders, which ends the trial
//   "K "                every record loaded
// and ends the process: status 0 after "K", 2 after a fatal report, 3 when
// the report cannot be written.
#pragma once

[[noreturn]] void RunUpdateTrial(int reportTo);
