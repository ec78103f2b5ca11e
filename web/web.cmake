# The web build: the program's rooms compiled with Emscripten and linked against the static
# WebAssembly libraries that scripts/web-deps.sh builds into build/web-deps. The targets
# the rooms link to get the names the desktop build gives them, so the rooms' own files
# stay as they are. No tests, tools or benchmarks: the desktop build has them.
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
add_subdirectory(display)
add_subdirectory(sound)
add_subdirectory(imaging)
add_subdirectory(sections)
add_subdirectory(app)
