# Fails when a test sleeps on the wall clock. Tests wait on a condition, a
# fence or a manual clock (nucleon's ManualTimeSource) instead: a sleep in a
# test is either a wait for another thread that wants a condition, or a race
# covered up with time.
#
#   cmake -DROOT=<source tree> [-DALLOWED=<paths>] -P CheckTestSleeps.cmake
#
# Scans the C and C++ files of every folder named tests below ROOT (build/
# and hidden folders left out) for sleep calls, comments left out. Each one
# in a file that is not allowed below is reported as "file:line: text", and
# the check fails; so does an allowed file that no longer sleeps. ALLOWED
# replaces the list (the check's own test uses it).

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/TextLines.cmake)

if(NOT ROOT)
  message(FATAL_ERROR "CheckTestSleeps: ROOT (the source tree) is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# Files that may sleep, relative to ROOT, each with its reason.
if(NOT DEFINED ALLOWED)
  set(ALLOWED
    # The host's absolute sleep is what it tests.
    platform/tests/platform_test.cpp
    # The renderer's precise sleep is what it tests (on a scripted clock).
    Ostrel/interpreter/tests/precise_sleep_test.cpp
    # The renderer threads' sleep is what it tests (on a manual clock).
    Ostrel/render/tests/thread_test.cpp
    # The stepped clock's own test: a stall of 50 ms per frame on the game's
    # side must change nothing the game sees.
    nucleon/tests/frame_step_clock_test.cpp
    # The whole program is another process: the stage tests ask its driver
    # for the UI's state until the state is reached, pausing 20 ms between
    # questions so the question does not take the CPU the UI needs; the
    # verdict does not depend on the pause.
    src/main/program/tests/window/stage_program_fixture.h
    # Under Wine a presented frame reaches the X server through the Vulkan
    # driver's own connection, which nothing on the Windows side can wait
    # for: a grab is taken again while the window is still all black.
    vantil/tests/support/window_support_win32.cpp)
endif()

# Calls that sleep: the standard library's, POSIX's, Windows', SDL's, the
# platform layer's and the renderer's (on the program's clock, the host's
# unless a test installs another). Member calls (clock.sleep_until_ns) and
# names that merely contain these are not calls of them.
set(not_name_before "[^A-Za-z0-9_.>:]")
set(sleep_call
  "this_thread::sleep_(for|until)"
  "${not_name_before}(usleep|nanosleep|clock_nanosleep|sleep)[ \t]*\\("
  "${not_name_before}(Sleep|SleepEx)[ \t]*\\("
  "SDL_Delay[ \t]*\\("
  "platform::sleep_until_ns[ \t]*\\("
  "preciseSleepUntil[ \t]*\\("
  "sleepMilliseconds[ \t]*\\(")
string(JOIN "|" sleep_call ${sleep_call})

file(GLOB top_level LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
set(files "")
foreach(folder ${top_level})
  if(NOT IS_DIRECTORY "${ROOT}/${folder}" OR folder STREQUAL "build" OR folder MATCHES "^\\.")
    continue()
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${ROOT}"
    "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.c"
    "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.inc")
  list(APPEND files ${found})
endforeach()
list(FILTER files INCLUDE REGEX "(^|/)tests/")

set(errors 0)
set(sleeping_allowed "")
foreach(file ${files})
  file(READ "${ROOT}/${file}" text)
  # Comments to the end of the line go; a leading space lets a call at the
  # start of a line match.
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  if(NOT text MATCHES "${sleep_call}")
    continue()
  endif()
  if(file IN_LIST ALLOWED)
    list(APPEND sleeping_allowed "${file}")
    continue()
  endif()
  talvex_text_lines("${text}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${sleep_call}")
      string(STRIP "${line}" shown)
      talvex_shown_text("${shown}" shown)
      message(NOTICE "${file}:${number}: ${shown}")
      math(EXPR errors "${errors} + 1")
    endif()
  endforeach()
endforeach()

foreach(file ${ALLOWED})
  if(NOT file IN_LIST sleeping_allowed)
    message(NOTICE "${file}: allowed to sleep but has no sleep call (left or renamed): take it off the list")
    math(EXPR errors "${errors} + 1")
  endif()
endforeach()

if(errors GREATER 0)
  message(FATAL_ERROR "${errors} finding(s): tests wait on a condition, a fence or a manual clock, never on a sleep "
    "(a test of a sleep itself goes on the list in cmake/CheckTestSleeps.cmake, with its reason)")
endif()
list(LENGTH files count)
message(STATUS "No test sleeps (${count} files of tests/ folders checked)")
