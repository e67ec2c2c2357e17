# ZORBIN_PORTABLE_GLIBC: the Linux program of the release files, which must run
# on glibc 2.31 and later (release/glibc_2_31.cpp says how and why). Off for
# ordinary builds.
option(ZORBIN_PORTABLE_GLIBC "Link the Linux program to run on glibc 2.31 and later" OFF)

function(zorbin_portable_glibc target)
  if(NOT ZORBIN_PORTABLE_GLIBC)
    return()
  endif()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    message(FATAL_ERROR "ZORBIN_PORTABLE_GLIBC is for x86-64 Linux builds")
  endif()
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/release/glibc_2_31.cpp)
  set(wrapped __libc_start_main pthread_create pthread_join pthread_detach pthread_once
      __pthread_key_create stat lstat fstat fstat64 fstatat fstatat64 arc4random __libc_single_threaded)
  list(TRANSFORM wrapped PREPEND "LINKER:--wrap=")
  # libstdc++ goes in whole; libgcc_s stays shared (see the source); the
  # threads of glibc before 2.34 live in libpthread.so.0, which is therefore
  # named even though the glibc of the build no longer needs it.
  target_link_options(${target} PRIVATE ${wrapped} -static-libstdc++
    "LINKER:--push-state,--no-as-needed" -l:libpthread.so.0 "LINKER:--pop-state")
endfunction()
