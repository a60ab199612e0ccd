# Text as CMake lists, for the check scripts (cmake -P). Semicolons and square
# brackets would split or join list items, so in the lines they stand as
# <semicolon>, <lb> and <rb>; talvex_shown_text puts them back for a message.
# Carriage returns are dropped.
#
#   talvex_text_lines(<text> <out>)   the lines of a text
#   talvex_file_lines(<file> <out>)   the lines of a file
#   talvex_shown_text(<text> <out>)   a line (or message) as it was written
#   talvex_check_done(<heading> <problems...>)
#       a check's end: with problems, fails with the heading and one problem
#       a line; without, writes STAMP (when set) for the build

function(talvex_text_lines text out)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<lb>" text "${text}")
  string(REPLACE "]" "<rb>" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(talvex_file_lines file out)
  file(READ "${file}" text)
  talvex_text_lines("${text}" lines)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(talvex_shown_text text out)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<lb>" "[" text "${text}")
  string(REPLACE "<rb>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(talvex_check_done heading)
  set(problems ${ARGN})
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${heading}:\n  ${text}")
  endif()
  if(STAMP)
    file(TOUCH "${STAMP}")
  endif()
endfunction()
