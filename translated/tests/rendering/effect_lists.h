#pragma once
// The fixture of the procedural draw routines' tests (explosions, wall
// bursts, sprites, rays, trails, shadows, tunnels, shots): the primitive
// list fixture with the game's tables, no render mode current (so each
// routine's mode switch shows), an exact identity view rotation (0x8000) and
// the camera point at the origin, so a view translation is the position
// halved; palette entry 1 a known colour; the game's random sequence
// scripted; an owner object with its render instance; and the list with the
// written vertices as text for the goldens.
#include "harness/game_data.h"
#include "rendering/primitive_lists.h"

#include "translated/game/camera.h"
#include "translated/game/objects.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace rendering_tests {

namespace effect_game = korvalis::game;

// Back-face culling off and on.
inline constexpr ListCommand culling_off_command {0xB6000000u, 0x00002000u};
inline constexpr ListCommand culling_on_command {0xB7000000u, 0x00002000u};

class EffectListTest : public PrimitiveListTest {
protected:
    static constexpr std::uint32_t owner = 0x80300000u;
    static constexpr std::int16_t owner_instance = 3;
    static constexpr std::int32_t frame_base = 12000;
    static constexpr std::uint8_t palette_rgb[3] = {40, 80, 120};

    void SetUp() override {
        PrimitiveListTest::SetUp();
        harness::game_data::write_all(image);
        image.word(effect_game::rendering::render_mode_current, 0xFFFFFFFFu).word(effect_game::rendering::matrix_count, 0);
        budget_used(0);
        for (std::uint32_t k = 0; k < 9; ++k) {
            image.word(effect_game::camera::view_rotation_matrix + 4 * k, k % 4 == 0 ? 0x8000u : 0u);
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            image.word(camera_point(k), 0);
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            image.byte(effect_game::palette::game_palette + 4 + k, palette_rgb[k]);
        }
        image.half(owner + effect_game::objects::object_record::instance, static_cast<std::uint16_t>(owner_instance));
        instance_at(1200, 600, 2400);
        random_values({0});
    }

    static std::uint32_t camera_point(std::uint32_t axis) {
        namespace ci = effect_game::camera::camera_integers;
        return ci::field(ci::point + 4 * axis);
    }
    static std::uint32_t instance_record() { return effect_game::rendering::render_instance::at(owner_instance); }
    void instance_at(std::int32_t x, std::int32_t y, std::int32_t z) {
        const std::uint32_t p = instance_record() + effect_game::rendering::render_instance::integer_position;
        image.words(p, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(z)});
    }
    void age(std::int32_t a) { image.word(owner + effect_game::objects::object_record::private_4c, static_cast<std::uint32_t>(a)); }

    // `used` vertices of the frame taken: more than 9,800 and the budget refuses.
    void budget_used(std::int32_t used) {
        image.word(effect_game::rendering::vertex_total, static_cast<std::uint32_t>(frame_base + used));
        region(frame_base, frame_base + used);
    }
    std::int32_t budget_total() const { return image.read_s32(effect_game::rendering::vertex_total); }
    void exhaust_budget() { budget_used(effect_game::rendering::frame_vertex_budget + 1); }

    // game_random answers these in turn (the last repeats); counts its calls.
    void random_values(std::vector<std::uint32_t> values) {
        random_ = fake_routine("game_random", korvalis::address_of::game_random, 0).returns_each(std::move(values));
    }
    std::size_t randoms_drawn() const { return random_.calls(); }

    // The view translation a routine left in the owner's instance.
    std::int32_t view_translation(std::uint32_t axis) const {
        return image.read_s32(instance_record() + effect_game::rendering::render_instance::view_position + 4 * axis);
    }

    // Commands of the list whose first word's top byte is `opcode`.
    std::size_t count_of(std::uint32_t opcode) const {
        std::size_t n = 0;
        for (const auto& [w0, w1] : list()) {
            n += (w0 >> 24) == opcode ? 1 : 0;
        }
        return n;
    }

    // The list, then each vertex from `first` on as "v<i> x y z r g b a".
    std::string shape_text(std::int32_t first, std::int32_t count) const {
        std::string text = list_text();
        for (std::int32_t k = 0; k < count; ++k) {
            char line[96];
            std::snprintf(line, sizeof line, "v%d %d %d %d  %u %u %u %u\n", k, vx(first + k, 0), vx(first + k, 1), vx(first + k, 2),
                vbyte(first + k, 12), vbyte(first + k, 13), vbyte(first + k, 14), vbyte(first + k, 15));
            text += line;
        }
        return text;
    }

    // The model matrix of the list's last G_MTX as values (integer part and
    // fraction of the RSP's matrix): element (row, column) of the game's
    // rotation (the RSP's rows are the game's columns), and the translation.
    double matrix_element(std::uint32_t row, std::uint32_t column) const { return rsp_element(4 * column + row); }
    double matrix_translation(std::uint32_t axis) const { return rsp_element(12 + axis); }

private:
    double rsp_element(std::uint32_t k) const {
        std::uint32_t at = 0;
        for (const auto& [w0, w1] : list()) {
            if (w0 >> 24 == 0x01) {
                at = w1 | 0x80000000u;
            }
        }
        const auto whole = static_cast<std::int16_t>(image.read_half(at + 2 * k));
        return whole + image.read_half(at + 32 + 2 * k) / 65536.0;
    }

    harness::Fake random_;
};

} // namespace rendering_tests
