// Definition instancing and level preparation: records instantiated with their
// resources from model-fixture files, the three slot mappings, the reset of
// the instantiated marks and the level preparation over a wave and a round.
#include "harness/definitions.h"
#include "harness/models.h"

#include "translated/game/definitions.h"
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/resources.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using harness::Args;
using harness::Lines;
namespace address_of = korvalis::address_of;
namespace hm = harness::models;

// The fixture's definitions: numbers of the directory.
enum Definition : std::int16_t { no_name = 0, cube_model = 1, skin = 2, walk = 3, cached = 4, run = 5, jump = 6 };
// The position in this list is the definition number, so the order must match the enum above.
// Entry 0 is empty on purpose and serves as the definition without a name.
const std::vector<std::string> directory = {"", "CUBE.X", "SKIN", "WALK.A", "CACHED", "RUN", "JUMP"};

constexpr std::uint32_t round_block = 0x80450000u; // scratch: a round record

// Describes one part for define(). In kind1, -2 leaves the part's own handle alone, -1 makes it
// take over the handle of another part, and a number from 0 up names a definition to acquire. The
// defaults give a part in slot 0 that asks for no resource.
struct PartSpec {
    std::uint32_t slot = 0;
    std::int16_t kind1 = -2;  // +8
    std::int16_t cached = -1; // +2
    std::int16_t kind = 0;    // +6
    std::int16_t handle = -1; // +10
};

// Prepares a directory, model files and a resource pool, then lets tests write records straight
// into memory instead of running a definition file. Results are read back from the records and the
// resource tables, and from the trace of the faked neighbours.
class InstancingTest : public DefinitionTest {
protected:
    void SetUp() override {
        DefinitionTest::SetUp();
        hm::ModelSet files;
        // Each name gets a model, an animation and a texture bank, so a test can use it for any
        // resource kind. CACHED is left out: it is requested through resource_cache_get, which the
        // tests see as a trace line.
        for (const char* name : {"CUBE", "SKIN", "WALK", "RUN", "JUMP"}) {
            files.model(name, hm::cube()).animation(name, hm::spin(hm::cube_parts)).texture_bank(name, hm::TextureBank().solid(7));
        }
        DefinitionImage definition_image;
        definition_image.directory(directory);
        for (const auto& f : files.files()) {
            definition_image.file(f.name, f.bytes);
        }
        definition_image.load(rdram);
        hm::write_instancing_data(image);
        image.word(objects::boss_group_index_word, static_cast<std::uint32_t>(-1));
        // The directory has to be read from the loaded image, and the pool has to exist, before a
        // record can be instantiated with resources.
        call(definition_directory_load, Args().arg(master_name));
        call(resource_pool_create);
        fake_all_neighbours();
    }

    // A defined record of `cls`:`index` with the kind number `kind`, the cube
    // model, a third resource, no kind-2 resource unless given, and parts.
    std::uint32_t define(std::uint32_t record, std::uint8_t cls, std::uint8_t index, std::uint8_t kind, std::vector<PartSpec> parts = {{}},
        std::int16_t kind2 = -1, std::int16_t model = cube_model) {
        // Zeroes the part pointers too, so a slot that `parts` does not mention has no part.
        image.fill(record, record::header_size, 0);
        image.byte(record + record::class_number, cls).byte(record + record::index, index).byte(record + record::kind, kind);
        image.half(record + record::flags, record::flag_defined);
        // These three handles start at -1, meaning that nothing has been acquired yet. Zero would
        // not do, as it is a possible slot number.
        for (const std::uint32_t field : {record::kind0_slot, record::third_handle, record::kind2_slot}) {
            image.half(field + record, 0xFFFF);
        }
        image.half(record + record::model, static_cast<std::uint16_t>(model));
        image.half(record + record::third_resource, skin);
        image.half(record + record::kind2_resource, static_cast<std::uint16_t>(kind2));
        for (const PartSpec& p : parts) {
            // Parts are taken from the part table in order, over all calls of define(), so that no
            // two records share a part.
            const std::uint32_t part_address = part::at(next_part_++);
            // Fields that are not set below read as -1, among them the cached handle and the
            // part's slot, which instantiation has to fill in.
            image.fill(part_address, part::size, 0xFF);
            image.half(part_address + part::kind1_resource, static_cast<std::uint16_t>(p.kind1));
            image.half(part_address + part::cached_resource, static_cast<std::uint16_t>(p.cached));
            image.half(part_address + part::kind, static_cast<std::uint16_t>(p.kind));
            image.half(part_address + part::kind1_handle, static_cast<std::uint16_t>(p.handle));
            image.word(record + record::parts + 4 * p.slot, part_address);
            // Remembers which record owns this part, as "class:index", because the trace shows
            // just the part's address.
            part_labels_[part_address] = std::to_string(cls) + ":" + std::to_string(index);
        }
        return record;
    }

    // Returns the routine's own result: 1 when it did the work, 2 when the record already carried
    // the mark. A non-zero `load` asks for the model as well.
    std::int32_t instantiate(std::uint32_t record, std::uint32_t load) {
        return call(definition_instantiate, Args().arg(record).arg(load)).v0();
    }
    // Handles and slots are signed halfwords in which -1 means none; read unsigned they would show
    // as 65535.
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    std::uint32_t part_of(std::uint32_t record, std::uint32_t slot) const { return image.read_word(record + record::parts + 4 * slot); }
    std::uint32_t name_of(std::int32_t definition) { return call(definition_lookup, Args().arg(definition)).v0_u32(); }
    // The instantiated mark is the top bit of the flags halfword, so a marked record reads as
    // negative.
    bool instantiated(std::uint32_t record) const { return s16(record + record::flags) < 0; }

