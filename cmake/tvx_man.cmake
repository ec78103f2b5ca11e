# Makes tvx.1 from the archiver's own --help texts: the summary from `tvx --help`, and a
# COMMANDS section from each `tvx COMMAND --help`. Run with -DTVX= -DHELP2MAN= -DOUT=.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(include "[COMMANDS]\n")
foreach(command create add list delete extract cat test)
  execute_process(COMMAND ${TVX} ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tvx ${command} --help failed")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n.br\n" text "${text}")
  string(APPEND include ".TP\n.B ${command}\n${text}\n")
endforeach()
file(WRITE ${dir}/tvx.h2m "${include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=1.0 "--name=the Trovex archiver"
          --section=1 --include=${dir}/tvx.h2m --output=${OUT} ${TVX}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
