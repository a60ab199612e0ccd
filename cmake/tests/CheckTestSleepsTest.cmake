# Runs the test-sleep check (CHECK) on a small tree under WORK: with sleeps
# planted in a tests/ folder it must fail and name each file:line, leave
# alone comments, member calls, other folders, build/ and the allowed file,
# and name an allowed file that does not sleep; once the plants are gone it
# must pass.
#
#   cmake -DCHECK=<CheckTestSleeps.cmake> -DWORK=<scratch folder> -P CheckTestSleepsTest.cmake

set(root "${WORK}/tree")
file(REMOVE_RECURSE "${WORK}")

set(waits [=[
// std::this_thread::sleep_for(1ms) in a comment is no call
void waits() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
usleep(5);
    SDL_Delay(1); int a[2] = {1, 2};
    clock.sleep_until_ns(deadline); timer.sleep(3); my_usleep(2); wait_for(lock, 10s);
    Thread::sleepMilliseconds(1);
}
]=])
file(WRITE "${root}/lib/tests/waits_test.cpp" "${waits}")
file(WRITE "${root}/lib/src/pacer.cpp" "void pace() { std::this_thread::sleep_for(1ms); }\n")
file(WRITE "${root}/build/lib/tests/copied_test.cpp" "void old() { usleep(1); }\n")
file(WRITE "${root}/platform/tests/platform_test.cpp" "void slept() { platform::sleep_until_ns(deadline); }\n")
set(allowed "platform/tests/platform_test.cpp;other/tests/gone_test.cpp")

function(run_check allowed out_result out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} "-DALLOWED=${allowed}" -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/CheckOutputSupport.cmake)

# Planted sleeps: the check fails and names each one.
run_check("${allowed}" result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with planted sleeps:\n${output}")
endif()
expect_in("${output}" "lib/tests/waits_test.cpp:3: std::this_thread::sleep_for(std::chrono::milliseconds(1));")
expect_in("${output}" "lib/tests/waits_test.cpp:4: usleep(5);")
expect_in("${output}" "lib/tests/waits_test.cpp:5: SDL_Delay(1); int a[2] = {1, 2};")
expect_in("${output}" "lib/tests/waits_test.cpp:7: Thread::sleepMilliseconds(1);")
expect_in("${output}" "other/tests/gone_test.cpp: allowed to sleep but has no sleep call")
expect_in("${output}" "5 finding(s)")
expect_not_in("${output}" "waits_test.cpp:1:")
expect_not_in("${output}" "waits_test.cpp:6:")
expect_not_in("${output}" "pacer.cpp")
expect_not_in("${output}" "copied_test.cpp")
expect_not_in("${output}" "platform_test.cpp")

# Without the plants and the stale entry it passes.
file(WRITE "${root}/lib/tests/waits_test.cpp" "void waits() { clock.sleep_until_ns(deadline); }\n")
run_check("platform/tests/platform_test.cpp" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check failed on a tree whose tests do not sleep:\n${output}")
endif()
