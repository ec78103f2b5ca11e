# The program for the web page: quorvia99.js and quorvia99.wasm, which web/index.html loads.
add_executable(quorvia99_web main_web.cpp)
target_link_libraries(quorvia99_web PRIVATE qv_app qv_sound)
set_target_properties(quorvia99_web PROPERTIES OUTPUT_NAME quorvia99 SUFFIX .js)
target_link_options(quorvia99_web PRIVATE
  # Ask and Console::read wait on the page's promises (display/web.cpp).
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  # Every function an indirect call can reach is instrumented: the program's throws run
  # through JavaScript trampolines, which lie on the path to every wait, so the setting
  # that ignores indirect calls (a third smaller module) cannot be used.
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
  -sENVIRONMENT=web
  -sASYNCIFY_REMOVE=@${CMAKE_SOURCE_DIR}/web/asyncify_remove.json
  # The page writes the downloaded data.tvx into the program's file system.
  -sEXPORTED_RUNTIME_METHODS=FS
  -sFORCE_FILESYSTEM=1
  # SDL's browser audio calls these two runtime helpers; this Emscripten leaves them out
  # unless asked. (Named in a file: a '$' on the command line does not survive the build
  # tool's quoting.)
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/library_funcs.json)
