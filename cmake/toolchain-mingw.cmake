# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads), everything linked statically
# so that the .exe needs no DLL beyond the system's. Tests run through Wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw.cmake -DBUYORDERS_WINDEPS_PREFIX=<prefix> ...
#
# BUYORDERS_WINDEPS_PREFIX is where scripts/windows/build-deps.sh installed the mingw builds of the
# third-party libraries; BUYORDERS_WINEPREFIX the Wine prefix the tests run in.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to the try_compile projects CMake makes while configuring.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BUYORDERS_WINDEPS_PREFIX BUYORDERS_WINEPREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
if(BUYORDERS_WINDEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${BUYORDERS_WINDEPS_PREFIX})
  # pkg-config must see the mingw libraries only, never the host's.
  set(ENV{PKG_CONFIG_LIBDIR} ${BUYORDERS_WINDEPS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C and C++ runtimes and static winpthread: a single self-contained .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

# Windows programs built here (the tests, test discovery) run under Wine, in a prefix of our own.
if(NOT BUYORDERS_WINEPREFIX)
  set(BUYORDERS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${BUYORDERS_WINEPREFIX} WINEDEBUG=-all wine)
