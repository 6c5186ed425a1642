#!/usr/bin/env bash
# The suite under the sanitizers, in Debug builds of their own (assertions on):
#   address  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, into ./build-asan: every test program
#            and every test of the suite but the compatibility table (label fbcompat, the same programs again on other
#            servers' versions).
#   thread   ThreadSanitizer, into ./build-tsan: the tests where the engine's, the monitor's and the window's threads
#            meet (labels app, ui and sync).
#   all      both (the default): the two builds one after the other, then the two runs side by side.
# A report ends the test process (or makes it exit non-zero), so it fails its test; the programs a test starts (the
# real program, the fault walk's child) are built the same way and fail it too. Qt and libfbclient are not built with
# the sanitizers: what they keep for the process's life and what ThreadSanitizer cannot see through them is listed,
# with why, in tests/sanitizer/*.supp; the project's own code is never listed there.
#
#   scripts/sanitize.sh [address|thread|all] [ctest arguments]
#
# SANITIZE_JOBS (default: the cores, at least 2) is the parallelism of the builds and of the two runs together.
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
case "$which" in
address | thread | all) [ $# -gt 0 ] && shift ;;
*) which=all ;;
esac
scripts/install-deps.sh
jobs=${SANITIZE_JOBS:-$(nproc)}
[ "$jobs" -ge 2 ] || jobs=2
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
supp=$PWD/tests/sanitizer

configure_and_build() { # dir sanitizer targets...
  local dir=$1 kind=$2
  shift 2
  local started=$SECONDS
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRECEBE_SANITIZE="$kind" -DRECEBE_BUILD_BENCH=OFF \
    -DRECEBE_WERROR="${RECEBE_WERROR:-OFF}" "${LAUNCHER[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$@"
  echo "sanitize: the $kind build took $((SECONDS - started)) s"
}

# ctest's own -j of each run: all the cores for one run, half each for two side by side.
run_address() { # ctest -j, ctest arguments...
  local j=$1
  shift
  (
    cd build-asan
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp:print_suppressions=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --output-on-failure -j "$j" -LE fbcompat "$@"
  )
}
run_thread() {
  local j=$1
  shift
  (
    cd build-tsan
    export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$supp/tsan.supp:print_suppressions=0:halt_on_error=1:second_deadlock_stack=1}
    ctest --output-on-failure -j "$j" -L '^(app|ui|sync)\+' "$@"
  )
}

[ "$which" = thread ] || configure_and_build build-asan address all
[ "$which" = address ] ||
  configure_and_build build-tsan thread test_app test_ui test_sync sincronizador-recebe recebe_fault_child
scripts/firebird-start.sh

started=$SECONDS
case "$which" in
address) run_address "$jobs" "$@" ;;
thread) run_thread "$jobs" "$@" ;;
all)
  # Side by side: most of a test's time is spent waiting on the servers, so two runs share the cores well.
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
  half=$(((jobs + 1) / 2))
  run_address "$half" "$@" >"$logs/address" 2>&1 &
  address=$!
  run_thread "$half" "$@" >"$logs/thread" 2>&1 &
  thread=$!
  status=0
  wait "$address" || status=1
  echo "sanitize: address:"
  cat "$logs/address"
  wait "$thread" || status=1
  echo "sanitize: thread:"
  cat "$logs/thread"
  echo "sanitize: the runs took $((SECONDS - started)) s"
  exit $status
  ;;
esac
echo "sanitize: the $which run took $((SECONDS - started)) s"
