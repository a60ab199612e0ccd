# Run after a Windows program is linked (talvex_windows_thread_exit_check in
# cmake/TalvexHelpers.cmake): the link fails unless the program defines
# talvex_thread_exit_order, the mark of the start-up step that orders
# thread_local destruction before its storage is freed
# (platform/src/win32/thread_exit_order_win32.cpp).
#
#   cmake -DNM=<nm> -DPROGRAM=<file> -P CheckThreadExitOrder.cmake
execute_process(COMMAND ${NM} -g --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
if(NOT symbols MATCHES "[ \n][DBR] _?talvex_thread_exit_order\n")
  file(REMOVE ${PROGRAM})
  message(FATAL_ERROR "${PROGRAM} lacks the thread-exit ordering step (talvex_thread_exit_order): link it with the platform library")
endif()
