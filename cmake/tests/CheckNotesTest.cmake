# Runs the notes check (CHECK) on a small tree under WORK: notes with the five
# heads pass (deeper heads between them, more heads after the last, a "## "
# line inside a code block, a note outside every library folder left alone);
# a missing head, two heads swapped, another head among the five and a
# library folder without notes each fail and name the file.
#
#   cmake -DCHECK=<CheckNotes.cmake> -DWORK=<scratch folder> -P CheckNotesTest.cmake

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckOutputSupport.cmake)

file(REMOVE_RECURSE "${WORK}")
set(tree "${WORK}/tree")
set(graph "${WORK}/target_graph.txt")

file(WRITE "${graph}" [=[
base_test_support|STATIC_LIBRARY|base|base||
base|STATIC_LIBRARY|base||base/include|base
core|STATIC_LIBRARY|core|base|core/include|core
layout|INTERFACE_LIBRARY|core||core/layout/include|core/layout
]=])

set(good [=[
# core — the core

## Holds
The core.
### A part of it
```
## not a head: a line of a code block
```
## Knows nothing of
The program.
## Threads
None of its own.
## Entry points
`core::run`.
## Tests
`core_tests`.
## Rules
One more head after the five.
]=])

# Writes the tree: each library folder's note is good; then the change,
# "<relative note>:<text>" to write a note or "WITHOUT:<relative note>" to
# leave one out.
function(write_tree change)
  file(REMOVE_RECURSE "${tree}")
  foreach(note base/NOTES.md core/NOTES.md core/layout/NOTES.md)
    file(WRITE "${tree}/${note}" "${good}")
  endforeach()
  # An overview outside every library folder keeps its own shape.
  file(WRITE "${tree}/docs/NOTES.md" "# An overview\n\n## Anything\n")
  string(REGEX MATCH "^([^:]+):(.*)$" ignored "${change}")
  if(CMAKE_MATCH_1 STREQUAL "WITHOUT")
    file(REMOVE "${tree}/${CMAKE_MATCH_2}")
  else()
    file(WRITE "${tree}/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endfunction()

function(run_check out_result out_output)
  file(REMOVE "${WORK}/stamp")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -DGRAPH=${graph} -DSTAMP=${WORK}/stamp -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps a long message line: compare with runs of white space as one.
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# case | the change to a tree of good notes | the report expected ("" to pass)
set(cases
  "true notes" "core/NOTES.md:${good}" ""
  "a game folder's own note beneath a library" "core/objects/NOTES.md:${good}" ""
  "missing head" "core/NOTES.md:# core\n## Holds\n## Knows nothing of\n## Threads\n## Tests\n"
  "core/NOTES.md: no \"## Entry points\" head"
  "two heads swapped" "core/layout/NOTES.md:# layout\n## Holds\n## Threads\n## Knows nothing of\n## Entry points\n## Tests\n"
  "core/layout/NOTES.md: \"## Threads\" comes before \"## Knows nothing of\""
  "another head among the five" "base/NOTES.md:# base\n## Holds\n## Rules\n## Knows nothing of\n## Threads\n## Entry points\n## Tests\n"
  "base/NOTES.md: \"## Rules\" stands where \"## Knows nothing of\" belongs"
  "a head renamed" "base/NOTES.md:# base\n## What it holds\n## Knows nothing of\n## Threads\n## Entry points\n## Tests\n"
  "base/NOTES.md: no \"## Holds\" head (\"## What it holds\" stands in its place)"
  "a nested note checked too" "core/objects/NOTES.md:# objects\n## Holds\n"
  "core/objects/NOTES.md: no \"## Knows nothing of\" head"
  "a library folder without notes" "WITHOUT:core/layout/NOTES.md"
  "core/layout/NOTES.md: missing (the library folder of layout)")

while(cases)
  list(POP_FRONT cases name change expected)
  write_tree("${change}")
  run_check(result output)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${name}: the check failed on true notes:\n${output}")
    endif()
    if(NOT EXISTS "${WORK}/stamp")
      message(FATAL_ERROR "${name}: the check passed but wrote no stamp")
    endif()
  else()
    if(result EQUAL 0 OR EXISTS "${WORK}/stamp")
      message(FATAL_ERROR "${name}: the check passed (or wrote its stamp):\n${output}")
    endif()
    expect_in("${output}" "${expected}" "${name}")
  endif()
endwhile()
