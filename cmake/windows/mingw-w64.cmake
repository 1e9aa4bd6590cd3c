# Toolchain file for the Windows builds with Debian's mingw-w64 cross
# compilers (g++-mingw-w64-i686, g++-mingw-w64-x86-64).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64.cmake -DVELMOR_WINDOWS_ARCH=i686
#
# VELMOR_WINDOWS_ARCH is i686 (32-bit, the classic hosts) or x86_64.
# The "-posix" compilers are used: their C++ library has std::thread and
# std::mutex (the default "-win32" ones of this release do not).
if(NOT VELMOR_WINDOWS_ARCH)
  set(VELMOR_WINDOWS_ARCH x86_64)
endif()
if(NOT VELMOR_WINDOWS_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "VELMOR_WINDOWS_ARCH must be i686 or x86_64, not ${VELMOR_WINDOWS_ARCH}")
endif()
# try_compile projects read this file again and need the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_WINDOWS_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VELMOR_WINDOWS_ARCH})
set(_triple ${VELMOR_WINDOWS_ARCH}-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${_triple}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_triple}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_triple}-windres)
find_program(CMAKE_DLLTOOL NAMES ${_triple}-dlltool REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${_triple}-objdump REQUIRED)
find_program(CMAKE_NM NAMES ${_triple}-nm REQUIRED)

# Libraries and headers come from the cross sysroot only; programs (cmake,
# the wine wrapper) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
