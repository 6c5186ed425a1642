#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the Firebird server if needed and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
scripts/firebird-start.sh
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" "$@"
