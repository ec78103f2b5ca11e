# The web build: the program's rooms compiled with Emscripten and linked against the static
# WebAssembly libraries that scripts/web-deps.sh builds into build/web-deps. The targets
# the rooms link to get the names the desktop build gives them, so the rooms' own files
# stay as they are. No tools or benchmarks and, of the tests, only the text libraries' own
# (run under node): the desktop build has the rest.
set(QV_WEB_DEPS ${CMAKE_SOURCE_DIR}/build/web-deps CACHE PATH "The WebAssembly libraries (scripts/web-deps.sh)")
if(NOT EXISTS ${QV_WEB_DEPS}/complete)
  message(FATAL_ERROR "No WebAssembly libraries in ${QV_WEB_DEPS}: run scripts/web-deps.sh first")
endif()

function(qv_web_library target)
  add_library(${target} INTERFACE IMPORTED)
  list(TRANSFORM ARGN PREPEND ${QV_WEB_DEPS}/lib/)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${QV_WEB_DEPS}/include;${QV_WEB_DEPS}/include/SDL2"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
qv_web_library(PkgConfig::SDL2 libSDL2.a)
qv_web_library(PkgConfig::SDL2_MIXER libSDL2_mixer.a libSDL2.a)
qv_web_library(PkgConfig::OPENMPT libopenmpt.a)
qv_web_library(PkgConfig::DEFLATE libdeflate.a)
qv_web_library(JPEG::JPEG libjpeg.a)
qv_web_library(ZLIB::ZLIB libz.a)
# The text libraries: FreeType (colour emoji bitmaps through libpng), HarfBuzz's shaper over
# it (hb-ft) and FriBidi.
include(${CMAKE_SOURCE_DIR}/cmake/static_import.cmake)
qv_web_library(QV::PNG libpng.a libz.a)
qv_static_import(Freetype::Freetype ${QV_WEB_DEPS} libfreetype.a freetype2 QV::PNG)
qv_static_import(QV::HarfBuzz ${QV_WEB_DEPS} libharfbuzz.a harfbuzz Freetype::Freetype)
qv_static_import(QV::FriBidi ${QV_WEB_DEPS} libfribidi.a fribidi)
add_library(Threads::Threads INTERFACE IMPORTED)   # one thread: the start-up loads run in turn

# The program throws and catches DynamicError and std::bad_alloc; Emscripten's exceptions
# through JavaScript work beside Asyncify.
add_compile_options(-fexceptions)
# WebAssembly is 32-bit: ptrdiff_t{unsigned} in the block decoder narrows there (its values
# are small counts, so the conversion keeps them).
add_compile_options(-Wno-c++11-narrowing)
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/web/cxx_compat.h")
add_link_options(-fexceptions)

add_subdirectory(codec)
add_subdirectory(archive)
add_subdirectory(canvas)
add_subdirectory(display)
add_subdirectory(sound)
add_subdirectory(imaging)
add_subdirectory(sections)
add_subdirectory(app)

# The text libraries at work (tests/windows/text_libs_test.cpp, shared with the Windows
# build): a node program that reads Debian's Noto fonts from the machine's own files
# (NODERAWFS). Not part of the page: built on its own and run by CTest with node (named here:
# the emulator Emscripten's toolchain sets passes node an option newer versions refuse):
#   cmake --build build/web-wasm --target text_libs_web && ctest --test-dir build/web-wasm
enable_testing()
set(QV_NOTO_FONTS /usr/share/fonts CACHE PATH "Debian's fonts folder, with the Noto fonts")
add_executable(text_libs_web EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/windows/text_libs_test.cpp)
target_link_libraries(text_libs_web PRIVATE QV::HarfBuzz QV::FriBidi Freetype::Freetype)
# The module inside the script (SINGLE_FILE): this Emscripten loads a separate one with fetch
# when there is one, which node has but which takes no file paths.
target_link_options(text_libs_web PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1)
find_program(QV_NODE NAMES node nodejs REQUIRED)
add_test(NAME text_libs_web
         COMMAND ${QV_NODE} $<TARGET_FILE:text_libs_web> ${QV_NOTO_FONTS}/truetype/noto/NotoSansArabic-Regular.ttf
                 ${QV_NOTO_FONTS}/opentype/noto/NotoSansCJK-Regular.ttc
                 ${QV_NOTO_FONTS}/truetype/noto/NotoColorEmoji.ttf)
set_tests_properties(text_libs_web PROPERTIES TIMEOUT 300)
