# Runs the tree-map check (CHECK) on a small README and target graph under
# WORK: the true map passes (test-support libraries and test modules left
# out, a header-only target under its include root's folder, "—" for no
# link, brackets and semicolons elsewhere in the README); each kind of drift
# (a wrong layer included) fails and names its target; a README without a
# map fails, and so does a graph whose links form a cycle.
#
#   cmake -DCHECK=<CheckTreeMap.cmake> -DWORK=<scratch folder> -P CheckTreeMapTest.cmake

include(${CMAKE_CURRENT_LIST_DIR}/CheckOutputSupport.cmake)

file(REMOVE_RECURSE "${WORK}")
set(graph "${WORK}/target_graph.txt")
set(readme "${WORK}/README.md")

file(WRITE "${graph}" [=[
base_test_support|STATIC_LIBRARY|base|base||
base|STATIC_LIBRARY|base||base/include|base
core|STATIC_LIBRARY|core|base|core/include|core
layout|INTERFACE_LIBRARY|core||core/layout/include|core/layout
core_fixture_module|MODULE_LIBRARY|core|||
app|STATIC_LIBRARY|app/main|base,core,layout|app/main/include|app
]=])

set(head [=[
# A program

Options [--fast] and [--slow]; nothing more.

## Map

| folder | target | layer | what it holds | may link |
|---|---|---|---|---|
]=])
set(base_row "| `base/` | `base` | 0 | the lowest layer | — |\n")
set(core_row "| `core/` | `core` | 1 | the core | `base` |\n")
set(layout_row "| `core/layout/` | `layout` | 0 | the data layout, header-only | — |\n")
set(app_row "| `app/main/` | `app` | 2 | the program | `base`, `core`, `layout` |\n")
set(tail "\nEach folder has a NOTES.md; [limits](docs/limits.md).\n")

function(run_check rows out_result out_output)
  file(WRITE "${readme}" "${head}${rows}${tail}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DREADME=${readme} -DGRAPH=${graph} -DSTAMP=${WORK}/stamp -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(expect_pass name rows)
  file(REMOVE "${WORK}/stamp")
  run_check("${rows}" result output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed on a true map:\n${output}")
  endif()
  if(NOT EXISTS "${WORK}/stamp")
    message(FATAL_ERROR "${name}: the check passed but wrote no stamp")
  endif()
endfunction()

function(expect_fail name rows)
  file(REMOVE "${WORK}/stamp")
  run_check("${rows}" result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed:\n${output}")
  endif()
  if(EXISTS "${WORK}/stamp")
    message(FATAL_ERROR "${name}: the check failed but wrote its stamp")
  endif()
  foreach(text IN LISTS ARGN)
    expect_in("${output}" "${text}" "${name}")
  endforeach()
endfunction()

expect_pass("true map" "${base_row}${core_row}${layout_row}${app_row}")
expect_pass("other layer order" "${base_row}${layout_row}${core_row}${app_row}")
expect_pass("folder without its slash, links without spaces"
  "| `base` | `base` | 0 | the lowest layer | — |\n${core_row}${layout_row}| `app/main` | `app` | 2 | the program | `base`,`core`,`layout` |\n")

expect_fail("missing row" "${base_row}${core_row}${app_row}"
  "layout: no row in the map (defined in core/, layer 0, links —)")
expect_fail("row for no library" "${base_row}${core_row}${layout_row}| `gone/` | `gone` | 0 | was removed | — |\n${app_row}"
  "gone: has a row, but the build defines no such library")
expect_fail("row for test support" "${base_row}| `base/` | `base_test_support` | 1 | fakes | `base` |\n${core_row}${layout_row}${app_row}"
  "base_test_support: has a row, but it declares no header prefix")
expect_fail("row twice" "${base_row}${core_row}${core_row}${layout_row}${app_row}"
  "core: two rows in the map")
expect_fail("a link too many" "${base_row}| `core/` | `core` | 1 | the core | `base`, `layout` |\n${layout_row}${app_row}"
  "core: its row names layout, which it does not link")
expect_fail("a link too few" "${base_row}${core_row}${layout_row}| `app/main/` | `app` | 2 | the program | `core`, `layout` |\n"
  "app: links base, which its row does not name")
expect_fail("no links written for a linking target" "${base_row}| `core/` | `core` | 1 | the core | — |\n${layout_row}${app_row}"
  "core: links base, which its row does not name")
expect_fail("a row above a layer it links" "${core_row}${base_row}${layout_row}${app_row}"
  "core: its row names base, whose row is not above it")
expect_fail("wrong folder" "${base_row}${core_row}${layout_row}| `app/` | `app` | 2 | the program | `base`, `core`, `layout` |\n"
  "app: its row's folder is app/, the target is defined in app/main/")
expect_fail("a row of four cells (no layer)" "${base_row}| `core/` | `core` | the core | `base` |\n${layout_row}${app_row}"
  "a map row without the five cells")
expect_fail("a wrong layer" "${base_row}${core_row}${layout_row}| `app/main/` | `app` | 1 | the program | `base`, `core`, `layout` |\n"
  "app: its row's layer is 1, the target graph gives 2")
expect_fail("a layer left as it was before a new link" "${base_row}| `core/` | `core` | 0 | the core | `base` |\n${layout_row}${app_row}"
  "core: its row's layer is 0, the target graph gives 1")
expect_fail("every kind at once"
  "${app_row}| `base/` | `base` | 0 | the lowest layer | `core` |\n"
  "app: its row names base, whose row is not above it"
  "base: its row names core, which it does not link"
  "core: no row in the map"
  "layout: no row in the map")

# A README without a map fails.
file(WRITE "${readme}" "# A program\n\n| folder | target |\n|---|---|\n| `base/` | `base` |\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DREADME=${readme} -DGRAPH=${graph} -P "${CHECK}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed on a README without a map:\n${output}")
endif()
expect_in("${output}" "no map of the tree" "a README without a map")

# A graph whose links form a cycle has no layers.
file(WRITE "${WORK}/cycle_graph.txt" "one|STATIC_LIBRARY|one|two|one/include|one\ntwo|STATIC_LIBRARY|two|one|two/include|two\n")
file(WRITE "${readme}" "${head}| `one/` | `one` | 1 | one | `two` |\n| `two/` | `two` | 1 | two | `one` |\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DREADME=${readme} -DGRAPH=${WORK}/cycle_graph.txt -P "${CHECK}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "a graph with a cycle: the check passed:\n${output}")
endif()
expect_in("${output}" "the targets' links form a cycle" "a graph with a cycle")
