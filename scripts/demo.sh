#!/usr/bin/env bash
# The demo shop: installs what is missing, builds, starts Firebird on loopback, creates a central database and one
# PDV database with sample rows, writes 01.INI and starts the synchroniser against them: the window when a display is
# present, headless (log lines on standard output) otherwise. Ctrl+C ends it.
#   DEMO_ROOT   folder that stands for C:\VELTRIXSYS (default /var/tmp/sincronizador-demo); the databases go to a
#               folder named after it, so two demos on two roots keep their own databases
#   DEMO_ONCE=1 run exactly one sync cycle and exit (sincronizador-recebe --once)
#   BUILD_DIR   build folder, relative to the repository or absolute (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$(pwd)

scripts/install-deps.sh
scripts/build.sh
scripts/firebird-start.sh

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# SYSDBA's password as Debian's server package wrote it; it goes to the program through its environment only.
eval "$($SUDO sed -n 's/^\(ISC_USER\|ISC_PASSWORD\)=/export \1=/p' /etc/firebird/3.0/SYSDBA.password)"
ISC_USER=${ISC_USER:-SYSDBA}
export ISC_USER ISC_PASSWORD

ROOT=$(realpath -m "${DEMO_ROOT:-/var/tmp/sincronizador-demo}")
# The server's own data folder (Firebird must be able to reach it), one subfolder per demo root.
DATA=/var/lib/firebird/3.0/data/sincronizador-demo$ROOT
BUILD=${BUILD_DIR:-build}
case "$BUILD" in /*) ;; *) BUILD="$REPO/$BUILD" ;; esac
BIN="$BUILD/src/sincronizador-recebe"

# A synchroniser still running on this root would have its databases pulled from under it.
LOCK="$ROOT/sincronizador-recebe.lock"
if [ -e "$LOCK" ] && ! flock -n "$LOCK" true; then
  echo "demo: a synchroniser is running on $ROOT (process $(head -n1 "$LOCK")); end it first" >&2
  exit 3
fi
$SUDO mkdir -p "$DATA"
$SUDO chown firebird:firebird "$DATA"
mkdir -p "$ROOT"

make_db() { # file charset ddl... data
  local file=$1 charset=$2 data=$3; shift 3
  $SUDO rm -f "$DATA/$file"
  {
    echo "CREATE DATABASE '127.0.0.1:$DATA/$file' USER '$ISC_USER' PASSWORD '$ISC_PASSWORD' PAGE_SIZE 8192 DEFAULT CHARACTER SET $charset;"
    for ddl in "$@"; do cat "$ddl"; echo; done
    echo "COMMIT;"
    cat "$data"
  } | isql-fb -q -b -ch UTF8 >/dev/null
}
echo "demo: creating $DATA/CENTRAL.FDB and $DATA/PDV.FDB"
make_db CENTRAL.FDB ISO8859_1 scripts/demo/central-data.sql tests/fixtures/ddl/common.sql tests/fixtures/ddl/central.sql
make_db PDV.FDB WIN1252 scripts/demo/pdv-data.sql tests/fixtures/ddl/common.sql tests/fixtures/ddl/pdv.sql

cat > "$ROOT/01.INI" <<INI
[GENERAL]
DATABASE=127.0.0.1:$DATA/CENTRAL.FDB

[SINCRONIZADOR]
PDV_DATABASE=$DATA/PDV.FDB
INI
echo "demo: root folder $ROOT (01.INI written); PDV 'CAIXA 01' at 127.0.0.1"

if [ "${DEMO_ONCE:-0}" = 1 ]; then
  exec "$BIN" --root "$ROOT" --once
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN" --root "$ROOT"
else
  echo "demo: no display; running headless (Ctrl+C ends it)"
  exec "$BIN" --root "$ROOT" --headless
fi
