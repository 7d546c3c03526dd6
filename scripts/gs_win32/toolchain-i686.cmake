# SPDX-License-Identifier: AGPL-3.0-or-later
# The Windows Ghostscript's own libraries (zlib's users, libjpeg-turbo, tiff,
# freetype) are cross-built with this file; build_gs_win32.sh exports
# PEXA_GS_PREFIX, the folder they are installed into. Read from the
# environment so that CMake's trial compiles see it too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# Our prefix first: Debian's libz-mingw-w64 puts an import library of
# zlib1.dll in the compiler's own folder, and the library must need no DLL.
set(CMAKE_FIND_ROOT_PATH "$ENV{PEXA_GS_PREFIX}" /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
