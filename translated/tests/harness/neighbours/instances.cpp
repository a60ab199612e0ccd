// Fakes of the render-instance routines, keeping the model of
// harness/render_instances.h. Float arguments arrive as their bit pattern in
// the integer slot; float results go in f0.
#include "harness/neighbours.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/rendering.h"

#include <bit>
#include <mutex>

namespace harness {

// A number that valid() refuses gives slot 0, so there is a reference to return in every case. The
// caller can't tell the two apart, so code that must not touch slot 0 by mistake checks valid()
// first, as live_instance() does.
RenderInstance& RenderInstances::operator[](std::int32_t n) {
    return instances_[valid(n) ? n : 0];
}

// Counted afresh from the slots on each call, so create() and destroy() have no counter to keep in
// step.
std::int32_t RenderInstances::live_count() const {
    std::int32_t n = 0;
    for (const RenderInstance& i : instances_) {
        n += i.live ? 1 : 0;
    }
    return n;
}

// The count belongs to the pair of definition and animation, not to an instance: it holds for
// instances created before or after this call, and a second call for the same pair replaces the
// first.
void RenderInstances::set_frame_count(std::uint32_t definition, std::int32_t animation, std::int32_t count) {
    frame_counts_[{definition, animation}] = count;
}
void RenderInstances::set_resource_frame_count(std::int32_t resource, std::int32_t count) {
    resource_frame_counts_[resource] = count;
}

std::int32_t RenderInstances::frame_count(std::int32_t instance) const {
    if (!valid(instance)) {
        // A number without a slot counts as one frame, the same answer as for a pair with no count
        // set.
        return 1;
    }
    const RenderInstance& i = instances_[instance];
    // The key uses the animation the instance has now, so the result can change after
    // instance_set_animation.
    const auto it = frame_counts_.find({i.definition, i.animation});
    // A count below 1 is raised to 1 here, not when it is set: a stored 0 reads as 1, a stored 5
    // as 5.
    return it == frame_counts_.end() || it->second < 1 ? 1 : it->second;
}

std::int32_t RenderInstances::resource_frame_count(std::int32_t resource) const {
    const auto it = resource_frame_counts_.find(resource);
    // Unlike frame_count(), this returns a set value as it is, so a stored 0 comes back as 0; only
    // a resource without an entry gives 1.
    return it == resource_frame_counts_.end() ? 1 : it->second;
}

std::int32_t RenderInstances::create(std::int32_t render_type, std::int32_t size, std::uint32_t owner, std::uint32_t definition) {
    // Tested before the search, so reaching the limit refuses a new instance even while a slot is
    // still free.
    if (live_count() >= live_limit) {
        return -1;
    }
    // The lowest free number is taken: with 0, 1 and 2 live, destroying 1 makes the next create
    // return 1 again.
    for (std::int32_t n = 0; n < slots; ++n) {
        if (!instances_[n].live) {
            // destroy() leaves the old fields in place, so the slot goes back to its defaults
            // here; otherwise the previous instance's position, animation or flash would show up
            // in the new one.
            instances_[n] = RenderInstance {};
            instances_[n].live = true;
            instances_[n].render_type = render_type;
            instances_[n].size = size;
            instances_[n].owner = owner;
            instances_[n].definition = definition;
            return n;
        }
    }
    return -1;
}

void RenderInstances::destroy(std::int32_t n) {
    if (valid(n)) {
        // Only the live mark is cleared. A test can still read the last values through operator[]
        // until create() reuses the slot, while the reading fakes already answer with defaults.
        instances_[n].live = false;
    }
}

// Also forgets the frame counts, so a test has to set them again after a reset. It takes no lock
// itself; the registered reset below does that.
void RenderInstances::reset() {
    for (RenderInstance& i : instances_) {
        i = RenderInstance {};
    }
    frame_counts_.clear();
    resource_frame_counts_.clear();
}

RenderInstances& render_instances() {
    // Built on the first call, so start-up code in other files can use the model whatever order
    // the files are initialised in.
    static RenderInstances model;
    return model;
}

} // namespace harness

