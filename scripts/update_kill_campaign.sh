#!/bin/sh
# Kills the whole update (the library's processing of a package, then the
# launcher's side) at random moments, restarts, and checks that each run ends
# with the old install and its package or the new install, nothing left over,
# and that the next try succeeds. Prints the outcomes.
#   scripts/update_kill_campaign.sh [build folder] [runs]
set -e
build=${1:-build/test}
UPDATE_KILL_RUNS=${2:-100} exec "$build/tests/test_api" \
  --gtest_also_run_disabled_tests --gtest_filter='UpdateFaults.DISABLED_KillsAtRandomMomentsOfTheWholeUpdate'
