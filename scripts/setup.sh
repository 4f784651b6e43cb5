#!/usr/bin/env bash
# Installs the Debian packages the project needs, then configures and builds.
#   scripts/setup.sh [--build-dir DIR] [--sanitize address,undefined|thread] [--werror] [--no-build]
#   scripts/setup.sh --list    prints the package list, one a line (scripts/check_packages.sh reads it)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
sanitize=""
werror=OFF
build=1
list=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --sanitize) sanitize=$2; shift 2 ;;
    --werror) werror=ON; shift ;;
    --no-build) build=0; shift ;;
    --list) list=1; shift ;;
    *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

packages=(cmake ninja-build ccache g++ clang libclang-rt-dev lld pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev
          libplist-dev libutf8proc-dev libpng-dev qt6-base-dev
          fonts-noto-core qt6-translations-l10n xvfb xdotool x11-utils imagemagick)
if [ "$list" -eq 1 ]; then printf '%s\n' "${packages[@]}"; exit 0; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$build" -eq 1 ] || exit 0
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNV_SANITIZE="$sanitize" -DNV_WERROR="$werror"
cmake --build "$build_dir" -j "$(nproc)"
