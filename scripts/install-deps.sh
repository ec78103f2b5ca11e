#!/usr/bin/env bash
# Installs the Debian packages the build, the report and the tests need, when missing.
# Usage: scripts/install-deps.sh run|test|check|web|web-test|windows|windows-test
#   check: every file of scripts/needed-files.txt is there and comes from a package this
#   script installs (or one of its dependencies); otherwise names the package and fails.
#   web: what `make web` and `make serve-web` need besides the run list: Emscripten,
#   dpkg-dev for the source packages scripts/web-deps.sh builds (meson for FriBidi), and
#   nginx, the web server of the preview and of the web test; web-test adds the browser of
#   the web test and the Noto fonts the text libraries' test reads.
#   windows: what `make windows` needs besides the run list: mingw-w64 (the 64-bit -posix
#   compilers), its zlib, nasm, dpkg-dev and meson for the sources scripts/windows-deps.sh
#   builds, and the Noto fonts the tools' folder carries; windows-test adds Wine, which runs
#   the Windows tests.
set -euo pipefail
cd "$(dirname "$0")/.."

build_pkgs=(cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-mixer-dev libopenmpt-dev
            libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
            libharfbuzz-dev libfribidi-dev fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
            libx11-dev help2man)
test_pkgs=(clang clang-tidy libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool
           imagemagick x11-utils xfonts-base ncompress libjpeg-turbo-progs feh nsxiv libpixman-1-dev libvips-tools)
web_pkgs=(emscripten dpkg-dev xz-utils nginx meson)
web_test_pkgs=(chromium python3 fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji)
windows_pkgs=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm make dpkg-dev xz-utils zip meson
              fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji)
windows_test_pkgs=(wine wine64)

if [ "${1:-run}" = check ]; then
  listed=" ${build_pkgs[*]} ${test_pkgs[*]} ${web_pkgs[*]} ${web_test_pkgs[*]} ${windows_pkgs[*]} ${windows_test_pkgs[*]} "
  status=0
  while read -r package path; do
    case "$package" in ''|'#'*) continue ;; esac
    if [[ "$listed" != *" $package "* ]]; then
      echo "needed-files: $path comes from $package, which scripts/install-deps.sh does not install" >&2
      status=1; continue
    fi
    if [ ! -e "$path" ]; then
      echo "needed-files: $path is missing: install the Debian package $package" >&2
      status=1; continue
    fi
    owner=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
    if [ -n "$owner" ] && [ "$owner" != "$package" ] &&
       ! apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "$package" 2>/dev/null | grep -Fx "$owner" >/dev/null; then
      echo "needed-files: $path comes from $owner, not from $package or what it depends on: add $owner to scripts/install-deps.sh" >&2
      status=1
    fi
  done < scripts/needed-files.txt
  exit $status
fi

want=("${build_pkgs[@]}")
# The tests end with the web build in a browser and the Windows build under Wine (make
# test), so they need the web and Windows tools too.
if [ "${1:-run}" = test ]; then
  want+=("${test_pkgs[@]}" "${web_pkgs[@]}" "${web_test_pkgs[@]}" "${windows_pkgs[@]}" "${windows_test_pkgs[@]}")
fi
if [ "${1:-run}" = web ]; then want+=("${web_pkgs[@]}"); fi
if [ "${1:-run}" = web-test ]; then want+=("${web_pkgs[@]}" "${web_test_pkgs[@]}"); fi
if [ "${1:-run}" = windows ]; then want+=("${windows_pkgs[@]}"); fi
if [ "${1:-run}" = windows-test ]; then want+=("${windows_pkgs[@]}" "${windows_test_pkgs[@]}" "${test_pkgs[@]}"); fi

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
