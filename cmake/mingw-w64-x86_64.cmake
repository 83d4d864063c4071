# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (posix threads flavour, so that
# std::thread and std::mutex work). Programs are linked statically: a test program or telvoctl.exe
# then runs on any Windows, and under Wine, without the compiler's DLLs beside it.
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake [-DCMAKE_PREFIX_PATH=<Qt>/qt6]
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TELVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TELVO_MINGW_PREFIX}-windres)

# Packages are searched below the cross compiler's root and below each CMAKE_PREFIX_PATH entry
# (the static Qt for Windows); Qt's host tools (moc, rcc, uic) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TELVO_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest, and test discovery, run the programs through Wine where it is installed.
find_program(TELVO_WINE wine)
if(TELVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELVO_WINE})
endif()
