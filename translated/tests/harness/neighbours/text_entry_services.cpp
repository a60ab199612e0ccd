// Fakes of the text-object, menu-model and score-code routines the text
// entry and the sequences call, each doing what callers rely on and no more.
#include "harness/neighbours.h"
#include "harness/score_codes.h"

#include "talvex/translated.h"

#include <cstdint>
#include <string>

namespace {

using namespace talvex;

// Handles of the texts created since the test began, from 0.
std::uint32_t g_next_text_handle = 0;

const harness::NeighbourState text_handles_reset([] { g_next_text_handle = 0; });

std::string guest_text(std::uint8_t* rdram, std::uint32_t address, std::size_t limit) {
    std::string text;
    for (std::uint32_t i = 0; i < limit; ++i) {
        const std::uint8_t c = load_u8(rdram, address + i);
        if (c == 0) {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

const harness::NeighbourList text_entry_service_fakes {
    // text_object_create(string, value, size, tag): the next handle.
    HARNESS_NEIGHBOUR(text_object_create, 4, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, g_next_text_handle++); }),
    // text_object_modify(handle, set, clear) and text_object_set_string
    // (handle, string): effects on the glyphs only.
    HARNESS_NEIGHBOUR(text_object_modify, 3, {}),
    HARNESS_NEIGHBOUR(text_object_set_string, 2, {}),
    // text_object_get_flags(handle): 0, every effect over.
    HARNESS_NEIGHBOUR(text_object_get_flags, 1, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    HARNESS_NEIGHBOUR(menu_model_create, 2, {}),
    HARNESS_NEIGHBOUR(menu_model_remove, 0, {}),
    // score_code_enter(player record, code): 1 when the ten letters decode
    // with a matching check.
    HARNESS_NEIGHBOUR(score_code_enter, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::string code = guest_text(rdram, a1(ctx), 11);
            ret_u32(ctx, code.size() == 10 && harness::decode_score_code(code).check_ok ? 1u : 0u);
        }),
};

} // namespace
