// The render-instance pool: creation, allocation, release and the counters;
// the setters and getters with their integer copies.
#include "harness/harness.h"

#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace instance_fields_ns = korvalis::game::rendering::render_instance;
using harness::Args;

// Neither address points at real data at first: creation stores both words in the new record, and
// the tests read them back there. Only the animation test writes something behind the definition.
constexpr std::uint32_t owner = 0x80300000u;
constexpr std::uint32_t definition = 0x80301000u;

// Each test drives the translated routines through call() and checks the result in the emulated
// memory `image`. Slot numbers, addresses and counters are therefore plain integers, and the
// helpers below turn them into record addresses and signed values.
class InstancesTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // Fixture angle scales: powers of two, a different one per axis, so
        // that setters and getters are exact inverses and a mixed-up axis shows.
        const float scales[3] = {1.0f, 2.0f, 4.0f};
        // Both tables get the same number for an axis. With 4.0 for z, angle 1024 becomes the
        // rotation 4 * 1024 / 2048 = 2.0, and the getter has to come back from 2.0 to 1024 with
        // its own table's 4.0.
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            image.f32(rendering::instance_angle_scales[axis], scales[axis]);
            image.f64(rendering::instance_angle_inverses[axis], scales[axis]);
        }
        // The order matters. In fresh memory the free table reads as all slots in use, so this
        // call marks them free but also takes 300 off the slot count. The count is set to 0
        // afterwards, or the tests would start from -300.
        call(instance_free_all);
        image.word(rendering::instance_slot_count, 0);
    }

    // Gives the slot number of the new instance, or -1 when creation is refused. The defaults suit
    // tests that need just one instance; the size matters only to those that check the size total.
    std::int32_t create(std::int32_t kind = 7, std::int32_t size = 10) {
        return call(instance_create, Args().arg(kind).arg(size).arg(owner).arg(definition)).v0();
    }
    // Expects a real slot number. A refused creation's -1 would turn into a huge unsigned index,
    // so tests that could be refused compare the number first.
    std::uint32_t record(std::int32_t n) const { return instance_fields_ns::at(static_cast<std::uint32_t>(n)); }
    std::int32_t word(std::uint32_t a) const { return image.read_s32(a); }
    // Sign-extends, so that a stored 0xFFFF compares equal to -1, as for an unset link or a
    // negative frame.
    std::int32_t half(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
};

// ---- Pool -------------------------------------------------------------------------

TEST_F(InstancesTest, CreationStopsAt251LiveWithSlotsStillFree) {
    // Numbers are handed out in rising order from 1, because the search passes over slot 0. ASSERT
    // stops the loop at the first wrong number, as all the totals below depend on it.
    for (std::int32_t k = 1; k <= 251; ++k) {
        ASSERT_EQ(create(), k);
    }
    // The limit is on the live count, not on the table: the 252nd creation fails although free
    // slots remain. The counters checked below show that the refused call adds nothing to them.
    EXPECT_EQ(create(), -1);
    std::int32_t free_slots = 0;
    // A word of 1 in the free table means free and 0 means in use. Slots 1 to 299 are 299 slots,
    // and 299 - 251 leaves 48.
    for (std::uint32_t s = 1; s < 300; ++s) {
        free_slots += image.read_word(rendering::instance_free_table + 4 * s) == 1 ? 1 : 0;
    }
    EXPECT_EQ(free_slots, 48);
    EXPECT_EQ(word(rendering::instance_live_count), 251);
    EXPECT_EQ(word(rendering::instance_slot_count), 251);
    EXPECT_EQ(word(rendering::instance_size_total), 2510);
}

