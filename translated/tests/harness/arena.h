#pragma once
// Fixtures for the game-object code: object definitions in their pools, an
// arena of live objects driven frame by frame through the object passes,
// and the fixture of the object tests.
//
//   harness::DefinitionBuilder definitions(image);
//   const std::uint32_t enemy = definitions.define(0, 7, behaviour).radius_source(30).address();
//   harness::ArenaScenario arena(rdram, definitions);
//   arena.clock(5000, 12).speed_option(10);
//   const std::uint32_t o = arena.place(0, 7, {1000, 2000}, {5, 0});
//   arena.run(3);                                   // three frames of play
//   arena.run(1, harness::ArenaScenario::update);   // the motion pass alone
//
// DefinitionBuilder writes definition records where the game keeps them
// (definitions.h: the pool of the class, class 8 in boss group 0), with the
// defaults of the begin command (speed 20, scale 256, size 1, health 256,
// re-aim interval 0x7FFF, the halfwords +0x1C..+0x26 at -1, the spawn count
// +0x5A of class 0, the lifetime of classes 4 and 5) except that +0x06 is -1
// so object_create instantiates nothing (`instantiated_on_create` asks for
// it), the behaviour word as given, and animation 0. Animation records live
// in a scratch area of guest memory above the game's own data.
//
// ArenaScenario creates objects through object_create (by address, so the
// real routine or a stand-in runs), sets the clock and the words the passes
// read, and runs chosen passes in the game's frame order: behaviours,
// collisions (frame time not 0), motion, walls (frame time not 0),
// attachments, sweep; the clock then advances by the frame time. After every
// frame it checks that the list is as long as object_count (at most 200),
// that no listed slot is free, and that the class-5 counters count the live
// class-5 objects by definition index; a failure names the frame.

#include "harness/harness.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace harness {

// Where the builders put records the game has no place for.
inline constexpr std::uint32_t animation_scratch = 0x80700000u;
inline constexpr std::uint32_t arena_scratch = 0x80780000u;

struct AnimationSpec {
    std::int16_t animation_number = 0; // given to the render instance; 0 = the table index
    std::int16_t cached_slot = -1;     // -1 = none
    std::int16_t render_kind = 0;
    std::int16_t resource = 0;
    std::int16_t rate = 256; // one frame per time unit
    std::uint8_t sound_cue = 255;
    std::uint8_t sound_frame = 0;
};

class DefinitionBuilder;

// One definition record; the setters write its fields.
class Definition {
public:
    Definition(DefinitionBuilder& builder, std::uint32_t address) : builder_(&builder), address_(address) {}

    std::uint32_t address() const { return address_; }
    Definition& definition_class(std::uint8_t v);
    Definition& render_type(std::uint8_t v);
    Definition& score(std::int16_t v);
    Definition& instantiated_on_create(); // +0x06 = 0x4000
    Definition& speed(std::int32_t v);
    Definition& scale(std::int32_t v);
    Definition& size(std::int16_t v);
    Definition& health(std::int16_t v);
    Definition& radius_source(std::int16_t v); // radius = 3000 x v / 96
    Definition& behaviour(std::uint32_t routine);
    // Animation n's record (a new one in the scratch area), or an empty entry.
    Definition& animation(std::uint32_t n, const AnimationSpec& spec = {});
    Definition& no_animation(std::uint32_t n);
    std::uint32_t animation_record(std::uint32_t n) const;

private:
    DefinitionBuilder* builder_;
    std::uint32_t address_;
};

class DefinitionBuilder {
public:
    DefinitionBuilder() = default;
    explicit DefinitionBuilder(GuestImage image) : image_(image) {}

    // The record of class `cls` and pool index `index`, (re)written with the
    // defaults and the behaviour word.
    Definition define(std::uint8_t cls, std::uint32_t index, std::uint32_t behaviour = 0);
    // The record, defined with the defaults unless it was already.
    Definition ensure(std::uint8_t cls, std::uint32_t index);
    static std::uint32_t record_address(std::uint8_t cls, std::uint32_t index);
    // The records defined so far.
    const std::set<std::uint32_t>& defined() const { return defined_; }

    GuestImage& image() { return image_; }
    std::uint32_t new_animation_record(const AnimationSpec& spec);

private:
    GuestImage image_;
    std::uint32_t next_animation_ = animation_scratch;
    std::set<std::uint32_t> defined_;
};

struct Vec3 {
    std::int32_t x = 0, y = 0, z = 0;
};

class ArenaScenario {
public:
    // Passes, combined as flags.
    enum Pass : unsigned {
        behaviours = 1,
        collide = 2,
        update = 4,
        walls = 8,
        follow = 16,
        sweep = 32,
        play = 63,
    };

    // Frees every slot (objects_mark_all_free) and sets the render scale K
    // to 1400 (render units = world units) and K1 = K2 = 0.5.
    ArenaScenario(std::uint8_t* rdram, DefinitionBuilder& definitions);

    ArenaScenario& clock(std::uint32_t game_clock, std::uint32_t frame_time);
    ArenaScenario& speed_option(std::int32_t option);
    ArenaScenario& freeze_stamp(std::uint32_t stamp);
    ArenaScenario& constants(float k, float k1, float k2);

    // A new object of the class and the definition of that index (defined
    // with the defaults when the test has not), at the position with the
    // velocity; a test failure (and 0) when object_create refuses.
    std::uint32_t place(std::uint8_t cls, std::uint32_t index, Vec3 position, Vec3 velocity = {});
    // The live objects in list order (newest first).
    std::vector<std::uint32_t> listed() const;

    // Runs `frames` frames of the chosen passes in the frame order.
    void run(int frames = 1, unsigned passes = play);
    int frames_run() const { return frames_; }
    // The checks run after each frame, on demand.
    void check_pool() const;

private:
    void run_routine(std::uint32_t address) const;

    std::uint8_t* rdram_;
    GuestImage image_;
    DefinitionBuilder* definitions_;
    int frames_ = 0;
};

struct RenderInstance;

// The fixture of the object tests: every neighbour fake (the object
// routines themselves run), a silent stand-in for the fatal stop's print,
// the maths tables, a definition builder and the pool emptied.
class ObjectsTest : public TranslatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The test's arena, made on first use.
    ArenaScenario& arena();
    // An object's render instance in the render-instance fake.
    RenderInstance& rendered(std::uint32_t object);

    DefinitionBuilder definitions;

private:
    std::unique_ptr<ArenaScenario> arena_;
};

} // namespace harness
