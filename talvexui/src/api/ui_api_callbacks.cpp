// Delivery of the queued mod UI callbacks to mod code, on a game thread.

#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <variant>

#include "nucleon/vi.h"
#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"
#include "talvexui/ui_api.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"

namespace talvexui {

namespace {

// The callback's frame below the game thread's stack pointer: the argument
// home area of the calling convention, then the event record.
constexpr std::uint32_t callback_frame_size = 16 + ui_event_record_size;

std::uint32_t float_word(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The payload words of an event record (ui_api.h); a Text event's string is
// written to the guest heap and its block returned in `text_block`.
void write_event_record(std::uint8_t* rdram, std::uint32_t record, const Event& event, void*& text_block) {
    for (std::uint32_t offset = 0; offset < ui_event_record_size; offset += 4) {
        talvex::store_u32(rdram, record + offset, 0);
    }
    talvex::store_u32(rdram, record, static_cast<std::uint32_t>(event.type));
    const auto word = [rdram, record](int index, std::uint32_t value) {
        talvex::store_u32(rdram, record + 4 * static_cast<std::uint32_t>(index), value);
    };
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, EventClick>) {
                word(1, float_word(payload.x));
                word(2, float_word(payload.y));
            } else if constexpr (std::is_same_v<T, EventFocus> || std::is_same_v<T, EventHover> || std::is_same_v<T, EventEnable>) {
                word(1, payload.active ? 1u : 0u);
            } else if constexpr (std::is_same_v<T, EventDrag>) {
                word(1, float_word(payload.x));
                word(2, float_word(payload.y));
                word(3, static_cast<std::uint32_t>(payload.phase));
            } else if constexpr (std::is_same_v<T, EventText>) {
                auto* block = static_cast<std::uint8_t*>(talvex::alloc_guest_memory(rdram, payload.text.size() + 1));
                if (block == nullptr) {
                    std::fprintf(stderr, "[WARN] The guest heap has no room for a mod UI callback's text (%zu bytes); it gets none.\n",
                        payload.text.size() + 1);
                    return;
                }
                text_block = block;
                const std::uint32_t address = talvex::guest_base + static_cast<std::uint32_t>(block - rdram);
                for (std::size_t i = 0; i < payload.text.size(); ++i) {
                    talvex::store_u8(rdram, address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(payload.text[i]));
                }
                talvex::store_u8(rdram, address + static_cast<std::uint32_t>(payload.text.size()), 0);
                word(1, address);
            } else if constexpr (std::is_same_v<T, EventNavigate>) {
                word(1, static_cast<std::uint32_t>(payload.direction));
            } else if constexpr (std::is_same_v<T, EventMouseButton>) {
                word(1, float_word(payload.x));
                word(2, float_word(payload.y));
                word(3, static_cast<std::uint32_t>(payload.button));
                word(4, payload.pressed ? 1u : 0u);
            } else if constexpr (std::is_same_v<T, EventMenuAction>) {
                word(1, static_cast<std::uint32_t>(payload.action));
            }
        },
        event.variant);
}

void deliver_on_frame_swap(std::uint8_t* rdram, cpu_context* ctx) {
    deliver_ui_callbacks(rdram, ctx);
}

} // namespace

void deliver_ui_callbacks(std::uint8_t* rdram, cpu_context* ctx) {
    // Only what is queued now: a callback whose work queues more events
    // leaves them for the next delivery.
    const std::vector<QueuedCallback> batch = take_ui_callbacks();
    for (const QueuedCallback& queued : batch) {
        // A callback of a context that was destroyed since, or of an element
        // destroyed since, names nothing the mod could still use: dropped.
        if (!is_live_resource(queued.callback.context, queued.resource)) {
            continue;
        }
        translated_func* function = ::get_function(static_cast<std::int32_t>(queued.callback.callback));
        cpu_context call = *ctx;
        const std::uint32_t sp = (static_cast<std::uint32_t>(ctx->r[talvex::r_sp]) - callback_frame_size) & ~7u;
        const std::uint32_t record = sp + 16;
        void* text_block = nullptr;
        write_event_record(rdram, record, queued.event, text_block);
        call.r[talvex::r_sp] = talvex::sext32(sp);
        call.r[talvex::r_a0] = talvex::sext32(queued.resource.slot_id);
        call.r[talvex::r_a1] = talvex::sext32(record);
        call.r[talvex::r_a2] = talvex::sext32(queued.callback.userdata);
        function(rdram, &call);
        if (text_block != nullptr) {
            talvex::free_guest_memory(rdram, text_block);
        }
    }
}

void install_ui_callback_delivery() {
    nucleon::set_frame_swap_hook(&deliver_on_frame_swap);
}

} // namespace talvexui
