/*
 * Prepares guest memory so that a model routine can run alone, then turns what it left there into
 * text a test can compare. SetUp writes the fixed scene; a test then places an instance, a model
 * and perhaps an animation, calls draw, and reads the outcome through frame_text. The steps share
 * no C++ state of their own: they meet in guest memory, at the addresses the header fixes and the
 * game's own globals. Placing must therefore come before drawing, and frame_text reports whatever
 * has accumulated since the scene was last written.
 */
#include "rendering/model_scene.h"

#include "harness/display_lists.h"
#include "harness/game_data.h"

#include "native_hooks/settings.h"

#include "translated/game/camera.h"
#include "translated/game/frame.h"
#include "translated/game/models.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include <cstdio>

namespace rendering_tests {

using namespace korvalis::game;
using harness::Args;

namespace {

// The list cursor starts here and frame_text reads from here, so this has to stay the buffer that
// set_scene selects with index 0.
constexpr std::uint32_t frame_buffer = frame::dl_buffers[0];

// Nine words, one per matrix element, with 0x7FFF, the largest positive 16-bit value, standing for
// one on the diagonal.
void identity(harness::GuestImage& image, std::uint32_t m) {
    image.words(m, {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
}

} // namespace

// The base fixture comes first because the scene is written through its image. Hooks are reset
// here and in TearDown, so a setting changed by one test does not carry over into the next.
void ModelSceneTest::SetUp() {
    TranslatedTest::SetUp();
    native_hooks::test_hooks::reset_native_hooks();
    set_scene();
    fake_all_neighbours();
}

void ModelSceneTest::set_scene() {
    harness::game_data::write_sdk_sine_table(image);
    identity(image, camera::view_rotation_matrix);
    identity(image, camera::view_rotation_copy);
    image.word(frame::dl_cursor, frame_buffer);
    image.word(frame::dl_buffer_index_word, 0);
    // The total equals the frame's base, 12000, so the frame starts with no vertices counted
    // against it.
    image.word(rendering::vertex_total, frame_vertex_base).word(rendering::vertex_frame_base, frame_vertex_base);
    // With top equal to start the arena is empty; frame_text relies on this to tell whether a
    // routine built any list there.
    image.word(rendering::prebuilt_dl_arena::start, arena_start)
        .word(rendering::prebuilt_dl_arena::top, arena_start)
        .word(rendering::prebuilt_dl_arena::end, arena_start + rendering::prebuilt_dl_arena::usable_size);
    image.word(rendering::render_mode_current, 0xFFFFFFFFu);
    image.word(rendering::draw_texture_data, texture_data);
    // Palette entry n: red n, green 255 - n, blue 128.
    for (std::uint32_t n = 0; n < 256; ++n) {
        // Entry 1 becomes 0x01FE8000: red 1, green 254, blue 128 and a zero low byte. Red and
        // green differ between entries, so a wrong index shows in the output.
        image.word(palette::game_palette + palette::game_palette_entry_size * n, n << 24 | (255 - n) << 16 | 0x8000u);
    }
    // The corner codes' texture coordinates: (0, 0), (32, 0), (32, 32), (0, 32) in 10.5.
    image.halves(models::model_uv_corner_table, std::array<std::uint16_t, 8> {0, 0, 1024, 0, 1024, 1024, 0, 1024});
    place_instance(0, 0, 4000);
}

void ModelSceneTest::TearDown() {
    native_hooks::test_hooks::reset_native_hooks();
    TranslatedTest::TearDown();
}

std::uint32_t ModelSceneTest::block() const {
    return instance + rendering::render_instance::integer_block;
}

// The casts keep the two's complement bits, so -400 is stored as 0xFFFFFE70 and reads back as
// -400. Scale is reset to 16 on the three axes with each placement.
void ModelSceneTest::place_instance(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t ax, std::int32_t ay, std::int32_t az) {
    namespace ri = rendering::render_instance;
    for (std::uint32_t k = 0; k < 3; ++k) {
        image.word(instance + ri::integer_scale + 4 * k, 16);
    }
    image.words(
        instance + ri::integer_position, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(z)});
    image.words(
        instance + ri::integer_angle, {static_cast<std::uint32_t>(ax), static_cast<std::uint32_t>(ay), static_cast<std::uint32_t>(az)});
}

std::uint32_t ModelSceneTest::place_model(const harness::models::ModelFile& file, std::int32_t id) {
    namespace record = models::render_record;
    const harness::models::Bytes bytes = file.bytes();
    // Four slots of 0x2000 bytes fill the space up to animation_area: id 7 takes slot 3, at
    // 0x80316000. Ids that differ by a multiple of 4 share a slot and overwrite each other, a
    // larger file runs into what follows, and id must not be negative.
    const std::uint32_t at = model_area + 0x2000u * static_cast<std::uint32_t>(id % 4);
    image.bytes(at, std::span<const std::uint8_t>(bytes));
    // The fix-up works on the copy in guest memory, so the bytes must be there first; the record
    // is marked loaded after it.
    call(korvalis::by_address::fix_model_file, Args().arg(at));
    const std::uint32_t r = record::at(static_cast<std::uint32_t>(id));
    image.word(r + record::model, at).byte(r + record::loaded, 1);
    return at;
}

// There is one animation area for any id, so placing a second animation replaces the data that the
// first one's record points to.
std::uint32_t ModelSceneTest::place_animation(const harness::models::AnimationFile& file, std::int32_t id) {
    namespace a = models::anim_resource;
    const harness::models::Bytes bytes = file.bytes();
    image.bytes(animation_area, std::span<const std::uint8_t>(bytes));
    const auto parts = static_cast<std::int16_t>(image.read_half(animation_area + models::anim_file::parts_per_frame));
    const auto frames = static_cast<std::int16_t>(image.read_half(animation_area + models::anim_file::frame_count));
    const std::uint32_t pose = animation_area + models::anim_file::header_size;
    // One entry per part per frame: 3 parts over 2 frames make 6 entries.
    for (std::uint32_t e = 0; e < static_cast<std::uint32_t>(parts * frames); ++e) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t h = pose + models::pose_entry_size * e + 2 * k;
            // Scaled in place, keeping the low 16 bits: 0x0200 becomes 0x1000, and 0x2001 wraps to
            // 0x0008. Each file image must pass through here once, since a second pass would
            // multiply by 8 again.
            image.half(h, static_cast<std::uint16_t>(image.read_half(h) << 3));
        }
    }
    const std::uint32_t r = a::at(static_cast<std::uint32_t>(id));
    image.word(r + a::pose_data, pose)
        .word(r + a::parts_per_frame, static_cast<std::uint32_t>(parts))
        .word(r + a::frame_count, static_cast<std::uint32_t>(frames))
        .byte(r + a::loaded, 1);
    return pose;
}

