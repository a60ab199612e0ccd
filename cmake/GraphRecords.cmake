# The target graph as the check scripts (cmake -P) read it: the file
# talvex_write_target_graph (cmake/TargetGraph.cmake) writes at configure
# time, one line per library target:
#   <target>|<type>|<folder>|<links, comma-separated>|<include root>|<prefix>
#
#   talvex_read_graph(<file>)
#     sets in the caller's scope graph_targets (every target, in the file's
#     order), graph_mapped (those with an include root: the product
#     libraries, which declare a header prefix) and, per target <t>,
#     graph_folder_<t>, graph_links_<t> (a list) and graph_root_<t> (empty
#     for none). A line that is not a record ends the script naming it.

include(${CMAKE_CURRENT_LIST_DIR}/TextLines.cmake)

function(talvex_read_graph file)
  talvex_file_lines("${file}" lines)
  set(targets)
  set(mapped)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^|]+)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)$")
      message(FATAL_ERROR "${file}: a line that is not a target record: ${line}")
    endif()
    set(target "${CMAKE_MATCH_1}")
    set(folder "${CMAKE_MATCH_3}")
    set(links "${CMAKE_MATCH_4}")
    set(root "${CMAKE_MATCH_5}")
    list(APPEND targets ${target})
    if(NOT root STREQUAL "")
      list(APPEND mapped ${target})
    endif()
    string(REPLACE "," ";" links "${links}")
    set(graph_folder_${target} "${folder}" PARENT_SCOPE)
    set(graph_links_${target} "${links}" PARENT_SCOPE)
    set(graph_root_${target} "${root}" PARENT_SCOPE)
  endforeach()
  set(graph_targets "${targets}" PARENT_SCOPE)
  set(graph_mapped "${mapped}" PARENT_SCOPE)
endfunction()
