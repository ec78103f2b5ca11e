# `cmake --install` puts the report where a Debian user looks for it:
#   bin/quorvia99                 a launcher: runs the report on ./data.tvx when the working
#                                 directory has one, else on the installed demo content
#   bin/tvx, bin/qv-report        the archiver and the report maker
#   libexec/quorvia99/quorvia99   the program itself (it reads data.tvx from its working directory)
#   share/quorvia99/data.tvx      the demo content
#   share/quorvia99/content/      the demo's texts, which qv-report draws the demo pages from
#   share/man/man1/tvx.1          the archiver's manual, made from its --help by help2man
#   bin/qv-site                   lays out a report's web site
#   share/quorvia99/web/          the page and the web build's program (when make web-module
#                                 has built it), which qv-site and qv-report --site publish
include(GNUInstallDirs)

if(TARGET quorvia99)
  install(TARGETS quorvia99 RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorvia99)
  set(QV_LAUNCHER ${CMAKE_BINARY_DIR}/launcher/quorvia99)
  file(CONFIGURE OUTPUT ${QV_LAUNCHER} @ONLY CONTENT [[#!/bin/sh
# Runs the party report on ./data.tvx (and ./data/) when there is one, else on the demo content.
prefix=$(dirname "$(dirname "$(readlink -f "$0")")")
[ -e data.tvx ] || [ -d data ] || cd "$prefix/@CMAKE_INSTALL_DATADIR@/quorvia99" || exit 1
exec "$prefix/@CMAKE_INSTALL_LIBEXECDIR@/quorvia99/quorvia99" "$@"
]])
  install(PROGRAMS ${QV_LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(tool tvx qv-report qv-site)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET content)
  install(FILES ${CMAKE_BINARY_DIR}/content/data.tvx DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvia99)
endif()
# qv-report draws the demo's pages for the places a folder leaves empty from these texts.
if(TARGET qv-report)
  install(DIRECTORY ${QV_CONTENT_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvia99/content
          FILES_MATCHING PATTERN "*.txt" PATTERN "README.txt" EXCLUDE)
endif()

if(TARGET qv-site)
  install(FILES ${CMAKE_SOURCE_DIR}/web/index.html ${QV_WEB_PROGRAM}/quorvia99.js ${QV_WEB_PROGRAM}/quorvia99.wasm
          DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvia99/web OPTIONAL)
endif()

find_program(HELP2MAN help2man)
if(HELP2MAN AND TARGET tvx)
  set(QV_MAN ${CMAKE_BINARY_DIR}/man/tvx.1)
  add_custom_command(
    OUTPUT ${QV_MAN}
    COMMAND ${CMAKE_COMMAND} -DTVX=$<TARGET_FILE:tvx> -DHELP2MAN=${HELP2MAN} -DOUT=${QV_MAN}
            -P ${CMAKE_SOURCE_DIR}/cmake/tvx_man.cmake
    DEPENDS tvx ${CMAKE_SOURCE_DIR}/cmake/tvx_man.cmake
    COMMENT "Writing the tvx manual page"
    VERBATIM)
  add_custom_target(man ALL DEPENDS ${QV_MAN})
  install(FILES ${QV_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
