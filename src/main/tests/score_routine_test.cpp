// add_score's MIPS code (translated/tests/harness/score_routine.h): placed in
// a copy of stage C's image it changes nothing else there, and translated by
// the live translator as the mod system translates a hooked game routine
// (with no hook) it does what the host routine does.
#include "harness/boot_c.h"
#include "harness/score_routine.h"

#include "n64talvex/translate.h"
#include "shell/game_code.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/mods/code_handles.h"
#include "talvex/mods/hook_regeneration.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"
#include "translated/game.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace players = korvalis::game::players;
namespace record = players::player_record;

TEST(ScoreRoutine, PlacedInStageCItChangesOnlyTheRoutinesBytes) {
    harness::defs::DefinitionImage data = harness::boot_c::definition_image();
    const std::vector<std::uint8_t> before = data.build().bytes;
    harness::score_routine::add_to(data.builder());
    const std::vector<std::uint8_t> after = data.build().bytes;

    const std::vector<std::uint8_t>& code = harness::score_routine::code();
    const std::uint32_t at = harness::score_routine::rom_offset();
    ASSERT_GE(after.size(), at + code.size());
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + at, after.begin() + at + code.size()), code);
    // The first words: the routine's stack frame (addiu sp, sp, -24).
    EXPECT_EQ(code[0] << 8 | code[1], 0x27BD);
    for (std::size_t k = 0; k < after.size(); ++k) {
        if (k >= at && k < at + code.size()) {
            continue;
        }
        ASSERT_EQ(after[k], k < before.size() ? before[k] : 0) << "ROM byte " << k;
    }
}

// One call: the bonus-life threshold, the record's score and lives before,
// the points, and the lives the call gives (negative: taken back).
struct Call {
    const char* what;
    std::int32_t threshold;
    std::int32_t score;
    std::int32_t points;
    std::int32_t lives_given;
};

// What one run of a routine left.
struct Outcome {
    std::uint64_t v0;
    std::vector<std::uint8_t> record; // the player record's bytes
};

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::int32_t lives_before = 3;

class ScoreRoutineTranslated : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        // The game's code section as the program registers it, loaded as the
        // game's start loads it: the translated call of award_lives finds
        // the host routine by its address.
        talvex::test_hooks::reset_core_state();
        shell::register_game_code();
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), korvalis::code_size);
        N64Talvex::configure_decoder();

        // The routine's words where the ROM has them, described as a hooked
        // function is, with no hook slot.
        const std::vector<std::uint8_t>& code = harness::score_routine::code();
        rom_.assign(harness::score_routine::rom_offset() + code.size(), 0);
        std::copy(code.begin(), code.end(), rom_.begin() + harness::score_routine::rom_offset());
        talvex::mods::HookedFunctionSet set;
        set.sections.push_back({korvalis::code_rom_address, korvalis::code_link_address,
            static_cast<std::uint16_t>(korvalis::code_section_index), 0, 0, false});
        set.functions.push_back({korvalis::address_of::add_score - korvalis::code_link_address, static_cast<std::uint32_t>(code.size())});
        set.host_entries.push_back(add_score);
        auto context = talvex::mods::build_regeneration_context(set, rom_);
        ASSERT_TRUE(context.has_value());
        context->keep_all_reference_relocs = true;
        context->call_lookup_for_all = true;
        handle_ = std::make_unique<talvex::mods::LiveTalvexerCodeHandle>(*context, talvex::mods::runtime_code_handle_inputs(0),
            talvex::mods::HookSlotMap {}, talvex::mods::HookSlotMap {},
            std::vector<std::uint16_t> {static_cast<std::uint16_t>(korvalis::code_section_index)}, true);
        ASSERT_TRUE(handle_->good());
        std::string detail;
        ASSERT_EQ(handle_->populate_reference_symbols(*context, detail), talvex::mods::CodeModLoadError::Good) << detail;
        translated_ = talvex::mods::function_pointer(handle_->get_function_handle(0));
    }
    void TearDown() override {
        handle_.reset();
        talvex::test_hooks::reset_core_state();
    }

    Outcome run(translated_func* routine, const Call& call) {
        std::uint8_t* rdram = memory_.rdram();
        const std::uint32_t r = record::at(0);
        for (std::uint32_t k = 0; k < record::size; ++k) {
            talvex::store_u8(rdram, r + k, 0);
        }
        talvex::store_u32(rdram, players::bonus_life_threshold_word, static_cast<std::uint32_t>(call.threshold));
        talvex::store_u32(rdram, players::life_pickup_mode_word, 0);
        talvex::store_u32(rdram, r + record::score, static_cast<std::uint32_t>(call.score));
        talvex::store_u32(rdram, r + record::lives, lives_before);
        cpu_context ctx {};
        ctx.r[29] = talvex::sext32(stack_top);
        ctx.r[4] = talvex::sext32(static_cast<std::uint32_t>(call.points));
        ctx.r[5] = talvex::sext32(r);
        routine(rdram, &ctx);
        Outcome out {ctx.r[2], {}};
        for (std::uint32_t k = 0; k < record::size; ++k) {
            out.record.push_back(talvex::load_u8(rdram, r + k));
        }
        return out;
    }

    talvex::GuestMemory memory_;
    std::vector<std::uint8_t> rom_;
    std::unique_ptr<talvex::mods::ModCodeHandle> handle_;
    translated_func* translated_ = nullptr;
};

std::int32_t word_of(const std::vector<std::uint8_t>& bytes, std::uint32_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes.at(at)) << 24 | static_cast<std::uint32_t>(bytes.at(at + 1)) << 16 |
        static_cast<std::uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3));
}

TEST_F(ScoreRoutineTranslated, DoesWhatTheHostRoutineDoes) {
    constexpr std::int32_t int_max = 0x7FFFFFFF;
    const Call calls[] = {
        {"below the threshold", 10000, 100, 50, 0},
        {"crossing one multiple", 10000, 9990, 50, 1},
        {"landing on a multiple", 10000, 9950, 50, 1},
        {"crossing two multiples", 10000, 9990, 10050, 2},
        {"the threshold that awards none", players::no_bonus_threshold, 54990, 50, 0},
        {"a lower score takes a life back", 10000, 10050, -100, -1},
        // By zero the processor's quotients: 1 for -100, -1 for 100.
        {"a threshold of 0", 0, -100, 200, -2},
        // The score wraps to the lowest: 214748 multiples down to -214748.
        {"a score past the largest", 10000, int_max - 15, 16, -429496},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        const Outcome host = run(add_score, call);
        const Outcome translated = run(translated_, call);
        const std::int32_t score =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(call.score) + static_cast<std::uint32_t>(call.points));
        EXPECT_EQ(word_of(host.record, record::score), score);
        EXPECT_EQ(word_of(host.record, record::lives), lives_before + call.lives_given);
        EXPECT_EQ(host.v0, talvex::sext32(static_cast<std::uint32_t>(score)));
        EXPECT_EQ(translated.v0, host.v0);
        EXPECT_EQ(word_of(translated.record, record::score), word_of(host.record, record::score));
        EXPECT_EQ(word_of(translated.record, record::lives), word_of(host.record, record::lives));
        EXPECT_EQ(translated.record, host.record) << "the rest of the record";
    }
}

} // namespace