    // The records whose parts the trace shows being registered, in order
    // (each record's first part registers first).
    std::vector<std::string> registered_records() const {
        std::vector<std::string> out;
        for (const std::string& line : trace()) {
            if (line.rfind("instance_kind_register_animation(", 0) != 0) {
                continue;
            }
            // The part's address is the second argument. The text after the first ", " starts with
            // "0x", so the eight hex digits begin two characters further on.
            const std::size_t start = line.find(", ") + 2;
            const std::uint32_t part_address = static_cast<std::uint32_t>(std::stoul(line.substr(start + 2, 8), nullptr, 16));
            const auto label = part_labels_.find(part_address);
            // A record with several parts registers several times in a row, and the comparison
            // with the last label folds these into one entry. A label may still come up again
            // after a different record.
            if (label != part_labels_.end() && (out.empty() || out.back() != label->second)) {
                out.push_back(label->second);
            }
        }
        return out;
    }

    // Index of the next unused part. It is not reset between calls of define(), so the parts of
    // earlier records stay as they are.
    std::uint32_t next_part_ = 0;
    std::map<std::uint32_t, std::string> part_labels_;
};

TEST_F(InstancingTest, ARecordIsInstantiatedOnceWithItsModelLoaded) {
    // Kind number 7 is what ties the steps together: it becomes the kind-0 slot, the argument of
    // the registration and the index of the render record checked below.
    const std::uint32_t r = define(class9_record::at(5), 9, 5, 7);
    const std::uint32_t p0 = part_of(r, 0);
    EXPECT_EQ(instantiate(r, 1), 1);
    EXPECT_EQ(image.read_half(r + record::flags), record::flag_defined | record::flag_instantiated);
    EXPECT_EQ(s16(r + record::kind0_slot), 7) << "a kind-0 slot is the record's kind number";
    EXPECT_EQ(s16(r + record::third_handle), -1);
    // define() left this field at -1, so the 0 was written by the instantiation.
    EXPECT_EQ(s16(p0 + part::slot), 0);
    const std::uint32_t none = static_cast<std::uint32_t>(-1);
    EXPECT_EQ(trace(),
        (Lines {"instance_kind_register(7)",
            harness::format_call("instance_kind_register_animation", std::vector<std::uint32_t> {7, p0, 7, none, none})}));

    // The model file, loaded through the cache into the pool and fixed up.
    const std::uint32_t entry = models::render_record::at(7);
    EXPECT_EQ(image.read_byte(entry + models::render_record::loaded), 1u);
    EXPECT_EQ(s16(entry + models::render_record::asset_id), cube_model);
    const std::uint32_t model = image.read_word(entry + models::render_record::model);
    // It is the first resource loaded since the pool was created, so it lies at the very start of
    // the pool.
    EXPECT_EQ(model, image.read_word(resources::pool_base_word));
    EXPECT_EQ(image.read_word(model + models::model_resource::vertex_count), 8u);
    // The file holds the vertex position as an offset; after loading it is an address, here the
    // one right behind the header.
    EXPECT_EQ(image.read_word(model + models::model_resource::vertices), model + hm::header_size);
    EXPECT_EQ(image.read_word(resources::resource_load_word), 0u) << "cleared after the load";

    // A second instantiation changes nothing.
    clear_trace();
    // Whole blocks are compared instead of single fields, so any write to the record or its part
    // on the second call would be noticed.
    const auto before = image.read_bytes(r, record::header_size);
    const auto parts_before = image.read_bytes(p0, part::size);
    // The result 2 and the empty trace show that the mark is checked before any work or
    // registration is done.
    EXPECT_EQ(instantiate(r, 1), 2);
    EXPECT_EQ(image.read_bytes(r, record::header_size), before);
    EXPECT_EQ(image.read_bytes(p0, part::size), parts_before);
    EXPECT_TRUE(trace().empty());
}

TEST_F(InstancingTest, WithoutResourcesTheKind2ResourceIsStillAcquired) {
    // A starting value other than 0 shows that the slot comes from the counter. The resource takes
    // slot 3, the counter moves on to 4, and the map keeps 3 under the definition's number.
    image.word(kind2_slot_counter, 3);
    const std::uint32_t r = define(class0_record::at(4), 0, 4, 9, {{}}, skin);
    // A recognisable value, so that an unwanted write to the handle would show.
    image.half(r + record::third_handle, 33);
    EXPECT_EQ(instantiate(r, 0), 1);
    EXPECT_EQ(s16(r + record::kind0_slot), -1);
    EXPECT_EQ(s16(r + record::third_handle), 33) << "kept without the load flag";
    EXPECT_EQ(s16(r + record::kind2_slot), 3) << "the counter's next value";
    EXPECT_EQ(image.read_word(kind2_slot_counter), 4u);
    EXPECT_EQ(s16(kind2_slot_map + 2 * skin), 3);
    const std::uint32_t bank = models::texture_bank::at(3);
    EXPECT_EQ(image.read_byte(bank + models::texture_bank::loaded), 1u);
    EXPECT_EQ(s16(bank + models::texture_bank::asset_id), skin);
    // The fixture filled SKIN's texture bank with the value 7, so its first byte proves that this
    // file's data was loaded.
    EXPECT_EQ(image.read_byte(image.read_word(bank + models::texture_bank::data)), 7u) << "the bank's texels";
    EXPECT_EQ(image.read_byte(models::render_record::at(9) + models::render_record::loaded), 0u) << "no model";
}

