# The build graph keeps the game's folder lists of translated routines
# (translated/game/routines/<folder>.inc) away from the game's code: no object
# compiled from a game folder (translated/src/<folder>/, translated/tests/
# <folder>/) reads any folder's list, so a routine added to one list
# recompiles the function tables and the test kit, not the folders. Read from
# the header dependencies ninja recorded in the configured build tree BUILD
# (ninja -t deps): no rebuild.
#
#   cmake -DNINJA=<ninja> -DBUILD=<build tree> -DWORK=<scratch file> -P RoutineListRebuildTest.cmake

cmake_minimum_required(VERSION 3.25)
set(folders base objects rendering flow audio)
execute_process(COMMAND "${NINJA}" -C "${BUILD}" -t deps OUTPUT_FILE "${WORK}" RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ninja -t deps failed in ${BUILD}: ${error}")
endif()
# Object lines, their sources and the folder lists they read. A unity batch's
# object has every source of the batch among its dependencies: each of them
# counts as read by the object.
string(JOIN "|" folder_names ${folders})
file(STRINGS "${WORK}" lines REGEX "^[^ ]|\\.cpp$|translated/game/routines/(${folder_names})\\.inc$")

set(readers "")
set(table_reads "")
set(sources "")
set(lists_read "")
macro(close_object)
  foreach(list_name IN LISTS lists_read)
    foreach(source IN LISTS sources)
      if(source MATCHES "translated/src/function_table\\.cpp$")
        list(APPEND table_reads "${list_name}")
      endif()
      foreach(folder IN LISTS folders)
        if(source MATCHES "translated/(src|tests)/${folder}/")
          list(APPEND readers "${source}: its object reads ${list_name}.inc")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(sources "")
  set(lists_read "")
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*): #deps")
    close_object()
  elseif(line MATCHES "\\.cpp$")
    string(STRIP "${line}" source)
    list(APPEND sources "${source}")
  elseif(line MATCHES "translated/game/routines/([a-z_]+)\\.inc$")
    list(APPEND lists_read "${CMAKE_MATCH_1}")
  endif()
endforeach()
close_object()

# The check means something only where the function table was built and its
# reading of every list recorded.
foreach(folder IN LISTS folders)
  if(NOT folder IN_LIST table_reads)
    message(FATAL_ERROR "${BUILD} holds no record of translated/src/function_table.cpp reading ${folder}.inc: build the tree first")
  endif()
endforeach()
if(readers)
  list(REMOVE_DUPLICATES readers)
  list(JOIN readers "\n  " shown)
  message(FATAL_ERROR "game code reads the folder lists of translated routines, so adding a routine would recompile it:\n  ${shown}")
endif()
