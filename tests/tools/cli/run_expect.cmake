# Runs one command line of a tool and checks its exit status, what it prints
# and which files it leaves.
#   -DPROGRAM=...      the program (with -DEMULATOR=... to run it under)
#   -DARGS=a;b;c       its arguments
#   -DSTATUS=N         the exit status expected
#   -DOUTPUT=r1;r2     each expected in standard output and error together
#   -DCREATES=f1;f2    files that must exist afterwards (removed first)
#   -DABSENT=f1;f2     files that must not exist afterwards (removed first)
#   -DNOTEMP=folder    no temporary file of a writer may be left there
foreach(file IN LISTS CREATES ABSENT)
  file(REMOVE ${file})
endforeach()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}; it printed:\n${all}")
endif()
foreach(pattern IN LISTS OUTPUT)
  if(NOT all MATCHES "${pattern}")
    message(FATAL_ERROR "the output does not match '${pattern}':\n${all}")
  endif()
endforeach()
foreach(file IN LISTS CREATES)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} was not written; it printed:\n${all}")
  endif()
endforeach()
foreach(file IN LISTS ABSENT)
  if(EXISTS ${file})
    message(FATAL_ERROR "${file} was written, but should not be; it printed:\n${all}")
  endif()
endforeach()
if(NOTEMP)
  file(GLOB left "${NOTEMP}/.*.tmp")
  if(left)
    message(FATAL_ERROR "temporary files were left behind: ${left}")
  endif()
endif()