TEST_F(InstancingTest, PartsGetTheirSlotsKindsAndResources) {
    // The first kind-1 resource therefore gets slot 4.
    image.word(kind1_slot_counter, 4);
    const std::uint32_t r = define(class3_record::at(2), 3, 2, 12,
        {
            {.slot = 0, .kind1 = walk, .kind = 5}, {.slot = 1, .kind1 = -1, .kind = -1}, // takes slot 0's handle and kind
            {.slot = 3, .kind1 = -2, .cached = cached, .handle = 77},                    // keeps its handle
        });
    // Slot 2 is left without a part, which shows that a gap does not end the walk over the slots:
    // the part in slot 3 is still handled.
    const std::uint32_t p0 = part_of(r, 0), p1 = part_of(r, 1), p3 = part_of(r, 3);
    EXPECT_EQ(instantiate(r, 1), 1);
    EXPECT_EQ(s16(p0 + part::kind1_handle), 4);
    // Slot 1 names no resource of its own, so slot 0 must already have its handle when slot 1 is
    // handled.
    EXPECT_EQ(s16(p1 + part::kind1_handle), 4);
    EXPECT_EQ(s16(p3 + part::kind1_handle), 77);
    EXPECT_EQ(s16(p1 + part::kind), 5);
    EXPECT_EQ(s16(p3 + part::kind), 0);
    // CACHED is definition 4, so the expected handle is 4 % 25 = 4.
    EXPECT_EQ(s16(p3 + part::cached_handle), cached % 25) << "the cache's handle";
    EXPECT_EQ(s16(p0 + part::slot), 0);
    EXPECT_EQ(s16(p1 + part::slot), 1);
    EXPECT_EQ(s16(p3 + part::slot), 3);
    // The animation named by WALK in kind-1 slot 4.
    const std::uint32_t anim = models::anim_resource::at(4);
    EXPECT_EQ(image.read_byte(anim + models::anim_resource::loaded), 1u);
    EXPECT_EQ(image.read_word(anim + models::anim_resource::frame_count), 4u);
    const auto lines = trace();
    // Looks for the call anywhere in the trace, because the registrations of the kind and of the
    // parts are listed there too.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  harness::format_call("resource_cache_get", std::vector<std::uint32_t> {cached, name_of(cached)})),
        lines.end());
}

TEST_F(InstancingTest, SlotMapsFillOnceAndKind1And2SlotsAreNeverReused) {
    // The reset word makes the first acquisition of its kind forget the map.
    image.word(kind1_map_reset_word, 1).word(kind2_map_reset_word, 1).word(kind0_map_reset_word, 1);
    // Different starting values for the two counters keep a mix-up of the kinds from passing
    // unnoticed.
    image.word(kind1_slot_counter, 10).word(kind2_slot_counter, 20);
    // The last argument is the definition number in all three helpers. Kinds 1 and 2 draw their
    // slot from a counter, whereas for kind 0 the caller proposes the slot.
    auto kind1 = [&](std::int32_t definition) { return call(resource_acquire_kind1, Args().arg(0u).arg(-1).arg(0u).arg(definition)).v0(); };
    auto kind2 = [&](std::int32_t definition) { return call(resource_acquire_kind2, Args().arg(-1).arg(0u).arg(definition)).v0(); };
    auto kind0 = [&](std::int32_t slot, std::int32_t definition) {
        return call(resource_acquire_kind0, Args().arg(slot).arg(-1).arg(0u).arg(definition)).v0();
    };
    EXPECT_EQ(kind1(walk), 10);
    EXPECT_EQ(image.read_word(kind1_map_reset_word), 0u);
    // 999 is the highest definition number the directory can hold, so the fill reached the end of
    // the map.
    EXPECT_EQ(s16(kind1_slot_map + 2 * 999), -1) << "filled with -1";
    image.half(kind1_slot_map + 2 * 500, 9); // written after the fill: kept from now on
    EXPECT_EQ(kind1(run), 11);
    EXPECT_EQ(kind1(walk), 10) << "a definition keeps its slot";
    // The 9 survives two further acquisitions: the reset word was cleared by the first one, so the
    // map is not filled again.
    EXPECT_EQ(s16(kind1_slot_map + 2 * 500), 9);

    EXPECT_EQ(kind2(skin), 20);
    EXPECT_EQ(kind2(jump), 21);
    EXPECT_EQ(kind0(40, cube_model), 40);
    // The proposed slot 41 is ignored, since the map already has slot 40 for this definition.
    EXPECT_EQ(kind0(41, cube_model), 40) << "the model keeps its first slot";

    // A pool reset reloads the resources but keeps every mapping and counter.
    call(resource_pool_reset);
    EXPECT_EQ(kind1(walk), 10);
    // JUMP has a kind-2 slot already, but the kinds have separate maps. Here it is new and gets
    // 12, after 10 and 11; RUN likewise gets 22 as a kind-2 resource.
    EXPECT_EQ(kind1(jump), 12);
    EXPECT_EQ(kind2(skin), 20);
    EXPECT_EQ(kind2(run), 22);
    EXPECT_EQ(image.read_byte(models::anim_resource::at(10) + models::anim_resource::loaded), 1u) << "loaded again";
    EXPECT_EQ(s16(models::anim_resource::at(12) + models::anim_resource::asset_id), jump);
}

