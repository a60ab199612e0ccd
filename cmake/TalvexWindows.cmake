# The Windows build: cross-compiled with mingw-w64 (cmake/mingw-w64-x86_64.cmake)
# and tested under Wine (scripts/test-windows.sh). Included by the top-level
# CMakeLists.txt when the target system is Windows.
#
# Debian ships no mingw builds of SDL2, FreeType, HarfBuzz or libzip, so by default the Windows build takes only the folders below:
# those whose dependencies exist for Windows here. A folder joins it once it
# (and every library it links) needs nothing beyond them: the header-only
# packages staged below, zlib (libz-mingw-w64-dev) and the C++ standard
# library. Lowest layer first.
#
# Given TALVEX_WINDOWS_DEPS, the prefix of static libraries that
# scripts/windows-deps.sh cross-builds from Debian's source packages (SDL2,
# FreeType, HarfBuzz, libzip, zstd, libpng, fmt, asmjit, capstone, the
# immediate-mode library and the SPIR-V headers), the folders of
# TALVEX_WINDOWS_DEPS_FOLDERS join too (the translator needs fmt and asmjit,
# its tests capstone; the mod system libzip; the renderer SDL2, zstd, the
# immediate-mode library and the SPIR-V headers; the renderer's shader
# compiler library, which no Windows program links, is not built).
set(TALVEX_WINDOWS_FOLDERS
    platform
    nucleon/base
    libtalvex
    nucleon
    libtalvex/runtime
    rsp
    src/main/native_hooks
    translated
    vantil
    src/game
    Ostrel/gbi
    tools
    tools/dlfields
    tools/dltext
    tools/romtools
    tools/audiotools
    tools/imagemanifest)

set(TALVEX_WINDOWS_DEPS_FOLDERS
    uiengine
    talvexinput
    tools/modtools
    N64Talvex
    libtalvex/mods
    Ostrel
    talvexui
    src/main)

# Folders of the tree the Windows build leaves out, and why. A folder that is
# neither above nor here has not been tried for Windows yet.
set(TALVEX_WINDOWS_LEFT_OUT_REASONS "fuzz=the fuzz targets are libFuzzer programs of clang's, built and run on Linux (scripts/fuzz.sh)")
if(TALVEX_WINDOWS_DEPS)
  list(APPEND TALVEX_WINDOWS_FOLDERS ${TALVEX_WINDOWS_DEPS_FOLDERS})
else()
  list(APPEND TALVEX_WINDOWS_LEFT_OUT_REASONS
      "uiengine=FreeType and HarfBuzz: Debian has no mingw-w64 builds of them (scripts/windows-deps.sh builds them)"
      "talvexinput=SDL2: Debian has no mingw-w64 build of it (scripts/windows-deps.sh builds one)"
      "talvexui=SDL2, FreeType and HarfBuzz (through the UI engine) and the renderer: Debian has no mingw-w64 builds of them (scripts/windows-deps.sh builds them)"
      "src/main=SDL2 (window, audio, controllers): Debian has no mingw-w64 build of it (scripts/windows-deps.sh builds one)"
      "tools/modtools=libzip: Debian has no mingw-w64 build of it (scripts/windows-deps.sh builds one)"
      "N64Talvex=fmt and asmjit (capstone for its tests): Debian has no mingw-w64 builds of them (scripts/windows-deps.sh builds them)"
      "libtalvex/mods=libzip and the live translator (N64Talvex): Debian has no mingw-w64 builds of libzip, fmt and asmjit (scripts/windows-deps.sh builds them)"
      "Ostrel=SDL2, zstd and the immediate-mode library: Debian has no mingw-w64 builds of them (scripts/windows-deps.sh builds them)")
endif()

# Test programs of joined folders that the Windows build does not build yet,
# and why (talvex_tests leaves them out and lists them with the folders).
set(TALVEX_WINDOWS_LEFT_OUT_TEST_PROGRAMS)

