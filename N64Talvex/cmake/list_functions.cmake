# Writes the symbol listing of an ELF file (nm -S -n --defined-only) to OUT.
execute_process(
  COMMAND ${NM} -S -n --defined-only ${ELF}
  OUTPUT_FILE ${OUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()
