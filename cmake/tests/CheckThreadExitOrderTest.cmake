# Runs the thread-exit check (CHECK) of the Windows build on two programs: a
# plain program compiled here with the cross compiler (CXX), which lacks the
# step, must fail the check, be named and be removed, with no stamp written;
# a program of the build (GOOD, which links the platform library) must pass
# and get its stamp.
#
#   cmake -DCHECK=<CheckThreadExitOrder.cmake> -DNM=<nm> -DCXX=<compiler> -DGOOD=<program.exe>
#         -DWORK=<scratch folder> -P CheckThreadExitOrderTest.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/plain.cpp" "int main() { return 0; }\n")
execute_process(COMMAND "${CXX}" -static "${WORK}/plain.cpp" -o "${WORK}/plain.exe" RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/plain.exe")
  message(FATAL_ERROR "${CXX} could not build the plain program:\n${output}")
endif()

function(run_check program stamp out_result out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DNM=${NM} -DPROGRAM=${program} -DSTAMP=${stamp} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  # CMake wraps a long message line: runs of white space compare as one space.
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

run_check("${WORK}/plain.exe" "${WORK}/plain.ok" result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a program without the thread-exit step:\n${output}")
endif()
string(FIND "${output}" "plain.exe lacks the thread-exit ordering step" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the check did not name the program without the step:\n${output}")
endif()
if(EXISTS "${WORK}/plain.exe" OR EXISTS "${WORK}/plain.ok")
  message(FATAL_ERROR "the program without the step (or a stamp for it) was left behind")
endif()

run_check("${GOOD}" "${WORK}/good.ok" result output)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/good.ok")
  message(FATAL_ERROR "the check refused ${GOOD}, which links the platform library:\n${output}")
endif()
