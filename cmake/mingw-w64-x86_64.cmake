# Cross compiling for Windows x64 with Debian's mingw-w64 (posix threads), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAVORET_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PAVORET_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAVORET_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PAVORET_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PAVORET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# ctest starts every Windows program through this wrapper; it uses the Wine prefix of the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
