// Object-definition records: the begin command's selection and defaults per
// class, the field and part commands, and the end command's checks.
#include "harness/definitions.h"

#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include <string>
#include <vector>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using harness::Args;
namespace address_of = korvalis::address_of;

// Bit 15 of the flags marks an instantiated record, and 0x2B2B has it clear, so a begin writes its
// defaults. A byte that is still 0x2B afterwards was not written.
constexpr std::uint8_t fill = 0x2B; // its halfwords are positive: not instantiated

// The commands share one current record, chosen by the begin command, and field commands write to
// whatever it selected. A test therefore begins a record first and then checks the memory at the
// returned address.
class ObjectDefinitionsTest : public DefinitionTest {
protected:
    void SetUp() override {
        DefinitionTest::SetUp();
        DefinitionImage().load(rdram);
        // -1 means that no boss group is being defined. With a group set, a begin would create a
        // class-8 entry and ignore the class and index given to it.
        image.word(objects::boss_group_index_word, static_cast<std::uint32_t>(-1));
    }

    // The address is taken from the game's own word, so the tests can compare it with the expected
    // record, also for class 8, where it depends on a count.
    std::uint32_t begin(std::uint32_t cls, std::uint32_t index) {
        command(defscript_begin_object, {cls, index});
        return word(current_record_word);
    }
    // A defined record of class 1 with everything the end command asks for.
    std::uint32_t complete_record() {
        // The 7 is the number that later reports carry. The part has to be begun before its
        // resource is given, because that command writes to the part begun last.
        const std::uint32_t r = begin(1, 2);
        command(defscript_set_field_8002EE24, {7});
        command(defscript_set_field_8002F128, {12, 300});
        command(defscript_set_field_8002F1DC, {13});
        command(defscript_begin_part, {0});
        command(defscript_set_field_8002F29C, {14, 0, 0, 0, 0});
        return r;
    }

    std::uint32_t word(std::uint32_t a) const { return image.read_word(a); }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
};

