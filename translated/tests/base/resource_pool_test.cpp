// The resource pool and the resource cache on a synthetic ROM.
#include "base/rom_fixture.h"

#include "translated/game/definitions.h"
#include "translated/game/files.h"
#include "translated/game/heap.h"
#include "translated/game/models.h"
#include "translated/game/resources.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace rom_test;
using namespace korvalis::game;
using namespace korvalis::game::models;

constexpr std::uint32_t pool_position = resources::pool_position_word;
constexpr std::uint32_t pool_base = resources::pool_base_word;
constexpr std::uint32_t pool_end = resources::pool_end_word;
constexpr std::uint32_t model_bytes = resources::model_bytes_word;
constexpr std::uint32_t data_bytes = resources::data_bytes_word;
constexpr std::uint32_t animation_bytes = resources::animation_bytes_word;
constexpr std::uint32_t resource_load_word = resources::resource_load_word;

// Model 3 is definition 5 "ship.old", animation 4 definition 6 "walk", data
// 2 definition 7 "table"; definition 9 has no name.
constexpr std::int32_t ship_model = 3;
constexpr std::int32_t walk_animation = 4;
constexpr std::int32_t table_data = 2;

// Builds a 148-byte model: a 0x28-byte header, four halves at 0x28 and a 100-byte node at 0x30.
// The header's word at 0 holds 0x28, an offset from the file's start that loading turns into an
// address, so a file loaded at base reads base + 0x28 there.
Bytes ship_file() {
    FileBytes f;
    f.word(0x28).word(1).word(0).word(0).word(0).word(0).word(0x30).half(1).half(8).word(0).word(0);
    f.half(16).half(static_cast<std::uint16_t>(-16)).half(8).half(0x1234);
    // The 80 at 0x30 must not be zero: the model test expects 0 there after loading, and a zero in
    // the file would prove nothing.
    f.word(80).word(0).word(0).zeros(88);
    return f.data();
}

// The header gives 2 parts and 3 frames, so 2 x 3 = 6 records of 8 bytes follow it and the file
// has 8 + 48 = 56 bytes. A change of either count needs the loop limit here and in the animation
// test changed too.
Bytes walk_file() {
    FileBytes f;
    f.half(2).half(3).word(0);
    for (std::uint16_t i = 0; i < 6; ++i) {
        // Record 3 is 3, -3, 6, 0xBEEF and loads as 24, -24, 48, 0xBEEF. The last half is a marker
        // that scaling must pass over.
        f.half(i).half(static_cast<std::uint16_t>(-i)).half(static_cast<std::uint16_t>(2 * i)).half(0xBEEF);
    }
    return f.data();
}

