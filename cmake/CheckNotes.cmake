# Fails when a library's notes do not open with the heads every library note
# shares, so a reader finds the same five things in the same place in each:
#   ## Holds
#   ## Knows nothing of
#   ## Threads
#   ## Entry points
#   ## Tests
# These are the note's first "## " heads, in this order; deeper heads ("###")
# may stand anywhere, and further "## " heads only after "## Tests". Lines in
# fenced code blocks are not heads.
#
# Which notes: the library folders are those of the mapped libraries in GRAPH
# (the file talvex_write_target_graph writes: a library with an include root
# <folder>/include has the folder <folder>). Each library folder must hold a
# NOTES.md, and every NOTES.md in a library folder or beneath one (a game
# folder's own note, the test kit's) is checked. Notes elsewhere (an overview
# over several libraries, bench/, fuzz/) keep a shape of their own.
#
# Each problem is reported as "<file>: <problem>", the file relative to ROOT.
#
#   cmake -DROOT=<project folder> -DGRAPH=<target graph> [-DSTAMP=<file>] -P CheckNotes.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/GraphRecords.cmake)

set(heads "Holds" "Knows nothing of" "Threads" "Entry points" "Tests")
list(JOIN heads ", " heads_text)

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(problems)

# The library folders, from the graph.
talvex_read_graph("${GRAPH}")
set(folders)
foreach(target IN LISTS graph_mapped)
  string(REGEX REPLACE "/include$" "" folder "${graph_root_${target}}")
  if(NOT folder IN_LIST folders)
    list(APPEND folders "${folder}")
    set(targets_${folder})
  endif()
  list(APPEND targets_${folder} ${target})
endforeach()

# The notes to check: each library folder's own, and every note beneath one.
set(notes)
foreach(folder IN LISTS folders)
  if(NOT EXISTS "${ROOT}/${folder}/NOTES.md")
    list(JOIN targets_${folder} ", " names)
    list(APPEND problems "${folder}/NOTES.md: missing (the library folder of ${names})")
  endif()
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${folder}/*NOTES.md")
  foreach(note IN LISTS found)
    get_filename_component(name "${note}" NAME)
    if(name STREQUAL "NOTES.md" AND NOT note IN_LIST notes)
      list(APPEND notes "${note}")
    endif()
  endforeach()
endforeach()
list(SORT notes)

foreach(note IN LISTS notes)
  talvex_file_lines("${ROOT}/${note}" lines)
  set(found_heads)
  set(in_code FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *(```|~~~)")
      if(in_code)
        set(in_code FALSE)
      else()
        set(in_code TRUE)
      endif()
    elseif(NOT in_code AND line MATCHES "^## +(.*[^ ]) *$")
      talvex_shown_text("${CMAKE_MATCH_1}" head)
      list(APPEND found_heads "${head}")
    endif()
  endforeach()

  # The first problem is the one to mend; the next run shows any other.
  set(index 0)
  foreach(expected IN LISTS heads)
    list(LENGTH found_heads count)
    if(index LESS count)
      list(GET found_heads ${index} head)
    else()
      set(head "")
    endif()
    if(NOT head STREQUAL expected)
      list(FIND found_heads "${expected}" at)
      if(at EQUAL -1 AND NOT head STREQUAL "" AND NOT head IN_LIST heads)
        list(APPEND problems "${note}: no \"## ${expected}\" head (\"## ${head}\" stands in its place)")
      elseif(at EQUAL -1)
        list(APPEND problems "${note}: no \"## ${expected}\" head (the note opens with: ${heads_text})")
      elseif(head IN_LIST heads)
        list(APPEND problems "${note}: \"## ${head}\" comes before \"## ${expected}\" (the note opens with: ${heads_text})")
      else()
        list(APPEND problems "${note}: \"## ${head}\" stands where \"## ${expected}\" belongs (other heads follow \"## Tests\")")
      endif()
      break()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()

talvex_check_done("Library notes without the shared heads (${heads_text})" ${problems})