TEST_F(ObjectDefinitionsTest, BeginSelectsTheClasssRecordAndWritesItsDefaults) {
    // Class 0 appears with many indexes because its behaviour depends on the index. Classes 4 and
    // 5 use the same record table and differ in their behaviour.
    const struct {
        std::uint32_t cls, index, record, behaviour;
    } cases[] = {
        {0, 0, class0_record::at(0), address_of::behaviour_burrower},
        {0, 6, class0_record::at(6), address_of::behaviour_prowler},
        {0, 12, class0_record::at(12), address_of::behaviour_nester},
        {0, 16, class0_record::at(16), address_of::behaviour_spinner},
        {0, 17, class0_record::at(17), address_of::behaviour_hover_nester},
        {0, 24, class0_record::at(24), address_of::behaviour_brooder},
        {0, 25, class0_record::at(25), address_of::behaviour_trail_hunter},
        {0, 29, class0_record::at(29), address_of::behaviour_hover},
        {0, 30, class0_record::at(30), address_of::behaviour_idle_30},
        {0, 31, class0_record::at(31), address_of::behaviour_stalk8},
        {0, 32, class0_record::at(32), address_of::behaviour_idle_32},
        {0, 34, class0_record::at(34), address_of::behaviour_stalk16},
        {0, 35, class0_record::at(35), address_of::behaviour_cycle_out},
        {1, 15, class1_record::at(15), address_of::class1_behaviour},
        {2, 9, class2_record, address_of::player_update},
        {3, 7, class3_record::at(7), address_of::class3_behaviour},
        {4, 3, class45_record::at(3), address_of::class4_behaviour},
        {5, 10, class45_record::at(10), address_of::class5_behaviour},
        {6, 3, class6_record::at(3), address_of::companion_behaviour},
        {7, 15, class7_record::at(15), address_of::pickup_update},
        {9, 243, class9_record::at(243), address_of::class9_behaviour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.cls) + " index " + std::to_string(c.index));
        const std::uint32_t r = c.record;
        // 104 bytes reach to the end of the class-0 arrival time at +0x64, so the checks behind
        // the header also start from the pattern.
        image.fill(r, 104, fill);
        // Both words start with values the begin must not keep: of 0x105 just the low byte 5 fits
        // the record, and the marker 3 must become -1.
        image.word(definition_counter_word, 0x105).word(begin_marker_word, 3);
        EXPECT_EQ(begin(c.cls, c.index), r);
        EXPECT_EQ(word(record_initialised_word), 1u);
        EXPECT_EQ(word(last_class_word), c.cls);
        EXPECT_EQ(s32(begin_marker_word), -1);

        EXPECT_EQ(image.read_byte(r + 0x00), c.cls);
        EXPECT_EQ(image.read_byte(r + 0x01), 5u) << "the counter's low byte";
        EXPECT_EQ(image.read_byte(r + 0x02), c.cls == 2 ? 0u : c.index);
        // Class 2 has a single record, so index 9 selects that one and 0 is stored.
        EXPECT_EQ(image.read_byte(r + 0x03), 0u);
        EXPECT_EQ(s16(r + 0x04), 0);
        EXPECT_EQ(image.read_half(r + 0x06), 0x4000u);
        EXPECT_EQ(s32(r + 0x08), 20);
        EXPECT_EQ(s32(r + 0x0C), 256);
        EXPECT_EQ(s16(r + 0x10), 0);
        EXPECT_EQ(s16(r + 0x12), 1);
        // Index 34 of class 0 is the one case in this table that starts with 128, half of the
        // usual 256.
        EXPECT_EQ(s16(r + 0x14), c.cls == 0 && c.index == 34 ? 128 : 256);
        EXPECT_EQ(s16(r + 0x16), 0);
        EXPECT_EQ(s16(r + 0x18), 0);
        EXPECT_EQ(s16(r + 0x1A), 0x7FFF);
        // -1 stands for "not given" in these halfwords. The resource commands and the end command
        // depend on it to tell a missing resource from resource 0.
        for (std::uint32_t f = 0x1C; f <= 0x26; f += 2) {
            EXPECT_EQ(s16(r + f), -1) << "+0x" << std::hex << f;
        }
        // The eleven words from +0x28 to +0x50 start as null.
        for (std::uint32_t f = 0x28; f < 0x54; f += 4) {
            EXPECT_EQ(word(r + f), 0u) << "+0x" << std::hex << f;
        }
        EXPECT_EQ(word(r + 0x54), c.behaviour);

        // Behind the header.
        if (c.cls == 0) {
            EXPECT_EQ(s16(r + 0x5A), c.index >= 5 && c.index <= 8 ? 1 : 4);
            EXPECT_EQ(word(r + 0x64), 0u);
        } else if (c.cls == 4 || c.cls == 5) {
            EXPECT_EQ(s32(r + 0x58), 10000);
        } else {
            // For the other classes the bytes from +0x58 on keep the pattern, so a script has to
            // set whatever it needs there.
            EXPECT_EQ(word(r + 0x58), 0x2B2B2B2Bu) << "not the begin command's";
        }
    }
}

TEST_F(ObjectDefinitionsTest, ClassZeroIndexesFiveToEightSpawnOne) {
    // The indexes on both sides of each limit: 4 and 9 keep the usual 4, 5 and 8 get 1.
    for (std::uint32_t index : {4u, 5u, 8u, 9u}) {
        begin(0, index);
        EXPECT_EQ(s16(class0_record::at(index) + 0x5A), index == 4 || index == 9 ? 4 : 1) << index;
    }
}

TEST_F(ObjectDefinitionsTest, ABossGroupMakesClassEightEntriesOfItsBlock) {
    // The entries of a group follow a 4-byte head and are 96 bytes each. With three already
    // counted, the new one is at 4 + 96 * 3 = 292 from the start of the block.
    image.word(objects::boss_group_index_word, 2).word(class8_count_word, 3);
    const std::uint32_t block = objects::boss_group::at(2);
    EXPECT_EQ(begin(1, 5), block + 4 + 96 * 3) << "the class and index words are not read";
    EXPECT_EQ(image.read_byte(block + 4 + 96 * 3), 8u);
    EXPECT_EQ(image.read_byte(block + 4 + 96 * 3 + 2), 3u);
    EXPECT_EQ(word(block + 4 + 96 * 3 + 0x54), address_of::func_80010A3C);
    EXPECT_EQ(word(last_class_word), 8u);
    // Another class and index still give the next entry, number 4, and the count moves on to 5.
    EXPECT_EQ(begin(0, 0), block + 4 + 96 * 4);
    EXPECT_EQ(word(class8_count_word), 5u);
}

