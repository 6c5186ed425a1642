#!/bin/bash
# fbserver.sh - Firebird servers of other versions than Debian's 3.0, for tests: 2.5.9, 4.0.7 and 5.0.4, each from
# its release tarball (RECEBE_FIREBIRD_TARBALLS, default <repo>/../shared/firebird).
#
# usage: fbserver.sh available VERSION            exits 0 when the tarball is there, else says which path is missing
#        fbserver.sh prepare VERSION DIR [LINE...] a copy of the server of its own in DIR (once): SYSDBA's password
#                                                  is FB_PASSWORD (4.0 and 5.0; 2.5 gets it at its first start),
#                                                  each LINE is appended to its firebird.conf; prints ROOT=<folder>
#        fbserver.sh start VERSION DIR PORT [LINE...]  prepare, then serve on 127.0.0.1:PORT; prints PID=<pid>
#        fbserver.sh run DIR                       the prepared server in the foreground (exec), for a caller that
#                                                  has set up its namespaces (the shop network)
#        fbserver.sh password DIR HOST             gives a 2.5 server reachable at HOST (HOST or HOST/PORT) the
#                                                  password FB_PASSWORD; nothing for the other versions
#        fbserver.sh stop PID                      stops a server started here and waits for it to end
#
# The tarball is unpacked once per machine into CACHE (hard-linked into each copy); every copy has its own
# configuration, security database, log and lock folder, and is owned by the user firebird, as whom it runs.
# The 5.0.4 tarball's client library and plugins need libtommath.so.0, which Debian 12 ships as libtommath.so.1 (the
# same library): the copy links one to the other. libtomcrypt1 and libtommath1 are Debian packages
# (scripts/install-deps.sh).
set -euo pipefail
shopt -s inherit_errexit

HERE=$(cd "$(dirname "$0")" && pwd)
TARBALLS=${RECEBE_FIREBIRD_TARBALLS:-$(cd "$HERE/../.." && pwd)/../shared/firebird}
CACHE=${RECEBE_FIREBIRD_CACHE:-/var/tmp/recebe-firebird}
PASSWORD=${FB_PASSWORD:-masterkey}

die() { echo "fbserver: $*" >&2; exit 1; }

tarball_of() { echo "$TARBALLS/firebird-$1-amd64.tar.xz"; }

check_version() {
  case ${1:-} in 2.5.9 | 4.0.7 | 5.0.4) ;; *) die "unknown version '${1:-}' (2.5.9, 4.0.7 or 5.0.4)" ;; esac
}

# The unpacked tarball, made once per machine and version; others wait on the lock and then find it.
pristine() {
  local v=$1 dir=$CACHE/$1 tarball lock f
  tarball=$(tarball_of "$v")
  [ -f "$tarball" ] || die "no $tarball (set RECEBE_FIREBIRD_TARBALLS to the folder of the Firebird tarballs)"
  mkdir -p "$CACHE"
  exec {lock}>"$CACHE/.lock"
  flock "$lock"
  if [ ! -d "$dir" ]; then
    rm -rf "$dir.new"
    mkdir -p "$dir.new"
    tar -xJf "$tarball" -C "$dir.new"
    local root=$dir.new/firebird-$v
    # Links into the machine the tarball was built on point nowhere here; the system's libraries stand in.
    for f in "$root"/lib/libtom*; do [ -e "$f" ] || rm -f "$f"; done
    if [ ! -e "$root/lib/libtommath.so.0" ] && [ -e /usr/lib/x86_64-linux-gnu/libtommath.so.1 ]; then
      ln -s /usr/lib/x86_64-linux-gnu/libtommath.so.1 "$root/lib/libtommath.so.0"
    fi
    chown -R firebird:firebird "$dir.new"
    mv "$dir.new" "$dir"
  fi
  exec {lock}>&-
  echo "$dir/firebird-$v"
}

server_binary() {
  if [ -x "$1/bin/firebird" ]; then echo "$1/bin/firebird"; else echo "$1/bin/fbserver"; fi
}

prepare() {
  local v=$1 dir=$2 src root sec f
  shift 2
  check_version "$v"
  src=$(pristine "$v")
  root=$dir/firebird-$v
  if [ ! -d "$root" ]; then
    mkdir -p "$dir"
    cp -al "$src" "$root.new" 2>/dev/null || { rm -rf "$root.new"; cp -a "$src" "$root.new"; }
    # What the server writes is its own: configuration, security database, aliases.
    for f in firebird.conf databases.conf aliases.conf security2.fdb security4.fdb security5.fdb; do
      if [ -f "$root.new/$f" ]; then
        cp --remove-destination "$src/$f" "$root.new/$f"
      fi
    done
    mkdir -p "$dir/lock" "$dir/tmp"
    local line
    for line in "$@"; do printf '\n%s\n' "$line" >>"$root.new/firebird.conf"; done
    case $v in
      2.5.*) ;;
      *)
        sec=$(ls "$root.new"/security[0-9].fdb)
        printf "create or alter user SYSDBA password '%s' using plugin Srp; commit;\n" "${PASSWORD//\'/\'\'}" |
          FIREBIRD=$root.new FIREBIRD_LOCK=$dir/lock "$root.new/bin/isql" -q -user SYSDBA "$sec" >/dev/null
        ;;
    esac
    chown -R firebird:firebird "$dir"
    chmod 0755 "$dir"
    mv "$root.new" "$root"
  fi
  echo "ROOT=$root"
}