TEST_F(InstancesTest, ANewInstanceHasItsDefaults) {
    // Leftovers of an earlier user of the slot.
    image.fill(record(1), instance_fields_ns::size, 0xAB);
    // Kind and size differ from the helper's defaults and from each other, so swapped arguments
    // would show. Every field checked below has to be written by creation itself, since one it
    // skipped would still hold 0xAB bytes.
    const std::int32_t n = create(12, 40);
    ASSERT_EQ(n, 1);
    const std::uint32_t r = record(n);
    EXPECT_EQ(half(r + instance_fields_ns::kind), 12);
    EXPECT_EQ(image.read_byte(r + instance_fields_ns::kind_byte), 12u);
    EXPECT_EQ(half(r + instance_fields_ns::frame), 1);
    EXPECT_EQ(image.read_byte(r + instance_fields_ns::visibility), 3u);
    EXPECT_EQ(image.read_byte(r + instance_fields_ns::glyph_colour), 48u);
    EXPECT_EQ(half(r + instance_fields_ns::link), -1);
    EXPECT_EQ(image.read_byte(r + instance_fields_ns::anim_resource), 0u);
    EXPECT_EQ(image.read_byte(r + instance_fields_ns::glyph_code), 0u);
    EXPECT_EQ(image.read_byte(r + instance_fields_ns::shadow), 0u);
    EXPECT_EQ(image.read_byte(r + instance_fields_ns::sequence_mode), 0u);
    EXPECT_EQ(image.read_half(r + instance_fields_ns::instance_size), 40u);
    // The transform pointer leads back into the record itself, to its scale field, so it depends
    // on the slot's address and cannot be copied unchanged from one record to another.
    EXPECT_EQ(image.read_word(r + instance_fields_ns::transform), r + instance_fields_ns::scale);
    EXPECT_EQ(image.read_word(r + instance_fields_ns::owner), owner);
    EXPECT_EQ(image.read_word(r + instance_fields_ns::definition), definition);
    // Six words in a row: the three integer angles, then the three integer positions.
    for (std::uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(word(r + instance_fields_ns::integer_angle + 4 * k), 0) << "integer angle/position " << k;
    }
    for (std::uint32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(image.read_f32(r + instance_fields_ns::scale + 4 * k), 0.0f) << "float " << k;
    }
    EXPECT_EQ(word(rendering::instance_size_total), 40);
}

TEST_F(InstancesTest, AllocTakesAGivenSlotWhetherFreeOrNot) {
    const std::int32_t n = create();
    // The 9 ends up in the animation resource byte and the 55 in the size field, which is how the
    // checks below recognise that the record was written again.
    const auto alloc = [&](std::int32_t slot, std::int32_t kind) {
        return call(instance_alloc, Args().arg(slot).arg(kind).arg(9).arg(0).arg(0).arg(55)).v0();
    };
    EXPECT_EQ(alloc(n, 3), n) << "in use, taken again";
    EXPECT_EQ(image.read_byte(record(n) + instance_fields_ns::anim_resource), 9u);
    EXPECT_EQ(image.read_half(record(n) + instance_fields_ns::instance_size), 55u);
    // 300 is the first number past the table. It is refused and not counted: the slot count of 2
    // comes from the creation and from taking slot n a second time.
    EXPECT_EQ(alloc(300, 3), -1);
    EXPECT_EQ(word(rendering::instance_slot_count), 2) << "counted twice";

    // Kind 0 from the search releases slot 0 first; the search starts at 1.
    EXPECT_EQ(alloc(0, 0), 0);
    // One creation and three alloc calls later the live count is 1, although slots 0 and n are
    // both taken. It does not follow the free table the way one might expect.
    EXPECT_EQ(word(rendering::instance_live_count), 1);
    // Slot -1 asks for a search, which finds n + 1 because n is still in use. Releasing slot 0 on
    // the way lowers the live count from 1 to 0, even though the instance in slot n was never
    // released.
    EXPECT_EQ(alloc(-1, 0), n + 1);
    EXPECT_EQ(image.read_word(rendering::instance_free_table), 1u) << "slot 0 released";
    EXPECT_EQ(word(rendering::instance_live_count), 0);
}

