# Built-in GPU programs: GLSL 4.60 compiled to SPIR-V at build time, checked
# with spirv-val and embedded as 32-bit word arrays.
#
#   talvex_shader(<target> <source>
#                 NAME <array> ENTRY <VSMain|PSMain|CSMain>
#                 OUTPUT_DIR <folder>
#                 [DEFINES NAME=VALUE ...] [INCLUDE_DIRS <folder> ...]
#                 [DEPENDS <file> ...])
#
# Writes <folder>/<array>.h holding `const uint32_t <array>[]` (include
# <cstdint> first) and makes <target> depend on it. The source's `main` is
# renamed to the entry point the render interface names. Several variants of
# one source are several calls with other NAMEs and DEFINES. Blocks may use
# the scalar block layout (the validator is told so). Files the source
# includes belong in DEPENDS so that editing them rebuilds the program.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)

function(talvex_shader target source)
  cmake_parse_arguments(ARG "" "NAME;ENTRY;OUTPUT_DIR" "DEFINES;INCLUDE_DIRS;DEPENDS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_ENTRY OR NOT ARG_OUTPUT_DIR)
    message(FATAL_ERROR "talvex_shader(${source}): NAME, ENTRY and OUTPUT_DIR are required")
  endif()
  set(spv ${ARG_OUTPUT_DIR}/${ARG_NAME}.spv)
  set(header ${ARG_OUTPUT_DIR}/${ARG_NAME}.h)
  set(options --quiet -V --target-env vulkan1.2 -e ${ARG_ENTRY} --source-entrypoint main)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND options -D${define})
  endforeach()
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    list(APPEND options -I${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
    COMMAND ${GLSLANG_VALIDATOR} ${options} -o ${spv} ${source}
    COMMAND ${SPIRV_VAL} --target-env vulkan1.2 --scalar-block-layout ${spv}
    COMMAND ${GLSLANG_VALIDATOR} ${options} --vn ${ARG_NAME} -o ${header} ${source}
    DEPENDS ${source} ${ARG_DEPENDS}
    COMMENT "Compiling shader ${ARG_NAME}"
    VERBATIM)
  set(custom ${target}_shader_${ARG_NAME})
  add_custom_target(${custom} DEPENDS ${header})
  add_dependencies(${target} ${custom})
endfunction()