const Bytes table_file {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

class ResourcePoolTest : public RomTest {
protected:
    void SetUp() override {
        RomTest::SetUp();
        // The load joins the definition's name, cut at its '.', with one of these formats:
        // "ship.old" becomes "ship", then "ship.MDL", which finds SHIP.MDL because the directory
        // search ignores case.
        image.string(resources::model_name_format, "%s.MDL");
        image.string(resources::animation_name_format, "%s.ANI");
        image.string(resources::data_name_format, "%s.BIN");
        image.string(resources::pool_overflow_format, "pool overflow %x > %x (+%d) %s:%d");
        image.string(resources::pool_overflow_source, "respool.c");
        image.string(files::not_found_format, "no file %s");
        // The definition directory: names in the pool, every other number without one.
        call(definition_directory_clear);
        name_definition(5, 0, "ship.old");
        name_definition(6, 16, "walk");
        name_definition(7, 32, "table");
        image.half(render_record::at(ship_model) + render_record::asset_id, 5);
        image.half(anim_resource::at(walk_animation) + anim_resource::asset_id, 6);
        image.half(texture_bank::at(table_data) + texture_bank::asset_id, 7);
        image.half(render_record::at(7) + render_record::asset_id, 9);
    }

    // The listed size is what the directory claims, not what the file holds, so 13 bytes of
    // content can pose as a file too large for the heap.
    void use_files(std::optional<std::uint32_t> table_listed_size = {}) {
        use_rom(romtools::RomBuilder()
                    .file("SHIP.MDL", ship_file())
                    .file("WALK.ANI", walk_file())
                    .file("TABLE.BIN", table_file, {.listed_size = table_listed_size}));
    }
    // A -1 leaves that kind out of the request.
    void get(std::int32_t model, std::int32_t animation, std::int32_t data) {
        call(resource_get, harness::Args().arg(model).arg(animation).arg(data));
    }
    std::uint32_t position() { return image.read_word(pool_position); }
    void name_definition(std::uint32_t number, std::uint32_t offset, std::string_view name) {
        // Table entries are two bytes wide: definition 7 sits at offset_table + 14 and holds 32.
        // An offset above 0xFFFF would be cut by the cast.
        image.half(definitions::offset_table + 2 * number, static_cast<std::uint16_t>(offset));
        image.string(definitions::name_pool + offset, name);
    }
    std::uint32_t definitions_at(std::int32_t id) { return call(definition_lookup, harness::Args().arg(id)).v0_u32(); }

};

TEST_F(ResourcePoolTest, ThePoolComesFromTheHeapAndMovesWithoutAlignment) {
    call(resource_pool_create);
    const std::uint32_t base = image.read_word(pool_base);
    EXPECT_GE(base, heap::start);
    EXPECT_LE(base + 1024000, heap::end);
    EXPECT_EQ(position(), base);
    EXPECT_EQ(image.read_word(pool_end), base + 1024000);

    // A reservation returns the old position and moves it by exactly the size asked for. After 5
    // bytes the next block starts at base + 5, where rounding to words would give base + 8.
    EXPECT_EQ(call(resource_pool_reserve, harness::Args().arg(5u)).v0_u32(), base);
    EXPECT_EQ(call(resource_pool_reserve, harness::Args().arg(3u)).v0_u32(), base + 5);
    // 5 + 3 = 8 bytes are taken, so this asks for exactly what is left.
    EXPECT_EQ(call(resource_pool_reserve, harness::Args().arg(1024000u - 8)).v0_u32(), base + 8);
    EXPECT_EQ(position(), base + 1024000) << "the pool may be filled to its end";
}

TEST_F(ResourcePoolTest, RunningPastThePoolsEndIsTheGamesFatalReport) {
    call(resource_pool_create);
    const std::uint32_t base = image.read_word(pool_base);
    // Two bytes stay free, so the next request for 3 ends at base + 1024001, one past the end.
    call(resource_pool_reserve, harness::Args().arg(1024000u - 2));
    const std::string report = expect_fatal_stop([&] { call(resource_pool_reserve, harness::Args().arg(3u)); });
    char expected[96];
    // The guest format says %x but the game prints its hex digits as capitals, hence %X here.
    std::snprintf(expected, sizeof expected, "pool overflow %X > %X (+3) respool.c:94", base + 1024001, base + 1024000);
    EXPECT_EQ(report, expected);

    // A size that would wrap the position past 4 GiB runs past the end too.
    image.word(pool_position, base);
    // base + (0 - base + 16) wraps to 16, which a plain comparison with the pool's end would
    // accept.
    EXPECT_FALSE(expect_fatal_stop([&] { call(resource_pool_reserve, harness::Args().arg(0u - base + 16)); }).empty());
}

TEST_F(ResourcePoolTest, AModelIsLoadedIntoThePoolOnceAndFixedUp) {
    use_files();
    call(resource_pool_create);
    const std::uint32_t base = image.read_word(pool_base);
    get(ship_model, -1, -1);

    const std::uint32_t e = render_record::at(ship_model);
    EXPECT_EQ(image.read_byte(e + render_record::loaded), 1u);
    EXPECT_EQ(image.read_word(e + render_record::model), base);
    EXPECT_EQ(position(), base + ship_file().size());
    EXPECT_EQ(image.read_word(model_bytes), ship_file().size());
    EXPECT_EQ(image.read_word(resource_load_word), 1u);
    EXPECT_EQ(image.read_word(base), base + 0x28) << "fixed up: offsets became addresses";
    EXPECT_EQ(image.read_half(base + 0x28), 16u) << "scale 8: coordinates stay";
    EXPECT_EQ(image.read_word(base + 0x30), 0u) << "the root node is at the origin";
    EXPECT_EQ(image.read_string(definitions_at(5)), "ship") << "the name stays cut at its '.'";

    // Loaded: a second request only sets the resource-load word; it does not
    // look the definition up again (which would now stop: it has no name).
    image.half(definitions::offset_table + 2 * 5, 0xFFFF);
    // Cleared first, so the 1 read below can only come from the second request.
    image.word(resource_load_word, 0);
    get(ship_model, -1, -1);
    EXPECT_EQ(image.read_word(resource_load_word), 1u);
    EXPECT_EQ(position(), base + ship_file().size());
    EXPECT_EQ(image.read_word(model_bytes), ship_file().size());
}

TEST_F(ResourcePoolTest, AnimationRecordsAreScaledByEight) {
    use_files();
    call(resource_pool_create);
    const std::uint32_t base = image.read_word(pool_base);
    get(-1, walk_animation, -1);
    const std::uint32_t e = anim_resource::at(walk_animation);
    EXPECT_EQ(image.read_byte(e + anim_resource::loaded), 1u);
    EXPECT_EQ(image.read_word(e + anim_resource::pose_data), base + 8);
    EXPECT_EQ(image.read_word(e + anim_resource::parts_per_frame), 2u);
    EXPECT_EQ(image.read_word(e + anim_resource::frame_count), 3u);
    EXPECT_EQ(image.read_word(animation_bytes), walk_file().size());
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t r = base + 8 + 8 * i;
        EXPECT_EQ(std::int16_t(image.read_half(r)), std::int16_t(8 * i));
        EXPECT_EQ(std::int16_t(image.read_half(r + 2)), -std::int16_t(8 * i));
        EXPECT_EQ(std::int16_t(image.read_half(r + 4)), std::int16_t(16 * i));
        EXPECT_EQ(image.read_half(r + 6), 0xBEEFu);
    }

    // Index 255 and above is no animation.
    const std::uint32_t before = position();
    // Entry 255 gets a definition that has a name and a file, so only the index can be the reason
    // nothing loads.
    image.half(anim_resource::at(255) + anim_resource::asset_id, 6);
    get(-1, 255, -1);
    EXPECT_EQ(image.read_byte(anim_resource::at(255) + anim_resource::loaded), 0u);
    EXPECT_EQ(position(), before);
}

