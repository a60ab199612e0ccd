// Named variables: groups and members from definition commands, binding by
// name, wave overrides, option adjustments and the level start's scaling.
#include "harness/definitions.h"

#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using harness::Args;

using harness::scratch;
// The wave record that the override commands write to and the level start reads.
constexpr std::uint32_t wave = waves::wave_record_address;

// The variable of the game's pair k (1-100, as numbered in its binding table).
std::uint32_t variable_of_pair(std::uint32_t k) {
    // Pairs are counted from 1 and the table from 0, so pair 91 is bindings[90].
    return named_variables::bindings[k - 1].variable;
}

// The helpers issue the commands a definition script would contain, so the registry is filled by
// the game's own routines. A definition is given by its position in the directory, and binding
// turns a name into that position.
class NamedVariablesTest : public DefinitionTest {
protected:
    // The image with definitions named `names` (definition i = names[i]),
    // the directory loaded, the registry empty.
    void use_directory(const std::vector<std::string>& names) {
        // The image must be in memory before the directory is read from it. The reset comes before
        // the directory load, so it cannot undo what the load has set.
        DefinitionImage().directory(names).load(rdram);
        call(definitions_reset);
        call(definition_directory_load, Args().arg(master_name));
    }
    void group(std::int32_t id) { command(defscript_var_group, {id}); }
    // A member joins the group opened last, so group() has to come first.
    void member(std::int32_t definition, std::int32_t value) { command(defscript_var_member, {definition, value}); }
    // The two amounts are added to the default at the level start: option0 for difficulty 0,
    // option2 for difficulties 2 and 3.
    void adjust(std::int32_t definition, std::int32_t option0, std::int32_t option2) {
        command(defscript_var_adjust, {definition, option0, option2});
    }
    void override_value(std::int32_t definition, std::int32_t value) { command(defcmd_bind_value, {definition, value}); }
    void bind(std::string_view name, std::uint32_t variable) {
        // The name lies at scratch + 0x100 and the tests keep their variables from scratch + 0x200
        // on, so writing a name leaves them alone.
        image.string(scratch + 0x100, name);
        call(registry_bind, Args().arg(scratch + 0x100).arg(variable));
    }

    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    // Halfwords are read unsigned, and the cast restores the sign of values such as -3.
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
};

TEST_F(NamedVariablesTest, GroupsCountTheirMembers) {
    use_directory({});
    group(5);
    member(0, 7);
    member(1, -3);
    group(6);
    member(2, 9);
    EXPECT_EQ(s16(variable_group_count_word), 2);
    EXPECT_EQ(s16(member_count_word), 3);
    // Id, first member, member count. Group 6 starts at member 2 because group 5 already holds
    // members 0 and 1.
    const std::int16_t groups[2][3] = {{5, 0, 2}, {6, 2, 1}};
    for (std::uint32_t g = 0; g < 2; ++g) {
        EXPECT_EQ(s16(variable_group::at(g) + variable_group::id), groups[g][0]);
        EXPECT_EQ(s16(variable_group::at(g) + variable_group::first_member), groups[g][1]);
        EXPECT_EQ(s16(variable_group::at(g) + variable_group::member_count), groups[g][2]);
    }
    // Default value, then definition, the reverse of the order in which the command takes them.
    const std::int16_t members[3][2] = {{7, 0}, {-3, 1}, {9, 2}};
    for (std::uint32_t m = 0; m < 3; ++m) {
        EXPECT_EQ(s16(member::at(m) + member::default_value), members[m][0]);
        EXPECT_EQ(s16(member::at(m) + member::definition), members[m][1]);
        // A new member has no variable yet, and 0 marks it as unbound.
        EXPECT_EQ(image.read_word(member::at(m) + member::variable), 0u);
    }

    // The reset clears the counts and leaves the entries, so old contents remain readable beyond a
    // count of 0.
    call(registry_reset);
    EXPECT_EQ(s16(variable_group_count_word), 0);
    EXPECT_EQ(s16(member_count_word), 0);
    EXPECT_EQ(s16(adjustment_count_word), 0);
    EXPECT_EQ(image.read_word(registry_reset_words[0]), 0u);
    EXPECT_EQ(image.read_word(registry_reset_words[1]), 1u);
    EXPECT_EQ(s16(member::at(1) + member::default_value), -3) << "the tables keep their contents";
}

