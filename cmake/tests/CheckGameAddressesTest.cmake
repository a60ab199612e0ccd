# Runs the game-address check (CHECK) on a small translated tree under WORK:
# with planted literals it must fail and name each file:line and the name to
# use; once the plants are gone it must pass and write its stamp; an address
# named twice must fail too.
#
#   cmake -DCHECK=<CheckGameAddresses.cmake> -DWORK=<scratch folder> -P CheckGameAddressesTest.cmake

set(root "${WORK}/translated")
file(REMOVE_RECURSE "${WORK}")

file(WRITE "${root}/include/translated/game/heap.h" [=[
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
file(WRITE "${root}/include/translated/routines/base.inc"
  "TALVEX_GAME_ROUTINE(0x8003B4C0, game_strchr, 0x3C)\n")
file(WRITE "${root}/include/translated/routines/pending.inc"
  "TALVEX_PENDING_ROUTINE(0x80048DC0, debug_print)\n")
file(WRITE "${root}/src/base/clean.cpp" [=[
// Names only; 0x8008D48 and 0x8008D4800 are other numbers, 0x80100000 no game address.
const auto a = heap::initialised_word; int t[2] = {1, 2}; int u = t[
    1];
]=])
set(planted_source [=[
int v[3]; // an unbalanced [ in a comment
const auto a = load_u32(rdram, 0x8013ebf0u); const auto b = 0X8008D480;
image.string(0x80095798u, "B");
]=])
file(WRITE "${root}/src/base/planted.cpp" "${planted_source}")
file(WRITE "${root}/tests/base/planted_test.cpp" "\n\nfake(0x80048DC0u, body); call_at(0x8003B4C0u);\n")
set(stamp "${WORK}/checked")

function(run_check out_result out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -DSTAMP=${stamp} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(expect_in output text)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected the check to report\n  ${text}\nbut it printed:\n${output}")
  endif()
endfunction()

# Planted literals: the check fails and names every one.
run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with planted literals:\n${output}")
endif()
expect_in("${output}" "translated/src/base/planted.cpp:2: 0x8013EBF0 is korvalis::game::heap::first_block_word; use the name")
expect_in("${output}" "translated/src/base/planted.cpp:2: 0x8008D480 is korvalis::game::heap::initialised_word; use the name")
expect_in("${output}" "translated/src/base/planted.cpp:3: 0x80095798 is korvalis::game::files::prefixes[1]; use the name")
expect_in("${output}" "translated/tests/base/planted_test.cpp:3: 0x80048DC0 is korvalis::address_of::debug_print; use the name")
expect_in("${output}" "translated/tests/base/planted_test.cpp:3: 0x8003B4C0 is korvalis::address_of::game_strchr; use the name")
string(FIND "${output}" "clean.cpp" clean_reported)
if(NOT clean_reported EQUAL -1)
  message(FATAL_ERROR "the check reported a file without game address literals:\n${output}")
endif()
if(EXISTS "${stamp}")
  message(FATAL_ERROR "the check wrote its stamp although it failed")
endif()

# The plants removed: the check passes.
file(REMOVE "${root}/src/base/planted.cpp" "${root}/tests/base/planted_test.cpp")
run_check(result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check failed on a clean tree:\n${output}")
endif()
if(NOT EXISTS "${stamp}")
  message(FATAL_ERROR "the check passed without writing its stamp")
endif()

# One address, two names.
file(APPEND "${root}/include/translated/game/heap.h"
  "namespace korvalis::game::other {\ninline constexpr std::uint32_t twice = 0x8003B4C0u;\n} // namespace korvalis::game::other\n")
run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with an address named twice:\n${output}")
endif()
expect_in("${output}" "0x8003B4C0 is named twice")
