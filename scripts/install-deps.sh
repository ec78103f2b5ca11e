#!/usr/bin/env bash
# Installs the Debian packages the build, the report and the tests need, when missing.
# Usage: scripts/install-deps.sh run|test
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-mixer-dev libopenmpt-dev
            libjpeg62-turbo-dev zlib1g-dev libdeflate-dev libfreetype-dev fonts-dejavu-core)
test_pkgs=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool
           imagemagick x11-utils xfonts-base ncompress libjpeg-turbo-progs feh libpixman-1-dev)

want=("${build_pkgs[@]}")
if [ "${1:-run}" = test ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
