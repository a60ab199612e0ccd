# What the check scripts' tests share: whether a check's output holds a text.
# Included by the tests in this folder (run with cmake -P).

# CMake wraps a long message line (a long path moves the break): both compare
# with runs of white space as one space.
function(expect_in output text)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_output "${output}")
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_text "${text}")
  string(FIND "${flat_output}" "${flat_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected the check to report\n  ${text}\nbut it printed:\n${output}")
  endif()
endfunction()

function(expect_not_in output text)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_output "${output}")
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_text "${text}")
  string(FIND "${flat_output}" "${flat_text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check reported\n  ${text}\nwhich it must leave alone:\n${output}")
  endif()
endfunction()