TEST_F(InstancesTest, ReleasingTwiceCountsOnce) {
    const std::int32_t n = create(7, 25);
    EXPECT_EQ(call(instance_free, Args().arg(n)).v0(), 1);
    // The second release finds the slot already free, answers 0 and leaves both counters at 0
    // instead of taking them to -1.
    EXPECT_EQ(call(instance_free, Args().arg(n)).v0(), 0);
    EXPECT_EQ(word(rendering::instance_live_count), 0);
    EXPECT_EQ(word(rendering::instance_slot_count), 0);
    // One number below the table, the first one past it and the largest positive one: all are
    // refused with 0.
    for (const std::int32_t bad : {-1, 300, 0x7FFFFFFF}) {
        EXPECT_EQ(call(instance_free, Args().arg(bad)).v0(), 0) << bad;
    }

    // Destroying takes the size off once.
    const std::int32_t m = create(7, 25);
    call(instance_destroy, Args().arg(m));
    call(instance_destroy, Args().arg(m));
    call(instance_destroy, Args().arg(-5));
    EXPECT_EQ(word(rendering::instance_size_total), 25) << "only the first instance's size is left";
    EXPECT_EQ(word(rendering::instance_live_count), 0);
}

TEST_F(InstancesTest, FreeAllLowersTheSlotCountByTheSlotsInUse) {
    create();
    create();
    // Two slots are in use, so the count goes from 2 to 0. The routine subtracts what it finds in
    // the table rather than storing 0, which the second half of the test makes visible.
    call(instance_free_all);
    EXPECT_EQ(word(rendering::instance_slot_count), 0);
    EXPECT_EQ(word(rendering::instance_live_count), 0);
    // Memory never released reads as 300 slots in use.
    image.fill(rendering::instance_free_table, 4 * 300, 0);
    call(instance_free_all);
    EXPECT_EQ(word(rendering::instance_slot_count), -300);
}

TEST_F(InstancesTest, SlotZeroCreationAndKindRegistration) {
    // Slot 0 is free after SetUp, and that is the condition for creating anything. The instance
    // itself lands in slot 1, with the fixed slot 0 definition, and the result is just the
    // argument handed back.
    EXPECT_EQ(call(instance_create_slot0, Args().arg(0x1234)).v0(), 0x1234);
    EXPECT_EQ(image.read_word(record(1) + instance_fields_ns::definition), rendering::slot0_definition);
    image.word(rendering::instance_free_table, 0); // slot 0 in use: nothing
    EXPECT_EQ(call(instance_create_slot0, Args().arg(5)).v0(), 5);
    EXPECT_EQ(word(rendering::instance_live_count), 1);

    // The count is kept one above the highest kind registered: kind 2 lies below 4 and changes
    // nothing, while kind 4 raises it to 5. The result is the kind in both cases.
    image.word(rendering::instance_kind_count, 4);
    EXPECT_EQ(call(instance_kind_register, Args().arg(2)).v0(), 2);
    EXPECT_EQ(word(rendering::instance_kind_count), 4);
    EXPECT_EQ(call(instance_kind_register, Args().arg(4)).v0(), 4);
    EXPECT_EQ(word(rendering::instance_kind_count), 5);
    // The result is the halfword behind the second argument, sign-extended: 0xFFFD comes back as
    // -3, not 65533.
    image.half(0x80302000u, static_cast<std::uint16_t>(-3));
    EXPECT_EQ(call(instance_kind_register_animation, Args().arg(1).arg(0x80302000u).arg(2).arg(3)).v0(), -3);
}

TEST_F(InstancesTest, EmptyEntryPointsGiveTheirFixedResults) {
    EXPECT_EQ(call(instance_stub_d, Args().arg(1).arg(2)).v0(), 0);
    EXPECT_EQ(call(instance_stub_80039CC4, Args().arg(1).arg(2)).v0(), 1);
    EXPECT_EQ(call(instance_stub_80039208, Args().arg(1).arg(77)).v0(), 77);
}

// ---- Angles, positions, scales ------------------------------------------------------

