// Controllers, rumble and the stick mapping, through the replacements the
// game calls and a table of input-callback answers.
#include "nucleon/runtime_callbacks.h"
#include "nucleon/runtime_state.h"
#include "nucleon/sdk.h"
#include "talvex/translated.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace talvex;
using nucleon::ControllerDeviceInfo;
using ::testing::ElementsAre;

// ---- Stick mapping ------------------------------------------------------------------

struct StickCase {
    // Deflection as the input callback reports it, where 1.0 is full travel along an axis; values
    // outside the unit circle are legal input.
    float x;
    float y;
    // Expected result in the console's units, 82 at most on an axis.
    int expected_x;
    int expected_y;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StickCase; without it a failing case is printed as raw bytes.
void PrintTo(const StickCase& c, std::ostream* os) {
    *os << "(" << c.x << ", " << c.y << ")";
}

class StickMapping : public ::testing::TestWithParam<StickCase> {};

TEST_P(StickMapping, UnitCircleMapsOntoTheConsoleOctagon) {
    const StickCase& c = GetParam();
    const nucleon::StickPosition p = nucleon::map_stick(c.x, c.y);
    EXPECT_EQ(p.x, c.expected_x) << "x for (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(p.y, c.expected_y) << "y for (" << c.x << ", " << c.y << ")";
}

// One over the square root of two, so (diag, diag) has length 1 and lies on the unit circle, not
// beyond it.
constexpr float diag = 0.70710678f;

// The axes scale linearly: 0.5 * 82 = 41. Diagonals do not: 0.7071 * 82 would give 58, but the
// octagon's corner lies at 69. (1, 1) and (3, 0) must give the same results as the points on the
// circle in their direction.
INSTANTIATE_TEST_SUITE_P(Positions, StickMapping,
    ::testing::Values(
        StickCase {0.0f, 0.0f, 0, 0},
        StickCase {1.0f, 0.0f, 82, 0},       // full deflection along an axis
        StickCase {0.5f, 0.0f, 41, 0},       // half deflection
        StickCase {0.0f, 1.0f, 0, 82},
        StickCase {-1.0f, 0.0f, -82, 0},
        StickCase {0.0f, -1.0f, 0, -82},
        StickCase {diag, diag, 69, 69},      // a full diagonal reaches the octagon's corner
        StickCase {-diag, diag, -69, 69},
        StickCase {-diag, -diag, -69, -69},
        StickCase {diag, -diag, 69, -69},
        StickCase {1.0f, 1.0f, 69, 69},      // beyond the unit circle: clamped to it
        StickCase {3.0f, 0.0f, 82, 0}));

// ---- Controllers and rumble -------------------------------------------------------------

struct InputLog {
    std::array<ControllerDeviceInfo, 4> devices {};
    // Per port: present, buttons, x, y.
    struct Port {
        bool present = false;
        std::uint16_t buttons = 0;
        float x = 0;
        float y = 0;
    };
    std::array<Port, 4> ports {};
    int polls = 0;
    // Port and on/off state of the set_rumble calls, in call order.
    std::vector<std::pair<int, bool>> rumble;
};
// At namespace scope so that the callbacks' lambdas, which capture nothing, can reach it. SetUp
// replaces it, so no port state or rumble call carries over between tests.
InputLog g_input;

nucleon::InputCallbacks full_callbacks() {
    nucleon::InputCallbacks callbacks;
    callbacks.poll_input = [] { ++g_input.polls; };
    // Returning false means that the port does not answer, and the outputs are then left as they
    // came. A port outside 0 to 3 makes at() throw.
    callbacks.get_input = [](int port, std::uint16_t* buttons, float* x, float* y) {
        EXPECT_EQ(*buttons, 0u) << "outputs must arrive zeroed";
        EXPECT_EQ(*x, 0.0f);
        const InputLog::Port& p = g_input.ports.at(static_cast<std::size_t>(port));
        if (!p.present) {
            return false;
        }
        *buttons = p.buttons;
        *x = p.x;
        *y = p.y;
        return true;
    };
    callbacks.set_rumble = [](int port, bool on) { g_input.rumble.emplace_back(port, on); };
    callbacks.get_connected_device_info = [](int port) { return g_input.devices.at(static_cast<std::size_t>(port)); };
    return callbacks;
}

// Calls the replacements the way the game does: arguments go into a cpu_context, the result comes
// back in v0 and the records are read from guest memory.
class ControllerGlue : public ::testing::Test {
protected:
    static constexpr std::uint32_t status_array = 0x80100000u;
    // Lies past the four 4-byte status records, which end at 0x8010000F, so neither output
    // overwrites the other.
    static constexpr std::uint32_t pattern_byte = 0x80100013u; // an odd byte address
    static constexpr std::uint32_t pad_array = 0x80100100u;
    static constexpr std::uint32_t handle = 0x80100200u;

