# The Windows build (cmake/windows-toolchain.cmake): the program, tvx and qv-report as
# 64-bit Windows executables, linked statically against the libraries scripts/windows-deps.sh
# builds into build/windows-deps, so that they import Windows' own DLLs only. The targets the
# rooms link to get the names the desktop build gives them, so the rooms' files stay as they are.
if(NOT EXISTS ${QV_WINDOWS_DEPS}/complete)
  message(FATAL_ERROR "No Windows libraries in ${QV_WINDOWS_DEPS}: run scripts/windows-deps.sh first")
endif()
list(PREPEND CMAKE_PREFIX_PATH ${QV_WINDOWS_DEPS})

# Static archives only: mingw-w64's zlib also comes as an import library of zlib1.dll, a DLL
# Windows does not have.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Every executable carries the C and C++ runtimes and winpthreads in itself.
add_link_options(-static)
# -O2 as the desktop build's RelWithDebInfo (GCC 12 at -O3 also gives false array-bounds
# warnings in libstdc++'s copies); no debugging information: the download stays small.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
add_link_options(-s)
# 64-bit file sizes and offsets (struct stat, off_t), and gmtime_r.
add_compile_definitions(_FILE_OFFSET_BITS=64 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# Every program opens its files and standard streams in binary mode, as on POSIX systems.
# (The system calls themselves have their Windows forms behind archive/file_ops.h.)
add_library(qv_windows_binary STATIC ${CMAKE_SOURCE_DIR}/windows/binary_files.cpp)
link_libraries(qv_windows_binary)

find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
find_package(Threads REQUIRED)
# The static FreeType decodes colour emoji bitmaps through libpng and inflates through zlib.
set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES PNG::PNG ZLIB::ZLIB)

function(qv_windows_library target)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${QV_WINDOWS_DEPS}/include"
                                             INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
qv_windows_library(PkgConfig::SDL2 SDL2::SDL2-static)
qv_windows_library(PkgConfig::SDL2_MIXER SDL2_mixer::SDL2_mixer-static SDL2::SDL2-static)
# libopenmpt's UUIDs come from the RPC runtime.
qv_windows_library(PkgConfig::OPENMPT ${QV_WINDOWS_DEPS}/lib/libopenmpt.a rpcrt4)
qv_windows_library(PkgConfig::DEFLATE ${QV_WINDOWS_DEPS}/lib/libdeflate.a)
# The text libraries: HarfBuzz (over FreeType, with hb-ft; its locks are winpthreads'), its
# subsetter for the tools, and FriBidi.
include(${CMAKE_SOURCE_DIR}/cmake/static_import.cmake)
qv_static_import(QV::HarfBuzz ${QV_WINDOWS_DEPS} libharfbuzz.a harfbuzz Freetype::Freetype Threads::Threads)
qv_static_import(QV::HarfBuzzSubset ${QV_WINDOWS_DEPS} libharfbuzz-subset.a harfbuzz QV::HarfBuzz)
qv_static_import(QV::FriBidi ${QV_WINDOWS_DEPS} libfribidi.a fribidi)
