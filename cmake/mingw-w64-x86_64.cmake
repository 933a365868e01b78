# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers, the "posix" flavour whose
# C++ library has std::thread, std::mutex and friends. Libraries are looked for in the MinGW
# system root and in the prefix that scripts/build-windows.sh fills (KESTRUNE_WINDOWS_PREFIX),
# never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_AR ${mingw_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KESTRUNE_WINDOWS_PREFIX AND DEFINED ENV{KESTRUNE_WINDOWS_PREFIX})
  set(KESTRUNE_WINDOWS_PREFIX "$ENV{KESTRUNE_WINDOWS_PREFIX}")
endif()
# Qt for Windows (KESTRUNE_WINDOWS_QT) is built once into a folder of its own, outside the clone;
# its code generators are the build machine's own Qt of the same version.
if(NOT KESTRUNE_WINDOWS_QT AND DEFINED ENV{KESTRUNE_WINDOWS_QT})
  set(KESTRUNE_WINDOWS_QT "$ENV{KESTRUNE_WINDOWS_QT}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${KESTRUNE_WINDOWS_PREFIX} ${KESTRUNE_WINDOWS_QT})
set(CMAKE_PREFIX_PATH ${KESTRUNE_WINDOWS_PREFIX} ${KESTRUNE_WINDOWS_QT})
if(KESTRUNE_WINDOWS_QT)
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files only, with paths as written in them.
if(KESTRUNE_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${KESTRUNE_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Everything linked in: the programs run from any folder (and under Wine) without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# MinGW's zlib comes as a static library and an import library of a DLL: take the static one.
set(ZLIB_INCLUDE_DIR /usr/${mingw_triplet}/include CACHE PATH "")
set(ZLIB_LIBRARY /usr/${mingw_triplet}/lib/libz.a CACHE FILEPATH "")
