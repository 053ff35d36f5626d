# The commit a build is made from: the first 12 digits of HEAD, with
# "-modified" when tracked files differ from it, or "unknown" outside a git
# checkout (a source archive).
#
# Included, it defines tessel_lookup_commit(). Run as a script with
# SOURCE_DIR, VERSION and OUTPUT, it writes the header the version resource
# and its test include, touching it only when its text changes.

function(tessel_lookup_commit result source_dir)
  set(commit unknown)
  find_program(TESSEL_GIT git)
  if(TESSEL_GIT)
    execute_process(COMMAND ${TESSEL_GIT} -C ${source_dir} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE head RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND head MATCHES "^[0-9a-f]+$")
      set(commit ${head})
      # Untracked files are left out: a build folder or a scratch file
      # changes nothing that is built. No optional locks: a build must not
      # take the index's lock from a commit being made at the same time.
      execute_process(COMMAND ${TESSEL_GIT} --no-optional-locks -C ${source_dir} status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
      if(failed OR NOT changes STREQUAL "")
        string(APPEND commit "-modified")
      endif()
    endif()
  endif()
  set(${result} ${commit} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUTPUT)
  tessel_lookup_commit(commit ${SOURCE_DIR})
  set(text "// Written by the build: the commit this build is made from.\n"
           "#define TESSEL_BUILD_COMMIT \"${commit}\"\n"
           "#define TESSEL_PRODUCT_VERSION \"${VERSION}+${commit}\"\n")
  string(CONCAT text ${text})
  set(old "")
  if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${OUTPUT} "${text}")
  endif()
endif()