TEST_F(NamedVariablesTest, TheRegistrysLimitsAreTheGamesReports) {
    use_directory({});
    // Twenty groups fit, and the 21st stops the game.
    for (std::int32_t g = 0; g < 20; ++g) {
        group(g);
    }
    EXPECT_EQ(command_stop(defscript_var_group, {20}), "var groups 20");
    for (std::int32_t m = 0; m < 150; ++m) {
        member(m, m);
    }
    // All 150 members went to the group opened last, number 19.
    EXPECT_EQ(s16(variable_group::at(19) + variable_group::member_count), 150);
    EXPECT_EQ(command_stop(defscript_var_member, {150, 0}), "members 150");

    for (std::int32_t a = 0; a < 60; ++a) {
        adjust(a, 1, 2);
    }
    EXPECT_EQ(command_stop(defscript_var_adjust, {60, 3, 4}), "adjustments 61");
    EXPECT_EQ(s16(adjustment::at(60) + adjustment::member_index), 60) << "the 61st is written before the report";
    // The members cover definitions 0 to 149, so an adjustment of 150 finds none. This is reported
    // although the adjustment table is already over its limit.
    EXPECT_EQ(command_stop(defscript_var_adjust, {150, 0, 0}), "no member 150");

    // The wave number and index appear in the report of too many overrides, as "3 12".
    image.word(wave + waves::wave_record::wave_number, 3).word(wave + waves::wave_record::wave_index, 12);
    for (std::int32_t k = 0; k < 25; ++k) {
        override_value(k, 100 + k);
    }
    // A pair is two halfwords, definition and value, 4 bytes apart from the next. The 25th pair,
    // at offset 4 * 24, holds 24 and 100 + 24.
    EXPECT_EQ(s16(wave + waves::wave_record::binding_pairs + 4 * 24), 24);
    EXPECT_EQ(s16(wave + waves::wave_record::binding_pairs + 4 * 24 + 2), 124);
    EXPECT_EQ(command_stop(defcmd_bind_value, {25, 0}), "overrides 3 12");
    // The count already includes the refused 26th override when the report is made.
    EXPECT_EQ(s32(wave + waves::wave_record::binding_pair_count), 26);
    // The search for the member comes before the limit check: the count is past the limit, yet the
    // missing member is what gets reported.
    EXPECT_EQ(command_stop(defcmd_bind_value, {-9, 0}), "no override -9");
}

TEST_F(NamedVariablesTest, BindingWritesTheDefaultOfTheFirstCountedMember) {
    use_directory({"SPEED", "OTHER"});
    group(1);
    member(0, -20);
    member(0, 33); // the same definition again: never found by name
    constexpr std::uint32_t variable = scratch + 0x200;
    // The pattern shows that binding writes the whole word. The stored halfword 0xFFEC becomes
    // 0xFFFFFFEC, with nothing left of the upper half.
    image.word(variable, 0xDEADBEEFu);
    bind("SPEED", variable);
    EXPECT_EQ(s32(variable), -20) << "sign-extended";
    EXPECT_EQ(image.read_word(member::at(0) + member::variable), variable);
    EXPECT_EQ(image.read_word(member::at(1) + member::variable), 0u);

    // Members beyond the count are not bound by name, but adjustments and
    // overrides search all 150.
    image.half(member::at(140) + member::definition, 1).half(member_count_word, 2);
    // Definition 1 has no member within the count of 2, so the search goes on to entry 140.
    adjust(1, 0, 0);
    EXPECT_EQ(s16(adjustment::at(0) + adjustment::member_index), 140);
    adjust(0, 0, 0);
    EXPECT_EQ(s16(adjustment::at(1) + adjustment::member_index), 0) << "the lower of two";
    bind("OTHER", variable + 4);
    EXPECT_EQ(image.read_word(member::at(140) + member::variable), 0u);
}

// KNOWN is in the directory but has no member, and UNKNOWN is not in the directory at all. Both
// end the same way, silently without strict binding and with a stop under it.
TEST_F(NamedVariablesTest, StrictBindingStopsForANameWithoutMember) {
    use_directory({"KNOWN"});
    constexpr std::uint32_t variable = scratch + 0x200;
    image.word(variable, 5);
    for (const char* name : {"KNOWN", "UNKNOWN"}) {
        image.word(strict_binding_word, 0);
        bind(name, variable);
        EXPECT_EQ(s32(variable), 5) << name << ": nothing happens";
        image.word(strict_binding_word, 1);
        EXPECT_EQ(expect_fatal_stop([&] { bind(name, variable); }), std::string("unbound ") + name);
    }
}

