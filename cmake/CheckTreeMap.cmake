# Fails when the README's map of the tree differs from the build's target
# graph, so the map cannot drift from the CMake graph.
#
# The map is the README's table whose header row has a "may link" column; each
# row is one library target, after the rows of the targets it links:
#   | `<folder>/` | `<target>` | <layer> | what it holds | `<link>`, `<link>` |
# with "—" in the last cell for a target that links none of the project's own.
# A target's layer is computed from the graph: 0 for a target that links none
# of the project's targets, else 1 + the highest layer among those it links.
# GRAPH is the file talvex_write_target_graph (cmake/TargetGraph.cmake) writes
# at configure time: <target>|<type>|<folder>|<links, comma-separated>|
# <include root>|<header prefix>.
#
# Which targets have a row: every library whose graph line has an include
# root, that is every library with public headers of its own under a declared
# header prefix. A product library has public headers and must declare their
# prefix (cmake/CheckHeaderPrefixes.cmake fails on an include folder that no
# target declares); test-support libraries (N64Talvex_test_support,
# vantil_null_device, translated_fixtures, ...) keep their headers in a
# tests/ folder and the mod system's test modules (MODULE libraries) have
# none, so neither declares a prefix and neither gets a row.
#
# For each target it reports: a missing row, a row for a target that is not a
# mapped library (or twice), a link the row names that the target does not
# link, a link the target has that the row does not name, a folder cell that
# is neither the target's CMake folder nor its include root's folder, and a
# link whose row comes later (a row follows the rows of its links), a layer
# cell that differs from the computed layer, and a cycle of links.
#
#   cmake -DREADME=<README.md> -DGRAPH=<target graph> [-DSTAMP=<file>] -P CheckTreeMap.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/GraphRecords.cmake)

function(strip_cell cell out)
  string(REPLACE "`" "" cell "${cell}")
  string(STRIP "${cell}" cell)
  set(${out} "${cell}" PARENT_SCOPE)
endfunction()

set(problems)

# The graph: mapped libraries with their folders and links.
talvex_read_graph("${GRAPH}")
set(mapped ${graph_mapped})
set(unmapped ${graph_targets})
list(REMOVE_ITEM unmapped ${mapped})
foreach(target IN LISTS graph_targets)
  set(links_${target} "${graph_links_${target}}")
endforeach()
foreach(target IN LISTS mapped)
  string(REGEX REPLACE "/include$" "" root_folder "${graph_root_${target}}")
  set(folders_${target} "${graph_folder_${target}}" "${root_folder}")
endforeach()

# Layers: 0 for no link, else 1 + the highest layer linked; found by raising
# every target's layer until none changes (more rounds than targets means a
# cycle).
foreach(target IN LISTS graph_targets)
  set(layer_${target} 0)
endforeach()
list(LENGTH graph_targets rounds_left)
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(target IN LISTS graph_targets)
    set(layer 0)
    foreach(link IN LISTS links_${target})
      if(DEFINED layer_${link})
        math(EXPR above "${layer_${link}} + 1")
        if(above GREATER layer)
          set(layer ${above})
        endif()
      endif()
    endforeach()
    if(NOT layer EQUAL layer_${target})
      set(layer_${target} ${layer})
      set(changed TRUE)
    endif()
  endforeach()
  math(EXPR rounds_left "${rounds_left} - 1")
  if(changed AND rounds_left LESS 0)
    message(FATAL_ERROR "${GRAPH}: the targets' links form a cycle, so they have no layers")
  endif()
endwhile()

# The README's map.
talvex_file_lines("${README}" readme_lines)
set(state before)
set(rows)
foreach(line IN LISTS readme_lines)
  if(state STREQUAL "before")
    string(TOLOWER "${line}" lower)
    if(line MATCHES "^\\|" AND lower MATCHES "\\| *may link *\\|")
      set(state header)
    endif()
    continue()
  endif()
  if(NOT line MATCHES "^\\|")
    break()
  endif()
  if(line MATCHES "^\\|[-:| ]*$")
    continue()
  endif()
  string(REGEX REPLACE "^\\|(.*)\\|$" "\\1" inner "${line}")
  string(REPLACE "|" ";" cells "${inner}")
  list(LENGTH cells count)
  if(NOT count EQUAL 5)
    list(APPEND problems "a map row without the five cells folder | target | layer | what it holds | may link: ${line}")
    continue()
  endif()
  list(GET cells 0 folder_cell)
  list(GET cells 1 target_cell)
  list(GET cells 2 layer_cell)
  list(GET cells 4 links_cell)
  strip_cell("${layer_cell}" row_layer)
  strip_cell("${folder_cell}" folder)
  strip_cell("${target_cell}" target)
  strip_cell("${links_cell}" links)
  string(REGEX REPLACE "/$" "" folder "${folder}")
  if(NOT target MATCHES "^[A-Za-z0-9_]+$")
    list(APPEND problems "a map row whose target cell is not one target name: ${line}")
    continue()
  endif()
  if(links STREQUAL "—" OR links STREQUAL "-")
    set(links "")
  endif()
  string(REPLACE " " "" links "${links}")
  string(REPLACE "," ";" links "${links}")
  if(target IN_LIST rows)
    list(APPEND problems "${target}: two rows in the map")
    continue()
  endif()
  list(APPEND rows ${target})
  set(row_links_${target} "${links}")
  set(row_folder_${target} "${folder}")
  set(row_layer_${target} "${row_layer}")
endforeach()
if(state STREQUAL "before")
  message(FATAL_ERROR "${README}: no map of the tree (a table whose header row has a \"may link\" column)")
endif()

# Rows against the graph, in the map's order.
set(seen)
foreach(target IN LISTS rows)
  if(NOT target IN_LIST mapped)
    if(target IN_LIST unmapped)
      list(APPEND problems "${target}: has a row, but it declares no header prefix (test support), which the map leaves out")
    else()
      list(APPEND problems "${target}: has a row, but the build defines no such library")
    endif()
    list(APPEND seen ${target})
    continue()
  endif()
  if(NOT row_folder_${target} IN_LIST folders_${target})
    list(GET folders_${target} 0 folder)
    list(APPEND problems "${target}: its row's folder is ${row_folder_${target}}/, the target is defined in ${folder}/")
  endif()
  if(NOT row_layer_${target} STREQUAL layer_${target})
    list(APPEND problems "${target}: its row's layer is ${row_layer_${target}}, the target graph gives ${layer_${target}}")
  endif()
  foreach(link IN LISTS row_links_${target})
    if(NOT link IN_LIST links_${target})
      list(APPEND problems "${target}: its row names ${link}, which it does not link")
    elseif(NOT link IN_LIST seen)
      list(APPEND problems "${target}: its row names ${link}, whose row is not above it (a row follows the rows of the targets it links)")
    endif()
  endforeach()
  foreach(link IN LISTS links_${target})
    if(NOT link IN_LIST row_links_${target})
      list(APPEND problems "${target}: links ${link}, which its row does not name")
    endif()
  endforeach()
  list(APPEND seen ${target})
endforeach()
foreach(target IN LISTS mapped)
  if(NOT target IN_LIST rows)
    list(GET folders_${target} 0 folder)
    set(links "${links_${target}}")
    if(links STREQUAL "")
      set(links "—")
    endif()
    string(REPLACE ";" ", " links "${links}")
    list(APPEND problems "${target}: no row in the map (defined in ${folder}/, layer ${layer_${target}}, links ${links})")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  talvex_shown_text("${text}" text)
  message(FATAL_ERROR "The README's map of the tree differs from the build's target graph (${GRAPH}):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
