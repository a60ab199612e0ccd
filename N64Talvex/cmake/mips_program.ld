/* One loadable image for a small freestanding MIPS program: code, read-only
   data, data and zero-filled data back to back from the link address. */
ENTRY(_ftext)
SECTIONS
{
  . = LINK_ADDRESS;
  _ftext = .;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) *(.mdebug.*) }
}