TEST_F(InstancesTest, AngleSettersKeepTheMaskedIntegerAndTheScaledFloat) {
    const std::int32_t n = create();
    const std::uint32_t r = record(n);
    // The integer copy loses bit 1 as well as everything above twelve bits: 4095 becomes 4093 and
    // 2 becomes 0. The y axis is offset by a quarter turn, with opposite signs in the two copies.
    // Angle 2000 gives the float 2000 - 1024 = 976, but the integer 1024 - 2000 = -976, which
    // masks to 0xC30.
    const struct {
        translated_func* setter;
        std::uint32_t axis;
        std::int32_t angle;
        float rotation;
        std::int32_t integer;
    } cases[] = {
        {instance_set_rot_x, 0, 4095, 4095.0f / 2048.0f, 4093},
        {instance_set_rot_x, 0, 2, 2.0f / 2048.0f, 0},
        {instance_set_rot_z, 2, 1024, 4.0f * 1024.0f / 2048.0f, 1024},
        {instance_set_rot_y, 1, 1024, 0.0f, 0},
        {instance_set_rot_y, 1, 0, 2.0f * -1024.0f / 2048.0f, 1024},
        {instance_set_rot_y, 1, 2000, 2.0f * 976.0f / 2048.0f, 0xC30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        call(c.setter, Args().arg(n).arg(c.angle));
        EXPECT_EQ(image.read_f32(r + instance_fields_ns::rotation + 4 * c.axis), c.rotation);
        EXPECT_EQ(word(r + instance_fields_ns::integer_angle + 4 * c.axis), c.integer);
    }
}

TEST_F(InstancesTest, AngleGettersInvertTheSetters) {
    const std::int32_t n = create();
    const struct {
        translated_func* setter;
        translated_func* getter;
    } axes[] = {
        {instance_set_rot_x, instance_get_angle_x}, {instance_set_rot_y, instance_get_angle_y}, {instance_set_rot_z, instance_get_angle_z}};
    for (const auto& axis : axes) {
        // The getters must work from the float: the integer copy of 3 is 1, with bit 1 gone, yet 3
        // has to come back. Angles outside a turn return masked, so -5 gives 4091.
        for (const std::int32_t angle : {0, 1, 3, 1023, 1024, 2047, 3000, 4095, -5}) {
            SCOPED_TRACE(angle);
            call(axis.setter, Args().arg(n).arg(angle));
            EXPECT_EQ(call(axis.getter, Args().arg(n)).v0(), angle & 0xFFF);
        }
    }
    // A rotation the float cannot hold as an integer: the conversion's defined result.
    image.f32(record(n) + instance_fields_ns::rotation, std::bit_cast<float>(0x7FC00000u));
    EXPECT_EQ(call(instance_get_angle_x, Args().arg(n)).v0(), 0);
    image.f32(record(n) + instance_fields_ns::rotation + 4, 1.0e30f);
    // The y getter adds back the 1024 its setter took off. The failed conversion contributes
    // nothing to the low twelve bits, so the offset alone remains.
    EXPECT_EQ(call(instance_get_angle_y, Args().arg(n)).v0(), 1024);
}

TEST_F(InstancesTest, RotationGettersFillTheOutWordAndF0) {
    const std::int32_t n = create();
    const std::uint32_t out = 0x80303000u;
    const struct {
        translated_func* getter;
        std::uint32_t field;
    } getters[] = {{instance_get_rot_x, instance_fields_ns::rotation}, {instance_get_rot_y, instance_fields_ns::rotation + 4},
        {instance_get_rot_z, instance_fields_ns::rotation + 8}, {instance_get_scale_x, instance_fields_ns::scale},
        {instance_get_scale_y, instance_fields_ns::scale}, {instance_get_scale_z, instance_fields_ns::scale}};
    // The value changes with each getter, so an out word left over from the previous call cannot
    // pass. The three scale getters all read the same float.
    float v = 0.25f;
    for (const auto& g : getters) {
        image.f32(record(n) + g.field, v);
        const harness::Result r = call(g.getter, Args().arg(n).arg(out));
        EXPECT_EQ(r.f0(), v);
        EXPECT_EQ(image.read_f32(out), v);
        v += 1.5f;
    }
}

TEST_F(InstancesTest, PositionsTruncateTowardZero) {
    const std::int32_t n = create();
    const std::uint32_t r = record(n);
    // The integer copy is the value times 12 with the fraction dropped: 100.9 gives 1210.8 and
    // then 1210, and -2.6 gives -31.2 and then -31. Rounding down would turn -0.01 into -1 instead
    // of 0. A NaN becomes INT32_MIN.
    const struct {
        translated_func* setter;
        std::uint32_t axis;
        float value;
        std::int32_t integer;
    } cases[] = {{instance_set_pos_x, 0, 100.9f, 1210}, {instance_set_pos_x, 0, -2.6f, -31}, {instance_set_pos_y, 1, 0.05f, 0},
        {instance_set_pos_z, 2, -0.01f, 0}, {instance_set_pos_z, 2, std::bit_cast<float>(0x7FC00000u), INT32_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        call(c.setter, Args().arg(n).float_arg(c.value));
        // Compared as bits, because a NaN is not equal to itself as a float.
        EXPECT_EQ(image.read_word(r + instance_fields_ns::position + 4 * c.axis), std::bit_cast<std::uint32_t>(c.value));
        EXPECT_EQ(word(r + instance_fields_ns::integer_position + 4 * c.axis), c.integer);
    }
    const std::uint32_t floats = 0x80303000u;
    image.f32(floats, 1.5f).f32(floats + 4, -2.0f).f32(floats + 8, 1000.0f);
    call(instance_set_position, Args().arg(n).arg(floats));
    EXPECT_EQ(word(r + instance_fields_ns::integer_position), 18);
    EXPECT_EQ(word(r + instance_fields_ns::integer_position + 4), -24);
    EXPECT_EQ(word(r + instance_fields_ns::integer_position + 8), 12000);
    EXPECT_EQ(call(instance_get_pos_x, Args().arg(n)).f0(), 1.5f);
    EXPECT_EQ(call(instance_get_pos_z, Args().arg(n)).f0(), 1000.0f);
}

TEST_F(InstancesTest, ScaleSettersShareTheOneFloat) {
    const std::int32_t n = create();
    const std::uint32_t r = record(n);
    // The integer scales are quarters with the fraction dropped: 1.3 * 4 = 5.2 is stored as 5 for
    // all three axes.
    call(instance_set_scale, Args().arg(n).float_arg(1.3f));
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(word(r + instance_fields_ns::integer_scale + 4 * k), 5) << k;
    }
    translated_func* const axes[] = {instance_set_scale_x, instance_set_scale_y, instance_set_scale_z};
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const float value = 2.0f + static_cast<float>(k);
        call(axes[k], Args().arg(n).float_arg(value));
        EXPECT_EQ(image.read_f32(r + instance_fields_ns::scale), value);
        EXPECT_EQ(word(r + instance_fields_ns::integer_scale + 4 * k), static_cast<std::int32_t>(value * 4));
        // The next axis still holds the 5 of the common setter, except after z: there the next one
        // is x, which the first round set to 2.0 * 4 = 8.
        EXPECT_EQ(word(r + instance_fields_ns::integer_scale + 4 * ((k + 1) % 3)), k == 2 ? 8 : 5) << "other axes keep theirs";
    }
}