TEST_F(ObjectDefinitionsTest, ABeginOfAnInstantiatedRecordOnlySelectsIt) {
    const std::uint32_t r = class0_record::at(3);
    image.fill(r, 104, fill);
    // 0xC000 has bit 15 set, the mark of an instantiated record. The arrival time of 99 is there
    // to show that selection clears it.
    image.half(r + record::flags, 0xC000).word(r + record::arrival_time, 99).word(definition_counter_word, 6);
    // The copy is taken after the record is prepared, and the four arrival bytes are then set to
    // 0. The comparison allows no other change to the record.
    std::vector<std::uint8_t> expected = image.read_bytes(r, 104);
    for (std::uint32_t i = 0; i < 4; ++i) {
        expected[0x64 + i] = 0; // the class-0 arrival time is cleared at selection
    }
    EXPECT_EQ(begin(0, 3), r);
    // The end command relies on this word: at 0 it leaves the kind counter alone.
    EXPECT_EQ(word(record_initialised_word), 0u);
    EXPECT_EQ(s32(begin_marker_word), -1);
    EXPECT_EQ(image.read_bytes(r, 104), expected);

    // The end command then gives out no kind number (the record's own
    // fields still satisfy its checks).
    image.half(r + record::model, 1).half(r + record::third_resource, 2).word(r + record::parts, part::at(0));
    // The record needs a part with a resource, or the end command would stop at its checks before
    // reaching the counter.
    image.half(part::at(0) + part::kind1_resource, 3);
    command(defscript_end_object);
    EXPECT_EQ(word(definition_counter_word), 6u);
}