TEST_F(InstancingTest, ReportsOfTheGame) {
    const std::uint32_t undefined = class9_record::at(1);
    // Without the defined flag the routine has to stop before it reads the record's other fields.
    image.half(undefined + record::flags, 0);
    EXPECT_EQ(expect_fatal_stop([&] { instantiate(undefined, 1); }), "not defined");

    const std::uint32_t r = define(class9_record::at(2), 9, 2, 8);
    // The faked registration answers -1, which the caller must treat as a failure and not store as
    // a slot.
    fake_neighbour(address_of::instance_kind_register).returns(-1);
    EXPECT_EQ(expect_fatal_stop([&] { instantiate(r, 1); }), "no instance kind");
}

// Building a resource name from a definition without a name would read
// address 0: it stops naming the record and the number. Without the load
// flag the model's name is not needed.
TEST_F(InstancingTest, ANamelessDefinitionStopsNamingTheRecord) {
    // `expected` is a format string: the record's address is filled in when the case runs.
    struct Case {
        const char* what;
        std::vector<PartSpec> parts;
        std::int16_t kind2;
        std::int16_t model;
        const char* expected;
    };
    // One record serves all cases. define() rewrites it each time, so the stop in one case leaves
    // nothing behind for the next.
    const std::uint32_t r = class9_record::at(6);
    const Case cases[] = {
        {"model", {{}}, -1, no_name, "definition_instantiate: record 9:6 (0x%08X) names definition 0, which has no name"},
        {"kind-2 resource", {{}}, no_name, cube_model, "definition_instantiate: record 9:6 (0x%08X) names definition 0, which has no name"},
        {"part resource", {{.kind1 = no_name}}, -1, cube_model,
            "definition_file_name: record 9:6 (0x%08X) names definition 0, which has no name"},
        {"cached part resource", {{.cached = no_name}}, -1, cube_model,
            "definition_instantiate: part 0 of record 9:6 (0x%08X) names definition 0, which has no name"},
    };
    // The load flag is set throughout, so the model's name is needed too. The cases other than
    // "model" therefore use the cube model, to get past that check and reach the name they are
    // about.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        define(r, 9, 6, 3, c.parts, c.kind2, c.model);
        char expected[160];
        std::snprintf(expected, sizeof expected, c.expected, r);
        EXPECT_EQ(expect_fatal_stop([&] { instantiate(r, 1); }), expected);
    }
    // The model still has no name, but without the load flag it is not looked up. No kind-2
    // resource is given, because that one would be acquired even so.
    define(r, 9, 6, 3, {{}}, -1, no_name);
    EXPECT_EQ(instantiate(r, 0), 1);
}

TEST_F(InstancingTest, ResettingClearsEveryMarkButClass1s) {
    // A run of records of equal size. `cleared` tells whether the reset is expected to remove
    // their marks.
    struct Pool {
        std::uint32_t first, size, count;
        bool cleared;
    };
    // The class-8 records are not in a table of their own but inside the boss group, here group 0.
    // The reset covers the first class8_reset_entries of them; the last row of the list checks
    // that entry 5 keeps its mark.
    const std::uint32_t class8 = objects::boss_group::at(0) + class8_record::first;
    const Pool pools[] = {
        {class9_records, class9_record::size, class9_record::count, true},
        {class0_records, class0_record::size, class0_record::count, true},
        {class3_records, class3_record::size, class3_record::count, true},
        {class45_records, class45_record::size, class45_record::count, true},
        {class7_records, class7_record::size, class7_record::count, true},
        {class2_record, 88, 1, true},
        {class6_records, class6_record::size, class6_record::count, true},
        {class8, class8_record::size, class8_reset_entries, true},
        {class1_records, class1_record::size, class1_record::count, false},
        {class8 + class8_record::size * 5, class8_record::size, 1, false},
    };
    // The marks are written everywhere before the reset runs and read back afterwards, so a reset
    // that reached into a neighbouring pool would be noticed. 0xC123 without its top bit is
    // 0x4123; the other bits, including the defined flag, have to survive.
    for (const Pool& p : pools) {
        for (std::uint32_t i = 0; i < p.count; ++i) {
            image.half(p.first + p.size * i + record::flags, 0xC123);
        }
    }
    call(definitions_reset_instances);
    for (const Pool& p : pools) {
        for (std::uint32_t i = 0; i < p.count; ++i) {
            EXPECT_EQ(image.read_half(p.first + p.size * i + record::flags), p.cleared ? 0x4123 : 0xC123)
                << std::hex << p.first << " " << i;
        }
    }
}

// ---- Level preparation -----------------------------------------------------------