    void SetUp() override {
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        g_input = InputLog {};
        // Also drops the stored input callbacks: a test that stores none runs without any.
        nucleon::test_hooks::reset_runtime_state();
    }
    void TearDown() override { nucleon::test_hooks::reset_runtime_state(); }

    // Calls the controller initialisation replacement; returns the pattern.
    std::uint8_t init() {
        cpu_context ctx;
        set_arg(&ctx, 0, 0x80300000u);
        set_arg(&ctx, 1, pattern_byte);
        set_arg(&ctx, 2, status_array);
        guest_controller_init(rdram_, &ctx);
        // v0 holds only the return code; the pattern comes back through guest memory.
        EXPECT_EQ(ctx.r[r_v0], 0u);
        return load_u8(rdram_, pattern_byte);
    }
    void read_data() {
        cpu_context ctx;
        set_arg(&ctx, 0, pad_array);
        guest_controller_get_read_data(rdram_, &ctx);
    }
    // A status record is 4 bytes: a 16-bit type, then the accessory byte at 2 and the error byte
    // at 3.
    std::uint16_t status_type(int port) { return load_u16(rdram_, status_array + 4u * static_cast<std::uint32_t>(port)); }
    std::uint8_t status_byte(int port) { return load_u8(rdram_, status_array + 4u * static_cast<std::uint32_t>(port) + 2); }
    std::uint8_t status_error(int port) { return load_u8(rdram_, status_array + 4u * static_cast<std::uint32_t>(port) + 3); }
    // Pad records are 6 bytes apart: 16-bit buttons, signed x at 2, signed y at 3, error byte at
    // 4.
    std::uint32_t pad(int port) const { return pad_array + 6u * static_cast<std::uint32_t>(port); }

    // Only the initialisation takes a channel. Start and stop get the handle alone and must find
    // the port in it, so `channel` has no effect for them.
    std::int32_t rumble(translated_func* routine, std::uint32_t channel = 0) {
        cpu_context ctx;
        if (routine == guest_rumble_init) {
            set_arg(&ctx, 0, 0x80300000u);
            set_arg(&ctx, 1, handle);
            set_arg(&ctx, 2, channel);
        } else {
            set_arg(&ctx, 0, handle);
        }
        routine(rdram_, &ctx);
        return static_cast<std::int32_t>(ctx.r[r_v0]);
    }

    GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

TEST_F(ControllerGlue, ControllersWithAccessoriesOnEveryPortAreStandardAndPresent) {
    nucleon::store_input_callbacks(full_callbacks());
    g_input.devices.fill(ControllerDeviceInfo {1, 1});
    // One bit per port, port 0 lowest.
    EXPECT_EQ(init(), 0x0F);
    for (int port = 0; port < 4; ++port) {
        EXPECT_EQ(status_type(port), 5u) << port;
        EXPECT_EQ(status_byte(port), 1u) << port;
        EXPECT_EQ(status_error(port), 0u) << port;
    }
    EXPECT_EQ(nucleon::controller_count(), 4);
}

TEST_F(ControllerGlue, EachPortFollowsItsDeviceKindAndAccessory) {
    nucleon::store_input_callbacks(full_callbacks());
    g_input.devices = {ControllerDeviceInfo {1, 0}, ControllerDeviceInfo {0, 1}, ControllerDeviceInfo {2, 3}, ControllerDeviceInfo {1, 1}};
    // A fill value that the routine does not write shows which fields were left alone.
    for (std::uint32_t off = 0; off < 16; off += 4) {
        store_u32(rdram_, status_array + off, 0xAAAAAAAAu);
    }
    // Bit 1 is clear because port 1 has device kind 0. Port 2 keeps its bit although its kind is
    // not a standard controller.
    EXPECT_EQ(init(), 0b1101);
    EXPECT_EQ(status_type(0), 5u);
    EXPECT_EQ(status_byte(0), 0u);
    EXPECT_EQ(status_error(0), 0u);
    // No device: only the error byte is written.
    EXPECT_EQ(status_type(1), 0xAAAAu);
    EXPECT_EQ(status_byte(1), 0xAAu);
    EXPECT_EQ(status_error(1), 8u);
    // Another device kind: no standard controller type, accessory present.
    EXPECT_EQ(status_type(2), 0u);
    EXPECT_EQ(status_byte(2), 1u);
    EXPECT_EQ(status_error(2), 0u);
}

TEST_F(ControllerGlue, WithoutDeviceInfoEveryPortDoesNotRespond) {
    // Starts with all bits set, so the 0 expected below has to be written by the routine.
    store_u8(rdram_, pattern_byte, 0xFF);
    EXPECT_EQ(init(), 0u);
    for (int port = 0; port < 4; ++port) {
        EXPECT_EQ(status_error(port), 8u) << port;
    }
}

TEST_F(ControllerGlue, ReadDataWritesAnsweringPortsAndKeepsTheOthers) {
    nucleon::store_input_callbacks(full_callbacks());
    // 24 bytes cover the four 6-byte pad records.
    for (std::uint32_t off = 0; off < 24; off += 4) {
        store_u32(rdram_, pad_array + off, 0x55555555u);
    }
    g_input.ports[0] = {true, 0x9000, 1.0f, 0.0f};
    g_input.ports[2] = {true, 0x0001, 0.0f, -0.5f};

    read_data(); // before the game initialised its controllers: nothing
    EXPECT_EQ(load_u32(rdram_, pad_array), 0x55555555u);

    // All four ports have a device, so ports 1 and 3 are skipped below only because get_input
    // returns false for them.
    g_input.devices.fill(ControllerDeviceInfo {1, 1});
    init();
    read_data();
    EXPECT_EQ(load_u16(rdram_, pad(0)), 0x9000u);
    EXPECT_EQ(load_s8(rdram_, pad(0) + 2), 82);
    EXPECT_EQ(load_s8(rdram_, pad(0) + 3), 0);
    EXPECT_EQ(load_u8(rdram_, pad(0) + 4), 0u);
    EXPECT_EQ(load_u8(rdram_, pad(0) + 5), 0x55u); // never written
    EXPECT_EQ(load_u16(rdram_, pad(2)), 0x0001u);
    // -0.5 * 82 = -41, read as a signed byte.
    EXPECT_EQ(load_s8(rdram_, pad(2) + 3), -41);
    // Ports 1 and 3 do not answer: their records keep what they held.
    EXPECT_EQ(load_u16(rdram_, pad(1)), 0x5555u);
    EXPECT_EQ(load_u8(rdram_, pad(1) + 4), 0x55u);
    EXPECT_EQ(load_u16(rdram_, pad(3)), 0x5555u);
}

TEST_F(ControllerGlue, RumbleInitialisationAnswersByDeviceAndAccessory) {
    struct Case {
        bool callback;
        ControllerDeviceInfo device;
        // `expected` is the return code in v0, `status` the first word of the handle.
        std::int32_t expected;
        std::uint32_t status;
    };
    const Case cases[] = {
        {false, {1, 1}, 4, 0},  // no device-info callback
        {true, {0, 1}, 4, 0},   // no controller
        {true, {2, 1}, 4, 0},   // not a controller
        {true, {1, 0}, 1, 0},   // no accessory
        {true, {1, 2}, 11, 0},  // another accessory
        {true, {1, 1}, 0, 8},   // rumble accessory
    };
    for (const Case& c : cases) {
        // Removes the callbacks stored for the previous row, so `callback` alone decides whether
        // there are any.
        nucleon::test_hooks::reset_runtime_state();
        if (c.callback) {
            nucleon::store_input_callbacks(full_callbacks());
        }
        g_input.devices.fill(ControllerDeviceInfo {});
        g_input.devices[2] = c.device;
        // Makes a status of 0 visible as a write, since the failing rows expect 0 too.
        store_u32(rdram_, handle, 0xFFFFFFFFu);
        EXPECT_EQ(rumble(guest_rumble_init, 2), c.expected) << c.device.device_kind << "/" << c.device.accessory;
        EXPECT_EQ(load_u32(rdram_, handle + 0x00), c.status);
        // The handle is filled in even when initialisation fails: the row {2, 1} returns 4 and
        // still has its queue address and channel stored.
        EXPECT_EQ(load_u32(rdram_, handle + 0x04), 0x80300000u);
        EXPECT_EQ(load_u32(rdram_, handle + 0x08), 2u);
        EXPECT_EQ(load_u8(rdram_, handle + 0x65), 0xFFu);
    }
}

TEST_F(ControllerGlue, RumbleStartAndStopNeedAnInitialisedHandle) {
    nucleon::store_input_callbacks(full_callbacks());
    g_input.devices[1] = ControllerDeviceInfo {1, 0};
    // Fails with 1 for the missing accessory, so start and stop must return 5 and never reach
    // set_rumble.
    EXPECT_EQ(rumble(guest_rumble_init, 1), 1);
    EXPECT_EQ(rumble(guest_rumble_start), 5);
    EXPECT_EQ(rumble(guest_rumble_stop), 5);
    EXPECT_TRUE(g_input.rumble.empty());

    // The same handle becomes usable once initialisation is repeated with the rumble accessory
    // present.
    g_input.devices[1] = ControllerDeviceInfo {1, 1};
    EXPECT_EQ(rumble(guest_rumble_init, 1), 0);
    EXPECT_EQ(rumble(guest_rumble_start), 0);
    EXPECT_EQ(rumble(guest_rumble_stop), 0);
    // Port 1 can only have come from the handle, and the two refused calls above left no entry.
    EXPECT_THAT(g_input.rumble, ElementsAre(std::pair {1, true}, std::pair {1, false}));
}

} // namespace
