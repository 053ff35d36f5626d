# Who made the release and which build it is: the DLL's version resource,
# the package and their tests read these, so each name is written once.
set(TESSEL_PRODUCT_NAME "Tessel Direct3D 8 back-end")
set(TESSEL_AUTHORS "the Tessel Direct3D 8 back-end developers")
set(TESSEL_COPYRIGHT "Copyright (c) 2026 ${TESSEL_AUTHORS}")
set(TESSEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
# Where the stripped DLL and its debug file are made (package/).
set(TESSEL_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)

if(TESSEL_WINDOWS)
  # The commit is looked up at every build, not at configure time, so that a
  # DLL built after a new commit never carries the old one. The header is
  # rewritten only when the answer changes, so an unchanged tree rebuilds
  # nothing.
  add_custom_target(tessel_build_commit
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${TESSEL_GENERATED_DIR}/tessel_build_commit.h
            -P ${CMAKE_CURRENT_LIST_DIR}/build_commit.cmake
    BYPRODUCTS ${TESSEL_GENERATED_DIR}/tessel_build_commit.h
    VERBATIM)
endif()
