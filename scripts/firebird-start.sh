#!/usr/bin/env bash
# Starts Debian's Firebird 3 server on loopback (127.0.0.1:3050) when it is not running. Works without an init
# system: the guardian runs as user firebird. Also makes the folder the tests create their databases in.
set -euo pipefail

listening() { ss -Hltn 'sport = :3050' 2>/dev/null | grep -q .; }

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

TESTDIR=${RECEBE_TEST_DBDIR:-/var/lib/firebird/3.0/data/recebe-tests}
$SUDO mkdir -p "$TESTDIR"
$SUDO chown firebird:firebird "$TESTDIR"
$SUDO chmod 0770 "$TESTDIR"

if listening; then
  exit 0
fi
$SUDO mkdir -p /run/firebird3.0
$SUDO chown firebird:firebird /run/firebird3.0
$SUDO setpriv --reuid firebird --regid firebird --init-groups /usr/sbin/fbguard -daemon -forever
for _ in $(seq 150); do
  listening && { echo "firebird-start: server listening on 127.0.0.1:3050"; exit 0; }
  sleep 0.1
done
echo "firebird-start: the server did not start; see /var/log/firebird/firebird3.0.log" >&2
exit 1
