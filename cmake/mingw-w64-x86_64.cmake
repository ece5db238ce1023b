# Cross build of the Windows (x86-64) program on Debian with MinGW-w64, run under Wine.
#
# The -posix compilers are named explicitly: the unsuffixed names follow update-alternatives and
# may switch to the win32 thread model, which has no std::thread in GCC 12. Everything links
# statically, so cinlume.exe needs no MinGW DLLs at run time.
#
# Third-party libraries come from scripts/build-windows-deps.sh, which leaves them (or a link to
# its cache) in build/windows-deps; CINLUME_WINDOWS_DEPS overrides that folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_cinlume_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_cinlume_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_cinlume_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_cinlume_triplet}-windres)

if(NOT CINLUME_WINDOWS_DEPS)
  if(DEFINED ENV{CINLUME_WINDOWS_DEPS})
    set(CINLUME_WINDOWS_DEPS "$ENV{CINLUME_WINDOWS_DEPS}")
  else()
    get_filename_component(CINLUME_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps"
                           ABSOLUTE)
  endif()
endif()
# try_compile projects re-read this file: hand them the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CINLUME_WINDOWS_DEPS)

# The real path: pkg-config and the libraries' CMake files name the cache folder behind the link.
get_filename_component(_cinlume_deps_real "${CINLUME_WINDOWS_DEPS}" REALPATH)
set(CMAKE_FIND_ROOT_PATH /usr/${_cinlume_triplet} "${_cinlume_deps_real}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (libsodium) must see only the cross-built .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${_cinlume_deps_real}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# find_package(ZLIB) would otherwise pick the DLL import library.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test executables run under Wine (ctest, gtest discovery). The wrapper sets the project's Wine
# prefix and keeps Wine quiet.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
