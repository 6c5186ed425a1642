#!/usr/bin/env bash
# The date-sensitive tests once more with the machine's clock moved (libfaketime, Debian's faketime): 8 days and 13
# months ahead, and each test on its own started at 23:59:50, so that it runs across midnight. A test that only
# passes on the day it was written fails here.
#
# Date-sensitive: the tests of the real program and of the fault walk's child process (they run on the machine's
# clock), of the lock file, and of everything that measures a time against "now" (the reconciliation's days, alert
# ages, ledger pruning, history hours, day logs, status.json and --check's ages). The Firebird server keeps the real
# clock: the shop fixture reads how far it is from the test's and the fake clock takes that off the PDV clock it
# reads; a test of the real program not about the PDV's clock turns its alert off. Runs after scripts/test.sh (the
# build and the server are there).
#
#   scripts/test-clock.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
command -v faketime >/dev/null || scripts/install-deps.sh
scripts/firebird-start.sh # started here, not under a fake clock, when it is not running yet

TESTS='^(SingleCopy|DailyLog|HistoryStore|StaleAlerts|StaleAlertsWindow|SyncMonitor|Alert|MainWindowLog'
TESTS+='|Reconciliation|ReconciliationView|LedgerPruning|Watchdog|WatchdogRecovery|Program|Headless'
TESTS+='|HeadlessSummary|StopSignals|RealProgram|Monitoring)[./]|^Turns/RealProgram\.[A-Za-z]*/OneTurnAtATime$'
TESTS+='|^Turns/ExactlyOnceWalk\.TheProcessEndingAtAnyPoint/OneTurnAtATime$'

cd "$BUILD_DIR"
jobs=$(nproc)
for moved in '+8 days' '+13 months'; do
  echo "test-clock: the clock $moved ahead ($(faketime "$moved" date '+%F %T'))"
  faketime "$moved" ctest --output-on-failure -j "$jobs" -R "$TESTS" "$@"
done

# Each test on its own clock, started at 23:59:50 today: an offset from the real clock, so that the test and every
# process it starts run on one clock from there.
# A test is run by its number (ctest -I N,N) and logged under it: a parameterised test's name holds slashes, blanks
# and what its parameter prints.
mapfile -t tests < <(ctest -N -R "$TESTS" "$@" | sed -n 's/^ *Test *#\([0-9]*\): .*/\1/p')
[ ${#tests[@]} -gt 0 ] || { echo "test-clock: no test matches" >&2; exit 1; }
echo "test-clock: ${#tests[@]} tests, each started at 23:59:50"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export logs
printf '%s\n' "${tests[@]}" | xargs -P "$jobs" -I{} bash -c '
  # The faketime wrapper now and then meets a semaphore name left by another of its runs ("sem_open: File
  # exists") and runs nothing: that start is made again.
  for start in 1 2 3; do
    offset=$(( $(date -d "$(date +%F) 23:59:50" +%s) - $(date +%s) ))
    faketime -f "$(printf %+d "$offset")s" ctest --output-on-failure -I {},{} >"$logs/{}.log" 2>&1
    grep -q "^faketime: sem_open" "$logs/{}.log" || break
  done
  grep -q "^100% tests passed, 0 tests failed out of 1$" "$logs/{}.log" || echo "{}" >>"$logs/failed"'
if [ -s "$logs/failed" ]; then
  while read -r number; do
    echo "test-clock: test #$number failed across midnight:"
    cat "$logs/$number.log"
  done <"$logs/failed"
  exit 1
fi
echo "test-clock: every one passed across midnight"
