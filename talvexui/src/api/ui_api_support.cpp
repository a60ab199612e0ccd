// The mod UI exports' arguments, guest reads, id resolution and fatal report.

#include "ui_api_support.h"

#include <bit>
#include <cstdio>

#include "nucleon/base/errors.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"
#include "talvexui/ui_context.h"

namespace talvexui::api {

// Reads a mod call's arguments and guest memory into host values, resolves its ids to styles and
// elements, and ends the program with a message when the mod passes something unusable. Loads from
// guest memory are range checked first, and a failed check leaves through Call::fail to mod_error,
// which shows the box before the exit because nothing runs after it. Ids are looked up in the
// context open on this thread, except that a parent of -2 means the root of the context the export
// was given.
void mod_error(const std::string& message, const char* function, const char* file, int line) {
    show_error_box(message.c_str());
    nucleon::fatal_exit(file, line, function, 1);
}

void Call::check_range(std::uint32_t address, std::uint64_t size) const {
    if (!talvex::guest_range_usable(address, size)) {
        char text[160];
        std::snprintf(text, sizeof text, "Fatal error in mod - %s read guest memory outside the usable range (0x%08X, %llu bytes)",
            name_, address, static_cast<unsigned long long>(size));
        fail(text, __LINE__);
    }
}

std::uint32_t Call::arg(int n) const {
    if (n < 4) {
        return talvex::arg_u32(rdram_, ctx_, n);
    }
    // The MIPS calling convention leaves 16 bytes at sp as home space for a0 to a3, so argument 4
    // sits at sp + 16 and argument 6 at sp + 24.
    const std::uint32_t address = static_cast<std::uint32_t>(ctx_->r[talvex::r_sp]) + 16 + 4 * static_cast<std::uint32_t>(n - 4);
    check_range(address, 4);
    return talvex::load_u32(rdram_, address);
}

float Call::arg_float(int n) const {
    // Reinterprets the word's bits instead of converting its value: 0x3F800000 becomes 1.0.
    return std::bit_cast<float>(arg(n));
}

std::uint8_t Call::byte(std::uint32_t address) const {
    check_range(address, 1);
    return talvex::load_u8(rdram_, address);
}

std::uint32_t Call::word(std::uint32_t address) const {
    check_range(address, 4);
    return talvex::load_u32(rdram_, address);
}

std::string Call::string(std::uint32_t address) const {
    std::string out;
    // The length is unknown up front, so each byte is checked as it is reached; a string with no
    // terminator ends in the fatal report at the first unusable address.
    for (std::uint32_t a = address;; ++a) {
        const std::uint8_t c = byte(a);
        if (c == 0) {
            return out;
        }
        out.push_back(static_cast<char>(c));
    }
}

void Call::bytes(std::uint32_t address, std::uint32_t count, std::uint8_t* out) const {
    // Returning before the range check lets an empty read carry any address, and leaves `out`
    // untouched.
    if (count == 0) {
        return;
    }
    check_range(address, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = talvex::load_u8(rdram_, address + i);
    }
}

Color Call::colour(std::uint32_t address) const {
    std::uint8_t rgba[4];
    bytes(address, 4, rgba);
    return Color {rgba[0], rgba[1], rgba[2], rgba[3]};
}

void Call::ret(std::uint32_t value) const {
    talvex::ret_u32(ctx_, value);
}

void Call::ret_float(float value) const {
    talvex::ret_f32(ctx_, value);
}

// Gives -1 no special treatment, so callers reject it first, as resolve_element does.
Style* resolve_resource(std::uint32_t id) {
    if (id == id_root) {
        return get_current_context().get_root_element();
    }
    return ContextId::get_resource(ResourceId {id});
}

Element* resolve_element(const Call& call, std::uint32_t id, const char* message, int line) {
    if (id == id_none) {
        call.fail(message, line);
    }
    Style* resource = resolve_resource(id);
    // The cast below is only valid for an element, so a plain style has to end here.
    if (!resource->is_element()) {
        call.fail(message, line);
    }
    return static_cast<Element*>(resource);
}

Element* resolve_parent(const Call& call, ContextId context, std::uint32_t id) {
    if (id == id_none) {
        // Null is a valid answer here, meaning the new element has no parent, and not a failure.
        return nullptr;
    }
    if (id == id_root) {
        return context.get_root_element();
    }
    Style* resource = ContextId::get_resource(ResourceId {id});
    if (!resource->is_element()) {
        call.fail("Fatal error in mod - attempted to create an element under a non-element parent", __LINE__);
    }
    auto* parent = static_cast<Element*>(resource);
    // A text element's children are replaced by its text at the next frame:
    // an element made under it would lose its engine element.
    if (parent->get_can_set_text()) {
        call.fail("Fatal error in mod - attempted to create an element under an element that holds text", __LINE__);
    }
    return parent;
}

void ret_resource(const Call& call, const Style* resource) {
    call.ret(resource->get_resource_id().slot_id);
}

} // namespace talvexui::api
