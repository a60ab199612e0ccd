/*
 * Calls single translated routines under the console's calling convention and checks what they did
 * to the stack. SetUp reserves guest memory, loads the game and patch code and turns the fatal
 * stop into a C++ exception. Each call paints the stack around stack_top, builds the registers,
 * runs the routine and then compares the painted caller frame. The exception passes through call
 * on its way to expect_fatal_stop, so the frame is checked on that path too.
 */
#include "harness/harness.h"

#include "owner_reset.h"

#include "translated/fatal_stop.h"
#include "translated/game.h"

#include "talvex/core_state.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <array>
#include <bit>
#include <cstring>

namespace harness {

using namespace talvex;

// ---- Arguments ------------------------------------------------------------------

Args& Args::float_arg(float v) {
    // Keeps the bits, not the number: 1.0f fills the slot as 0x3F800000, where a conversion would
    // pass 1.
    return arg(std::bit_cast<std::uint32_t>(v));
}

namespace {

// The caller's frame above the stack arguments is filled with this and must
// come back untouched; the space below sp (the callee's frames) is filled
// with the other so that a routine reading memory it never wrote sees
// garbage, not convenient zeros.
constexpr std::uint8_t caller_frame_canary = 0xA5;
constexpr std::uint32_t caller_frame_checked = 1024;
constexpr std::uint8_t callee_frame_poison = 0xCD;
constexpr std::uint32_t callee_frame_poisoned = 8192;
// Fills the four words at sp that the convention gives the callee for saving a0 to a3. They are
// painted but not compared, since a routine may write them.
constexpr std::uint32_t home_area_pattern = 0x5EED5EEDu;

// First address past the arguments. Six slots put two on the stack and give stack_top + 24; four
// or fewer give stack_top + 16, as the home area is reserved even when unused.
std::uint32_t stack_args_end(const Args& args) {
    const std::size_t n = args.slots().size();
    const std::uint32_t stacked = n > 4 ? static_cast<std::uint32_t>(n - 4) : 0;
    return stack_top + 16 + 4 * stacked;
}

void throw_fatal_stop(const std::string& report) {
    // Throwing leaves the routine at the point of the stop, and the report travels in the
    // exception.
    throw FatalStop {report};
}

} // namespace

cpu_context make_context(std::uint8_t* rdram, const Args& args) {
    cpu_context ctx;
    // Registers hold addresses sign-extended, so sp becomes 0xFFFFFFFF807F0000; the check after
    // the call compares the same form.
    ctx.r[r_sp] = sext32(stack_top);
    ctx.r[r_ra] = sext32(0x80000000u); // nothing translated returns through it
    const auto& slots = args.slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i < 4) {
            set_arg(&ctx, static_cast<int>(i), slots[i]);
        } else {
            store_u32(rdram, stack_top + 16 + 4 * static_cast<std::uint32_t>(i - 4), slots[i]);
        }
    }
    set_f12(&ctx, args.f12_value());
    set_f14(&ctx, args.f14_value());
    return ctx;
}

// ---- The fixture ------------------------------------------------------------------

void TranslatedTest::SetUp() {
    memory_ = GuestMemory::reserve();
    // A failed assertion leaves SetUp here, before anything is loaded through a null pointer.
    ASSERT_TRUE(memory_) << "guest memory could not be reserved";
    rdram = memory_.rdram();
    image = GuestImage(rdram);

    talvex_test::reset_process_owners();
    korvalis::register_game_code(korvalis::translated_functions());
    init_overlays();
    load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
    overlays::read_patch_code(rdram, korvalis::patch_link_address);
    install_sdk_stand_ins();
    korvalis::test_hooks::set_fatal_stop_hook(throw_fatal_stop);
}

void TranslatedTest::TearDown() {
    talvex_test::reset_process_owners();
    reset_kit();
}

Result TranslatedTest::call(translated_func* routine, const Args& args) {
    // Painted again for each call, so that values left by an earlier routine cannot pass for this
    // one's. The range is 0x807EE000 up to stack_top.
    image.fill(stack_top - callee_frame_poisoned, callee_frame_poisoned, callee_frame_poison);
    image.words(stack_top, {home_area_pattern, home_area_pattern, home_area_pattern, home_area_pattern});
    const std::uint32_t frame_start = stack_args_end(args);
    image.fill(frame_start, caller_frame_checked, caller_frame_canary);
    Result result {make_context(rdram, args)};

    auto check_frames = [&] {
        EXPECT_EQ(result.ctx.r[r_sp], sext32(stack_top)) << "the routine must leave sp as it found it";
        for (std::uint32_t i = 0; i < caller_frame_checked; ++i) {
            // Stops at the first changed byte, so one stray block write gives one failure instead
            // of up to 1024.
            if (image.read_byte(frame_start + i) != caller_frame_canary) {
                ADD_FAILURE() << "the routine wrote into its caller's frame at 0x" << std::hex << frame_start + i;
                break;
            }
        }
    };
    try {
        routine(rdram, &result.ctx);
    } catch (const FatalStop&) {
        check_frames();
        // Rethrown so that an expect_fatal_stop around the call still receives the report.
        throw;
    }
    check_frames();
    return result;
}

Result TranslatedTest::call_at(std::uint32_t address, const Args& args) {
    return call(get_function(static_cast<std::int32_t>(address)), args);
}

std::string TranslatedTest::expect_fatal_stop(const std::function<void()>& body) {
    try {
        body();
    } catch (const FatalStop& stop) {
        return stop.report;
    }
    // This failure does not end the test; the caller goes on with an empty report.
    ADD_FAILURE() << "expected the game's fatal stop, but the routine returned";
    return {};
}

} // namespace harness
