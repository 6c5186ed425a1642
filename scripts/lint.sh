#!/usr/bin/env bash
# Runs clang-tidy with the project's checks (.clang-tidy) over the program's sources, using the build's compile
# commands (scripts/build.sh makes them). Installs clang-tidy when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if ! command -v run-clang-tidy >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang-tidy
fi
[ -f "$BUILD_DIR/compile_commands.json" ] || scripts/build.sh
mapfile -t files < <(git ls-files 'src/*.cpp')
run-clang-tidy -quiet -p "$BUILD_DIR" -j "$(nproc)" "${files[@]}"
