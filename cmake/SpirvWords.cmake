# Script mode: turns a SPIR-V binary into a header holding its words.
#
#   cmake -DINPUT=<file.spv> -DOUTPUT=<header> -DNAME=<array> -P SpirvWords.cmake
#
# The header holds `const uint32_t <array>[]` (include <cstdint> first).
if(NOT INPUT OR NOT OUTPUT OR NOT NAME)
  message(FATAL_ERROR "SpirvWords.cmake: INPUT, OUTPUT and NAME are required")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR remainder "${digits} % 8")
if(digits EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${INPUT}: not a whole number of 32-bit words")
endif()
# Little-endian bytes into words.
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u,\n" words "${hex}")
# The header names its input without folders: it is compiled into objects
# that the compiler cache shares between checkouts.
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from ${input_name}; do not edit.\n#pragma once\nconst uint32_t ${NAME}[] = {\n${words}};\n")