TEST_F(ObjectDefinitionsTest, TheEndCommandChecksTheRecordAndCountsItsKind) {
    // The record gets kind 40 and the counter moves to 41 for the next one. The 77 is the number
    // used when a part is missing, where the other reports use the record's own 7.
    image.word(definition_counter_word, 40).word(part_slot_report_word, 77);
    const std::uint32_t r = complete_record();
    command(defscript_end_object);
    EXPECT_EQ(word(definition_counter_word), 41u);
    EXPECT_EQ(image.read_byte(r + record::kind), 40u);

    // Each case spoils one item of a complete record. Field 0 is no record field here and selects
    // the resource of the record's part.
    const struct {
        std::uint32_t field;
        std::uint32_t value;
        const char* report;
    } cases[] = {{record::model, 0xFFFF, "no model 7"}, {record::third_resource, 0xFFFF, "no resource 7"}, {record::parts, 0, "no part 77"},
        {0, 0, "part without resource 7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // The same record is begun again for each case, which restores its defaults. Otherwise the
        // model command would stop because a model was already given.
        const std::uint32_t again = complete_record();
        if (c.field == record::parts) {
            image.word(again + c.field, c.value);
        } else if (c.field != 0) {
            image.half(again + c.field, static_cast<std::uint16_t>(c.value));
        } else {
            image.half(word(again + record::parts) + part::kind1_resource, 0xFFFF);
        }
        EXPECT_EQ(command_stop(defscript_end_object), c.report);
    }
}

TEST_F(ObjectDefinitionsTest, PercentageAndScaleValues) {
    // 40 at 150 percent gives 60. 1 gives 1.5, which is stored as 1, and -1 is stored as -1, so
    // the fraction is cut towards zero on both sides.
    image.word(percentage_word, 150);
    const std::uint32_t r = begin(3, 1);
    const struct {
        std::int32_t argument;
        std::int16_t stored;
    } percentages[] = {{40, 60}, {-40, -60}, {1, 1}, {-1, -1}};
    for (const auto& p : percentages) {
        command(defscript_set_field_8002EDB0, {p.argument});
        EXPECT_EQ(s16(r + record::percentage_value), p.stored) << p.argument;
    }
    // The argument is multiplied by 256: 3 gives 768 and -2 gives -512.
    command(defscript_set_field_8002ED00, {3});
    EXPECT_EQ(s16(r + record::value_14), 768);
    command(defscript_set_field_8002ED00, {-2});
    EXPECT_EQ(s16(r + record::value_14), -512);

    // From here a begin creates a class-8 entry, for which the same two commands calculate
    // differently.
    image.word(objects::boss_group_index_word, 0);
    const std::uint32_t boss = begin(8, 0);
    command(defscript_set_field_8002EDB0, {40});
    // The argument 40 has no part in the result, 150 * 120 / 100 = 180.
    EXPECT_EQ(s16(boss + record::percentage_value), 180) << "class 8: the percentage x 120 / 100";
    command(defscript_set_field_8002ED00, {3});
    // The stored value is 100 * 256 and not 3 * 256 = 768.
    EXPECT_EQ(s16(boss + record::value_14), 25600);
}

TEST_F(ObjectDefinitionsTest, FieldCommandsWriteTheirFields) {
    const std::uint32_t r = begin(4, 2);
    // These three values go to global words and not into the record.
    command(defscript_set_field_8002ECC4, {1, 2, 3});
    EXPECT_EQ(word(field_words[0]), 1u);
    EXPECT_EQ(word(field_words[1]), 2u);
    EXPECT_EQ(word(field_words[2]), 3u);
    command(defscript_set_field_8002ECEC, {0x12345});
    EXPECT_EQ(image.read_half(r + record::value_04), 0x2345u) << "16-bit fields take the low half";
    command(defscript_set_field_8002ED3C, {-4});
    EXPECT_EQ(s16(r + record::value_12), -4);
    command(defscript_set_field_8002ED78, {100000, 9});
    EXPECT_EQ(s32(r + record::speed), 100000);
    EXPECT_EQ(s16(r + record::value_10), 9);
    command(defscript_set_field_8002ED9C, {30});
    EXPECT_EQ(s16(r + record::reaim_interval), 30);
    command(defscript_set_field_8002EE24, {-7});
    EXPECT_EQ(s16(r + record::report_number), -7);

    // Argument 3 sets bit 0x2000 and argument 2 clears it again. The bits already in 0x4005 must
    // survive both.
    image.half(r + record::flags, 0x4005);
    command(defscript_set_field_8002ED50, {3});
    EXPECT_EQ(image.read_half(r + record::flags), 0x6005u);
    command(defscript_set_field_8002ED50, {2});
    EXPECT_EQ(image.read_half(r + record::flags), 0x4005u);

    // This replaces the -1 that the begin command left in the marker.
    command(defscript_set_field_8002F088, {6});
    EXPECT_EQ(word(begin_marker_word), 6u);
    // The next commands write the same place behind the header in different sizes: two words, one
    // word, then a halfword. Which one fits depends on the record's class, and a later one
    // overwrites an earlier one.
    command(defscript_set_field_8002F414, {11, 12});
    EXPECT_EQ(word(r + 0x58), 11u);
    EXPECT_EQ(word(r + 0x5C), 12u);
    command(defscript_set_field_8002F4B0, {0x10000});
    EXPECT_EQ(word(r + 0x58), 0x10000u);
    command(defscript_set_field_8002F450, {0x7777});
    // The halfword replaces the upper half of 0x00010000, and the zero lower half remains.
    EXPECT_EQ(word(r + 0x58), 0x77770000u) << "a halfword at +0x58";
    command(defscript_set_field_8002F49C, {5});
    EXPECT_EQ(s16(r + 0x5A), 5);

    // The largest time rises and does not fall: 40 is stored in the record but leaves 50, and 70
    // replaces it.
    image.word(largest_arrival_time_word, 50);
    command(defcmd_arrival_time, {40});
    EXPECT_EQ(word(r + 0x64), 40u);
    EXPECT_EQ(word(largest_arrival_time_word), 50u);
    command(defcmd_arrival_time, {70});
    EXPECT_EQ(word(largest_arrival_time_word), 70u);
}

// A resource may be given while its field is still -1. A second one stops the game, and the report
// names the refused value, 13 after 12 for the model.
TEST_F(ObjectDefinitionsTest, ResourcesAreGivenOncePerRecord) {
    const std::uint32_t r = begin(6, 1);
    command(defscript_set_field_8002F128, {12, 300});
    EXPECT_EQ(s16(r + record::model), 12);
    EXPECT_EQ(s32(r + record::scale), 300);
    EXPECT_EQ(command_stop(defscript_set_field_8002F128, {13, 1}), "model twice 13");
    command(defscript_set_field_8002F1DC, {20});
    EXPECT_EQ(s16(r + record::third_resource), 20);
    EXPECT_EQ(command_stop(defscript_set_field_8002F1DC, {21}), "resource twice 21");
    command(defscript_set_field_8002F23C, {30});
    EXPECT_EQ(s16(r + record::kind2_resource), 30);
    EXPECT_EQ(command_stop(defscript_set_field_8002F23C, {31}), "kind-2 twice 31");
    // This command stops without any argument and on a record that is in order.
    EXPECT_EQ(command_stop(defscript_set_field_8002F100), "refused command");
}

TEST_F(ObjectDefinitionsTest, PartsComeFromThePoolOneAfterAnother) {
    // The pool count is also the number of the next part, so the two parts of this record are 10
    // and 11.
    image.word(part_count_word, 10);
    // The kind command looks its argument up in this table: 3 gives kind 4, 5 gives 13 and 6 gives
    // -1.
    image.word(part_kind_table + 4 * 3, 4).word(part_kind_table + 4 * 5, 13).word(part_kind_table + 4 * 6, 0xFFFFFFFFu);
    const std::uint32_t r = begin(7, 0);
    command(defscript_begin_part, {0});
    command(defscript_begin_part, {1});
    EXPECT_EQ(word(part_count_word), 12u);
    EXPECT_EQ(word(r + record::parts), part::at(10));
    EXPECT_EQ(word(r + record::parts + 4), part::at(11));
    EXPECT_EQ(part::at(11), part::at(10) + 16);

    // Part commands write to the part begun last, here number 11. Of 0x108 the byte field keeps 8.
    command(defscript_set_field_8002F29C, {5, 6, 7, 0x108, 9});
    command(defscript_set_field_8002F1A4, {44});
    command(defscript_set_field_8002F098, {3});
    const std::uint32_t second = part::at(11);
    EXPECT_EQ(s16(second + part::cached_resource), 44);
    EXPECT_EQ(s16(second + part::kind), 4);
    EXPECT_EQ(s16(second + part::kind1_resource), 5);
    EXPECT_EQ(s16(second + part::value_12), 6);
    EXPECT_EQ(image.read_byte(second + part::byte_14), 8u);
    EXPECT_EQ(image.read_byte(second + part::byte_15), 9u);
    EXPECT_EQ(s16(second + part::slot), -1);
    EXPECT_EQ(s16(second + part::cached_handle), -1);
    EXPECT_EQ(s16(second + part::kind1_handle), -1);
    EXPECT_EQ(image.read_bytes(part::at(10), 16), std::vector<std::uint8_t>(16, 0xFF)) << "the first part stays as allocated";
    // 0x4010 is the initial 0x4000 with 1 << 4 added.
    EXPECT_EQ(image.read_half(r + record::flags), 0x4010u) << "bit 4 for part kind 4";

    command(defscript_set_field_8002F098, {5}); // kind 13: no flag bit
    command(defscript_set_field_8002F098, {6}); // kind -1: none either
    EXPECT_EQ(s16(second + part::kind), -1);
    // Changing the part's kind does not take back the bit set for its earlier kind.
    EXPECT_EQ(image.read_half(r + record::flags), 0x4010u);
}

TEST_F(ObjectDefinitionsTest, The550thPartIsTheGamesReport) {
    // With 548 parts used, one more succeeds as number 548 and raises the count to 549. The next
    // would be the 550th and is refused.
    image.word(part_count_word, 548);
    const std::uint32_t r = begin(1, 0);
    command(defscript_begin_part, {9});
    // The argument selects the pointer slot in the record and has no effect on which part of the
    // pool is used.
    EXPECT_EQ(word(r + record::parts + 4 * 9), part::at(548));
    EXPECT_EQ(command_stop(defscript_begin_part, {0}), "parts full 550");
}

TEST_F(ObjectDefinitionsTest, GuardedCommandsLeaveAnInstantiatedRecordAlone) {
    const std::uint32_t r = begin(1, 4);
    command(defscript_begin_part, {0});
    // The mark is set after the first part exists, so the guarded part commands have a valid part
    // they could have changed.
    image.half(r + record::flags, 0x8000 | 0x4000);
    // 88 bytes are the header up to +0x57, copied with the mark already in place.
    const auto record_before = image.read_bytes(r, 88);
    const auto part_before = image.read_bytes(part::at(0), 16);
    command(defscript_begin_part, {1});
    command(defscript_set_field_8002F098, {0});
    command(defscript_set_field_8002F128, {1, 2});
    command(defscript_set_field_8002F1A4, {3});
    command(defscript_set_field_8002F1DC, {4});
    command(defscript_set_field_8002F23C, {5});
    command(defscript_set_field_8002F29C, {6, 7, 8, 9, 10});
    EXPECT_EQ(image.read_bytes(r, 88), record_before);
    EXPECT_EQ(image.read_bytes(part::at(0), 16), part_before);
    // The second begin of a part took nothing from the pool.
    EXPECT_EQ(word(part_count_word), 1u);

    command(defscript_set_field_8002ED9C, {12});
    EXPECT_EQ(s16(r + record::reaim_interval), 12) << "the other field commands still write";
}

TEST_F(ObjectDefinitionsTest, FourSharedPartsAndNoMore) {
    // The command writes the second half of a 16-byte part, so the first 8 bytes must still show
    // this pattern.
    image.fill(shared_parts, 64, 0x11);
    for (std::int64_t k = 0; k < 4; ++k) {
        // The fourth and fifth values go into bytes, so 0x1FF is stored as 0xFF. No begin command
        // is needed, because these parts belong to no record.
        command(defscript_set_field_8002F334, {-2, 100 + k, 0, k, 0x1FF});
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t p = shared_parts + 16 * k;
        EXPECT_EQ(image.read_bytes(p, 8), std::vector<std::uint8_t>(8, 0x11)) << k;
        EXPECT_EQ(s16(p + part::kind1_resource), -2);
        EXPECT_EQ(s16(p + part::value_12), static_cast<std::int16_t>(100 + k));
        EXPECT_EQ(image.read_byte(p + part::byte_14), k);
        EXPECT_EQ(image.read_byte(p + part::byte_15), 0xFFu);
        EXPECT_EQ(s16(p + part::kind1_handle), -1);
    }
    EXPECT_EQ(command_stop(defscript_set_field_8002F334, {1, 2, 3, 4, 5}), "shared parts full 4");
}

TEST_F(ObjectDefinitionsTest, ClassesAndIndexesOutOfRangeAreTheGamesReports) {
    // An index of class 0 without a behaviour is reported by the number from this table, here 4660
    // for index 36.
    image.word(class0_report_words + 4 * 36, 4660);
    // Index 243 is accepted in the test of the begin command, so 244 is the first one past the
    // end.
    EXPECT_EQ(command_stop(defscript_begin_object, {9, 244}), "class9 244");
    EXPECT_EQ(command_stop(defscript_begin_object, {10, 0}), "bad class 10");
    // The class is treated as signed, and a negative one is refused just like one that is too
    // large.
    EXPECT_EQ(command_stop(defscript_begin_object, {-1, 0}), "bad class -1");
    EXPECT_EQ(command_stop(defscript_begin_object, {0, 36}), "no behaviour 4660");
}

} // namespace