TEST_F(ResourcePoolTest, DataResourcesGetHeapBlocksAndSurviveAPoolReset) {
    use_files();
    call(resource_pool_create);
    const std::uint32_t base = image.read_word(pool_base);
    get(ship_model, walk_animation, table_data);
    const std::uint32_t data = image.read_word(texture_bank::at(table_data));
    EXPECT_EQ(data % 8, 0u);
    EXPECT_TRUE(data >= heap::start && data < heap::end);
    // The block must end at or before the pool's base or start at or after its end; either order
    // in the heap is accepted.
    EXPECT_TRUE(data + table_file.size() <= base || data >= base + 1024000) << "outside the pool";
    EXPECT_EQ(image.read_bytes(data, static_cast<std::uint32_t>(table_file.size())), table_file);
    EXPECT_EQ(image.read_word(data_bytes), table_file.size());

    const std::uint32_t instantiated = definitions::class9_record::at(3) + definitions::record::flags;
    image.half(instantiated, definitions::record::flag_instantiated | definitions::record::flag_defined);
    call(resource_pool_reset);
    EXPECT_EQ(image.read_half(instantiated), definitions::record::flag_defined) << "definitions are no longer instantiated";
    EXPECT_EQ(position(), base);
    // Models and animations lie in the pool, so a reset must mark them as not loaded or later
    // requests would use bytes that new loads overwrite. The data resource has its own heap block
    // and keeps its mark.
    EXPECT_EQ(image.read_byte(render_record::at(ship_model) + render_record::loaded), 0u);
    EXPECT_EQ(image.read_byte(anim_resource::at(walk_animation) + anim_resource::loaded), 0u);
    EXPECT_EQ(image.read_byte(texture_bank::at(table_data) + texture_bank::loaded), 1u);

    // The next request loads the model again, at the pool's base.
    image.fill(base, 16, 0);
    get(ship_model, -1, table_data);
    EXPECT_EQ(image.read_word(render_record::at(ship_model) + render_record::model), base);
    // The word was zeroed above, so the address here proves the file was copied and fixed up
    // again.
    EXPECT_EQ(image.read_word(base), base + 0x28);
    EXPECT_EQ(image.read_word(texture_bank::at(table_data)), data);
    // The byte count is a running total that the reset leaves alone: 148 + 148 = 296.
    EXPECT_EQ(image.read_word(model_bytes), 2 * ship_file().size());
}

TEST_F(ResourcePoolTest, NullResultsStopWithAMessage) {
    use_files(0x00200000u); // a data file larger than the heap
    call(resource_pool_create);
    std::string report = expect_fatal_stop([&] { get(-1, -1, table_data); });
    // The 7 is the definition's number, not the data index 2, and 0x00200000 is 2097152.
    EXPECT_EQ(report, "resource_get: no room in the game heap for data resource 7 (2097152 bytes)");
    // The stop comes before the entry is marked, so a failed load is not taken for a finished one.
    EXPECT_EQ(image.read_byte(texture_bank::at(table_data) + texture_bank::loaded), 0u);

    report = expect_fatal_stop([&] { get(7, -1, -1); });
    EXPECT_EQ(report, "resource_get: definition 9 names no resource file");

    call(heap_alloc, harness::Args().arg(0x100000u)); // the heap cannot hold a second pool now
    report = expect_fatal_stop([&] { call(resource_pool_create); });
    EXPECT_EQ(report, "resource_pool_create: no room in the game heap for the resource pool of 1024000 bytes");
}

} // namespace
