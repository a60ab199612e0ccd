# Run after a Windows program is linked (talvex_windows_program_checks in
# cmake/TalvexWindows.cmake): fails unless the program defines
# talvex_thread_exit_order, the mark of the start-up step that orders
# thread_local destruction before its storage is freed
# (platform/src/win32/thread_exit_order_win32.cpp). A program without it is
# removed, so that it is linked and checked again by the next build instead
# of being run; on success the stamp file is written (the build's record that
# this program was checked).
#
#   cmake -DNM=<nm> -DPROGRAM=<file> [-DSTAMP=<file>] -P CheckThreadExitOrder.cmake
execute_process(COMMAND ${NM} -g --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
if(NOT symbols MATCHES "[ \n][DBR] _?talvex_thread_exit_order\n")
  file(REMOVE ${PROGRAM})
  message(FATAL_ERROR "${PROGRAM} lacks the thread-exit ordering step (talvex_thread_exit_order): link it with the platform library")
endif()
if(STAMP)
  get_filename_component(name ${PROGRAM} NAME)
  file(WRITE ${STAMP} "${name}: talvex_thread_exit_order\n")
endif()