TEST_F(NamedVariablesTest, AllHundredVariablesAreBoundByTheirImageNames) {
    std::vector<std::string> names;
    for (std::uint32_t k = 0; k < 100; ++k) {
        names.push_back(variable_name(k));
    }
    use_directory(names);
    group(0);
    // Definition, member and table index all have the same number here, so a value of 1000 + k
    // found in the wrong place shows which entry it came from.
    for (std::int32_t k = 0; k < 100; ++k) {
        member(k, 1000 + k);
    }
    call(register_definitions);

    for (std::uint32_t k = 0; k < 100; ++k) {
        // This pair's table address is not where its value ends up. The halfword check after the
        // loop covers pair 91, whose index 90 gives 1090.
        if (k == named_variables::frame_word_pair) {
            continue;
        }
        SCOPED_TRACE("pair " + std::to_string(k + 1));
        EXPECT_EQ(s32(named_variables::bindings[k].variable), static_cast<std::int32_t>(1000 + k));
        EXPECT_EQ(image.read_word(member::at(k) + member::variable), named_variables::bindings[k].variable);
    }
    EXPECT_EQ(s16(class45_record::at(0) + record::value_10), 1090) << "pair 91 ends in this halfword";

    // Where the pairs lie, as the game's table groups them (each group in
    // its own order).
    const auto pairs = [](std::uint32_t first, std::uint32_t last) {
        // A set ignores the order within a group, and two pairs sharing one variable would make it
        // smaller than the expected set.
        std::set<std::uint32_t> out;
        for (std::uint32_t k = first; k <= last; ++k) {
            out.insert(variable_of_pair(k));
        }
        return out;
    };
    const auto fields = [](auto at, std::initializer_list<std::uint32_t> records, std::uint32_t field) {
        std::set<std::uint32_t> out;
        for (std::uint32_t i : records) {
            out.insert(at(i) + field);
        }
        return out;
    };
    // The helper takes an initializer list, which cannot be filled by a loop, so the 34 record
    // numbers are written out.
    std::initializer_list<std::uint32_t> first34 = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    EXPECT_EQ(pairs(1, 34), fields(class0_record::at, first34, record::speed)) << "class-0 records 0 to 33";
    EXPECT_EQ(pairs(35, 38), fields(class3_record::at, {4, 5, 6, 7}, record::speed)) << "class-3 records 4 to 7";
    EXPECT_EQ(pairs(42, 44), fields(class45_record::at, {7, 8, 4}, record::lifetime)) << "class-4/5 records 7, 8, 4";
    EXPECT_EQ(pairs(95, 99), fields(class7_record::at, {0, 1, 2, 3, 4}, record::lifetime)) << "class-7 records 0 to 4";
    EXPECT_EQ(variable_of_pair(64), percentage_word);
}

// The halfword is written when a member was found for the name and otherwise keeps its value. The
// second registration works on the same image, so binding may be repeated once a member exists.
TEST_F(NamedVariablesTest, PairNinetyOneWithoutAMemberLeavesItsHalfword) {
    use_directory({"VAR91"});
    image.half(class45_record::at(0) + record::value_10, 0x1234);
    call(register_definitions);
    EXPECT_EQ(image.read_half(class45_record::at(0) + record::value_10), 0x1234u);
    group(0);
    member(0, -2);
    call(register_definitions);
    EXPECT_EQ(s16(class45_record::at(0) + record::value_10), -2);
}

TEST_F(NamedVariablesTest, TheLevelStartAppliesTheAdjustmentOfTheOption) {
    use_directory({"VAR1"});
    group(0);
    member(0, 7);
    adjust(0, 5, -3);
    const std::uint32_t variable = variable_of_pair(1);
    // From the default 7, option 0 gives 7 + 5 = 12 and options 2 and 3 give 7 - 3 = 4. Options 1
    // and -1 have no adjustment.
    const struct {
        std::int32_t option;
        std::int32_t value;
    } cases[] = {{0, 12}, {2, 4}, {3, 4}, {1, 7}, {-1, 7}};
    for (const auto& c : cases) {
        image.word(flow::difficulty_option_word, static_cast<std::uint32_t>(c.option));
        call(level_bind_definitions); // every level starts from the default again
        EXPECT_EQ(s32(variable), c.value) << "option " << c.option;
    }
}

