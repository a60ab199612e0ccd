// Fakes of the menu-model and score-code routines the text entry calls and
// of the attract scene's caption callback, each doing what callers rely on
// and no more (the text objects it uses are the
// model of harness/text_objects.h).
#include "harness/neighbours.h"
#include "harness/score_codes.h"

#include "talvex/translated.h"
#include "translated/game/flow.h"
#include "translated/game/sequences.h"

#include <cstdint>
#include <string>

namespace {

using namespace talvex;
using namespace korvalis::game;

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
    HARNESS_NEIGHBOUR(menu_model_create, 2, {}),
    HARNESS_NEIGHBOUR(menu_model_remove, 0, {}),
    // scene_caption_leave(): the scene's first caption scatters
    // (text_object_modify(its text, 0x100, 0)).
    HARNESS_NEIGHBOUR(scene_caption_leave, 0,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t caption = sequences::scene_caption::at(0) + sequences::scene_caption::text_object;
            call(rdram, ctx, korvalis::by_address::text_object_modify, load_u32(rdram, caption), 0x100, 0);
        }),
    // score_code_enter(player record, code): 1 when the ten letters decode
    // with a matching check.
    HARNESS_NEIGHBOUR(score_code_enter, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::string code = guest_text(rdram, a1(ctx), 11);
            ret_u32(ctx, code.size() == 10 && harness::decode_score_code(code).check_ok ? 1u : 0u);
        }),
};

} // namespace