// ---- Animation and frames -----------------------------------------------------------

TEST_F(InstancesTest, AnimationComesFromTheDefinitionsTable) {
    const std::int32_t n = create();
    const std::uint32_t animation = 0x80304000u;
    // The definition holds a table of animation pointers, four bytes each, so animation 3 is found
    // 12 bytes in. Its resource number is copied into the instance, and the frame goes back from 9
    // to 1.
    image.word(definition + objects::object_definition::animations + 4 * 3, animation);
    image.half(animation + objects::animation_record::resource, 42);
    image.half(record(n) + instance_fields_ns::frame, 9);
    EXPECT_EQ(call(instance_set_animation, Args().arg(n).arg(3)).v0(), 1);
    EXPECT_EQ(image.read_byte(record(n) + instance_fields_ns::animation), 3u);
    EXPECT_EQ(image.read_byte(record(n) + instance_fields_ns::anim_resource), 42u);
    EXPECT_EQ(half(record(n) + instance_fields_ns::frame), 1);

    EXPECT_EQ(call(instance_set_resource, Args().arg(n).arg(17)).v0(), 17);
    EXPECT_EQ(image.read_byte(record(n) + instance_fields_ns::anim_resource), 17u);
}

TEST_F(InstancesTest, FrameCountLoadsTheResourceAndNeverSaysZero) {
    const std::int32_t n = create();
    // The fake stands in for the loader and only records its arguments. The frame count is read
    // from the resource table, which the lambda below fills in before each call.
    auto& load = fake_routine("resource_get", address_of::resource_get, 3);
    const auto frames = [&](std::uint32_t resource, std::int32_t count) {
        image.byte(record(n) + instance_fields_ns::anim_resource, static_cast<std::uint8_t>(resource));
        image.word(models::anim_resource::at(resource) + models::anim_resource::frame_count, static_cast<std::uint32_t>(count));
        return call(instance_frame_count, Args().arg(n)).v0();
    };
    // Resource 255 gives 1 without calling the loader or using the 8 in its table entry. A count
    // of 0 also gives 1, so callers can divide by the result.
    EXPECT_EQ(frames(255, 8), 1) << "no resource";
    EXPECT_EQ(load.calls(), 0u);
    EXPECT_EQ(frames(6, 0), 1);
    EXPECT_EQ(frames(6, 12), 12);
    EXPECT_EQ(load.arguments().back(), (std::vector<std::uint32_t> {0xFFFFFFFFu, 6, 0}));
    EXPECT_EQ(call(resource_frame_count, Args().arg(6)).v0(), 12);

    // Frames below the count are stored (negative ones too); the count itself is refused.
    EXPECT_EQ(call(instance_set_frame, Args().arg(n).arg(11)).v0(), 11);
    // The count is still 12 from above. A refused frame answers 0 and leaves the stored 11 alone;
    // the test against the count is signed and has no lower bound, which lets -2 through.
    EXPECT_EQ(call(instance_set_frame, Args().arg(n).arg(12)).v0(), 0);
    EXPECT_EQ(call(instance_get_frame, Args().arg(n)).v0(), 11);
    EXPECT_EQ(call(instance_set_frame, Args().arg(n).arg(-2)).v0(), -2);
    EXPECT_EQ(call(instance_get_frame, Args().arg(n)).v0(), -2);
}

