#!/usr/bin/env bash
# Builds the libraries of the Windows build as static 64-bit Windows libraries with Debian's
# mingw-w64, from Debian's source packages: SDL2 (with SDL2main), SDL2_mixer (WAV only),
# libopenmpt (the library only), libjpeg-turbo (with its SIMD code), libdeflate, libpng,
# FreeType (with PNG, for colour emoji bitmaps), HarfBuzz (with its subsetter), FriBidi and
# GoogleTest; zlib is Debian's libz-mingw-w64-dev. With --wine, also the Wine prefix the
# Windows tests run in.
#
# Usage: scripts/windows-deps.sh [--fetch-only | --wine]
# The results are links to folders of the machine's cache (QV_WINDOWS_CACHE, default
# /var/cache/quorvia99-windows), so a fresh clone on the same machine builds nothing:
#   build/windows-deps  {include,lib}, named after the Debian versions of the sources and
#                       the number of the recipe below
#   build/windows-wine  the Wine prefix, named after Wine's version and the prefix recipe
# Needs the packages of scripts/install-deps.sh windows (windows-test for --wine), and root
# for the deb-src entry.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${QV_WINDOWS_CACHE:-/var/cache/quorvia99-windows}
jobs=$(nproc)
host=x86_64-w64-mingw32
toolchain=$root/cmake/windows-toolchain.cmake

sources=(libsdl2 libsdl2-mixer libopenmpt libjpeg-turbo libdeflate libpng1.6 freetype harfbuzz fribidi googletest)

tag=windows-deps
# shellcheck source=scripts/deb-src.sh
. "$root/scripts/deb-src.sh"

# The Wine prefix: made once (wineboot, about 25 s), then only linked. Without a window
# manager Wine waits 2 s whenever a window closes unless its windows are unmanaged.
wine_prefix() {
  local wine_recipe=1 version prefix
  version=$(dpkg-query -W -f='${Version}' wine64)
  prefix=$cache/wine-$(printf 'recipe %s: wine64=%s' "$wine_recipe" "$version" | sha256sum | cut -c1-16)
  if [ ! -e "$prefix/complete" ]; then
    echo "windows-deps: making the Wine prefix $prefix (once)"
    debsrc_own "$prefix"
    rm -rf "${prefix:?}/wine"
    export WINEPREFIX=$prefix/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >"$prefix/wineboot.log" 2>&1 || { tail -n 40 "$prefix/wineboot.log" >&2; exit 1; }
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$prefix/wineboot.log" 2>&1
    wineserver -w
    echo "wine64=$version" >"$prefix/complete"
  fi
  ln -sfn "$prefix/wine" "$root/build/windows-wine"
}

debsrc_enable

# The cache key: the newest source versions apt lists, the mingw-w64 compiler and zlib
# packages, meson, and the recipe's number, raised whenever a change below changes what is built.
recipe=2
debsrc_key "$recipe $(dpkg-query -W -f='${Version} ' g++-mingw-w64-x86-64-posix libz-mingw-w64-dev meson)" \
  "${sources[@]}"
prefix=$cache/$debsrc_hash
link=$root/build/windows-deps

mkdir -p "$root/build"
if [ -e "$prefix/complete" ]; then
  ln -sfn "$prefix" "$link"
  if [ "${1:-}" = --wine ]; then wine_prefix; fi
  exit 0
fi

echo "windows-deps: building $debsrc_listed into $prefix (once; about 20 minutes on two cores)"
debsrc_own "$prefix"
work=$prefix/work
mkdir -p "$work" "$prefix/include" "$prefix/lib"
cd "$work"
debsrc_fetch_all "${sources[@]}"
[ "${1:-}" = --fetch-only ] && exit 0

# Runs a step with its output in a log, shown when it fails.
#   logged NAME COMMAND...
logged() {
  local name=$1
  shift
  "$@" >>"$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log" >&2; exit 1; }
}
# Configures, builds and installs a CMake project into the prefix, statically.
#   cmake_lib NAME SOURCE-DIR OPTION...
cmake_lib() {
  local name=$1 src=$2
  shift 2
  logged "$name" cmake -S "$src" -B "build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  logged "$name" cmake --build "build-$name" -j "$jobs"
  logged "$name" cmake --install "build-$name"
}
export QV_WINDOWS_DEPS=$prefix

# libdeflate: its plain Makefile, with the archiver named (its guess from the compiler's
# name is wrong for the -posix compiler).
if ! done_ deflate; then
  d=$(dir_of libdeflate)
  logged deflate make -C "$d" -j "$jobs" CC="$host-gcc-posix" AR="$host-ar" CFLAGS=-O2 libdeflatestatic.lib
  cp "$d/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$d/libdeflate.h" "$prefix/include/"
  touch built-deflate
fi

