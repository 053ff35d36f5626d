# Writing onto a full disk: the program names the file and the reason, exits
# 4, and leaves no picture under its final name and no temporary file.
#   -DRENDER=... -DCOMPARE=...  the programs (with -DEMULATOR=... to run them under)
#   -DPICTURE=...               a picture larger than 8 KiB as PNG
#   -DWORK=...                  a folder for the small file system
# As root, an 8 KiB tmpfs is mounted on WORK and the scene rendered into it;
# /dev/full as the diff picture is tried by anyone.
set(problems "")

# The reason in the words of the system: the C library's on Linux, the
# system's own under Wine.
function(expect_failure what status out reason)
  if(NOT status STREQUAL "4")
    set(problems "${problems}\n${what}: exit status ${status}, expected 4; it printed:\n${out}" PARENT_SCOPE)
  elseif(NOT out MATCHES "${reason}")
    set(problems "${problems}\n${what}: the message does not give the reason:\n${out}" PARENT_SCOPE)
  endif()
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(mounted FALSE)
if(uid STREQUAL "0")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND mount -t tmpfs -o size=8k tmpfs ${WORK} RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0)
    set(mounted TRUE)
  else()
    message(STATUS "cannot mount a tmpfs here; only /dev/full is tried")
  endif()
endif()

if(mounted)
  # Three frames of the picture, each larger than the disk: the first
  # fails and no other is drawn.
  get_filename_component(scenes ${WORK} DIRECTORY)
  set(frames ${scenes}/full_disk_frames.tsc)
  file(WRITE ${frames} "screen 640 360\nbitmap p 32 png ${PICTURE}\ntexture t managed p\nframe repeat 3\n  blit t screen 0 0\nend\n")
  execute_process(COMMAND ${EMULATOR} ${RENDER} ${frames} -o ${WORK}/shot
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_failure("render onto a full tmpfs" "${status}" "${out}${err}" "No space left on device|[Dd]isk full|not enough space")
  if(NOT "${out}${err}" MATCHES "cannot write frame 1: ${WORK}/shot-000.png: ")
    set(problems "${problems}\nrender onto a full tmpfs: the message does not name the file:\n${out}${err}")
  endif()
  if(NOT "${out}${err}" MATCHES "full_disk_frames.tsc: 1 frame, " OR "${out}${err}" MATCHES "frame 2")
    set(problems "${problems}\nrender onto a full tmpfs: the run did not stop after the first frame:\n${out}${err}")
  endif()
  file(GLOB left "${WORK}/*" "${WORK}/.*")
  execute_process(COMMAND umount ${WORK})
  if(left)
    set(problems "${problems}\nrender onto a full tmpfs left files behind: ${left}")
  endif()
endif()

execute_process(COMMAND ${EMULATOR} ${COMPARE} ${PICTURE} ${PICTURE} -d /dev/full
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Wine opens no Unix device as a file: there only the refusal is checked.
if(EMULATOR)
  set(reason ".")
else()
  set(reason "No space left on device")
endif()
expect_failure("diff picture onto /dev/full" "${status}" "${out}${err}" "${reason}")
if(NOT "${out}${err}" MATCHES "cannot write the diff picture: /dev/full: ")
  set(problems "${problems}\ndiff picture onto /dev/full: the message does not name the file:\n${out}${err}")
endif()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
