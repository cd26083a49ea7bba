# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, for std::thread
# and friends in libstdc++). Everything is linked statically, so the program needs no DLL
# beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORL_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORL_MINGW_HOST}-windres)

# Based on this file's place rather than PROJECT_SOURCE_DIR, so scripts/setup can build the
# libraries with this same file from inside their own source trees.
get_filename_component(QUORL_MINGW_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.cache/mingw" ABSOLUTE)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORL_MINGW_HOST} ${QUORL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's mingw zlib ships an import library next to the static one; take the static one.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
