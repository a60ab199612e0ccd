#pragma once
// The protocol every draw routine is called under. The scene pass chooses an
// instance's routine, prepares the draw context and calls it:
//
//   const std::uint32_t routine = rendering::choose_draw_routine(rdram, instance, address_of::draw_cb_model);
//   ... model path when routine is the model callback, draw context, flash colour ...
//   rendering::call_draw_routine(rdram, ctx, routine, instance);
//
// A draw routine is reached by console address through the function table
// (a routine object code stored, or a model callback), so a mod's
// replacement at that address is met. Game main thread only.

#include "talvex/cpu_context.h"

#include <cstdint>

namespace korvalis::rendering {

// The routine that draws the instance at `instance` (a record address): its
// owner's draw word when the owner is an object (an address of 2 or more,
// compared unsigned) whose word +0x00 is non-zero; otherwise
// `model_callback`, the console address the caller chose from the model.
std::uint32_t choose_draw_routine(std::uint8_t* rdram, std::uint32_t instance, std::uint32_t model_callback);

// Calls `routine` with a0 = the instance's owner word and a1 = `instance`.
// When it returns non-zero and the instance is not in sequence mode, the
// instance's size is added to drawn_size_total. Returns the routine's v0.
// Call it from inside a routine that holds a GuestStackFrame.
std::uint32_t call_draw_routine(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t routine, std::uint32_t instance);

} // namespace korvalis::rendering
