# The Windows test main's check, run by ctest through Wine: a passed run ends
# with status 0 and a failed one with 1 (GoogleTest's status, not lost by the
# main's outright end), each after the program's static destructors and with
# its output flushed.
#
#   cmake -DWINE_RUN=<scripts/wine-run.sh> -DWINE=<wine64> -DPROGRAM=<test_main_check.exe> -P CheckTestMain.cmake
function(expect_run filter expected_status summary)
  execute_process(COMMAND ${WINE_RUN} ${WINE} ${PROGRAM} --gtest_filter=${filter}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status STREQUAL "${expected_status}")
    message(FATAL_ERROR "${PROGRAM} --gtest_filter=${filter} ended with status ${status}, not ${expected_status}:\n${output}")
  endif()
  if(NOT output MATCHES "${summary}.*the program's static destructors ran")
    message(FATAL_ERROR "${PROGRAM} --gtest_filter=${filter}: no \"${summary}\" followed by the static destructors' line:\n${output}")
  endif()
endfunction()

expect_run(TestMainCheck.Passes 0 "\\[  PASSED  \\] 1 test\\.")
expect_run(TestMainCheck.FailsOnPurpose 1 "\\[  FAILED  \\] 1 test")
