# ZORBIN_VERSION: the version that `--version` prints and the release files
# are named after. scripts/dist passes it; otherwise it is asked of
# scripts/version (git describe, or the file VERSION in a tree without its
# history) at each configure, and only the sources that show it are compiled
# again when it changes.
if(NOT ZORBIN_VERSION)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/version
    OUTPUT_VARIABLE ZORBIN_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE version_status ERROR_QUIET)
  if(NOT version_status EQUAL 0 OR ZORBIN_VERSION STREQUAL "")
    # A source tree with neither its history nor a filled-in VERSION.
    set(ZORBIN_VERSION 0.1.0-unknown)
  endif()
endif()
# Four numbers for the Windows version resource: X.Y.Z and the commits since.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(-([0-9]+))?" version_numbers "${ZORBIN_VERSION}")
if(version_numbers)
  set(commits 0)
  if(CMAKE_MATCH_5)
    set(commits ${CMAKE_MATCH_5})
  endif()
  set(ZORBIN_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${commits}")
else()
  set(ZORBIN_VERSION_NUMBERS "0,0,0,0")
endif()
message(STATUS "zorbin version ${ZORBIN_VERSION}")

# Gives `sources` (of the current folder) the definition ZORBIN_VERSION, a
# string.
function(zorbin_version_sources)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS "ZORBIN_VERSION=\"${ZORBIN_VERSION}\"")
endfunction()

# The resource compiler loses the quotes of a string given on its command
# line, so resource scripts include this header instead (rewritten only when
# the version changes).
set(ZORBIN_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/zorbin_version.h)
file(CONFIGURE OUTPUT ${ZORBIN_VERSION_HEADER} CONTENT
  "#define ZORBIN_VERSION \"${ZORBIN_VERSION}\"\n#define ZORBIN_VERSION_NUMBERS ${ZORBIN_VERSION_NUMBERS}\n")
