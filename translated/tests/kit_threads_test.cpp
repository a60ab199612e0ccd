// Game code on game threads with the kit: scripted pads answer the runtime's
// controller replacements read by read, fakes are met and traced from a game
// thread, and the stick bytes the game reads are exactly the scripted ones.
#include "harness/game_threads.h"
#include "harness/pads.h"

#include "nucleon/runtime_callbacks.h"
#include "nucleon/sdk.h"
#include "talvex/translated.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace talvex;
using harness::Lines;
using harness::PadRead;

// Runs test code on a game thread that calls the runtime's controller and rumble replacements,
// found by name and resolved through their guest addresses. Scripted pads supply the answers, the
// thread copies what it reads into locals of the test, and the checks follow once `run` has
// returned. Fakes and rumble changes share one trace, which fixes their order. A separate test
// needs no threads and checks that scripted stick bytes and the input layer's stick mapping are
// exact inverses.
translated_func* sdk(std::string_view name) {
    for (const nucleon::SdkReplacement& r : nucleon::sdk_replacements()) {
        if (name == r.name) {
            return get_function(static_cast<std::int32_t>(r.address));
        }
    }
    // A non-fatal failure is used because the fatal assertions of the test library need a function
    // returning void.
    ADD_FAILURE() << "no console SDK replacement named " << name;
    return nullptr;
}

// Scratch records of the test, above the game's own memory.
constexpr std::uint32_t status_array = 0x80500000u;
constexpr std::uint32_t bit_pattern = 0x80500020u;
constexpr std::uint32_t pad_array = 0x80500040u;
constexpr std::uint32_t rumble_handle = 0x80500100u;
constexpr std::uint32_t queue = 0x80500200u;

// The fields follow the guest pad record: buttons at offset 0, stick bytes at 2 and 3, error at 4.
// The default comparison lets whole sequences of reads be compared at once.
struct PadSeen {
    std::uint16_t buttons;
    std::int8_t x, y;
    std::uint8_t error;
    bool operator==(const PadSeen&) const = default;
};

class KitThreadsTest : public harness::GameThreadsTest {};

TEST_F(KitThreadsTest, AGameThreadReadsTheScriptedPadsAndMeetsFakes) {
    // Two reads are scripted but the thread makes three, so the third must repeat the second,
    // including its rumble pak.
    pads.script(0, {{.buttons = 0x8000, .stick_x = 82}, {.buttons = 0x0010, .stick_x = -69, .stick_y = 69, .rumble_pak = true}});
    pads.script(1, {{.connected = false}});
    fake_neighbour(korvalis::address_of::play_sfx);
    std::vector<PadSeen> port0;
    std::vector<PadSeen> port1;
    std::uint8_t pattern = 0;
    std::int32_t rumble_result = -1;

    // A port that does not answer keeps what its record held.
    image.fill(pad_array + nucleon::guest_controller_pad::size, nucleon::guest_controller_pad::size, 0xAA);
    // The body captures the test's locals by reference. They stay alive because `run` is called
    // within the same test.
    const auto main = define_thread(10, [&](std::uint8_t* rdram) {
        cpu_context* ctx = harness::entry_context();
        call(rdram, ctx, sdk("guest_controller_init"), queue, bit_pattern, status_array);
        pattern = load_u8(rdram, bit_pattern);
        for (int read = 0; read < 3; ++read) {
            // A read takes two steps: start it, then fetch its data into the pad array.
            call(rdram, ctx, sdk("guest_controller_start_read"), queue);
            call(rdram, ctx, sdk("guest_controller_get_read_data"), pad_array);
            for (auto [port, seen] : {std::pair {0u, &port0}, std::pair {1u, &port1}}) {
                const std::uint32_t pad = pad_array + nucleon::guest_controller_pad::size * port;
                seen->push_back({load_u16(rdram, pad), load_s8(rdram, pad + 2), load_s8(rdram, pad + 3), load_u8(rdram, pad + 4)});
            }
        }
        call(rdram, ctx, korvalis::by_address::play_sfx, 3, 0, 1, 0);
        rumble_result = call(rdram, ctx, sdk("guest_rumble_init"), queue, rumble_handle, 0).v0_s32();
        call(rdram, ctx, sdk("guest_rumble_start"), rumble_handle);
        call(rdram, ctx, sdk("guest_rumble_stop"), rumble_handle);
        park(rdram);
    });
    run(main);

    // Bit n stands for port n, so 0x01 means port 0 alone.
    EXPECT_EQ(pattern, 0x01) << "port 0 answers, port 1 has no controller";
    EXPECT_EQ(port0, (std::vector<PadSeen> {{0x8000, 82, 0, 0}, {0x0010, -69, 69, 0}, {0x0010, -69, 69, 0}}));
    // The untouched 0xAA filler reads as -86 in a signed stick byte. The last of the three reads
    // is checked, so the earlier ones did not overwrite it either.
    EXPECT_EQ(port1[2], (PadSeen {0xAAAA, -86, -86, 0xAA}));
    EXPECT_EQ(pads.reads(0), 3);
    EXPECT_EQ(rumble_result, nucleon::rumble_ok) << "the repeated last read reports a rumble pak";
    // The rumble entries give the port and then 1 for on or 0 for off.
    EXPECT_EQ(trace(), (Lines {"play_sfx(3, 0, 1, 0)", "rumble(0, 1)", "rumble(0, 0)"}));
}

TEST(ScriptedPads, EveryStickByteInsideTheConsoleRangeMapsBackExactly) {
    int reachable = 0;
    for (int x = -82; x <= 82; ++x) {
        for (int y = -82; y <= 82; ++y) {
            const auto p = harness::ScriptedPads::stick_position(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y));
            // Pairs outside the reachable area have no position and are skipped; the count below
            // guards against skipping too many.
            if (!p) {
                continue;
            }
            ++reachable;
            const nucleon::StickPosition s = nucleon::map_stick(p->first, p->second);
            ASSERT_EQ(s.x, x);
            ASSERT_EQ(s.y, y);
        }
    }
    for (auto [x, y] : {std::pair {82, 0}, {0, -82}, {-69, 69}, {69, -69}, {40, -12}, {1, 0}, {0, 1}, {-1, -1}}) {
        EXPECT_TRUE(harness::ScriptedPads::stick_position(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y))) << x << ", " << y;
    }
    // 70 is within range on a single axis, but (70, 70) is refused: the reachable area is narrower
    // along the diagonals, where 69 still works.
    for (auto [x, y] : {std::pair {83, 0}, {70, 70}, {127, -128}}) {
        EXPECT_FALSE(harness::ScriptedPads::stick_position(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y))) << x << ", " << y;
    }
    // The loops try 165 × 165 = 27,225 pairs, so well over two thirds must be reachable. Without
    // this, a function that refused everything would pass the loop.
    EXPECT_GT(reachable, 20000);
    // Whatever the input layer's mapping produces can be scripted.
    for (int i = -300; i <= 300; ++i) {
        // Steps of 1/300 cover both axes from -1 to 1, corners included, where the mapping has to
        // bring the stick back into the reachable area.
        for (int j = -300; j <= 300; ++j) {
            const nucleon::StickPosition s = nucleon::map_stick(static_cast<float>(i) / 300.0f, static_cast<float>(j) / 300.0f);
            ASSERT_TRUE(harness::ScriptedPads::stick_position(s.x, s.y)) << int(s.x) << ", " << int(s.y);
        }
    }
}

} // namespace