class LevelPreparationTest : public InstancingTest {
protected:
    // Every record of every class a preparation may name, each with a part
    // of its own so that the trace tells the records apart.
    void define_all() {
        // Starts again at the first part and forgets the old labels, so the function can be called
        // once per case. The same addresses are then given to the same records again.
        next_part_ = 0;
        part_labels_.clear();
        // Kind numbers are handed out in the order of definition. Class 9 goes first, so a class-9
        // record's kind equals its index, which a later test relies on for 9:150. The counter has
        // eight bits and would wrap to 0 after 255.
        std::uint8_t kind = 0;
        // Defines a whole table of records through its `at` function; the label uses the class
        // number given here.
        auto each = [&](std::uint8_t cls, std::uint32_t count, std::uint32_t (*at)(std::uint32_t)) {
            for (std::uint32_t i = 0; i < count; ++i) {
                define(at(i), cls, static_cast<std::uint8_t>(i), kind++);
            }
        };
        each(9, class9_record::count, class9_record::at);
        each(0, class0_record::count, class0_record::at);
        each(1, class1_record::count, class1_record::at);
        each(3, class3_record::count, class3_record::at);
        each(4, class45_record::count, class45_record::at);
        each(6, class6_record::count, class6_record::at);
        each(7, class7_record::count, class7_record::at);
        // Two class-8 records are enough, as the boss group used by the tests has an entry count
        // of 2.
        for (std::uint32_t n = 0; n < 2; ++n) {
            define(objects::boss_group::at(0) + class8_record::first + class8_record::size * n, 8, static_cast<std::uint8_t>(n), kind++);
        }
        // The class-2 record: parts in slots 0, 1 and 8 (bytes 8..15 of the
        // last two are copied on its first instantiation).
        define(class2_record, 2, 0, kind++, {{.slot = 0}, {.slot = 1, .handle = 55}, {.slot = 8, .kind1 = run}});
        // The two parts get different bytes so that a copy taken from the wrong part would show.
        image.bytes(part_of(class2_record, 1) + 12, {0x11, 0x12, 0x13, 0x14});
        image.bytes(part_of(class2_record, 8) + 12, {0x81, 0x82, 0x83, 0x84});
        // The shared parts: one falls back on slot 8's handle, one keeps its
        // own, one falls back on slot 1's, one names a resource.
        const std::int16_t shared_kind1[] = {-1, -2, -1, walk};
        // The shared parts belong to no record and so get no label; registered_records() would
        // pass over them.
        for (std::uint32_t k = 0; k < shared_part_capacity; ++k) {
            image.fill(shared_parts + part::size * k, part::size, 0xFF);
            image.half(shared_parts + part::size * k + part::kind1_resource, static_cast<std::uint16_t>(shared_kind1[k]));
        }
    }

    // Fills group k and sets the wave's group count to k + 1. Groups have to be written in
    // ascending order, as a lower k written last would cut the list short.
    void wave_group(std::uint32_t k, std::uint8_t cls, std::uint8_t type, std::int16_t count = 0) {
        const std::uint32_t g = waves::wave_group::at(k);
        image.byte(g + waves::wave_group::object_class, cls).byte(g + waves::wave_group::type, type);
        image.half(g + waves::wave_group::count, static_cast<std::uint16_t>(count));
        image.word(waves::wave_record::field(waves::wave_record::group_count), k + 1);
    }
    // -1 in both fields tells the preparation that the wave has no arena layout and no round,
    // which leaves the fixed records and the wave's groups.
    void no_layout_no_round() {
        image.word(waves::wave_record::field(waves::wave_record::arena_layout), static_cast<std::uint32_t>(-1));
        image.word(waves::wave_record::field(waves::wave_record::round_index), static_cast<std::uint32_t>(-1));
    }
    // The modes used here are 1, 2 and 3. They differ in which records they bring in after the
    // fixed set, and mode 3 brings in none.
    void prepare(std::uint32_t mode) { call(definitions_prepare_level, Args().arg(mode)); }

    // Builds labels in the format registered_records() returns, for separate indexes in the order
    // given.
    static std::vector<std::string> labels(std::uint32_t cls, std::initializer_list<std::uint32_t> indexes) {
        std::vector<std::string> out;
        for (const std::uint32_t i : indexes) {
            out.push_back(std::to_string(cls) + ":" + std::to_string(i));
        }
        return out;
    }
    // The same for a run of indexes, with `last` included: range(6, 0, 3) gives four labels.
    static std::vector<std::string> range(std::uint32_t cls, std::uint32_t first, std::uint32_t last) {
        std::vector<std::string> out;
        for (std::uint32_t i = first; i <= last; ++i) {
            out.push_back(std::to_string(cls) + ":" + std::to_string(i));
        }
        return out;
    }
    static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> lists) {
        std::vector<std::string> out;
        for (const auto& l : lists) {
            out.insert(out.end(), l.begin(), l.end());
        }
        return out;
    }
    // What every preparation but mode 3 instantiates first.
    static std::vector<std::string> fixed_set() {
        // The order is part of the expectation. 9:149 is in this list, which matters in mode 1,
        // where it comes without resources.
        return join({range(9, 170, 179), range(9, 97, 122), labels(9, {38, 149, 59, 90, 91, 92, 93, 220, 94, 95, 96, 58})});
    }
    std::uint8_t summary() const { return image.read_byte(waves::level_summary::flags); }
    std::int16_t class1_total() const { return s16(waves::level_summary::class1_total); }
    std::int16_t class3_total() const { return s16(waves::level_summary::class3_total); }
};

