#!/bin/bash
# shop-network.sh - a shop's LAN on this machine, for tests. Each PDV host is a network namespace with an address of
# its own on a bridge of the instance, running its own Firebird 3 server that serves the database at the SAME path
# as every other host but from a file of its own, like real terminals.
#
# usage: shop-network.sh up N [PDV_TEMPLATE]   prints SLOT=<s>; every later command names it: -s <s> or SHOPNET_SLOT
#        shop-network.sh -s S down | status | dbpath | ip H | gateway | install H FILE | sql H "stmt;"
#        shop-network.sh -s S noping H on|off      host ignores ICMP echo, Firebird still reachable
#        shop-network.sh -s S blackhole H on|off   host drops everything silently (TCP connects hang)
#        shop-network.sh -s S firewall H on|off    echo answered, TCP port 3050 silently dropped (nftables)
#        shop-network.sh -s S reject H TYPE|off    echo requests answered with the ICMP error TYPE (host-unreachable,
#                                                 admin-prohibited, ... as nftables names them)
#        shop-network.sh -s S fbstop H | fbstart H  stop / start the host's Firebird server
#        shop-network.sh -s S unplug H | plug H    cable pulled: ICMP host unreachable after the ARP attempts
#        shop-network.sh reap                      remove what dead runs left in slots nobody holds
#
# Each host runs Debian's Firebird 3 unless SHOPNET_VERSIONS names another for it: one word per host, in order
# ("2.5.9 5.0.4" gives host 1 Firebird 2.5.9, host 2 5.0.4, later hosts 3.0), run from the release tarballs by
# fbserver.sh beside this script with the same SYSDBA password; "versions" prints them.
#
# Several instances run at once, each in a slot (1..SHOPNET_SLOTS) held with flock by a small keeper process for the
# instance's whole life: its own namespace names, bridge and subnet 10.231.<slot>.0/24 (root side .1, host H at
# .10+H). With SHOPNET_OWNER=<pid> the keeper tears the instance down as soon as that process is gone, so a test that
# crashes leaves nothing behind; leftovers of a slot whose keeper died too are removed when the slot is next taken.
# A slot's names and subnet are the machine's, whatever SHOPNET_RUN says: its lock lives in one folder for the whole
# machine (LOCKS), which also records the run folder that holds the slot, so that a run with another SHOPNET_RUN
# neither takes a slot in use nor reaps a live one, and still removes what a dead run left in its own folder. When
# every slot is held, "up" waits for one to be let go (at most SHOPNET_WAIT seconds, 600 unless set).
# Only addresses inside the namespaces made here are ever used.
set -euo pipefail

SLOTS=${SHOPNET_SLOTS:-8}
RUN=${SHOPNET_RUN:-/tmp/shop-network}
LOCKS=/tmp/shop-network
FBCONF=/etc/firebird/3.0/firebird.conf
SECDIR=/var/lib/firebird/3.0/system
LOGDIR=/var/log/firebird
SELF=$(readlink -f "$0")
FBSERVER=$(dirname "$SELF")/fbserver.sh
DBFILE=PDV.FDB

log() { echo "shop-network[$SLOT]: $*" >&2; }
die() { echo "shop-network: $*" >&2; exit 1; }

set_slot() {
  SLOT=$1
  if ! [[ $SLOT =~ ^[0-9]+$ ]] || [ "$SLOT" -lt 1 ] || [ "$SLOT" -gt 250 ]; then die "bad slot '$SLOT'"; fi
  BASE=$RUN/slot$SLOT
  NET=10.231.$SLOT
  BR=shopbr$SLOT
  ANCHOR=shop$SLOT-anc
  LOCK=$LOCKS/slot$SLOT.lock
  OWNER_RUN=$LOCKS/slot$SLOT.run
  DADOS=$BASE/dados
}

ns_of() { echo "shopnet$SLOT-pdv$1"; }
veth_of() { echo "shop$SLOT-$1"; }
ip_of() { echo "$NET.$((10 + $1))"; }
hosts() { cat "$BASE/hosts" 2>/dev/null || echo 0; }
# The host's Firebird version: 3.0 (Debian's) or one fbserver.sh runs.
version_of() { sed -n "${1}p" "$BASE/versions" 2>/dev/null | grep . || echo 3.0; }
system_password() { sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password; }

