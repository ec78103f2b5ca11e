# A static library built outside CMake (by scripts/web-deps.sh or scripts/windows-deps.sh),
# imported under the name the desktop build gives it, with its headers' own folder on the
# include path as the desktop's pkg-config and find modules give it. Imported as a static
# library, so that the linker sees it before the libraries it uses.
#   qv_static_import(TARGET PREFIX FILE INCLUDE-FOLDER USED...)
# PREFIX holds lib/FILE and include/INCLUDE-FOLDER.
function(qv_static_import target prefix file include)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/${file}
                        INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include/${include}"
                        INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
