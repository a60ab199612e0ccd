# MIPS test fixtures assembled with binutils for the R4300.
#
# n64talvex_mips_fixtures(<target> SOURCES <file.S>... LINK_ADDRESS <address>
#                         OUTPUT_DIR <folder>)
# Each source is assembled (mips-linux-gnu-as -march=vr4300 -mabi=32 -EB),
# linked with .text at LINK_ADDRESS, and gives two files in OUTPUT_DIR:
#   <name>.bin        the .text bytes (objcopy -O binary), big-endian
#   <name>.functions  the symbol listing of nm -S -n (address, size, type,
#                     name); functions are the text symbols with a size
#                     (declare them with .type and .size)
# <target> builds them all; add it as a dependency of the tests that read
# them.

set(N64TALVEX_LIST_FUNCTIONS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/list_functions.cmake)

# One image per source: <build> is "assemble" or "compile" (the commands
# that make <name>.o from the source); then link, binary and listing.
function(_n64talvex_mips_images target build)
  cmake_parse_arguments(ARG "" "LINK_ADDRESS;OUTPUT_DIR" "SOURCES" ${ARGN})
  find_program(MIPS_AS mips-linux-gnu-as REQUIRED)
  find_program(MIPS_LD mips-linux-gnu-ld REQUIRED)
  find_program(MIPS_OBJCOPY mips-linux-gnu-objcopy REQUIRED)
  find_program(MIPS_NM mips-linux-gnu-nm REQUIRED)
  if(build STREQUAL "compile")
    find_program(MIPS_GCC mips-linux-gnu-gcc REQUIRED)
  endif()
  file(MAKE_DIRECTORY ${ARG_OUTPUT_DIR})
  set(outputs)
  foreach(source ${ARG_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    set(object ${ARG_OUTPUT_DIR}/${name}.o)
    set(elf ${ARG_OUTPUT_DIR}/${name}.elf)
    set(binary ${ARG_OUTPUT_DIR}/${name}.bin)
    set(listing ${ARG_OUTPUT_DIR}/${name}.functions)
    if(build STREQUAL "compile")
      set(make_object ${MIPS_GCC} ${N64TALVEX_MIPS_CFLAGS} -c -o ${object} ${source})
      set(link ${MIPS_LD} -EB --defsym=LINK_ADDRESS=${ARG_LINK_ADDRESS} -T ${N64TALVEX_PROGRAM_LINKER_SCRIPT} -o ${elf} ${object})
      set(copy ${MIPS_OBJCOPY} -O binary -R .bss ${elf} ${binary})
      set(extra_depends ${N64TALVEX_PROGRAM_LINKER_SCRIPT})
      set(comment "Compiling MIPS program ${name}")
    else()
      set(make_object ${MIPS_AS} -march=vr4300 -mabi=32 -EB -o ${object} ${source})
      set(link ${MIPS_LD} -EB -Ttext=${ARG_LINK_ADDRESS} -e ${ARG_LINK_ADDRESS} -o ${elf} ${object})
      set(copy ${MIPS_OBJCOPY} -O binary -j .text ${elf} ${binary})
      set(extra_depends)
      set(comment "Assembling MIPS fixture ${name}")
    endif()
    add_custom_command(
      OUTPUT ${binary} ${listing}
      COMMAND ${make_object}
      COMMAND ${link}
      COMMAND ${copy}
      COMMAND ${CMAKE_COMMAND} -DNM=${MIPS_NM} -DELF=${elf} -DOUT=${listing} -P ${N64TALVEX_LIST_FUNCTIONS_SCRIPT}
      DEPENDS ${source} ${extra_depends} ${N64TALVEX_LIST_FUNCTIONS_SCRIPT}
      COMMENT "${comment}"
      VERBATIM)
    list(APPEND outputs ${binary} ${listing})
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()

function(n64talvex_mips_fixtures target)
  _n64talvex_mips_images(${target} assemble ${ARGN})
endfunction()

# n64talvex_mips_programs(<target> SOURCES <file.c>... LINK_ADDRESS <address>
#                         OUTPUT_DIR <folder>)
# Each C source is compiled for the R4300 as the game's toolchain would
# (mips-linux-gnu-gcc -O2 -march=vr4300 -mabi=32, no PIC, no ABI calls, no
# small data, no zero-divide checks, freestanding, and no loops turned into
# library calls: there is no library), linked with mips_program.ld at
# LINK_ADDRESS, and gives <name>.bin (the whole image, .bss left out) and
# <name>.functions (nm -S -n) in OUTPUT_DIR, as the assembled fixtures do.
set(N64TALVEX_PROGRAM_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/mips_program.ld)
set(N64TALVEX_MIPS_CFLAGS -O2 -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -ffreestanding
  -fno-tree-loop-distribute-patterns -fno-builtin)

function(n64talvex_mips_programs target)
  _n64talvex_mips_images(${target} compile ${ARGN})
endfunction()
