#!/usr/bin/env bash
# Builds the libraries of the web build as static WebAssembly libraries, from Debian's
# source packages: SDL2, SDL2_mixer (WAV only), libopenmpt (the library only),
# libjpeg-turbo (no SIMD), zlib, libdeflate, libpng, FreeType (with PNG, for colour emoji
# bitmaps), HarfBuzz (the shaper) and FriBidi.
#
# Usage: scripts/web-deps.sh [--fetch-only]
# The result is build/web-deps/{include,lib}, a link to a folder of the machine's cache
# (QV_WEB_CACHE, default /var/cache/quorvia99-web) named after the Debian versions of the
# sources and the number of the recipe below, so a fresh clone on the same machine builds nothing.
# Needs the emscripten and meson packages (scripts/install-deps.sh web) and root for the deb-src entry.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${QV_WEB_CACHE:-/var/cache/quorvia99-web}
link=$root/build/web-deps
export NODE_PATH=/usr/share/nodejs
jobs=$(nproc)

sources=(libsdl2 libsdl2-mixer libopenmpt libjpeg-turbo zlib libdeflate libpng1.6 freetype harfbuzz fribidi)

tag=web-deps
# shellcheck source=scripts/deb-src.sh
. "$root/scripts/deb-src.sh"
sudo=$debsrc_sudo
debsrc_enable

# The cache key: the newest source versions apt lists, Emscripten's and meson's versions
# and the recipe's number, raised whenever a change below changes what is built.
recipe=2
debsrc_key "$recipe $(dpkg-query -W -f='${Version} ' emscripten meson)" "${sources[@]}"
prefix=$cache/$debsrc_hash

mkdir -p "$root/build"
if [ -e "$prefix/complete" ]; then
  ln -sfn "$prefix" "$link"
  exit 0
fi

echo "web-deps: building $debsrc_listed into $prefix (once; about 15 minutes on two cores)"
debsrc_own "$prefix"
work=$prefix/work
mkdir -p "$work" "$prefix/include/SDL2" "$prefix/lib"
cd "$work"
debsrc_fetch_all "${sources[@]}"
[ "${1:-}" = --fetch-only ] && exit 0

# Compiles the given sources with emcc/em++ and the given flags into a static library,
# through a ninja file, so both cores work and a failing file stops the build.
#   static_lib NAME LIBRARY "FLAGS" SOURCE...
static_lib() {
  local name=$1 lib=$2 flags=$3
  shift 3
  local dir=$work/obj-$name
  mkdir -p "$dir"
  {
    echo "rule cc"
    echo "  command = emcc -O2 $flags -c \$in -o \$out"
    echo "rule cxx"
    echo "  command = em++ -O2 -std=c++17 $flags -c \$in -o \$out"
    echo "rule ar"
    echo "  command = rm -f \$out && emar rcs \$out \$in"
    local objs=""
    for f in "$@"; do
      local o
      o=$dir/$(echo "${f#"$work"/}" | tr '/+' '__').o
      case "$f" in *.c) echo "build $o: cc $f" ;; *) echo "build $o: cxx $f" ;; esac
      objs+=" $o"
    done
    echo "build $lib: ar$objs"
  } >"$dir/build.ninja"
  ninja -C "$dir" -j "$jobs" >"$work/build-$name.log" 2>&1 || { tail -n 40 "$work/build-$name.log" >&2; exit 1; }
}

# zlib: the library's C files.
if ! done_ zlib; then
  z=$(dir_of zlib)
  files=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    files+=("$z/$f.c")
  done
  static_lib zlib "$prefix/lib/libz.a" "-DHAVE_UNISTD_H -DHAVE_STDARG_H" "${files[@]}"
  cp "$z/zlib.h" "$z/zconf.h" "$prefix/include/"
  touch built-zlib
fi

