# Shared build rules for the project's libraries, tests and benchmarks.

# Warnings for our own code; third-party headers come in as system headers.
# With TALVEX_WARNINGS_AS_ERRORS (CI) each of them is an error.
function(talvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TALVEX_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# talvex_os_variants(<list variable>)
# Operating-system variants of a library or its tests live in posix/ and
# win32/ folders side by side, or as sibling files <name>_posix.cpp (or
# <name>_x11.cpp for the X window system) and <name>_win32.cpp; keeps the
# files of the system being built for.
function(talvex_os_variants files)
  if(WIN32)
    list(FILTER ${files} EXCLUDE REGEX "/posix/|_(posix|x11)\\.cpp$")
  else()
    list(FILTER ${files} EXCLUDE REGEX "/win32/|_win32\\.cpp$")
  endif()
  set(${files} ${${files}} PARENT_SCOPE)
endfunction()

# talvex_library(<name> [DIR <folder>] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A static library from every .cpp under <folder>/src (the variants for this
# operating system), with public headers in <folder>/include.
function(talvex_library name)
  cmake_parse_arguments(ARG "" "DIR" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/src/*.cpp ${ARG_DIR}/src/*.c)
  talvex_os_variants(sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ARG_DIR}/include PRIVATE ${ARG_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  talvex_warnings(${name})
endfunction()

# talvex_platform_sources(<target>)
# talvex_os_variants on a target's sources (talvex_library already applies it
# to the libraries it makes).
function(talvex_platform_sources target)
  get_target_property(sources ${target} SOURCES)
  talvex_os_variants(sources)
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()

# talvex_test_pch(<target>)
# GoogleTest and gMock precompiled once for the whole build (the target
# talvex_test_pch) and reused by every test program: most test files include
# one or both, and parsing them is most of what a small test file costs. The
# compiler checks that the precompiled header fits each program's options
# (-Winvalid-pch reports one that does not).
function(talvex_test_pch target)
  if(NOT TARGET talvex_test_pch)
    talvex_test_pch_program(talvex_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM talvex_test_pch)
  talvex_test_pch_threads(${target})
endfunction()

# talvex_test_pch_program(<name>)
# The do-nothing program that precompiles GoogleTest and gMock: a program like
# the tests, so that it compiles with their options (a static library's
# position-independent code would not fit them).
function(talvex_test_pch_program name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  talvex_warnings(${name})
  talvex_test_pch_threads(${name})
  talvex_windows_thread_exit_check(${name})
endfunction()

# talvex_test_pch_threads(<target>)
# clang refuses a precompiled header made without -pthread in a program
# compiled with it (some libraries' pkg-config flags add it): the precompiled
# header and every program that reuses it are compiled with it there.
function(talvex_test_pch_threads target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT WIN32)
    target_compile_options(${target} PRIVATE -pthread)
  endif()
endfunction()

# talvex_tests(<name> LIBS ... [SOURCES ...] [LABEL <label>]
#              [WINDOW_SUITES <gtest filter>])
# One GoogleTest executable <name>_tests from every .cpp under tests/ of the
# current folder (or SOURCES; posix/ and win32/ variants as for libraries),
# registered with ctest as one entry (talvex_register_tests) and labelled
# (default `cpu`; `gpu` for tests on lavapipe, `xvfb` for tests that need a
# window) so that ctest's label summary shows where the time goes.
# WINDOW_SUITES names the suites of a cpu or gpu program that open windows:
# on Windows they are an entry of their own, labelled xvfb, so that only they
# wait for the screen (see talvex_register_tests); elsewhere the program
# stays one entry.
function(talvex_tests name)
  if(NOT TALVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_REGISTER" "LABEL;WINDOW_SUITES" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL cpu)
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  talvex_os_variants(ARG_SOURCES)
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(WIN32)
    foreach(entry IN LISTS TALVEX_WINDOWS_LEFT_OUT_TEST_PROGRAMS)
      if(entry MATCHES "^${name}_tests=(.*)$")
        talvex_windows_leave_out_test(${name}_tests "${CMAKE_MATCH_1}")
        return()
      endif()
    endforeach()
  endif()
  add_executable(${name}_tests ${ARG_SOURCES})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock talvex_test_main talvex_owner_reset)
  if(TARGET platform_test_support)
    target_link_libraries(${name}_tests PRIVATE platform_test_support) # platform/tests/support
  endif()
  talvex_warnings(${name}_tests)
  talvex_test_pch(${name}_tests)
  talvex_windows_thread_exit_check(${name}_tests)
  if(ARG_NO_REGISTER) # the caller registers it, once per label with FILTER
    return()
  endif()
  if(WIN32 AND ARG_WINDOW_SUITES)
    talvex_register_tests(${name}_tests LABEL ${ARG_LABEL} FILTER "-${ARG_WINDOW_SUITES}")
    talvex_register_tests(${name}_tests LABEL xvfb FILTER "${ARG_WINDOW_SUITES}")
  else()
    talvex_register_tests(${name}_tests LABEL ${ARG_LABEL})
  endif()
endfunction()

# talvex_windows_thread_exit_check(<executable>)
# On Windows the program links the platform library, which keeps the start-up
# step that orders thread_local destruction before the storage is freed.
# Every program of the Windows build is checked for that step's mark after
# its link (talvex_windows_program_checks in cmake/TalvexWindows.cmake), so a
# program made without this call fails the build. Nothing elsewhere.
function(talvex_windows_thread_exit_check executable)
  if(WIN32)
    target_link_libraries(${executable} PRIVATE platform)
  endif()
endfunction()

# talvex_register_tests(<executable> [LABEL <label>] [FILTER <gtest filter>]
#                       [NAME <entry>] [RESOURCE_LOCK <lock>...])
# Registers a GoogleTest program with ctest as one entry that runs its cases
# one after another in one process: starting a program costs more than most
# of its cases (a sanitizer build's start, a Wine process under Wine), and
# registering case by case would also start every program once more to list
# its cases. The entry is named after the executable. A program whose suites
# need different labels is registered once per label with FILTER (a
# GoogleTest filter selecting that label's suites); its entries are named
# <executable>.<label>, or NAME where several entries of one label split a
# program's cases (so that ctest runs them side by side). A failing case
# fails its entry, and GoogleTest's
# output, which ctest shows in full on failure, names it: "[  FAILED  ]" lines
# with the summary at the end, or the last "[ RUN      ]" line before a crash.
function(talvex_register_tests executable)
  cmake_parse_arguments(ARG "" "LABEL;FILTER;NAME" "RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL cpu)
  endif()
  set(name ${executable})
  set(args)
  if(DEFINED ARG_FILTER)
    set(name ${executable}.${ARG_LABEL})
    set(args --gtest_filter=${ARG_FILTER})
  endif()
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  set(command ${executable} ${args})
  # Window programs (labels xvfb, whole and soak) on Linux each on a display of their own, so that programs
  # that ctest runs side by side cannot disturb each other's input. On
  # Windows they take the screen one at a time: a grab reads the screen,
  # since Windows keeps no content of a covered window, and under Wine every
  # program's windows share the run's one display, each program placing its
  # first window at the same corner.
  if(ARG_LABEL MATCHES "^(xvfb|whole|soak)$")
    if(WIN32)
      list(APPEND ARG_RESOURCE_LOCK screen)
    elseif(NOT CMAKE_CROSSCOMPILING)
      set(command ${PROJECT_SOURCE_DIR}/scripts/own-display.sh $<TARGET_FILE:${executable}> ${args})
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # A whole program on a loaded machine, or under Wine, takes far longer
  # than one of its cases did.
  set_tests_properties(${name} PROPERTIES TIMEOUT 1800 LABELS ${ARG_LABEL})
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  # On Windows an entry that does not take the screen must open no window
  # (the test window support fails a test that does).
  if(WIN32 AND NOT "screen" IN_LIST ARG_RESOURCE_LOCK)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT TALVEX_TEST_NO_WINDOWS=1)
  endif()
  talvex_test_cost(${name})
endfunction()

# The longest ctest entries and their wall seconds (the averages ctest
# recorded over the last runs of the full suites: scripts/test.sh's Linux
# tests, the Windows suite under Wine), each set as the entry's COST: ctest
# starts the costliest entries first. Without them a build folder with no
# record of an earlier run (CI's fresh clone) starts the entries in the order
# they were added, and the whole-program entries, added last, ended the stage
# alone on one core. Once a run is recorded in the build folder
# (Testing/Temporary/CTestCostData.txt) ctest goes by what it measured there.
# Only the order depends on these figures; refresh them from that file when
# the order they give is far off.
set(TALVEX_TEST_COSTS_LINUX
  talvex_program_window_tests.whole=803
  talvex_program_window_tests.whole_binding=575
  ostrel_app_xvfb_tests=351
  talvex_program_window_tests.whole_mod=348
  talvex_program_window_tests.xvfb=284
  talvexui_menus_window_tests=162
  ostrel_render_gpu_tests=126
  translated_tests=113
  talvex_shell_tests=90
  N64Talvex_tests=45
  talvexui_menus_tests=35
  ostrel_render_uber_tests=32
  talvex_shell_ui_window_tests=27
  talvexui_window_tests=27
  vantil_vulkan_tests.gpu=22
  ostrel_render_tests=19)
# The Windows program's own window entry (label launcher) is left out: it
# runs in a ctest call of its own after the others (scripts/test-windows.sh).
set(TALVEX_TEST_COSTS_WINDOWS
  talvex_shell_tests=93
  ostrel_app_xvfb_tests=65
  translated_tests.cpu=43
  ostrel_render_gpu_tests.gpu=43
  talvexui_menus_window_tests=31
  talvex_shell_ui_window_tests=26
  vantil_d3d12_tests.gpu=25
  talvexui_menus_tests=17
  talvex_mods_tests=11
  talvex_tests=11)

# talvex_test_cost(<entry>): the entry's COST from the tables above.
function(talvex_test_cost name)
  if(WIN32)
    set(costs ${TALVEX_TEST_COSTS_WINDOWS})
  else()
    set(costs ${TALVEX_TEST_COSTS_LINUX})
  endif()
  foreach(entry IN LISTS costs)
    string(FIND "${entry}" "=" at REVERSE)
    string(SUBSTRING "${entry}" 0 ${at} entry_name)
    if(entry_name STREQUAL name)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${entry}" ${at} -1 cost)
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# talvex_sanitizer_optimised_sources()
# In the unoptimised sanitizer build, a few sources whose loops the tests
# spend much of their CPU in are compiled with -O1, sanitizers on as
# everywhere:
# - the sources whose waits poll a count before they block: the OS layer
#   (nucleon: the game threads' hand-overs, the Gfx Thread's wait for its
#   next action) and the save writer (libtalvex's save.cpp). At -O0 each
#   poll is a chain of calls: a wait that ends up blocking took 359 us of
#   CPU in its 10,000 polls, 45 us at -O1;
# - the tests' picture support (vantil's image_support.cpp: the PNG reader
#   and writer, the comparisons), which no program links: writing a
#   1600 x 900 picture took 1.8 s of CPU at -O0, 0.6 s at -O1.
# The sanitizers stay on in those sources: every load and store that remains
# after the optimiser is checked as at -O0 (only accesses whose results
# nothing uses can go), and UndefinedBehaviorSanitizer's checks are placed
# before optimisation.
function(talvex_sanitizer_optimised_sources)
  if(NOT TALVEX_SANITIZE OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  if(TARGET nucleon)
    target_compile_options(nucleon PRIVATE -O1)
  endif()
  foreach(target_source IN ITEMS talvex=libtalvex/src/save.cpp vantil_test_support=vantil/tests/support/image_support.cpp)
    string(REPLACE "=" ";" target_source "${target_source}")
    list(GET target_source 0 target)
    list(GET target_source 1 source)
    if(TARGET ${target})
      # Marked as its own translation unit, so that talvex_build_paths (run
      # after this) gives it the declarations a unity batch would.
      set_property(SOURCE ${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -O1)
      set_property(SOURCE ${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Compile rules for every target that holds translated routines: results must
# match the console bit for bit, and each registered routine must remain a real
# function of its own that the mod system can patch.
function(talvex_translated_rules target)
  target_compile_options(${target} PRIVATE
    -ffp-contract=off
    -fno-fast-math
    $<$<CXX_COMPILER_ID:GNU>:-fno-ipa-icf> # clang folds no identical functions while compiling
    -falign-functions=16)
  # clang refuses a precompiled header made with another function alignment:
  # test programs of translated code reuse GoogleTest and gMock precompiled
  # under these rules (talvex_translated_test_pch) instead of the shared one.
  get_target_property(shared_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(shared_pch AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(NOT TARGET talvex_translated_test_pch)
      talvex_test_pch_program(talvex_translated_test_pch)
      talvex_translated_rules(talvex_translated_test_pch)
    endif()
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM talvex_translated_test_pch)
  endif()
endfunction()

# talvex_benchmark(<name> SOURCES ... LIBS ...)
function(talvex_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  talvex_warnings(${name})
  talvex_windows_thread_exit_check(${name})
endfunction()
# talvex_build_paths(<target> <NAME> <path> [<NAME> <path>...])
# Paths of this checkout or its build tree that a target's code names
# (fixture, golden and output folders): each <NAME> is a macro for a
# `const char[]` holding its path as given (talvex_native_path for a path the
# built programs open). The paths are written into one small generated source
# of the target, not onto its compile lines: a compile whose text held them
# would differ between checkouts, and the compiler cache could not reuse it
# in a clone at another path (cmake/TalvexCompilerCache.cmake). Only the
# generated source is compiled again there. Its declarations (plain text, the
# same everywhere) open every unity batch of the target; a source compiled on
# its own includes them (-include).
function(talvex_build_paths target)
  # The arrays' names hold the target's, since a library and a program that
  # links it may each name a path of their own with the same macro.
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    set_property(TARGET ${target} APPEND PROPERTY TALVEX_BUILD_PATHS "${name}")
    set_property(TARGET ${target} PROPERTY TALVEX_BUILD_PATH_${name} "${path}")
    target_compile_definitions(${target} PRIVATE ${name}=talvex_path_${id}_${name})
  endwhile()
  get_property(scheduled TARGET ${target} PROPERTY TALVEX_BUILD_PATHS_WRITTEN)
  if(NOT scheduled)
    set_property(TARGET ${target} PROPERTY TALVEX_BUILD_PATHS_WRITTEN ON)
    # At the end of the top folder (another folder may add paths to it); a
    # deferred call's arguments are read when it runs, so the name goes in
    # as text.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL talvex_write_build_paths [[${target}]])")
  endif()
endfunction()

# talvex_write_build_paths(<target>): the generated source and declarations of
# talvex_build_paths, once every path of the target is known.
function(talvex_write_build_paths target)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(dir ${binary_dir}/${target}_paths)
  get_property(names TARGET ${target} PROPERTY TALVEX_BUILD_PATHS)
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(declarations "#ifdef __cplusplus\nextern \"C\" {\n#endif\n")
  set(definitions "// Generated by talvex_build_paths (cmake/TalvexHelpers.cmake).\n#include \"build_paths.h\"\n")
  foreach(name IN LISTS names)
    get_property(path TARGET ${target} PROPERTY TALVEX_BUILD_PATH_${name})
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(APPEND declarations "extern const char talvex_path_${id}_${name}[];\n")
    string(APPEND definitions "extern \"C\" const char talvex_path_${id}_${name}[] = \"${path}\";\n")
  endforeach()
  string(APPEND declarations "#ifdef __cplusplus\n}\n#endif\n")
  talvex_write_if_changed(${dir}/build_paths.h "#pragma once\n${declarations}")
  # Generated at generation time: a path may be a generator expression
  # ($<TARGET_FILE:...>).
  file(GENERATE OUTPUT ${dir}/build_paths.cpp CONTENT "${definitions}")
  target_sources(${target} PRIVATE ${dir}/build_paths.cpp)
  set_source_files_properties(${dir}/build_paths.cpp TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON GENERATED ON)
  get_target_property(before ${target} UNITY_BUILD_CODE_BEFORE_INCLUDE)
  if(NOT before)
    set(before "")
  endif()
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE "${before}${declarations}")
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(c|cc|cpp|cxx)$" OR source STREQUAL "${dir}/build_paths.cpp")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
    get_source_file_property(alone ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT unity OR alone)
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -include ${dir}/build_paths.h)
    endif()
  endforeach()
endfunction()

# talvex_write_if_changed(<file> <text>): writes the file only when its text
# changes, so that what includes it is not rebuilt.
function(talvex_write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()

# talvex_native_path(<out variable> <absolute path>)
# A path of the build machine as the programs being built see it, for paths
# compiled into tests (fixture and output folders). The Windows build runs its
# tests under Wine, whose drive Z: is the Unix root.
function(talvex_native_path out path)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# talvex_mips_objects(<out variable> <folder> <source.S>...)
# MIPS code of test fixtures (big-endian VR4300, o32), each source assembled
# into <folder>/<name>.o, a relocatable object; the variable receives the
# objects' paths. The caller makes a target of the same directory depend on
# them (custom commands belong to the directory that adds them).
function(talvex_mips_objects out folder)
  find_program(MIPS_AS mips-linux-gnu-as REQUIRED)
  file(MAKE_DIRECTORY ${folder})
  set(objects)
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME_WE)
    add_custom_command(OUTPUT ${folder}/${name}.o
      COMMAND ${MIPS_AS} -march=vr4300 -mabi=32 -EB -o ${folder}/${name}.o ${source}
      DEPENDS ${source} COMMENT "Assembling MIPS fixture ${name}" VERBATIM)
    list(APPEND objects ${folder}/${name}.o)
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

include(TalvexShaders)