namespace {

using namespace talvex;
using namespace korvalis::game;
using harness::render_instances;
using harness::RenderInstance;

// Fakes may run on game threads, one at a time; the mutex keeps the model
// whole for a test thread that looks at it.
std::mutex g_model_mutex;

// Resets the model only; the size total and slot count in guest memory are not touched here.
const harness::NeighbourState instances_state([] {
    std::lock_guard lock(g_model_mutex);
    render_instances().reset();
});

// The live instance in a0, or null.
RenderInstance* live_instance(cpu_context* ctx) {
    // Read as signed, so a failed create's -1 (0xFFFFFFFF in the register) is -1 again here. The
    // caller must already hold g_model_mutex.
    const auto n = static_cast<std::int32_t>(a0(ctx));
    if (!render_instances().valid(n) || !render_instances()[n].live) {
        return nullptr;
    }
    return &render_instances()[n];
}

// A fake that changes a live instance: the body gets the instance and the
// context.
template <class Body>
harness::FakeBody on_instance(Body body) {
    return [body](std::uint8_t* rdram, cpu_context* ctx) {
        // Held while the body runs, and std::mutex is not recursive, so a body must not lock it
        // again. For a number that is not live the body is skipped and no result register is
        // written.
        std::lock_guard lock(g_model_mutex);
        if (RenderInstance* i = live_instance(ctx)) {
            body(*i, rdram, ctx);
        }
    };
}

// A fake that reads an instance: the body gets the live instance, or a new
// one's defaults for a number that is not live.
template <class Body>
harness::FakeBody reading_instance(Body body) {
    return [body](std::uint8_t* rdram, cpu_context* ctx) {
        std::lock_guard lock(g_model_mutex);
        // Made anew for each call, so nothing carries over from one call to the next. The body
        // runs either way, which means a getter gives a result even for a dead number.
        RenderInstance none;
        RenderInstance* i = live_instance(ctx);
        body(i != nullptr ? *i : none, rdram, ctx);
    };
}

float float_arg(cpu_context* ctx) {
    // Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0, where a cast
    // would give 1065353216.0.
    return std::bit_cast<float>(a1(ctx));
}
std::int32_t int_arg(cpu_context* ctx) {
    return static_cast<std::int32_t>(a1(ctx));
}

void add_to_word(std::uint8_t* rdram, std::uint32_t word, std::int32_t delta) {
    store_u32(rdram, word, static_cast<std::uint32_t>(add32(load_s32(rdram, word), delta)));
}

const harness::NeighbourList instance_fakes {
    // instance_create(render type, size, owner, definition): a new instance
    // number, or -1 at 251 live instances or with no slot free; the size
    // goes into the size total, the slot into the slot count.
    HARNESS_NEIGHBOUR(instance_create, 4,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            std::lock_guard lock(g_model_mutex);
            const auto size = static_cast<std::int32_t>(a1(ctx));
            const std::int32_t n = render_instances().create(static_cast<std::int32_t>(a0(ctx)), size, a2(ctx), a3(ctx));
            // A refused create returns -1 and must leave both guest words as they were.
            if (n >= 0) {
                add_to_word(rdram, rendering::instance_size_total, size);
                add_to_word(rdram, rendering::instance_slot_count, 1);
            }
            ret_s32(ctx, n);
        }),
    // instance_destroy(n): a live instance is released and its size taken
    // from the total.
    HARNESS_NEIGHBOUR(instance_destroy, 1, on_instance([](RenderInstance& i, std::uint8_t* rdram, cpu_context* ctx) {
        // The wrapper lets only live instances through, so destroying the same number twice lowers
        // the two words once.
        add_to_word(rdram, rendering::instance_size_total, -i.size);
        add_to_word(rdram, rendering::instance_slot_count, -1);
        render_instances().destroy(static_cast<std::int32_t>(a0(ctx)));
    })),
    // instance_free_all(): every slot free, no slot in use.
    HARNESS_NEIGHBOUR(instance_free_all, 0,
        [](std::uint8_t* rdram, cpu_context*) {
            std::lock_guard lock(g_model_mutex);
            // Destroying a free slot changes nothing, so no live check is needed. The frame counts
            // stay set, unlike after reset().
            for (std::int32_t n = 0; n < harness::RenderInstances::slots; ++n) {
                render_instances().destroy(n);
            }
            store_u32(rdram, rendering::instance_slot_count, 0);
        }),
    HARNESS_NEIGHBOUR(instance_set_position, 2, on_instance([](RenderInstance& i, std::uint8_t* rdram, cpu_context* ctx) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            // a1 is the guest address of three floats in a row, at +0, +4 and +8. They are copied,
            // so later writes to that memory don't move the instance.
            i.position[k] = load_f32(rdram, a1(ctx) + 4 * k);
        }
    })),
    HARNESS_NEIGHBOUR(
        instance_get_pos_x, 1, reading_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { ret_f32(ctx, i.position[0]); })),
    HARNESS_NEIGHBOUR(
        instance_get_pos_z, 1, reading_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { ret_f32(ctx, i.position[2]); })),
    HARNESS_NEIGHBOUR(
        instance_set_rot_x, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.rot_x = int_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_set_rot_y, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.rot_y = int_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_set_rot_z, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.rot_z = int_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_set_scale, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.scale = float_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_set_scale_x, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.scale_x = float_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_set_scale_y, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.scale_y = float_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_set_visible, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.visible = int_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_is_visible, 1, reading_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { ret_s32(ctx, i.visible); })),
    HARNESS_NEIGHBOUR(instance_set_render_kind, 2,
        on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.render_kind = int_arg(ctx) & 0xFF; })),
    HARNESS_NEIGHBOUR(
        instance_render_kind, 1, reading_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { ret_s32(ctx, i.render_kind); })),
    HARNESS_NEIGHBOUR(instance_get_render_kind, 1,
        reading_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { ret_s32(ctx, i.render_kind); })),
    HARNESS_NEIGHBOUR(instance_set_link, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.link = int_arg(ctx); })),
    // instance_set_animation(n, animation number): shows frame 1 of it.
    HARNESS_NEIGHBOUR(instance_set_animation, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) {
        i.animation = int_arg(ctx);
        // Set directly, without the limit instance_set_frame applies: with the default count of 1,
        // that fake would refuse frame 1.
        i.frame = 1;
    })),
    HARNESS_NEIGHBOUR(instance_frame_count, 1, reading_instance([](RenderInstance&, std::uint8_t*, cpu_context* ctx) {
        ret_s32(ctx, render_instances().frame_count(static_cast<std::int32_t>(a0(ctx))));
    })),
    // instance_set_frame(n, frame): shown when below the frame count.
    HARNESS_NEIGHBOUR(instance_set_frame, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) {
        // With a count of 4, frame 3 is taken, while frame 4 is ignored and the earlier frame
        // stays. The count is that of the current animation, so the animation has to be set first.
        if (int_arg(ctx) < render_instances().frame_count(static_cast<std::int32_t>(a0(ctx)))) {
            i.frame = int_arg(ctx);
        }
    })),
    HARNESS_NEIGHBOUR(
        instance_set_resource, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.resource = int_arg(ctx); })),
    HARNESS_NEIGHBOUR(instance_get_sequence_mode, 1,
        reading_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { ret_s32(ctx, i.sequence_mode); })),
    HARNESS_NEIGHBOUR(instance_set_flash_color, 4, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) {
        i.flash[0] = int_arg(ctx);
        i.flash[1] = static_cast<std::int32_t>(a2(ctx));
        i.flash[2] = static_cast<std::int32_t>(a3(ctx));
    })),
    HARNESS_NEIGHBOUR(
        instance_set_shadow, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.shadow = int_arg(ctx); })),
    HARNESS_NEIGHBOUR(
        instance_set_glyph_code, 2, on_instance([](RenderInstance& i, std::uint8_t*, cpu_context* ctx) { i.glyph_code = int_arg(ctx); })),
    HARNESS_NEIGHBOUR(instance_stub_a, 2, {}),
    HARNESS_NEIGHBOUR(instance_stub_b, 2, {}),
    HARNESS_NEIGHBOUR(instance_stub_c, 2, {}),
    HARNESS_NEIGHBOUR(instance_stub_d, 2, [](std::uint8_t*, cpu_context* ctx) { ret_s32(ctx, 0); }),
    // resource_frame_count(resource): as set for the resource, 1 unless set.
    HARNESS_NEIGHBOUR(resource_frame_count, 1,
        [](std::uint8_t*, cpu_context* ctx) {
            // Locks by itself because a0 is a resource number here, which the instance wrappers
            // would take for a slot.
            std::lock_guard lock(g_model_mutex);
            ret_s32(ctx, render_instances().resource_frame_count(static_cast<std::int32_t>(a0(ctx))));
        }),
};

} // namespace
