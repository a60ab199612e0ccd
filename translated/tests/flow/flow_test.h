#pragma once
// The fixture of the game-flow tests: every neighbour faked, and traced
// stand-ins for the engine-base and object routines the flow code calls, so
// that one trace shows a frame's or the initialisation's order.
#include "harness/harness.h"

#include "translated/game/flow.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <string>
#include <vector>

namespace flow_test {

using harness::Args;
using harness::Lines;

// A console address as the trace shows it.
std::string hex(std::uint32_t v);

class FlowTest : public harness::TranslatedTest {
protected:
    void SetUp() override;

    // The trace without the lines of `names`.
    Lines trace_without(std::initializer_list<std::string_view> names) const;
    // The trace's lines that start with one of `names`.
    Lines trace_of(std::initializer_list<std::string_view> names) const;

    std::int32_t word(std::uint32_t address) const { return image.read_s32(address); }
    std::int32_t state() const { return word(korvalis::game::flow::game_state_words::state); }
    std::int32_t phase() const { return word(korvalis::game::flow::game_state_words::phase); }
    void set_state(std::int32_t state, std::int32_t phase);
    std::int32_t handled() const;
};

} // namespace flow_test
