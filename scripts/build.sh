#!/usr/bin/env bash
# Configures and builds into ./build (or $BUILD_DIR); arguments go to CMake's configure step
# (scripts/build.sh -DRECEBE_BUILD_TESTS=OFF for a build of the program alone).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DRECEBE_WERROR=${RECEBE_WERROR:-OFF} "${LAUNCHER[@]}" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
