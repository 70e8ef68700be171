# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads, which
# std::thread and Qt need). Used for Qt itself and for the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(T3_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${T3_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${T3_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${T3_MINGW_PREFIX}-windres)

# Libraries and headers only from the target's root (and from a Qt built for
# it, added through CMAKE_PREFIX_PATH); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${T3_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

