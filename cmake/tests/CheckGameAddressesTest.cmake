# Runs the game-address check (CHECK) on a small tree under WORK: with planted
# literals, in translated code and anywhere else in the tree, it must fail and
# name each file:line and the name to use; a literal an exception allows, and
# literals in build and hidden folders, must pass; once the plants are gone it
# must pass and write its stamp; an exception that allows nothing, a malformed
# exception and an address named twice must fail.
#
#   cmake -DCHECK=<CheckGameAddresses.cmake> -DWORK=<scratch folder> -P CheckGameAddressesTest.cmake

set(root "${WORK}/tree")
file(REMOVE_RECURSE "${WORK}")

file(WRITE "${root}/translated/game_layout/include/translated/game/heap.h" [=[
#pragma once
#include <cstdint>
namespace korvalis::game::heap {
inline constexpr std::uint32_t initialised_word = 0x8008D480u; // u32
namespace header {
inline constexpr std::uint32_t size = 4;
} // namespace header
inline constexpr std::uint32_t first_block_word = 0x8013EBF0u; // after a nested namespace
} // namespace korvalis::game::heap
namespace korvalis::game::files {
inline constexpr std::uint32_t prefixes[] = {0x80095790u, 0x80095798u};
} // namespace korvalis::game::files
]=])
file(WRITE "${root}/translated/game_layout/include/translated/game/routines/addresses.inc"
  "TALVEX_ROUTINE_ADDRESS(0x8003B4C0, game_strchr)\nTALVEX_ROUTINE_ADDRESS(0x80048DC0, debug_print)\n")
file(WRITE "${root}/translated/game_layout/include/translated/game/routines/replaced.inc"
  "TALVEX_REPLACED_ROUTINE(0x80063560, guest_pi_read_io, shell)\n")
file(WRITE "${root}/translated/game_layout/include/translated/game/routines/base.inc" "TALVEX_GAME_ROUTINE(game_strchr, 0x3C)\n")
file(WRITE "${root}/translated/src/base/clean.cpp" [=[
// Names only; 0x8008D48 and 0x8008D4800 are other numbers, 0x80100000 no game address.
const auto a = heap::initialised_word; int t[2] = {1, 2}; int u = t[
    1];
]=])
file(WRITE "${root}/nucleon/src/clean.cpp" "const auto kseg0 = 0x80000000u; const auto b = heap::first_block_word;\n")
# Several literals on one line, any case, an array element.
file(WRITE "${root}/translated/src/base/planted.cpp" [=[
int v[3]; // an unbalanced [ in a comment
const auto a = load_u32(rdram, 0x8013ebf0u); const auto b = 0X8008D480;
image.string(0x80095798u, "B");
]=])
# One literal on the second line of each file: where it is planted, the
# literal, and the name the check must give for it.
set(plants
  "translated/tests/base/planted_test.cpp|0x80048DC0u|korvalis::address_of::debug_print"
  "translated/game_layout/include/translated/game/routines/objects.inc|0x8003B4C0|korvalis::address_of::game_strchr"
  "translated/tests/fixtures/image.json|\"0x80095790\"|korvalis::game::files::prefixes[0]"
  "nucleon/tests/vi_test.cpp|0x8013EBF0u|korvalis::game::heap::first_block_word"
  "src/main/src/game_code.cpp|0x80063560u|korvalis::address_of::guest_pi_read_io"
  "tools/romtools/include/romtools/rom_builder.h|0x8008d480|korvalis::game::heap::initialised_word"
  "bench/bench_deflate.cpp|0x80048DC0u|korvalis::address_of::debug_print"
  "libtalvex/tests/heap_test.cpp|0x8008D480u|korvalis::game::heap::initialised_word")
foreach(plant IN LISTS plants)
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 path)
  list(GET fields 1 literal)
  file(WRITE "${root}/${path}" "// planted\nconst auto x = ${literal};\n")
endforeach()
# Left alone: an allowed literal, build folders (build*, and the one given as
# SKIP) and hidden folders.
file(WRITE "${root}/cmake/game_address_exceptions.txt"
  "# comment\n\nlibtalvex/ 0x8013EBF0 the runtime's own constant in the scratch tree\n")
file(WRITE "${root}/libtalvex/include/talvex/runtime_constants.h" "inline constexpr unsigned own = 0x8013EBF0u;\n")
foreach(skipped build/debug/generated/names.inc build-windows/x.h out/debug/x.cpp .cache/x.cpp)
  file(WRITE "${root}/${skipped}" "{\"korvalis::game::heap::first_block_word\", 0x8013EBF0u},\n")
endforeach()
set(stamp "${WORK}/checked")

function(run_check out_result out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -DSKIP=${root}/out/debug -DSTAMP=${stamp} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/CheckOutputSupport.cmake)

# Planted literals: the check fails and names every one.
run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with planted literals:\n${output}")
endif()
expect_in("${output}" "translated/src/base/planted.cpp:2: 0x8013EBF0 is korvalis::game::heap::first_block_word; use the name")
expect_in("${output}" "translated/src/base/planted.cpp:2: 0x8008D480 is korvalis::game::heap::initialised_word; use the name")
expect_in("${output}" "translated/src/base/planted.cpp:3: 0x80095798 is korvalis::game::files::prefixes[1]; use the name")
foreach(plant IN LISTS plants)
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 path)
  list(GET fields 1 literal)
  list(GET fields 2 name)
  string(REGEX MATCH "0[xX]8[0-9A-Fa-f]+" digits "${literal}")
  string(TOUPPER "${digits}" digits)
  string(REPLACE "0X" "" digits "${digits}")
  expect_in("${output}" "${path}:2: 0x${digits} is ${name}; use the name")
endforeach()
foreach(quiet clean.cpp runtime_constants.h names.inc build-windows out/debug .cache)
  expect_not_in("${output}" "${quiet}")
endforeach()
if(EXISTS "${stamp}")
  message(FATAL_ERROR "the check wrote its stamp although it failed")
endif()

# The plants removed: the check passes.
file(REMOVE "${root}/translated/src/base/planted.cpp")
foreach(plant IN LISTS plants)
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 path)
  file(REMOVE "${root}/${path}")
endforeach()
run_check(result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check failed on a clean tree:\n${output}")
endif()
if(NOT EXISTS "${stamp}")
  message(FATAL_ERROR "the check passed without writing its stamp")
endif()

# An exception that allows nothing, and one without a reason.
file(REMOVE "${root}/libtalvex/include/talvex/runtime_constants.h")
run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with an exception that allows nothing:\n${output}")
endif()
expect_in("${output}" "cmake/game_address_exceptions.txt:3: the exception for 0x8013EBF0 in libtalvex/ allows nothing; remove it")
file(WRITE "${root}/cmake/game_address_exceptions.txt" "nucleon/ 0x8013EBF0\n")
run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with an exception without its reason:\n${output}")
endif()
expect_in("${output}" "cmake/game_address_exceptions.txt:1: an exception is")
file(REMOVE "${root}/cmake/game_address_exceptions.txt")

# One address, two names.
file(APPEND "${root}/translated/game_layout/include/translated/game/heap.h"
  "namespace korvalis::game::other {\ninline constexpr std::uint32_t twice = 0x8003B4C0u;\n} // namespace korvalis::game::other\n")
run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with an address named twice:\n${output}")
endif()
expect_in("${output}" "0x8003B4C0 is named twice")