# libdeflate: the portable C files (the x86 and ARM parts compile to nothing here).
if ! done_ deflate; then
  d=$(dir_of libdeflate)
  static_lib deflate "$prefix/lib/libdeflate.a" "-I$d" "$d"/lib/*.c
  cp "$d/libdeflate.h" "$prefix/include/"
  touch built-deflate
fi

# libpng over the zlib above, with libpng's prebuilt configuration (the full library) and
# no hardware-specific code; FreeType decodes the colour bitmaps of emoji fonts with it.
if ! done_ png; then
  p=$(dir_of libpng1.6)
  cp "$p/scripts/pnglibconf.h.prebuilt" "$p/pnglibconf.h"
  files=()
  for f in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite \
           pngwtran pngwutil; do
    files+=("$p/$f.c")
  done
  static_lib png "$prefix/lib/libpng.a" "-I$p -I$prefix/include" "${files[@]}"
  cp "$p/png.h" "$p/pngconf.h" "$p/pnglibconf.h" "$prefix/include/"
  touch built-png
fi

# FreeType over the zlib and libpng above (PNG for colour emoji, CBDT); no bzip2, Brotli
# or HarfBuzz (HarfBuzz uses FreeType, not the other way round). Its CMake file makes the
# configuration header that names these choices, and installs it with the others.
if ! done_ freetype; then
  emcmake cmake -S "$(dir_of freetype)" -B build-freetype -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DPNG_LIBRARY="$prefix/lib/libpng.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_HARFBUZZ=ON >build-freetype.log 2>&1 ||
    { tail -n 40 build-freetype.log >&2; exit 1; }
  { cmake --build build-freetype -j "$jobs" && cmake --install build-freetype; } >>build-freetype.log 2>&1 ||
    { tail -n 40 build-freetype.log >&2; exit 1; }
  touch built-freetype
fi

# HarfBuzz: its one-file build of the shaper (src/harfbuzz.cc) over the FreeType above
# (hb-ft), one thread (the program has one here), no exceptions or RTTI as its own build
# compiles it; no subsetter (the program does not subset). FreeType 2.12 has each of the
# functions the HAVE_FT_ macros name.
if ! done_ harfbuzz; then
  h=$(dir_of harfbuzz)
  static_lib harfbuzz "$prefix/lib/libharfbuzz.a" \
    "-fno-exceptions -fno-rtti -fno-threadsafe-statics -DNDEBUG -DHB_NO_MT -DHAVE_FREETYPE=1 \
     -DHAVE_FT_GET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_SET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_DONE_MM_VAR=1 \
     -DHAVE_FT_GET_TRANSFORM=1 -I$h/src -I$prefix/include/freetype2" "$h/src/harfbuzz.cc"
  # The public headers of what is built: not those of the subsetter or of the other
  # libraries' and systems' interfaces.
  mkdir -p "$prefix/include/harfbuzz"
  for f in "$h"/src/hb.h "$h"/src/hb-*.h "$h"/src/hb-cplusplus.hh; do
    case "$(basename "$f")" in
      hb-subset*|hb-coretext.h|hb-directwrite.h|hb-gdi.h|hb-uniscribe.h|hb-glib.h|hb-gobject*|hb-graphite2.h|hb-icu.h) ;;
      *) cp "$f" "$prefix/include/harfbuzz/" ;;
    esac
  done
  touch built-harfbuzz
fi

# FriBidi with meson (its Unicode tables come from small programs it builds for this
# machine first), static, without docs; only the library is built and installed (not the
# fribidi command or the tests).
if ! done_ fribidi; then
  cat >emscripten-cross.ini <<EOF
[binaries]
c = 'emcc'
cpp = 'em++'
ar = 'emar'

[host_machine]
system = 'emscripten'
cpu_family = 'wasm32'
cpu = 'wasm32'
endian = 'little'
EOF
  { meson setup build-fribidi "$(dir_of fribidi)" --cross-file emscripten-cross.ini --prefix="$prefix" \
      --libdir=lib --buildtype=release -Ddefault_library=static -Ddocs=false &&
    ninja -C build-fribidi -j "$jobs" lib/libfribidi.a &&
    meson install -C build-fribidi --no-rebuild --tags devel; } >build-fribidi.log 2>&1 ||
    { tail -n 40 build-fribidi.log >&2; exit 1; }
  touch built-fribidi
fi

# libjpeg-turbo without SIMD and without the TurboJPEG API.
if ! done_ jpeg; then
  j=$(dir_of libjpeg-turbo)
  emcmake cmake -S "$j" -B build-jpeg -G Ninja -DCMAKE_BUILD_TYPE=Release -DWITH_SIMD=OFF -DENABLE_SHARED=OFF \
    -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >build-jpeg.log 2>&1 ||
    { tail -n 40 build-jpeg.log >&2; exit 1; }
  # CMake's type-size probe misreads WebAssembly objects: size_t is 4 bytes there.
  sed -i -E 's/^#define SIZEOF_SIZE_T .*/#define SIZEOF_SIZE_T  4/' build-jpeg/jconfigint.h
  cmake --build build-jpeg -j "$jobs" --target jpeg-static >>build-jpeg.log 2>&1 ||
    { tail -n 40 build-jpeg.log >&2; exit 1; }
  cp build-jpeg/libjpeg.a "$prefix/lib/"
  cp "$j/jpeglib.h" "$j/jmorecfg.h" "$j/jerror.h" build-jpeg/jconfig.h "$prefix/include/"
  touch built-jpeg
