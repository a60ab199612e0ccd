#pragma once
// What every mod UI export shares: its arguments and results on the register
// context, guest reads that stay inside usable guest memory, the resolution
// of context and resource ids, and the fatal report.

#include <cstdint>
#include <string>
#include <vector>

#include "talvex/cpu_context.h"
#include "talvexui/element.h"
#include "talvexui/ui_types.h"

namespace talvexui::api {

// Where the exports' own fatal reports name themselves.
inline constexpr const char* api_file = "talvexui/src/api/ui_api";

// The error box with the message, then the fatal exit with status 1 naming
// the function and the source location.
[[noreturn]] void mod_error(const std::string& message, const char* function, const char* file, int line);

// One call of an export.
class Call {
public:
    Call(std::uint8_t* rdram, cpu_context* ctx, const char* name) : rdram_(rdram), ctx_(ctx), name_(name) {}

    const char* name() const { return name_; }
    std::uint8_t* rdram() const { return rdram_; }

    // Argument n (0-6): a0..a3, then the words at sp + 16, 20, 24.
    std::uint32_t arg(int n) const;
    std::int32_t arg_s32(int n) const { return static_cast<std::int32_t>(arg(n)); }
    float arg_float(int n) const;
    ContextId arg_context(int n) const { return ContextId {arg(n)}; }

    // Guest data, each byte through the byte-order rule.
    std::uint8_t byte(std::uint32_t address) const;
    std::uint32_t word(std::uint32_t address) const;
    std::string string(std::uint32_t address) const;
    void bytes(std::uint32_t address, std::uint32_t count, std::uint8_t* out) const;
    Color colour(std::uint32_t address) const;

    void ret(std::uint32_t value) const;
    void ret_float(float value) const;

    // The fatal report naming this export.
    [[noreturn]] void fail(const std::string& message, int line) const { mod_error(message, name_, api_file, line); }

private:
    // Fatal unless [address, address + size) lies in usable guest memory.
    void check_range(std::uint32_t address, std::uint64_t size) const;

    std::uint8_t* rdram_;
    cpu_context* ctx_;
    const char* name_;
};

inline constexpr std::uint32_t id_none = 0xFFFFFFFFu; // -1
inline constexpr std::uint32_t id_root = 0xFFFFFFFEu; // -2

// A resource argument: -2 the root of the context open on this thread
// (context errors 5 and 17), any other id a resource of that context
// (errors 12 and 13).
Style* resolve_resource(std::uint32_t id);
// An element argument: -1 or a style ends with `message`.
Element* resolve_element(const Call& call, std::uint32_t id, const char* message, int line);
// The parent of a new element: -1 none, -2 the root of `context`, any other
// id an element of the open context that can hold children.
Element* resolve_parent(const Call& call, ContextId context, std::uint32_t id);
// The ResourceId of a new element as v0.
void ret_resource(const Call& call, const Style* resource);

// One export: its name and host function.
struct Export {
    const char* name;
    translated_func* function;
};
// The image exports in registration order.
const std::vector<Export>& image_exports();

} // namespace talvexui::api

// Defines export `name`: a host function of the translated shape whose body
// sees its arguments as `call`.
#define TALVEXUI_EXPORT(name)                                                                                                          \
    void name##_body(const ::talvexui::api::Call& call);                                                                               \
    void name(std::uint8_t* rdram, cpu_context* ctx) {                                                                                 \
        name##_body(::talvexui::api::Call(rdram, ctx, #name));                                                                         \
    }                                                                                                                                  \
    void name##_body(const ::talvexui::api::Call& call)
