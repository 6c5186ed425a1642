#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, when it is missing. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase libgl1-mesa-dev qt6-translations-l10n
  libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev
  firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
  # what the Firebird 4.0 and 5.0 servers of the compatibility tests (tests/support/fbserver.sh) load
  libtomcrypt1 libtommath1
  googletest libgtest-dev
  xvfb xauth iproute2 nftables libcap2-bin procps util-linux
  iptables libnetfilter-queue-dev
  dpkg-dev binutils adduser systemd desktop-file-utils
  lintian man-db systemd-container
  prometheus-node-exporter zabbix-agent
  clang-format clang-tidy faketime
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
# The Firebird server package picks a random SYSDBA password and writes it to /etc/firebird/3.0/SYSDBA.password.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
