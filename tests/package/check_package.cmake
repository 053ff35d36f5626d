# Unpacks the release ZIP as a game developer does and checks what is in it:
# exactly the DLL, its debug file and the two texts; a DLL stripped of its
# debug information, under 1 MB, whose debug link finds the debug file beside
# it (name and checksum); the DLL's import and export tables; its version
# resource naming this version and the commit the tree is at; the texts with
# Windows line ends.
#
# ZIP, TOP (the folder inside it), SCRATCH, OBJDUMP, NM, WINDRES, VERSION,
# SOURCE_DIR and CHECK_TABLES (the import and export check) are given.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/build_commit.cmake)

function(fail)
  # The message may hold lists; their separators are put back.
  list(JOIN ARGV ";" text)
  message(FATAL_ERROR "${ZIP}: ${text}")
endfunction()

function(run output)  # command...
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed
                  WORKING_DIRECTORY ${SCRATCH})
  if(failed)
    fail("'${ARGN}' failed: ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
  set(${output}_errors "${err}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS ${ZIP})
  message(FATAL_ERROR "${ZIP} is missing: the package_build test makes it")
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# ---- what is in it ----
run(listing ${CMAKE_COMMAND} -E tar tf ${ZIP})
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
  if(NOT entry STREQUAL "" AND NOT entry MATCHES "/$")
    list(APPEND files ${entry})
  endif()
endforeach()
list(SORT files)
set(expected ${TOP}/LICENSE.txt ${TOP}/README.txt ${TOP}/tessel_d3d8.dll ${TOP}/tessel_d3d8.dll.debug)
if(NOT files STREQUAL expected)
  fail("holds '${files}', expected '${expected}'")
endif()
run(unused ${CMAKE_COMMAND} -E tar xf ${ZIP})
set(dir ${SCRATCH}/${TOP})
set(dll ${dir}/tessel_d3d8.dll)
set(debug ${dir}/tessel_d3d8.dll.debug)

# ---- the stripped DLL and its debug file ----
file(SIZE ${dll} size)
if(NOT size LESS 1048576)
  fail("tessel_d3d8.dll is ${size} bytes; a stripped DLL is under 1 MB")
endif()
run(sections ${OBJDUMP} -h ${dll})
if(sections MATCHES "\\.debug_")
  fail("tessel_d3d8.dll still carries debug sections")
endif()
if(NOT sections MATCHES "\\.gnu_debuglink")
  fail("tessel_d3d8.dll has no debug link")
endif()
# objdump follows the link the way a debugger does: the name beside the DLL,
# and the checksum of the file it finds there. It is run from the scratch
# folder, where no debug file lies, so only the DLL's own folder can answer.
run(link ${OBJDUMP} --dwarf=links ${dll})
if(NOT link MATCHES "Separate debug info file: tessel_d3d8\\.dll\\.debug"
   OR NOT link MATCHES "Found separate debug info file"
   OR link_errors MATCHES "CRC does not match|could not find")
  fail("the debug link of tessel_d3d8.dll does not resolve to tessel_d3d8.dll.debug:\n${link}${link_errors}")
endif()
run(debug_sections ${OBJDUMP} -h ${debug})
if(NOT debug_sections MATCHES "\\.debug_info" OR NOT debug_sections MATCHES "\\.debug_line")
  fail("tessel_d3d8.dll.debug holds no debug information")
endif()
run(symbols ${NM} ${debug})
if(NOT symbols MATCHES "SEGetSIPrototype")
  fail("tessel_d3d8.dll.debug holds no symbols of the module")
endif()

# ---- the tables a host and a player's machine see ----
run(unused ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${dll} -P ${CHECK_TABLES})

# ---- the version resource ----
string(REPLACE "." ", " numbers "${VERSION}")
run(resource ${WINDRES} -i ${dll} -O rc)
if(NOT resource MATCHES "FILEVERSION ${numbers}, 0" OR NOT resource MATCHES "PRODUCTVERSION ${numbers}, 0")
  fail("the version resource does not carry ${VERSION}:\n${resource}")
endif()
if(NOT resource MATCHES "VALUE \"FileVersion\", \"${VERSION}\"")
  fail("the version resource's FileVersion is not ${VERSION}:\n${resource}")
endif()
# The commit the tree is at now: a package built before the last commit
# names the one before, and says so here.
tessel_lookup_commit(commit ${SOURCE_DIR})
string(REGEX REPLACE "-modified$" "" head "${commit}")
if(NOT resource MATCHES "VALUE \"ProductVersion\", \"${VERSION}\\+${head}(-modified)?\"")
  fail("the version resource does not name commit ${head} (rebuild after committing):\n${resource}")
endif()

# ---- the texts ----
# file(READ) turns CRLF into LF, so the line ends are counted in the bytes.
# The texts are ASCII: a "0a" or "0d0a" can only stand at a byte's place.
function(check_text name)  # regular expressions it must match...
  file(READ ${dir}/${name} text)
  foreach(pattern IN LISTS ARGN)
    if(NOT text MATCHES "${pattern}")
      fail("${name} does not match '${pattern}'")
    endif()
  endforeach()
  file(READ ${dir}/${name} bytes HEX)
  string(REGEX MATCHALL "0a" lf "${bytes}")
  string(REGEX MATCHALL "0d0a" crlf "${bytes}")
  list(LENGTH lf lines)
  list(LENGTH crlf windows_lines)
  if(lines EQUAL 0 OR NOT lines EQUAL windows_lines)
    fail("${name}: ${windows_lines} of its ${lines} lines end as Windows lines do")
  endif()
endfunction()
check_text(LICENSE.txt "^MIT License\n" "Copyright \\(c\\) [0-9]+ the Tessel Direct3D 8 back-end developers")
check_text(README.txt "^[^\n]* ${VERSION}\n" "tessel_d3d8\\.dll\\.debug" "LICENSE\\.txt")
message(STATUS "${ZIP}: ${files}; tessel_d3d8.dll ${size} bytes")