// The routine takes id before lit, while this helper takes id last so that it can default.
harness::Result ModelSceneTest::draw(
    translated_func* routine, std::int32_t animation, std::int32_t frame, std::int32_t lit, std::int32_t id) {
    return call(routine, Args().arg(block()).arg(animation).arg(frame).arg(id).arg(lit));
}

std::uint32_t ModelSceneTest::frame_list_start() const {
    return frame_buffer;
}

std::string ModelSceneTest::frame_text(bool follow_dl, std::uint32_t transformed) {
    std::string text = harness::display_list_text(rdram, frame_buffer, image.read_word(frame::dl_cursor), follow_dl);
    char line[160];
    const std::uint32_t top = image.read_word(rendering::prebuilt_dl_arena::top);
    if (top != arena_start) {
        text += "-- prebuilt arena\n" + harness::display_list_text(rdram, arena_start, top);
    }
    // The matrices loaded in the frame: the RSP's integer parts and fractions.
    const std::uint32_t matrices = image.read_word(rendering::matrix_count);
    for (std::uint32_t m = 0; m < matrices; ++m) {
        // A slot holds sixteen integer halves, then sixteen fraction halves 32 bytes further on.
        // Element 5 is split between +10 and +42; 0001 in the first block and 8000 in the second
        // mean 1.5.
        const std::uint32_t at = rendering::matrix_buffer + rendering::matrix_slot_size * m;
        text += "-- matrix " + std::to_string(m) + "\n";
        for (std::uint32_t half = 0; half < 2; ++half) {
            for (std::uint32_t k = 0; k < 16; ++k) {
                std::snprintf(line, sizeof line, "%04X%s", image.read_half(at + 32 * half + 2 * k), k == 15 ? "\n" : " ");
                text += line;
            }
        }
    }
    const std::uint32_t view = block() + rendering::transform_block::translation;
    std::snprintf(line, sizeof line, "-- view position %d %d %d, vertex_cursor %d\n", image.read_s32(view), image.read_s32(view + 4),
        image.read_s32(view + 8), image.read_s32(rendering::vertex_cursor));
    text += line;
    text += "-- transformed vertices\n";
    // The count is the caller's choice, so records the routine did not write are printed with
    // whatever they held before.
    for (std::uint32_t i = 0; i < transformed; ++i) {
        const std::uint32_t v = models::transformed_vertices + models::transformed_vertex_size * i;
        std::snprintf(line, sizeof line, "%u: %d %d %d\n", i, image.read_s32(v), image.read_s32(v + 4), image.read_s32(v + 8));
        text += line;
    }
    text += "-- calls\n";
    for (const std::string& line : trace()) {
        text += line + "\n";
    }
    return text;
}

} // namespace rendering_tests