root_of() {
  local r
  r=$(ls -d "$1"/firebird-[0-9]* 2>/dev/null | grep -v '\.new$' | head -1)
  [ -n "$r" ] || die "no server prepared in $1"
  echo "$r"
}

run() {
  local dir=$1 root server args=()
  root=$(root_of "$dir")
  server=$(server_binary "$root")
  # 2.5 runs under its guardian, as shops run it: its SuperServer dies after some forced shutdowns (gfix -shut full
  # -force 0 with a Firebird 3 client attached) and the guardian starts it again.
  if [ -x "$root/bin/fbserver" ]; then
    server=$root/bin/fbguard
    args=(-forever)
  fi
  exec env FIREBIRD="$root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" \
    setpriv --reuid firebird --regid firebird --init-groups "$server" "${args[@]}"
}

# 2.5 ships with masterkey and manages users only through a running server.
password() {
  local dir=$1 host=$2 root
  root=$(root_of "$dir")
  [ -x "$root/bin/fbserver" ] || return 0
  [ "$PASSWORD" != masterkey ] || return 0
  # A server started again keeps the security database it had.
  [ ! -e "$dir/password-set" ] || return 0
  # gsec reads its command from standard input, so the password is on no command line.
  printf 'modify SYSDBA -pw %s\nquit\n' "$PASSWORD" |
    FIREBIRD=$root ISC_USER=SYSDBA ISC_PASSWORD=masterkey "$root/bin/gsec" -database "$host:$root/security2.fdb" 2>&1 |
    { grep -v '^\(GSEC> \)*$' || true; } >&2
  touch "$dir/password-set"
}

# Children must not hold the caller's pipes open (a test runner would wait for them to close).
close_fds() {
  local f fd
  for f in "/proc/$BASHPID/fd"/*; do
    fd=${f##*/}
    if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
  done
}

# The start time of a living process: with the pid it names the process, pids being reused.
start_time() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '$1 != "Z" {print $20}'; }

watch() {
  local owner=$1 owner_start=$2 pid=$3 dir=$4
  while [ "$(start_time "$owner")" = "$owner_start" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.5; done
  # A server stopped on purpose (to be started again) leaves its folder; one whose owner is gone takes it along.
  if [ "$(start_time "$owner")" != "$owner_start" ]; then
    stop "$pid"
    rm -rf "$dir"
  fi
}

listening() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

start() {
  local v=$1 dir=$2 port=$3 root pid
  shift 3
  [[ $port =~ ^[0-9]+$ ]] || die "bad port '$port'"
  listening "$port" && die "port $port is in use"
  root=$(prepare "$v" "$dir" "RemoteServicePort = $port" "RemoteBindAddress = 127.0.0.1" "$@" | sed -n 's/^ROOT=//p')
  (
    close_fds
    exec setsid "$0" run "$dir" </dev/null >"$dir/server.out" 2>&1
  ) &
  pid=$!
  # With FBSERVER_OWNER=<pid> the server ends as soon as that process is gone, however it ends.
  if [ -n "${FBSERVER_OWNER:-}" ]; then
    local owner_start
    owner_start=$(start_time "$FBSERVER_OWNER")
    [ -n "$owner_start" ] || { kill "$pid"; die "owner process $FBSERVER_OWNER not found"; }
    (
      close_fds
      exec setsid "$0" __watch "$FBSERVER_OWNER" "$owner_start" "$pid" "$dir" </dev/null >/dev/null 2>&1
    ) &
  fi
  for _ in $(seq 200); do
    if listening "$port"; then
      password "$dir" "127.0.0.1/$port"
      echo "PID=$pid"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  die "Firebird $v did not start on port $port; see $dir/server.out and $root/firebird.log"
}

stop() {
  local pid=$1
  [[ $pid =~ ^[0-9]+$ ]] || die "bad pid '$pid'"
  grep -q 'fbserver.sh' "/proc/$pid/cmdline" 2>/dev/null || grep -qE 'bin/(firebird|fbserver|fbguard)' "/proc/$pid/cmdline" 2>/dev/null ||
    return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

cmd=${1:-}
shift || true
case $cmd in
  available)
    check_version "${1:-}"
    [ -f "$(tarball_of "$1")" ] || { echo "$(tarball_of "$1")"; exit 1; } ;;
  prepare) prepare "$@" ;;
  start) start "$@" ;;
  run) run "$@" ;;
  password) password "$@" ;;
  stop) stop "$@" ;;
  __watch) watch "$@" ;;
  *) sed -n '2,18p' "$0"; exit 2 ;;
esac