# Written at configure time for scripts/test-windows.sh to show: one line per
# folder of the tree that this build leaves out.
set(TALVEX_WINDOWS_LEFT_OUT_FILE ${CMAKE_BINARY_DIR}/windows-left-out.txt)
file(WRITE ${TALVEX_WINDOWS_LEFT_OUT_FILE} "")
function(talvex_windows_leave_out dir)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    return()
  endif()
  set(reason "not tried for Windows yet (add it to TALVEX_WINDOWS_FOLDERS in cmake/TalvexWindows.cmake)")
  foreach(entry IN LISTS TALVEX_WINDOWS_LEFT_OUT_REASONS)
    if(entry MATCHES "^${dir}=(.*)$")
      set(reason "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(APPEND ${TALVEX_WINDOWS_LEFT_OUT_FILE} "${dir}: ${reason}\n")
endfunction()
# A test source of a joined folder that the Windows build leaves out, and
# why (listed with the folders left out).
function(talvex_windows_leave_out_test file reason)
  file(APPEND ${TALVEX_WINDOWS_LEFT_OUT_FILE} "${file}: ${reason}\n")
endfunction()

# ---- Header-only packages -------------------------------------------------
# Their Debian packages install into /usr/include, which must not be on the
# cross compiler's path (the C library's headers there would shadow
# mingw-w64's). Each package's own folder or header is copied into the build
# tree instead and offered under the names the libraries use on Linux.
set(talvex_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(item nlohmann concurrentqueue vulkan vk_video directx stb xxhash.h xxh3.h)
  if(NOT EXISTS /usr/include/${item})
    message(FATAL_ERROR "Windows build: /usr/include/${item} is missing (run scripts/setup-deps.sh)")
  endif()
  file(COPY /usr/include/${item} DESTINATION ${talvex_host_headers})
endforeach()

# find_package() looks in the redirect folder before anything else, so these
# small config files stand in for the packages' own (which point at
# /usr/include).
set(redirects ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR})
file(WRITE ${redirects}/nlohmann_json-config.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${talvex_host_headers})
endif()
")
file(READ /usr/include/nlohmann/detail/abi_macros.hpp json_header)
string(REGEX MATCH "NLOHMANN_JSON_VERSION_MAJOR ([0-9]+)" _ "${json_header}")
set(json_major ${CMAKE_MATCH_1})
string(REGEX MATCH "NLOHMANN_JSON_VERSION_MINOR ([0-9]+)" _ "${json_header}")
set(json_minor ${CMAKE_MATCH_1})
file(WRITE ${redirects}/nlohmann_json-config-version.cmake "
set(PACKAGE_VERSION ${json_major}.${json_minor})
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION OR NOT \"\${PACKAGE_FIND_VERSION_MAJOR}\" STREQUAL \"${json_major}\")
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")
# Only the headers: the backend opens the system's Vulkan loader at run time.
file(WRITE ${redirects}/vulkan-config.cmake "
if(NOT TARGET Vulkan::Headers)
  add_library(Vulkan::Headers INTERFACE IMPORTED)
  set_target_properties(Vulkan::Headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${talvex_host_headers})
endif()
")
# GoogleTest, built from Debian's sources with the cross compiler (its own
# CMakeLists names the targets GTest::gtest, GTest::gmock, ...).
file(WRITE ${redirects}/gtest-config.cmake "
if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL \"\" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
")
# Found by path in the libraries' CMakeLists.
set(CONCURRENTQUEUE_INCLUDE_DIR ${talvex_host_headers} CACHE PATH "concurrentqueue headers (staged)" FORCE)
set(STB_INCLUDE_DIR ${talvex_host_headers} CACHE PATH "stb headers (staged)" FORCE)
set(DIRECTX_HEADERS_INCLUDE_DIR ${talvex_host_headers} CACHE PATH "DirectX headers (staged)" FORCE)
# xxHash in its header-only form: every function inline in the including file.
add_library(xxhash INTERFACE)
target_include_directories(xxhash SYSTEM INTERFACE ${talvex_host_headers})
target_compile_definitions(xxhash INTERFACE XXH_INLINE_ALL)
# zlib from libz-mingw-w64-dev, linked into the programs like everything else.
set(ZLIB_USE_STATIC_LIBS ON)

# ---- The prefix of cross-built libraries ----------------------------------
if(TALVEX_WINDOWS_DEPS)
  if(NOT EXISTS ${TALVEX_WINDOWS_DEPS}/.talvex-complete)
    message(FATAL_ERROR "Windows build: ${TALVEX_WINDOWS_DEPS} is not a finished prefix (run scripts/windows-deps.sh)")
  endif()
  # SDL2 built static names its target SDL2::SDL2-static; the libraries link
  # SDL2::SDL2 as on Linux.
  file(WRITE ${redirects}/SDL2Config.cmake "
include(${TALVEX_WINDOWS_DEPS}/lib/cmake/SDL2/SDL2Config.cmake)
if(NOT TARGET SDL2::SDL2)
  add_library(SDL2::SDL2 INTERFACE IMPORTED)
  set_target_properties(SDL2::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES SDL2::SDL2-static)
endif()
")
  file(WRITE ${redirects}/SDL2ConfigVersion.cmake "
include(${TALVEX_WINDOWS_DEPS}/lib/cmake/SDL2/SDL2ConfigVersion.cmake)
")
endif()

# talvex_windows_freetype_own_zlib(<imported target>)
# The prefix's FreeType is built without the system's zlib, so its gzip
# stream (ftgzip.c.obj) carries a copy of zlib of its own under zlib's
# global names; a program that also links zlib (libzip, libpng) then
# defines them twice and does not link. The target is pointed at a copy of
# the library in the build tree in which those names are local to that
# object (FreeType's own calls still reach its copy; everyone else's reach
# zlib). Nothing changes when the object defines no such names. The copy is
# made at every configure but replaces the one in the tree only when its
# bytes differ (objcopy writes the same archive from the same input): every
# program that links FreeType depends on it, and a new timestamp on every
# configure relinked them all (scripts/run.sh --windows configures before
# each start).
function(talvex_windows_freetype_own_zlib target)
  get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  set(freetype "")
  foreach(lib IN LISTS libs)
    if(lib MATCHES "/libfreetype\\.a$")
      set(freetype ${lib})
    endif()
  endforeach()
  if(NOT freetype)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${freetype} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Windows build: ${CMAKE_NM} could not read ${freetype}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(in_gzip FALSE)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.*):$")
      string(COMPARE EQUAL "${CMAKE_MATCH_1}" "ftgzip.c.obj" in_gzip)
    elseif(in_gzip AND line MATCHES " [TDRB] ([A-Za-z_][A-Za-z0-9_]*)$")
      set(name ${CMAKE_MATCH_1})
      if(NOT name MATCHES "^FT_")
        string(APPEND names "${name}\n")
      endif()
    endif()
  endforeach()
  if(names STREQUAL "")
    return()
  endif()
  set(fixed_dir ${CMAKE_BINARY_DIR}/windows-deps-fixed)
  file(MAKE_DIRECTORY ${fixed_dir})
  file(WRITE ${fixed_dir}/freetype-own-zlib.txt "${names}")
  execute_process(COMMAND ${CMAKE_OBJCOPY} --localize-symbols=${fixed_dir}/freetype-own-zlib.txt ${freetype} ${fixed_dir}/libfreetype.a.new
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Windows build: ${CMAKE_OBJCOPY} could not copy ${freetype}")
  endif()
  file(COPY_FILE ${fixed_dir}/libfreetype.a.new ${fixed_dir}/libfreetype.a ONLY_IF_DIFFERENT)
  file(REMOVE ${fixed_dir}/libfreetype.a.new)
  list(TRANSFORM libs REPLACE "^${freetype}$" "${fixed_dir}/libfreetype.a")
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()

# ---- The program checks -----------------------------------------------------
# Every program and library the build links is checked, right after its link,
# for the marker ld.lld leaves in it (cmake/CheckWindowsLinker.cmake): a
# program that GNU ld linked (a toolchain file or a target that bypasses the
# launcher) fails the build. Every program is checked too for the mark of the
# thread-exit ordering step (cmake/CheckThreadExitOrder.cmake): one made
# without talvex_windows_thread_exit_check (the platform library) fails the
# build and is removed. One stamp per target and check,
# windows-linker-check/<target>.ok and windows-thread-exit-check/<target>.ok,
# made by the target windows_checks_<target> (part of every build), which
# needs that target alone: a custom command waits for every target its own
# target depends on, so one target holding all the stamps would build every
# program before checking any. scripts/test-windows.sh names the checks of
# the targets it builds alone. Called when the top directory's folders are
# all added, so that no program of any folder is missed.
function(talvex_windows_program_checks)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(dir_excluded DIRECTORY ${dir} PROPERTY EXCLUDE_FROM_ALL)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" OR dir_excluded OR excluded)
        continue()
      endif()
      set(linker_stamp ${CMAKE_BINARY_DIR}/windows-linker-check/${target}.ok)
      add_custom_command(
        OUTPUT ${linker_stamp}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DSTAMP=${linker_stamp} -P
                ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckWindowsLinker.cmake
        DEPENDS ${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckWindowsLinker.cmake
        COMMENT "Checking the linker of ${target}"
        VERBATIM)
      set(stamps ${linker_stamp})
      if(type STREQUAL "EXECUTABLE")
        set(thread_exit_stamp ${CMAKE_BINARY_DIR}/windows-thread-exit-check/${target}.ok)
        add_custom_command(
          OUTPUT ${thread_exit_stamp}
          COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:${target}> -DSTAMP=${thread_exit_stamp} -P
                  ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckThreadExitOrder.cmake
          DEPENDS ${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckThreadExitOrder.cmake
          COMMENT "Checking the thread-exit ordering step of ${target}"
          VERBATIM)
        list(APPEND stamps ${thread_exit_stamp})
      endif()
      add_custom_target(windows_checks_${target} ALL DEPENDS ${stamps})
    endforeach()
  endwhile()
  # The thread-exit check's own test: a plain program fails it, a program
  # of the build passes (run on the build machine, not under Wine).
  if(TALVEX_BUILD_TESTS AND TARGET platform_tests)
    add_test(NAME tests.ThreadExitOrderCheck
      COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckThreadExitOrder.cmake -DNM=${CMAKE_NM}
              -DCXX=${CMAKE_CXX_COMPILER} -DGOOD=$<TARGET_FILE:platform_tests> -DWORK=${CMAKE_BINARY_DIR}/thread_exit_check
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/CheckThreadExitOrderTest.cmake)
    set_tests_properties(tests.ThreadExitOrderCheck PROPERTIES LABELS cpu)
  endif()
endfunction()
cmake_language(DEFER CALL talvex_windows_program_checks)
