# Runs the header-prefix check (CHECK) on a small tree under WORK: three
# targets in a chain (app links core, core links base) and a header-only
# target nested in base's prefix. The true tree passes; each case then adds
# one file to it and the check must pass or fail naming the file, its line,
# the include and the missing link.
#
#   cmake -DCHECK=<CheckHeaderPrefixes.cmake> -DWORK=<scratch folder> -P CheckHeaderPrefixesTest.cmake

include(${CMAKE_CURRENT_LIST_DIR}/CheckOutputSupport.cmake)

set(tree "${WORK}/tree")
set(graph "${WORK}/target_graph.txt")
set(sources "${WORK}/target_sources.txt")

function(write_tree)
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${graph}" [=[
app|STATIC_LIBRARY|app|core|app/include|app
app_test_support|STATIC_LIBRARY|app|app||
base_extra|INTERFACE_LIBRARY|base||base/include|base/extra
base|STATIC_LIBRARY|base||base/include|base
core|STATIC_LIBRARY|core|base|core/include|core
]=])
  file(WRITE "${sources}" [=[
app_test_support|app/testing/fake.cpp
app|app/src/app.cpp
base|base/src/base.cpp
core|core/src/core.cpp
]=])
  file(WRITE "${tree}/base/include/base/base.h" "#pragma once\n")
  file(WRITE "${tree}/base/include/base/extra/extra.h" "#pragma once\n")
  file(WRITE "${tree}/base/src/base.cpp" "#include \"base/base.h\"\n")
  file(WRITE "${tree}/core/include/core/core.h" "#pragma once\n#include \"base/base.h\"\n")
  file(WRITE "${tree}/core/src/core.cpp" "#include \"core/core.h\"\n")
  file(WRITE "${tree}/app/include/app/app.h" "#pragma once\n#include <core/core.h>\n")
  file(WRITE "${tree}/app/src/app.cpp" "#include \"app/app.h\"\n\n#include \"core/core.h\"\n#include <vector>\n")
  # Test support declares no prefix: it is not held to its links.
  file(WRITE "${tree}/app/testing/fake.cpp" "#include \"base/base.h\"\n")
endfunction()

# check_case(<name> <file> <content> [<expected report>...]): adds <file>
# with <content> to the true tree and runs the check; with no expected report
# the check must pass and write its stamp, else fail, report each text and
# write no stamp.
function(check_case name file content)
  write_tree()
  if(NOT file STREQUAL "")
    file(WRITE "${tree}/${file}" "${content}")
  endif()
  file(REMOVE "${WORK}/stamp")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -DGRAPH=${graph} -DSOURCES=${sources} -DSTAMP=${WORK}/stamp -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(ARGN STREQUAL "")
    if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/stamp")
      message(FATAL_ERROR "${name}: expected the check to pass (and write its stamp), it printed:\n${output}")
    endif()
    return()
  endif()
  if(result EQUAL 0 OR EXISTS "${WORK}/stamp")
    message(FATAL_ERROR "${name}: expected the check to fail, it passed:\n${output}")
  endif()
  foreach(text IN LISTS ARGN)
    expect_in("${output}" "${text}" "${name}")
  endforeach()
endfunction()

set(no_link "a header of base, but app does not link base")
check_case("true tree" "" "")
check_case("tests are left out" "app/tests/app_test.cpp" "#include \"base/base.h\"\n")
check_case("a header of a linked target, spaces after #" "app/src/more.h" "#  include \"core/core.h\"\n")
check_case("a source reaches a target linked only through another" "app/src/app.cpp"
  "#include \"app/app.h\"\n\n#include \"base/base.h\"\n"
  "app/src/app.cpp:3: includes base/base.h, ${no_link}")
check_case("a public header does" "app/include/app/more.h" "#pragma once\n#include <base/base.h>\n"
  "app/include/app/more.h:2: includes base/base.h, ${no_link}")
check_case("an unlisted private header does" "app/src/detail/helpers.h" "#pragma once\n\n\n#include \"base/base.h\"\n"
  "app/src/detail/helpers.h:4: includes base/base.h, ${no_link}")
check_case("the longest prefix names the owner" "core/src/extra_user.h" "#include \"base/extra/extra.h\"\n"
  "core/src/extra_user.h:1: includes base/extra/extra.h, a header of base_extra, but core does not link base_extra")
check_case("a header under no prefix is still reported" "app/include/stray.h" "#pragma once\n"
  "app/include/stray.h: under no target's header prefix")