fi

# SDL2: the static library with the browser backends, compiled straight from the sources
# under SDL's own configuration for Emscripten (include/SDL_config_emscripten.h): SDL's
# CMake probes run one small link per libc function, over half an hour on a busy machine.
if ! done_ sdl; then
  s=$(dir_of libsdl2)
  files=()
  dirs=(. atomic audio audio/disk audio/dummy audio/emscripten cpuinfo dynapi events file
           filesystem/emscripten haptic haptic/dummy hidapi joystick joystick/emscripten joystick/virtual
           libm loadso/dlopen locale locale/emscripten misc misc/emscripten power power/emscripten
           render render/software render/opengles2 sensor sensor/dummy stdlib thread thread/generic timer
           timer/unix video video/emscripten video/yuv2rgb)
  for d in "${dirs[@]}"; do
    files+=("$s/src/$d"/*.c)
  done
  static_lib sdl "$prefix/lib/libSDL2.a" "-I$s/include -DNDEBUG" "${files[@]}"
  cp "$s"/include/*.h "$prefix/include/SDL2/"
  touch built-sdl
fi

# SDL2_mixer: the mixer and effects with the WAV, AIFF and VOC loaders; no music codec.
if ! done_ mixer; then
  m=$(dir_of libsdl2-mixer)
  static_lib mixer "$prefix/lib/libSDL2_mixer.a" \
    "-DMUSIC_WAV -I$m/include -I$m/src -I$m/src/codecs -I$prefix/include/SDL2" \
    "$m"/src/*.c "$m"/src/codecs/*.c
  cp "$m"/include/SDL_mixer.h "$prefix/include/SDL2/"
  touch built-mixer
fi

# libopenmpt: the library's own sources as its Makefile.am lists them, no external decoders.
if ! done_ openmpt; then
  o=$(dir_of libopenmpt)
  mapfile -t files < <(sed -n -E 's/^(MPT_FILES_(SRC_MPT|SRC_OPENMPT|COMMON|SOUNDBASE|SOUNDLIB|SOUNDDSP)) \+= (.*\.cpp)$/\3/p' \
                         "$o/Makefile.am")
  files+=(libopenmpt/libopenmpt_c.cpp libopenmpt/libopenmpt_cxx.cpp libopenmpt/libopenmpt_ext_impl.cpp
          libopenmpt/libopenmpt_impl.cpp)
  static_lib openmpt "$prefix/lib/libopenmpt.a" \
    "-fexceptions -DLIBOPENMPT_BUILD -I$o/build/svn_version -I$o -I$o/src -I$o/common" "${files[@]/#/$o/}"
  mkdir -p "$prefix/include/libopenmpt"
  cp "$o"/libopenmpt/libopenmpt.h "$o"/libopenmpt/libopenmpt_config.h "$o"/libopenmpt/libopenmpt_version.h \
     "$prefix/include/libopenmpt/"
  touch built-openmpt
fi

cd "$prefix"
# The versions built, which are the listed ones unless one could not be fetched.
cat "$work"/src-*/fetched | tr '\n' ' ' >"$prefix/complete"
rm -rf "$work"
ln -sfn "$prefix" "$link"
echo "web-deps: done"
