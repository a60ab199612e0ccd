# What the check scripts' tests share: whether a check's output holds a text.
# Included by the tests in this folder (run with cmake -P).

# expect_in(output text [case]) and expect_not_in(output text [case]): the
# test fails, naming the case when one is given, unless the output holds the
# text (or, for expect_not_in, unless it does not). CMake wraps a long message
# line (a long path moves the break): both compare with runs of white space as
# one space.

# _expect_find(output text <at> <case> [case name]): where the text stands in
# the output (-1: nowhere), white space flattened, and the case's name as a
# message prefix ("" without one).
function(_expect_find output text out_at out_case)
  set(case_name "")
  if(ARGC GREATER 4)
    set(case_name "${ARGV4}: ")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_output "${output}")
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_text "${text}")
  string(FIND "${flat_output}" "${flat_text}" at)
  set(${out_at} ${at} PARENT_SCOPE)
  set(${out_case} "${case_name}" PARENT_SCOPE)
endfunction()

function(expect_in output text)
  _expect_find("${output}" "${text}" at case_name ${ARGN})
  if(at EQUAL -1)
    message(FATAL_ERROR "${case_name}expected the check to report\n  ${text}\nbut it printed:\n${output}")
  endif()
endfunction()

function(expect_not_in output text)
  _expect_find("${output}" "${text}" at case_name ${ARGN})
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${case_name}the check reported\n  ${text}\nwhich it must leave alone:\n${output}")
  endif()
endfunction()