// ---- Draw switches ------------------------------------------------------------------

TEST_F(InstancesTest, SwitchSettersStoreAndReturnAsTheirEntryPointsSay) {
    const std::int32_t n = create();
    const std::uint32_t r = record(n);
    call(instance_set_flash_color, Args().arg(n).arg(300).arg(-1).arg(20));
    EXPECT_EQ(half(r + instance_fields_ns::flash_colour), 300);
    EXPECT_EQ(half(r + instance_fields_ns::flash_colour + 2), -1);
    EXPECT_EQ(half(r + instance_fields_ns::flash_colour + 4), 20);
    call(instance_set_link, Args().arg(n).arg(77));
    EXPECT_EQ(half(r + instance_fields_ns::link), 77);

    const struct {
        translated_func* setter;
        translated_func* getter; // or null
        std::uint32_t field;
        bool returns_value;
    } bytes[] = {
        {instance_set_shadow, nullptr, instance_fields_ns::shadow, false},
        {instance_set_glyph_code, nullptr, instance_fields_ns::glyph_code, true},
        {instance_set_glyph_color, nullptr, instance_fields_ns::glyph_colour, false},
        {instance_set_visible, instance_is_visible, instance_fields_ns::visibility, true},
        {instance_set_sequence_mode, instance_get_sequence_mode, instance_fields_ns::sequence_mode, false},
        {instance_set_render_kind, instance_get_render_kind, instance_fields_ns::render_kind, true},
        {instance_set_render_kind, instance_render_kind, instance_fields_ns::render_kind, true},
    };
    // Wider than a byte on purpose: setters that return the value give back all of 0x1A5, while
    // the field and the getter hold only 0xA5. Adding 3 per row keeps an earlier row's byte from
    // passing, notably for the render kind, which is set twice.
    std::uint32_t value = 0x1A5;
    for (const auto& b : bytes) {
        SCOPED_TRACE(b.field);
        const harness::Result set = call(b.setter, Args().arg(n).arg(value));
        if (b.returns_value) {
            EXPECT_EQ(set.v0_u32(), value);
        }
        EXPECT_EQ(image.read_byte(r + b.field), value & 0xFF);
        if (b.getter != nullptr) {
            EXPECT_EQ(call(b.getter, Args().arg(n)).v0_u32(), value & 0xFF);
        }
        value += 3;
    }
}

} // namespace
