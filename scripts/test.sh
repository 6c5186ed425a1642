#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the Firebird server if needed and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
scripts/firebird-start.sh
tarballs=${RECEBE_FIREBIRD_TARBALLS:-$(pwd)/../shared/firebird}
for v in 2.5.9 4.0.7 5.0.4; do
  [ -f "$tarballs/firebird-$v-amd64.tar.xz" ] ||
    echo "test: no $tarballs/firebird-$v-amd64.tar.xz: the fbcompat tests of Firebird $v are skipped" >&2
done
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" "$@"