# libjpeg-turbo with its SIMD code (nasm), without the TurboJPEG API.
if ! done_ jpeg; then
  j=$(dir_of libjpeg-turbo)
  logged jpeg cmake -S "$j" -B build-jpeg -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
  logged jpeg cmake --build build-jpeg -j "$jobs" --target jpeg-static
  cp build-jpeg/libjpeg.a "$prefix/lib/"
  cp "$j/jpeglib.h" "$j/jmorecfg.h" "$j/jerror.h" build-jpeg/jconfig.h "$prefix/include/"
  touch built-jpeg
fi

# libpng over mingw-w64's static zlib.
if ! done_ png; then
  cmake_lib png "$(dir_of libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="/usr/$host/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$host/include"
  touch built-png
fi

# FreeType over mingw-w64's static zlib (its own copy of inflate would clash with zlib's
# names in one program) and the libpng above, which decodes the colour bitmaps of emoji
# fonts (CBDT); none of the other optional libraries (HarfBuzz uses FreeType, not the
# other way round).
if ! done_ freetype; then
  cmake_lib freetype "$(dir_of freetype)" -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="/usr/$host/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="/usr/$host/include" -DFT_REQUIRE_PNG=ON -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
    -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  touch built-freetype
fi

# HarfBuzz and its subsetter over the FreeType above (hb-ft), without GLib, ICU, Cairo,
# Graphite or the Windows shapers; no tools, tests or docs. Its probes for FreeType's
# functions link against the static FreeType alone, which fails for want of libpng and
# zlib, so the answers (FreeType 2.12 has them all) are given.
if ! done_ harfbuzz; then
  cmake_lib harfbuzz "$(dir_of harfbuzz)" -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=ON -DHB_BUILD_UTILS=OFF \
    -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GRAPHITE2=OFF -DHB_HAVE_GOBJECT=OFF \
    -DHB_HAVE_INTROSPECTION=OFF -DHB_HAVE_UNISCRIBE=OFF -DHB_HAVE_GDI=OFF -DHB_HAVE_DIRECTWRITE=OFF \
    -DHAVE_FT_GET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_SET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_DONE_MM_VAR=1 \
    -DCMAKE_CXX_FLAGS=-DHAVE_FT_GET_TRANSFORM=1
  # The subsetter's archive also holds a few of the shaper's own files (hb-static.cc and
  # others), which the shaper's archive has in its one-file build: linked statically side by
  # side, their symbols would be defined twice. The subsetter keeps only its own objects
  # and takes the rest from libharfbuzz.a.
  h=$(dir_of harfbuzz)
  for member in $("$host-ar" t "$prefix/lib/libharfbuzz-subset.a"); do
    if grep -qxF "#include \"${member%.obj}\"" "$h/src/harfbuzz.cc"; then
      "$host-ar" d "$prefix/lib/libharfbuzz-subset.a" "$member"
    fi
  done
  touch built-harfbuzz
fi

# FriBidi with meson (its Unicode tables come from small programs it builds for this
# machine first), static, without docs; only the library is built and installed (not the
# fribidi command or the tests).
if ! done_ fribidi; then
  cat >mingw-cross.ini <<EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  logged fribidi meson setup build-fribidi "$(dir_of fribidi)" --cross-file mingw-cross.ini --prefix="$prefix" \
    --libdir=lib --buildtype=release -Ddefault_library=static -Ddocs=false
  logged fribidi ninja -C build-fribidi -j "$jobs" lib/libfribidi.a
  logged fribidi meson install -C build-fribidi --no-rebuild --tags devel
  touch built-fribidi
fi

# GoogleTest and GoogleMock for the tests that run under Wine.
if ! done_ googletest; then
  cmake_lib googletest "$(dir_of googletest)"
  touch built-googletest
fi

# SDL2 with SDL2main (WinMain), static.
if ! done_ sdl; then
  cmake_lib sdl "$(dir_of libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  touch built-sdl
fi

# SDL2_mixer with the WAV loader only (Debian's repacked source has no vendored codecs).
if ! done_ mixer; then
  cmake_lib mixer "$(dir_of libsdl2-mixer)" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
    -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON -DSDL2MIXER_INSTALL=ON
  touch built-mixer
fi

# libopenmpt: the library alone, without external decoders; -O2 in place of the default
# -g, which makes a library of over 100 MB.
if ! done_ openmpt; then
  o=$(dir_of libopenmpt)
  mkdir -p build-openmpt
  (
    cd build-openmpt
    logged openmpt "$o/configure" --host="$host" --prefix="$prefix" --disable-shared --enable-static \
      CC="$host-gcc-posix" CXX="$host-g++-posix" CFLAGS=-O2 CXXFLAGS=-O2 \
      --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
      --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
      --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac
    logged openmpt make -j "$jobs"
    logged openmpt make install
  )
  touch built-openmpt
fi

cd "$prefix"
# The versions built, which are the listed ones unless one could not be fetched.
cat "$work"/src-*/fetched | tr '\n' ' ' >"$prefix/complete"
rm -rf "$work"
ln -sfn "$prefix" "$link"
if [ "${1:-}" = --wine ]; then wine_prefix; fi
echo "windows-deps: done"
