#!/usr/bin/env bash
# Runs clang-tidy with the project's checks (.clang-tidy) over the program's sources, using the build's compile
# commands (scripts/build.sh makes them); any finding fails it. Installs what is missing (scripts/install-deps.sh).
# LINT_JOBS (default: the cores) files are checked at once.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
command -v run-clang-tidy >/dev/null || scripts/install-deps.sh
[ -f "$BUILD_DIR/compile_commands.json" ] || scripts/build.sh
mapfile -t files < <(git ls-files 'src/*.cpp')
started=$SECONDS
run-clang-tidy -quiet -p "$BUILD_DIR" -j "${LINT_JOBS:-$(nproc)}" "${files[@]}" >"$BUILD_DIR/lint.log" 2>&1 || {
  grep -v '^clang-tidy-[0-9]* ' "$BUILD_DIR/lint.log" >&2
  echo "lint: clang-tidy found the above (the whole output: $BUILD_DIR/lint.log)" >&2
  exit 1
}
echo "lint: ${#files[@]} files, no finding ($((SECONDS - started)) s)"
