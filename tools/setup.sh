#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and CI need, only those that are missing.
# Installing postgresql and mosquitto also installs Debian's system-wide services of both
# (enabled and started where systemd runs); this script leaves them as Debian sets them, and
# Dormakel runs its own instances on other ports (see the README to switch those off).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev fonts-dejavu-core
  libcurl4-openssl-dev libsqlite3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev libssl-dev libsodium-dev libpqxx-dev libpaho-mqtt-dev libpaho-mqttpp-dev
  libmosquitto-dev libzstd-dev
  mosquitto-dev                # the broker plugin headers (server/broker/PlayerLoginPlugin.cpp)
  mosquitto mosquitto-clients openssl curl jq sqlite3 postgresql
  iproute2                     # ss, in the service scripts' tests
  clang-14 libclang-rt-14-dev  # the fuzzing stage of .ci/run (libFuzzer)
  xvfb                         # the window benchmarks (bench/window_lib.sh)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: missing ${missing[*]}; installing them needs root or sudo, and there is neither" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Package lists that are missing or over a day old do not know every package (or its current
# version): read them first. DORMAKEL_APT_LISTS points elsewhere for tests.
lists=${DORMAKEL_APT_LISTS:-/var/lib/apt/lists}
updated=0
if [ -z "$(find "$lists" -maxdepth 1 -name '*_Packages*' -mmin -1440 -print -quit 2>/dev/null)" ]; then
  "${sudo[@]}" apt-get update
  updated=1
fi
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  # Lists read within the day may still predate a package's move to a new version.
  [ "$updated" -eq 0 ] || exit 1
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