TEST_F(LevelPreparationTest, Mode3OnlyClearsTheSummary) {
    define_all();
    // Starting from all ones shows which bits are cleared: the upper four go and the lower four
    // stay, giving 0x0F.
    image.byte(waves::level_summary::flags, 0xFF);
    image.half(waves::level_summary::class1_total, 9).half(waves::level_summary::class3_total, 9);
    prepare(3);
    EXPECT_EQ(summary(), 0x0F);
    EXPECT_EQ(class1_total(), 0);
    EXPECT_EQ(class3_total(), 0);
    EXPECT_TRUE(trace().empty());
}

TEST_F(LevelPreparationTest, Mode1AddsTwoRecordsWithResources) {
    define_all();
    prepare(1);
    // 9:149 is not listed again at the end: it was instantiated with the fixed set, so the later
    // request for it with resources does nothing.
    EXPECT_EQ(registered_records(), join({fixed_set(), labels(9, {150})}));
    EXPECT_EQ(s16(class9_record::at(149) + record::kind0_slot), -1) << "149 came without resources first";
    // The slot is the record's kind number, and define_all() gave 9:150 the kind 150.
    EXPECT_EQ(s16(class9_record::at(150) + record::kind0_slot), 150);
}

// The wave's groups, one per case: what each instantiates (first times
// only) and how it leaves the summary.
TEST_F(LevelPreparationTest, WaveGroupsPullInTheirCompanions) {
    struct Group {
        std::uint8_t cls, type;
        std::int16_t count;
    };
    struct Case {
        const char* what;
        std::vector<Group> groups;
        std::vector<std::string> records;
        std::uint8_t summary;
        std::int16_t class1_total, class3_total;
    };
    // Each row lists the records that appear after the fixed ones. Companions can bring companions
    // of their own: type 10 pulls in 0:14, which pulls in 1:11. The totals add up the group
    // counts, so the class 1 row gives 5 + 4 = 9. Class 3 pulls in 3:5 when a class 7 group of
    // type 4 came before it, not when alone. The class 7 type 2 row is empty because the class-7
    // records were already instantiated with the fixed ones.
    const Case cases[] = {
        {"class 0 type 20", {{0, 20, 3}}, labels(0, {20, 33, 34, 24}), 0, 0, 0},
        {"class 0 type 28", {{0, 28, 3}}, join({labels(0, {28}), labels(9, {35})}), 0x80, 0, 0},
        {"class 0 type 10", {{0, 10, 3}}, join({labels(0, {10, 14}), labels(1, {11})}), 0, 0, 0},
        {"class 0 types 4, 14, 18", {{0, 4, 1}, {0, 14, 1}, {0, 18, 1}},
            join({labels(0, {4}), labels(1, {9}), labels(0, {14}), labels(1, {11}), labels(0, {18, 22})}), 0, 0, 0},
        {"class 1", {{1, 2, 5}, {1, 3, 4}}, labels(1, {2, 3}), 0x20, 9, 0},
        {"class 3 alone", {{3, 1, 2}}, labels(3, {1}), 0, 0, 2},
        {"class 7 type 4, then class 3", {{7, 4, 1}, {3, 1, 2}}, labels(3, {1, 5}), 0x10, 0, 2},
        {"class 7 type 2", {{7, 2, 1}}, {}, 0, 0, 0},
        {"class 9", {{9, 7, 1}}, labels(9, {7}), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewrites every record as not yet instantiated. Without this, records from the previous
        // case would be skipped and be absent from the trace.
        define_all();
        no_layout_no_round();
        // The groups of the previous case are still in memory; the count of 0 hides them until
        // wave_group() raises it again.
        image.word(waves::wave_record::field(waves::wave_record::group_count), 0);
        for (std::uint32_t k = 0; k < c.groups.size(); ++k) {
            wave_group(k, c.groups[k].cls, c.groups[k].type, c.groups[k].count);
        }
        prepare(2);
        std::vector<std::string> seen = registered_records();
        // Everything after the fixed records of the objects code (9:189).
        const auto last_fixed = std::find(seen.begin(), seen.end(), "9:189");
        // Has to be fatal for the test, since the next line steps one past this position.
        ASSERT_NE(last_fixed, seen.end());
        EXPECT_EQ(std::vector<std::string>(last_fixed + 1, seen.end()), c.records);
        EXPECT_EQ(summary(), c.summary);
        EXPECT_EQ(class1_total(), c.class1_total);
        EXPECT_EQ(class3_total(), c.class3_total);
        // registered_records() reads the whole trace, so the lines of this case must be gone
        // before the next one.
        clear_trace();
    }
}

// Mode 2 over a wave with an arena layout, a round and a boss group: the
// order of the records, the class-2 record's copies on its first
// instantiation only, the shared parts and the boss's chain table.
TEST_F(LevelPreparationTest, Mode2PreparesTheLevelInOrder) {
    // The first two kind-1 resources therefore get 30 and 31. RUN, in slot 8 of the class-2
    // record, comes before WALK, which is named by the last shared part.
    image.word(kind1_slot_counter, 30);
    define_all();
    // With a layout and a round set, more class-1 and class-0 records follow 9:189 than in the
    // cases above. The class-0 ones, 3, 7 and 12, are the member types written below.
    image.word(waves::wave_record::field(waves::wave_record::arena_layout), 5);
    image.word(waves::wave_record::field(waves::wave_record::round_index), 0);
    image.word(waves::current_round_record_word, round_block);
    // Two groups of different sizes, so that the walk has to use each group's own member count.
    // The expected order goes through group 0 completely and then group 1.
    image.word(round_block + waves::round_record::group_count, 2);
    const std::uint32_t g0 = waves::round_group::at(round_block, 0), g1 = waves::round_group::at(round_block, 1);
    image.word(g0 + waves::round_group::member_count, 2).word(g1 + waves::round_group::member_count, 1);
    image.word(waves::round_group::member(g0, 0) + waves::round_group::member_type, 3);
    image.word(waves::round_group::member(g0, 1) + waves::round_group::member_type, 7);
    image.word(waves::round_group::member(g1, 0) + waves::round_group::member_type, 12);
    // The class-8 group stands for the boss. It comes before the class-0 group, so 0:2 is the last
    // record in the expected order.
    wave_group(0, 8, 0);
    wave_group(1, 0, 2, 1);
    image.word(objects::boss_group::at(0) + objects::boss_group::entry_count, 2);
    // Each pair is a class-9 number and a class-0 type. The expected order has 9:40 and 9:41, then
    // 0:6 with its companion 0:33, then 9:0. The -1 beside 40 stands for no type, and types 8 and
    // 9, beside the numbers 0 and -1, must not appear.
    const std::int32_t chain[][2] = {{40, -1}, {41, 6}, {0, 8}, {-1, 9}};
    for (std::uint32_t k = 0; k < std::size(chain); ++k) {
        image.word(objects::boss_timed_spawn::at(k) + objects::boss_timed_spawn::class9_index, static_cast<std::uint32_t>(chain[k][0]));
        image.word(objects::boss_timed_spawn::at(k) + objects::boss_timed_spawn::class0_type, static_cast<std::uint32_t>(chain[k][1]));
    }

    prepare(2);
    // The lists follow the order of work: the fixed set, the class-2 record and the general
    // classes, the layout and round, then the boss with its chain table, and last the remaining
    // wave group.
    const auto expected = join({fixed_set(), labels(2, {0}), range(6, 0, 3), range(4, 0, 10), range(7, 0, 15),
        labels(9, {10, 11, 12, 13, 14, 19, 23, 24, 25, 32, 33, 143, 187, 188, 190, 189}), labels(1, {13, 10}), labels(0, {3, 7, 12}),
        labels(8, {0, 1}), labels(9, {40, 41}), labels(0, {6, 33}), labels(9, {0}), labels(0, {2})});
    EXPECT_EQ(registered_records(), expected);
    EXPECT_EQ(summary(), 0x40);
    EXPECT_FALSE(instantiated(class0_record::at(8))) << "the chain's first walk stops at class-9 number 0";
    // The class-7 records are marked as instantiated and yet have no kind-0 slot, since the slot
    // is filled in with the load flag alone.
    EXPECT_EQ(s16(class7_record::at(0) + record::kind0_slot), -1) << "class 7 without resources";

    // The class-2 record: counted, its two parts copied, the shared parts resolved.
    const std::uint32_t slot1 = part_of(class2_record, 1), slot8 = part_of(class2_record, 8);
    EXPECT_EQ(image.read_word(class2_instantiation_count), 1u);
    // Copy 0 belongs to slot 8 and copy 1 to slot 1. The eight bytes from offset 8 include the
    // handle at offset 10, so the match shows that slot 8 was copied after its handle had become
    // 30.
    EXPECT_EQ(image.read_bytes(class2_part_copies[0], 8), image.read_bytes(slot8 + 8, 8));
    EXPECT_EQ(image.read_bytes(class2_part_copies[1], 8), image.read_bytes(slot1 + 8, 8));
    EXPECT_EQ(s16(slot8 + part::kind1_handle), 30) << "RUN in the first kind-1 slot";
    // The four shared parts, in order: -1 took slot 8's handle, -2 kept its own -1, the second -1
    // took slot 1's 55, and the last acquired WALK.
    EXPECT_EQ(s16(shared_parts + part::kind1_handle), 30);
    EXPECT_EQ(s16(shared_parts + part::size + part::kind1_handle), -1);
    EXPECT_EQ(s16(shared_parts + 2 * part::size + part::kind1_handle), 55);
    EXPECT_EQ(s16(shared_parts + 3 * part::size + part::kind1_handle), 31) << "WALK in the next";

    // The next level: counted again, the copies stay as they were.
    call(definitions_reset_instances);
    // Changes the source of copy 0, so a copy made again on the second instantiation would differ
    // from the first.
    image.bytes(slot8 + 12, {0, 0, 0, 0});
    // Sixteen bytes from the first copy take in the second one as well.
    const auto copies = image.read_bytes(class2_part_copies[0], 16);
    prepare(2);
    EXPECT_EQ(image.read_word(class2_instantiation_count), 2u);
    EXPECT_EQ(image.read_bytes(class2_part_copies[0], 16), copies);
}

TEST_F(LevelPreparationTest, ABadWaveClassStops) {
    // These class numbers have no meaning for a wave group, although records of some of them
    // exist: the class-2, class-4 and class-6 records are instantiated elsewhere in the
    // preparation.
    for (const std::uint8_t cls : {2, 4, 5, 6, 10}) {
        define_all();
        no_layout_no_round();
        // The group's type does not matter here; the class alone leads to the stop, and the
        // message names it.
        wave_group(0, cls, 1);
        EXPECT_EQ(expect_fatal_stop([&] { prepare(2); }), "bad wave class " + std::to_string(cls));
        call(definitions_reset_instances);
    }
}

TEST_F(LevelPreparationTest, ARoundWithoutItsRecordStops) {
    define_all();
    no_layout_no_round();
    // The wave names round 2, but the test sets no current round record. The preparation has to
    // stop instead of reading the groups through that word.
    image.word(waves::wave_record::field(waves::wave_record::round_index), 2);
    EXPECT_EQ(expect_fatal_stop([&] { prepare(2); }), "definitions_prepare_level: the wave has a round but no round record is loaded");
}

// ---- End to end ------------------------------------------------------------------

constexpr std::uint32_t boot_name = 0x80440000u;

// Built on DefinitionTest directly, not on InstancingTest, because here the records must come from
// a definition file and not from define().
class BootPreparationTest : public DefinitionTest {};

// A boot definition file defines the records of mode 1; the preparation then
// instantiates all of them and loads 9:150's model from its file.

TEST_F(BootPreparationTest, Mode1InstantiatesTheBootFilesRecords) {
    const CommandCatalog catalog = CommandCatalog::engine_commands();
    // The file's records are written against this table and are run with it after the boot load,
    // so it has to be placed in the image together with the file.
    const CommandTable boot(catalog, boot_commands,
        {"defscript_stop", "defscript_begin_object", "defscript_set_field_8002F128", "defscript_set_field_8002F1DC", "defscript_begin_part",
            "defscript_set_field_8002F29C", "defscript_end_object"});
    // The same numbers as fixed_set(), followed by 150: all the records that mode 1 asks for. One
    // that was left out would be undefined and stop the preparation.
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t i = 170; i <= 179; ++i) {
        indexes.push_back(i);
    }
    for (std::uint32_t i = 97; i <= 122; ++i) {
        indexes.push_back(i);
    }
    for (const std::uint32_t i : {38u, 149u, 59u, 90u, 91u, 92u, 93u, 220u, 94u, 95u, 96u, 58u, 150u}) {
        indexes.push_back(i);
    }
    DefinitionFile file(boot);
    for (const std::uint32_t i : indexes) {
        // Just 9:150 names the cube, the one model file this image contains. The other records
        // name SKIN, for which there is no file here; this works because mode 1 instantiates them
        // without loading their models.
        file.command("defscript_begin_object", {9, i})
            .command("defscript_set_field_8002F128", {i == 150 ? cube_model : skin, 256})
            .command("defscript_set_field_8002F1DC", {skin})
            .command("defscript_begin_part", {0})
            .command("defscript_set_field_8002F29C", {-2, 0, 0, 0, 0})
            .command("defscript_end_object");
    }
    file.command("defscript_stop");
    DefinitionImage definition_image;
    definition_image.table(boot).directory(directory).file("BOOT.DEF", file);
    // The size of 64 puts the first corner at -64, a value the last checks look for in the loaded
    // vertices.
    const hm::ModelSet models = hm::ModelSet().model("CUBE", hm::cube(64));
    for (const auto& f : models.files()) {
        definition_image.file(f.name, f.bytes);
    }
    definition_image.load(rdram);
    hm::write_instancing_data(image);
    image.word(objects::boss_group_index_word, static_cast<std::uint32_t>(-1));
    image.string(boot_name, "BOOT.DEF");
    fake_all_neighbours();

    // The order matters: the reset empties the tables, the boot load then fills in the records and
    // the directory, and the pool must exist before the preparation loads the model.
    call(definitions_reset);
    call(definitions_boot_load, Args().arg(boot_name));
    call(resource_pool_create);
    call(definitions_prepare_level, Args().arg(1));

    for (const std::uint32_t i : indexes) {
        // The mark is the top bit of the flags, so an instantiated record reads as negative.
        EXPECT_LT(static_cast<std::int16_t>(image.read_half(class9_record::at(i) + record::flags)), 0) << "9:" << i;
    }
    const std::uint32_t r150 = class9_record::at(150);
    const std::int16_t slot = static_cast<std::int16_t>(image.read_half(r150 + record::kind0_slot));
    // The kind number was assigned while the file was loaded and not chosen by the test, so the
    // slot is compared with the record's own kind byte.
    EXPECT_EQ(slot, image.read_byte(r150 + record::kind));
    const std::uint32_t entry = models::render_record::at(static_cast<std::uint32_t>(slot));
    // Ends the test if the model is not loaded, because the lines below follow the addresses
    // stored in this entry.
    ASSERT_EQ(image.read_byte(entry + models::render_record::loaded), 1u);
    const std::uint32_t model = image.read_word(entry + models::render_record::model);
    const std::uint32_t vertices = image.read_word(model + models::model_resource::vertices);
    EXPECT_EQ(image.read_word(model + models::model_resource::vertex_count), 8u);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(vertices + models::model_vertex::x)), -64) << "the cube's first corner";
    // 9:149 is instantiated as well, but without resources, so it has no slot.
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(class9_record::at(149) + record::kind0_slot)), -1);
}

} // namespace
