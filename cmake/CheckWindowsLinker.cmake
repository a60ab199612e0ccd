# Checks that a program of the Windows build was linked by ld.lld:
#
#   cmake -DPROGRAM=<file.exe> [-DSTAMP=<file>] -P cmake/CheckWindowsLinker.cmake
#
# The marker is the linker version of the PE optional header (its
# MajorLinkerVersion and MinorLinkerVersion bytes), which every PE linker
# fills in: ld.lld writes 14.0 (the version of the Microsoft linker whose
# output it matches), GNU ld writes its binutils version (2.40 for
# Debian 12's binutils-mingw-w64). Any version but 14.0 fails, so a program
# that GNU ld linked is named as such. On success the stamp file is written
# (the build's record that this program was checked).
if(NOT PROGRAM)
  message(FATAL_ERROR "CheckWindowsLinker: no PROGRAM given")
endif()
get_filename_component(name ${PROGRAM} NAME)

# Reads <count> bytes at <offset> of the program as one little-endian
# number into <var>; fails when the file is shorter.
function(read_le var offset count)
  file(READ ${PROGRAM} hex OFFSET ${offset} LIMIT ${count} HEX)
  string(LENGTH "${hex}" length)
  math(EXPR wanted "${count} * 2")
  if(NOT length EQUAL wanted)
    message(FATAL_ERROR "${name}: not a PE file (ends before byte ${offset} + ${count})")
  endif()
  set(value "")
  foreach(i RANGE 0 ${length} 2)
    if(i LESS length)
      string(SUBSTRING "${hex}" ${i} 2 byte)
      string(PREPEND value ${byte})
    endif()
  endforeach()
  math(EXPR value "0x${value}")
  set(${var} ${value} PARENT_SCOPE)
endfunction()

read_le(mz 0 2)
if(NOT mz EQUAL 0x5a4d) # "MZ"
  message(FATAL_ERROR "${name}: not a PE file (no MZ header)")
endif()
read_le(pe_offset 60 4) # e_lfanew
read_le(signature ${pe_offset} 4)
if(NOT signature EQUAL 0x4550) # "PE\0\0"
  message(FATAL_ERROR "${name}: not a PE file (no PE signature at ${pe_offset})")
endif()
# The optional header follows the 4-byte signature and the 20-byte file
# header: its magic (0x20b for PE32+, 0x10b for PE32), then the linker's
# major and minor version, one byte each.
math(EXPR optional ${pe_offset}+24)
read_le(magic ${optional} 2)
if(NOT magic EQUAL 0x20b AND NOT magic EQUAL 0x10b)
  message(FATAL_ERROR "${name}: not a PE file (optional header magic ${magic})")
endif()
math(EXPR at ${optional}+2)
read_le(major ${at} 1)
math(EXPR at ${optional}+3)
read_le(minor ${at} 1)

if(NOT (major EQUAL 14 AND minor EQUAL 0))
  if(major EQUAL 2)
    set(linker "GNU ld (binutils 2.${minor})")
  else()
    set(linker "an unknown linker")
  endif()
  message(FATAL_ERROR "${name} was linked by ${linker}: its linker version is ${major}.${minor}, "
                      "ld.lld writes 14.0 (the Windows build links through cmake/lld-launcher.sh)")
endif()
if(STAMP)
  file(WRITE ${STAMP} "${name}: ld.lld (linker version ${major}.${minor})\n")
endif()