TEST_F(NamedVariablesTest, WaveOverridesSkipTheFirstFiveClassSevenLifetimes) {
    // Pairs 95 to 99 are the lifetimes of class-7 records 0 to 4. Pairs 96 and 99 lie inside that
    // range and ignore their overrides, while 94 and 100 lie just outside it and take theirs.
    use_directory({"VAR1", "VAR96", "VAR100", "VAR99", "VAR94"});
    group(0);
    member(0, 10);
    member(1, 20);
    member(2, 30);
    member(3, 40);
    member(4, 50);
    override_value(0, 42);
    override_value(1, 99);
    override_value(2, -5);
    override_value(3, 98);
    override_value(4, 97);
    EXPECT_EQ(s16(wave + waves::wave_record::binding_pairs + 4 * 2), 2);
    EXPECT_EQ(s16(wave + waves::wave_record::binding_pairs + 4 * 2 + 2), -5);
    // Option 1 adds nothing, so the values below are plain defaults or overrides.
    image.word(flow::difficulty_option_word, 1);
    call(level_bind_definitions);
    EXPECT_EQ(s32(variable_of_pair(1)), 42);
    EXPECT_EQ(s32(variable_of_pair(96)), 20) << "class-7 record 1's lifetime keeps its default";
    EXPECT_EQ(s32(variable_of_pair(99)), 40) << "class-7 record 4's lifetime keeps its default";
    EXPECT_EQ(s32(variable_of_pair(100)), -5);
    EXPECT_EQ(s32(variable_of_pair(94)), 97);
}

TEST_F(NamedVariablesTest, NeverBoundMembersAreNotWrittenThrough) {
    // The game wrote through address 0 here.
    use_directory({"UNNAMED", "VAR1"});
    group(0);
    // No binding of the game has the name UNNAMED, so this member's variable stays 0.
    member(0, 1);
    member(1, 2);
    adjust(0, 5, 5);
    // Option 0 makes the level start apply the first amount, which needs the missing variable.
    image.word(flow::difficulty_option_word, 0);
    EXPECT_EQ(expect_fatal_stop([&] { call(level_bind_definitions); }),
        "registry_apply_adjustments: the variable of definition 0 was never bound");

    // This removes the adjustment, so the next level start gets as far as the overrides. The
    // members now come in reverse order, and entry 1, which held VAR1's member before, must start
    // out unbound again.
    call(registry_reset);
    group(0);
    member(1, 2);
    member(0, 1);
    // The override that can be applied comes first, which shows that the stop happens at the
    // second pair and not before the loop.
    override_value(1, 8);
    override_value(0, 9);
    EXPECT_EQ(
        expect_fatal_stop([&] { call(level_bind_definitions); }), "level_bind_definitions: the variable of definition 0 was never bound");
    EXPECT_EQ(s32(variable_of_pair(1)), 8) << "the pairs before it were applied";
}

TEST_F(NamedVariablesTest, TheLevelStartScalesSomeClassZeroSpeeds) {
    use_directory({});
    // Records 17 to 20 are doubled, and the largest of these values wraps to the negative end. The
    // odd 7 shows that results are whole numbers: 17 in record 11 and 11 in record 26, with -7
    // becoming -11 in record 27. Records 13 and 0 are outside the scaled ones.
    const struct {
        std::uint32_t record;
        std::int32_t before, after;
    } cases[] = {{17, 10, 20}, {18, -3, -6}, {19, 1, 2}, {20, 0x40000000, static_cast<std::int32_t>(0x80000000u)}, {10, 7, 14}, {11, 7, 17},
        {12, 7, 21}, {26, 7, 11}, {27, -7, -11}, {28, 7, 21}, {13, 7, 7}, {0, 7, 7}};
    // The inputs are all in place before the single call, so a record scaled by mistake along with
    // another would show.
    for (const auto& c : cases) {
        image.word(class0_record::at(c.record) + record::speed, static_cast<std::uint32_t>(c.before));
    }
    call(definitions_scale_values);
    for (const auto& c : cases) {
        EXPECT_EQ(s32(class0_record::at(c.record) + record::speed), c.after) << "record " << c.record;
    }
}

} // namespace