check_host() {
  if ! [[ ${1:-} =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ] || [ "$1" -gt "$(hosts)" ]; then
    die "no host '${1:-}' in slot $SLOT"
  fi
}

# Children must not inherit the slot's lock (a server would hold the slot after the keeper is gone) nor the
# caller's pipes (a test runner would wait for them to close).
close_fds() {
  local keep=${1:-} f fd
  for f in "/proc/$BASHPID/fd"/*; do
    fd=${f##*/}
    if [ "$fd" -gt 2 ] && [ "$fd" != "$keep" ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
  done
}

fb_up() { [ -n "$(ip netns exec "$(ns_of "$1")" ss -Hltn 'sport = :3050' 2>/dev/null)" ]; }

ns_pids() {
  local ns
  for ns; do ip netns pids "$ns" 2>/dev/null || true; done
}

# Every process inside a host's namespace is that host's server (commands run there are short-lived). All of them
# are asked to stop at once, then killed if they have not after 10 s.
kill_ns() {
  local pids
  read -ra pids <<<"$(ns_pids "$@" | xargs)"
  [ ${#pids[@]} -gt 0 ] || return 0
  kill "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 200); do
    read -ra pids <<<"$(ns_pids "$@" | xargs)"
    [ ${#pids[@]} -gt 0 ] || return 0
    sleep 0.05
  done
  kill -9 "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 100); do
    [ -n "$(ns_pids "$@")" ] || return 0
    sleep 0.05
  done
}

fbstart() {
  local h=$1 dir ns v
  dir=$BASE/pdv$h
  ns=$(ns_of "$h")
  v=$(version_of "$h")
  fb_up "$h" && return 0
  if [ "$v" != 3.0 ]; then
    # A server of another version sees only the data folder at the shared path; the rest is its own copy's.
    (
      close_fds
      exec setsid ip netns exec "$ns" unshare -m --propagation private sh -c "
        mount --bind '$dir/data' '$DADOS' && exec '$FBSERVER' run '$dir/fb'
      " </dev/null >"$dir/fb.out" 2>&1
    ) &
    for _ in $(seq 200); do
      if fb_up "$h"; then
        FB_PASSWORD=$(system_password) ip netns exec "$ns" "$FBSERVER" password "$dir/fb" 127.0.0.1
        return 0
      fi
      sleep 0.05
    done
    die "the Firebird $v server of host $h did not start; see $dir/fb.out"
  fi
  # The server sees its own configuration, security database, log and data folder through a private mount
  # namespace; the data folder appears at the path every host shares.
  (
    close_fds
    exec setsid ip netns exec "$ns" unshare -m --propagation private sh -c "
      mount --bind '$dir/firebird.conf' '$FBCONF' && mount --bind '$dir/system' '$SECDIR' &&
      mount --bind '$dir/log' '$LOGDIR' && mount --bind '$dir/data' '$DADOS' &&
      exec env FIREBIRD_LOCK='$dir/lock' FIREBIRD_TMP='$dir/tmp' \
        setpriv --reuid firebird --regid firebird --init-groups /usr/sbin/firebird
    " </dev/null >"$dir/fb.out" 2>&1
  ) &
  for _ in $(seq 200); do
    fb_up "$h" && return 0
    sleep 0.05
  done
  die "the Firebird server of host $h did not start; see $dir/fb.out and $dir/log"
}

fbstop() { kill_ns "$(ns_of "$1")"; }

# The slot's folder in the run that last held it (another SHOPNET_RUN's, maybe); empty when none is recorded.
recorded_base() {
  local base
  base=$(cat "$OWNER_RUN" 2>/dev/null || true)
  # Only a slot folder is ever removed through the record.
  if [[ $base == /*/slot$SLOT ]]; then echo "$base"; fi
}

# Removes everything of the slot. Runs only with the slot's lock held.
teardown() {
  local ns all recorded
  read -ra all <<<"$(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^shopnet$SLOT-pdv[0-9]+$" | xargs)"
  kill_ns "${all[@]}"
  for ns in "${all[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  ip link del "$BR" 2>/dev/null || true
  ip link del "$ANCHOR" 2>/dev/null || true
  recorded=$(recorded_base)
  [ -z "$recorded" ] || rm -rf "$recorded"
  rm -rf "$BASE"
  rm -f "$OWNER_RUN"
}

has_leftovers() {
  [ -e "$BASE" ] || [ -e "$OWNER_RUN" ] || ip link show "$BR" >/dev/null 2>&1 || ip link show "$ANCHOR" >/dev/null 2>&1 ||
    ip netns list 2>/dev/null | awk '{print $1}' | grep -qE "^shopnet$SLOT-pdv[0-9]+$"
}

# The start time of a living process (none for a zombie): with the pid it names the process, pids being reused.
start_time() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '$1 != "Z" {print $20}'; }

# The runs holding the slots, for the message when none is let go in time.
held_by() {
  local s runs=()
  for s in $(seq 1 "$SLOTS"); do
    [ -f "$LOCKS/slot$s.run" ] && runs+=("$s:$(cat "$LOCKS/slot$s.run" 2>/dev/null)")
  done
  echo "${runs[*]:-nobody recorded}"
}

# The keeper: holds the slot's lock (inherited as fd $2) until told to stop or until its owner is gone, then tears
# the instance down before letting the slot go.
keeper() {
  local owner=$1 lockfd=$2 owner_start=${3:-} stop=0
  close_fds "$lockfd"
  trap 'stop=1' TERM INT HUP
  while [ $stop = 0 ]; do
    if [ -n "$owner" ] && [ "$(start_time "$owner")" != "$owner_start" ]; then
      log "owner $owner is gone"
      break
    fi
    sleep 0.5 &
    wait $! || true
  done
  trap '' TERM INT HUP
  teardown
  log "torn down"
}

reap() {
  local s fd
  mkdir -p "$RUN" "$LOCKS"
  for s in $(seq 1 "$SLOTS"); do
    set_slot "$s"
    has_leftovers || continue
    exec {fd}>"$LOCK"
    if flock -n "$fd"; then
      log "removing what a dead run left behind"
      teardown
    fi
    exec {fd}>&-
  done
}

up() {
  local n=${1:-3} template=${2:-} s fd h ns dir ip veth owner=${SHOPNET_OWNER:-} owner_start=""
  if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ] || [ "$n" -gt 200 ]; then die "bad host count '$n'"; fi
  [ "$(id -u)" -eq 0 ] || die "needs root (network namespaces, mounts)"
  if [ -n "$owner" ]; then
    owner_start=$(start_time "$owner")
    [ -n "$owner_start" ] || die "owner process $owner not found"
  fi
  mkdir -p "$RUN" "$LOCKS"
  chmod 0755 "$RUN"
  reap
  local slots waited=0 deadline
  if [ -n "${SHOPNET_SLOT:-}" ]; then slots=$SHOPNET_SLOT; else slots=$(seq 1 "$SLOTS"); fi
  # Every slot may be taken by the other tests of a parallel run (or by another run beside this one): wait for one
  # to be let go, up to SHOPNET_WAIT seconds, rather than fail a test for the machine's size.
  deadline=$((SECONDS + ${SHOPNET_WAIT:-600}))
  SLOT=""
  while :; do
    for s in $slots; do
      exec {fd}>"$LOCKS/slot$s.lock"
      if flock -n "$fd"; then
        set_slot "$s"
        break 2
      fi
      exec {fd}>&-
    done
    if [ "$SECONDS" -ge "$deadline" ]; then
      die "no free slot among: ${slots//$'\n'/ } after waiting ${SHOPNET_WAIT:-600} s (SHOPNET_WAIT); held by: $(held_by)"
    fi
    if [ "$waited" -eq 0 ]; then
      echo "shop-network: every slot is in use; waiting up to ${SHOPNET_WAIT:-600} s for one" >&2
      waited=1
    fi
    sleep 0.2
  done
  trap 'teardown' EXIT
  teardown
  if ip -4 route show | grep -q "^$NET\." || ip -4 addr show | grep -q " $NET\."; then
    die "$NET.0/24 is in use on this machine"
  fi

  mkdir -p "$BASE" "$DADOS"
  chmod 0755 "$BASE" "$DADOS"
  echo "$BASE" >"$OWNER_RUN"
  echo "$n" >"$BASE/hosts"
  local versions=() v
  read -ra versions <<<"${SHOPNET_VERSIONS:-}"
  : >"$BASE/versions"
  for h in $(seq 1 "$n"); do
    v=${versions[$((h - 1))]:-3.0}
    case $v in 3.0 | 2.5.9 | 4.0.7 | 5.0.4) ;; *) die "unknown Firebird version '$v' for host $h" ;; esac
    echo "$v" >>"$BASE/versions"
  done
  # One copy of the machine's security database for this slot (same SYSDBA password); each host gets its own file.
  cp "$SECDIR/security3.fdb" "$BASE/security3.fdb"
  sed 's/^\s*RemoteBindAddress\s*=.*/RemoteBindAddress =/' "$FBCONF" >"$BASE/firebird.conf"

  # "ip netns add" may race with another instance's on a fresh /run/netns.
  {
    flock 9
    ip link add "$BR" type bridge
    sysctl -qw "net.ipv6.conf.$BR.disable_ipv6=1" 2>/dev/null || true
    ip addr add "$NET.1/24" dev "$BR"
    # A port that is always up keeps the bridge's carrier when every host is unplugged; without it the kernel would
    # give up on the subnet at once instead of trying ARP and reporting the host unreachable.
    ip link add "$ANCHOR" type veth peer name "$ANCHOR-p"
    sysctl -qw "net.ipv6.conf.$ANCHOR.disable_ipv6=1" "net.ipv6.conf.$ANCHOR-p.disable_ipv6=1" 2>/dev/null || true
    ip link set "$ANCHOR-p" up
    ip link set "$ANCHOR" master "$BR" up
    ip link set "$BR" up
    for h in $(seq 1 "$n"); do
      ns=$(ns_of "$h")
      veth=$(veth_of "$h")
      ip=$(ip_of "$h")
      ip netns add "$ns"
      ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
        2>/dev/null || true
      ip link add "$veth" type veth peer name eth0 netns "$ns"
      sysctl -qw "net.ipv6.conf.$veth.disable_ipv6=1" 2>/dev/null || true
      ip link set "$veth" master "$BR" up
      ip -n "$ns" addr add "$ip/24" dev eth0
      ip -n "$ns" link set eth0 up
      ip -n "$ns" link set lo up
    done
  } 9>"$LOCKS/setup.lock"

  for h in $(seq 1 "$n"); do
    dir=$BASE/pdv$h
    mkdir -p "$dir"/{data,system,lock,log,tmp}
    cp "$BASE/security3.fdb" "$dir/system/security3.fdb"
    cp "$BASE/firebird.conf" "$dir/firebird.conf"
    if [ "$(version_of "$h")" != 3.0 ]; then
      FB_PASSWORD=$(system_password) "$FBSERVER" prepare "$(version_of "$h")" "$dir/fb" >/dev/null
    fi
    chown -R firebird:firebird "$dir"
    chmod 0770 "$dir"/{data,system,lock,log,tmp}
    chmod 0755 "$dir"
  done
  local pids=()
  for h in $(seq 1 "$n"); do
    fbstart "$h" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  if [ -n "$template" ]; then
    for h in $(seq 1 "$n"); do install_db "$h" "$template"; done
  fi

  (exec setsid "$SELF" -s "$SLOT" __keeper "$owner" "$fd" "$owner_start" </dev/null >"$RUN/slot$SLOT.log" 2>&1) &
  echo $! >"$BASE/keeper.pid"
  exec {fd}>&-
  trap - EXIT
  log "up: $n hosts on $NET.0/24, database $DADOS/$DBFILE"
  echo "SLOT=$SLOT"
}

down() {
  local pid fd
  [ -e "$BASE" ] || { log "nothing to tear down"; return 0; }
  pid=$(cat "$BASE/keeper.pid" 2>/dev/null || true)
  exec {fd}>"$LOCK"
  if [ -n "$pid" ] && grep -q __keeper "/proc/$pid/cmdline" 2>/dev/null; then
    # The keeper tears down and lets the slot go; its lock is released as it exits (it may linger as a zombie).
    kill "$pid"
    flock -w 120 "$fd" || die "the keeper of slot $SLOT did not finish"
    return 0
  fi
  flock -n "$fd" || die "slot $SLOT is held by another process"
  teardown
  log "torn down"
}

# Puts a database file into the host's data folder under the shared name; the server sees it at the next attach.
install_db() {
  local h=$1 file=$2 dir
  check_host "$h"
  [ -f "$file" ] || die "no file $file"
  dir=$BASE/pdv$h/data
  cp "$file" "$dir/.$DBFILE.new"
  chown firebird:firebird "$dir/.$DBFILE.new"
  chmod 0660 "$dir/.$DBFILE.new"
  mv -f "$dir/.$DBFILE.new" "$dir/$DBFILE"
}

status() {
  local h ns
  for h in $(seq 1 "$(hosts)"); do
    ns=$(ns_of "$h")
    printf '%-3s %-14s %-14s fb=%-4s echo_ignored=%s link=%s\n' "$h" "$ns" "$(ip_of "$h")" \
      "$(fb_up "$h" && echo up || echo down)" \
      "$(ip netns exec "$ns" sysctl -n net.ipv4.icmp_echo_ignore_all)" \
      "$(ip -n "$ns" -br link show eth0 | awk '{print $2}')"
  done
}

sql() {
  local pw
  pw=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
  isql-fb -q -b -u SYSDBA -p "$pw" "$(ip_of "$1"):$DADOS/$DBFILE" -i /dev/stdin <<<"$2"
}

onoff() { case ${1:-} in on | off) ;; *) die "expected on or off, got '${1:-}'" ;; esac; }

SLOT=${SHOPNET_SLOT:-}
if [ "${1:-}" = -s ]; then
  SLOT=$2
  shift 2
fi
cmd=${1:-}
shift || true
case $cmd in
  up) up "$@"; exit 0 ;;
  reap) SLOT=-; reap; exit 0 ;;
  "" | help | -h | --help) sed -n '2,28p' "$0"; exit 2 ;;
esac
[ -n "$SLOT" ] || die "which instance? give -s SLOT or SHOPNET_SLOT"
set_slot "$SLOT"
case $cmd in
  __keeper) keeper "$@" ;;
  down) down ;;
  status) status ;;
  dbpath) echo "$DADOS/$DBFILE" ;;
  versions) for h in $(seq 1 "$(hosts)"); do version_of "$h"; done ;;
  ip) check_host "$1"; ip_of "$1" ;;
  gateway) echo "$NET.1" ;;
  install) install_db "$1" "$2" ;;
  sql) check_host "$1"; sql "$1" "$2" ;;
  fbstop) check_host "$1"; fbstop "$1" ;;
  fbstart) check_host "$1"; fbstart "$1" ;;
  noping)
    check_host "$1"; onoff "${2:-}"
    ip netns exec "$(ns_of "$1")" sysctl -qw "net.ipv4.icmp_echo_ignore_all=$([ "$2" = on ] && echo 1 || echo 0)" ;;
  blackhole)
    # More specific than the subnet's own route: every reply the host would send goes nowhere.
    check_host "$1"; onoff "${2:-}"
    for r in "$NET.0/25" "$NET.128/25"; do
      ip -n "$(ns_of "$1")" route "$([ "$2" = on ] && echo replace || echo del)" blackhole "$r"
    done ;;
  firewall)
    check_host "$1"; onoff "${2:-}"
    if [ "$2" = on ]; then
      ip netns exec "$(ns_of "$1")" nft -f - <<EOF
table inet shopfw {
  chain in { type filter hook input priority 0; tcp dport 3050 drop; }
}
EOF
    else
      ip netns exec "$(ns_of "$1")" nft delete table inet shopfw
    fi ;;
  reject)
    check_host "$1"
    [[ ${2:-} =~ ^[a-z-]+$ ]] || die "reject needs an ICMP error type or off"
    if [ "$2" = off ]; then
      ip netns exec "$(ns_of "$1")" nft delete table ip shopreject
    else
      ip netns exec "$(ns_of "$1")" nft -f - <<EOF
table ip shopreject {
  chain in { type filter hook input priority 0; icmp type echo-request reject with icmp type $2; }
}
EOF
    fi ;;
  unplug)
    check_host "$1"
    ip -n "$(ns_of "$1")" link set eth0 down
    ip neigh flush dev "$BR" to "$(ip_of "$1")" 2>/dev/null || true ;;
  plug) check_host "$1"; ip -n "$(ns_of "$1")" link set eth0 up ;;
  *) die "unknown command '$cmd'" ;;
esac
