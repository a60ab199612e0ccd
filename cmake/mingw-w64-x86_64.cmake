# Toolchain for the Windows build: Debian's mingw-w64 cross compiler for
# x86_64-w64-mingw32, tested under Wine.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The -posix variant of the compiler is the one with std::thread and
# std::mutex (the win32-thread variant of GCC 12 has neither). Programs are
# linked statically, so they need none of the compiler's DLLs at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALVEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVEX_MINGW_TRIPLE}-windres)

# Libraries and headers only from the cross root; programs (code generators,
# shader compilers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TALVEX_MINGW_TRIPLE})
# The prefix of libraries cross-built from Debian's sources
# (scripts/windows-deps.sh), searched first; pkg-config looks only there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALVEX_WINDOWS_DEPS)
if(TALVEX_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TALVEX_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${TALVEX_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Linking and archiving with LLVM's tools of the series beside the project's
# clang (Debian's lld-16 and llvm-16): GNU ld and ar/ranlib took two thirds
# of the Windows build's CPU time, ld.lld and llvm-ar a small part of it.
# llvm-ar writes the same archives as GNU ar. Debian's mingw-w64 GCC is
# configured with GNU ld and ignores -fuse-ld=lld, so the compiler driver
# still plans each link and cmake/lld-launcher.sh runs that plan with ld.lld
# (in its MinGW mode, chosen by the driver's -m i386pep). The build checks
# each program's linker (cmake/CheckWindowsLinker.cmake).
function(talvex_llvm_tool var name)
  find_program(${var} ${name} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "Windows build: ${name} is missing (run scripts/setup-deps.sh)")
  endif()
endfunction()
talvex_llvm_tool(TALVEX_LLD ld.lld-16)
talvex_llvm_tool(TALVEX_LLVM_AR llvm-ar-16)
talvex_llvm_tool(TALVEX_LLVM_RANLIB llvm-ranlib-16)
set(CMAKE_AR ${TALVEX_LLVM_AR})
set(CMAKE_RANLIB ${TALVEX_LLVM_RANLIB})
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/lld-launcher.sh ${TALVEX_LLD})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/lld-launcher.sh ${TALVEX_LLD})

# Test programs run under Wine: ctest starts each one through it, once per
# program (tests are registered whole, not listed case by case), so building
# needs no Wine. scripts/wine-run.sh keeps ctest's pipe away from the Wine
# processes a program may leave running (its desktop, its services).
find_program(TALVEX_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TALVEX_WINE64 wine64)
if(TALVEX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${TALVEX_WINE64})
endif()
