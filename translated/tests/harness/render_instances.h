#pragma once
// The render-instance fake: a host-side model of the 300 render-instance
// slots that the neighbour fakes of every instance routine keep
// (harness/neighbours/instances.cpp), for tests of code that creates, moves,
// turns, scales, animates and shows instances.
//
//   fake_all_neighbours();                                     // or fake_neighbour(address_of::instance_create) ...
//   harness::render_instances().set_frame_count(definition, 4, 6);
//   call(object_create, ...);
//   EXPECT_EQ(harness::render_instances()[n].frame, 1);
//
// What it keeps follows what callers may rely on: creation refuses (-1) once
// 251 instances are live, takes the lowest free slot, adds the size to the
// size total word and counts the slot in the slot-count word; every setter's
// value is kept as given (angles as 12-bit numbers, scales and positions as
// floats); instance_set_animation shows frame 1; instance_set_frame stores a
// frame below the frame count; the frame count of an instance is the one set
// for its definition and current animation number (1 unless set). Calls with
// an instance number that is not live change nothing. The model is reset when
// each test ends.

#include <cstdint>
#include <map>
#include <utility>

namespace harness {

struct RenderInstance {
    bool live = false;
    std::int32_t render_type = 0;
    std::int32_t size = 0;
    std::uint32_t owner = 0;
    std::uint32_t definition = 0;
    float position[3] = {};
    std::int32_t rot_x = 0, rot_y = 0, rot_z = 0;
    float scale = 0.0f, scale_x = 0.0f, scale_y = 0.0f;
    std::int32_t visible = 1;
    std::int32_t render_kind = 0;
    std::int32_t link = -1;
    std::int32_t animation = 0;
    std::int32_t frame = 1;
    std::int32_t resource = 255;
    std::int32_t sequence_mode = 0; // set by the test: non-zero while a sequence drives it
    std::int32_t flash[3] = {};
    std::int32_t shadow = 0;
    std::int32_t glyph_code = 0;
};

class RenderInstances {
public:
    static constexpr std::int32_t slots = 300;
    static constexpr std::int32_t live_limit = 251;

    // Instance n (0..299); a test may change what a getter reports.
    RenderInstance& operator[](std::int32_t n);
    bool valid(std::int32_t n) const { return n >= 0 && n < slots; }
    std::int32_t live_count() const;

    // Frame counts of an animation number of a definition, and of a
    // resource index (resource_frame_count); 1 unless set.
    void set_frame_count(std::uint32_t definition, std::int32_t animation, std::int32_t count);
    void set_resource_frame_count(std::int32_t resource, std::int32_t count);
    std::int32_t frame_count(std::int32_t instance) const;
    std::int32_t resource_frame_count(std::int32_t resource) const;

    // The lowest free slot, or -1 (the live limit reached or none free).
    std::int32_t create(std::int32_t render_type, std::int32_t size, std::uint32_t owner, std::uint32_t definition);
    void destroy(std::int32_t n);
    void reset();

private:
    RenderInstance instances_[slots];
    std::map<std::pair<std::uint32_t, std::int32_t>, std::int32_t> frame_counts_;
    std::map<std::int32_t, std::int32_t> resource_frame_counts_;
};

// The model the fakes keep.
RenderInstances& render_instances();

} // namespace harness
