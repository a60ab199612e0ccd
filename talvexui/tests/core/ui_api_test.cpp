// The mod UI exports called as a mod calls them: through the export table,
// with arguments on a register context and a guest stack in guest memory.

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <regex>

#include "nucleon/sdk.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"
#include "talvexui/button.h"
#include "talvexui/radio.h"
#include "talvexui/slider.h"
#include "talvexui/text_input.h"
#include "talvexui/ui_api.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

using P = uiengine::PropertyId;

// Passed where an id is expected but no resource is meant. As the parent of
// talvexui_create_element it gives a parentless element. As the target of a setter or getter it
// ends in a fatal report.
constexpr std::uint32_t none = 0xFFFFFFFFu;
// This is -2 as a 32-bit word. It names the root element of the open context, and in a 64-bit
// register it must appear sign-extended as 0xFFFFFFFFFFFFFFFE.
constexpr std::uint32_t root_id = 0xFFFFFFFEu;
// The stack pointer during each call made by the fixture. The fifth argument and later ones are
// written from 16 bytes above it, so the first of them sits at 0x80700010.
constexpr std::uint32_t stack_top = 0x80700000u;
constexpr std::uint32_t memory_end = 0xA0000000u; // first address past usable guest memory

// Exports take floats as raw bit patterns in integer registers or stack words, so 1.0f is passed
// as 0x3F800000, not as the integer 1.
std::uint32_t bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Gives each test its own guest memory, an export table freshly filled by register_ui_exports, a
// guest heap and a register context. The context and the next_data cursor persist from call to
// call within a test, so a test can look at the registers after call() returns.
class ApiTest : public UiTest {
public:
    void SetUp() override {
        UiTest::SetUp();
        memory = talvex::GuestMemory::reserve();
        // A failed reservation ends SetUp here, and gtest then skips the test body, so no test
        // runs with a null rdram.
        ASSERT_TRUE(memory);
        rdram = memory.rdram();
        // The reset must come before the registration. The table keeps the first function
        // registered under a name, so an entry left by an earlier test would otherwise win over
        // the real export.
        talvex::test_hooks::reset_core_state();
        register_ui_exports();
        // Blocks that exports hand back to the mod come from this heap. TextsAndInputText relies
        // on the address when it checks that a returned string lies at or above 0x80400000.
        talvex::init_guest_heap(rdram, 0x80400000u);
        // Guest addresses with bit 31 set are held sign-extended in the 64-bit registers, so this
        // one becomes 0xFFFFFFFF80700000.
        ctx.r[talvex::r_sp] = talvex::sext32(stack_top);
    }
    void TearDown() override {
        // Tests may leave their context open, so it is closed before the rest is torn down. Some
        // tests have already closed theirs, so this call has to accept that none is open.
        try_close_current_context();
        talvex::test_hooks::reset_core_state();
        UiTest::TearDown();
    }

    // Calls an export with its arguments placed by the convention: the
    // first four in a0..a3, the rest as words at sp + 16 upward.
    std::uint32_t call(const char* name, std::initializer_list<std::uint32_t> args = {}) {
        // The lookup goes by name, as a mod's import would. The check is an EXPECT because gtest's
        // ASSERT macros can't be used in a function that returns a value.
        translated_func* function = talvex::overlays::find_export(name);
        EXPECT_NE(function, nullptr) << name;
        int n = 0;
        for (const std::uint32_t arg : args) {
            if (n < 4) {
                // Relies on a0 to a3 having consecutive register indices. Each argument is
                // sign-extended, so a test that needs other upper bits must fill the register
                // itself.
                ctx.r[talvex::r_a0 + n] = talvex::sext32(arg);
            } else {
                // The 16 bytes skipped are the room the convention leaves for a0 to a3. The fifth
                // argument has n = 4 and goes to stack_top + 16, the seventh has n = 6 and goes to
                // stack_top + 24. The address comes from stack_top, not from the register, so sp
                // must still equal stack_top when call() is used.
                talvex::store_u32(rdram, stack_top + 16 + 4 * static_cast<std::uint32_t>(n - 4), arg);
            }
            ++n;
        }
        // A marker that no test expects as a result. An export that forgets to write v0 yields
        // 0x1234, so a check for 0 can't pass on a leftover value.
        ctx.r[talvex::r_v0] = 0x1234;
        function(rdram, &ctx);
        // Drops the upper half of the register. Tests that care about sign extension read ctx.r
        // directly after the call.
        return static_cast<std::uint32_t>(ctx.r[talvex::r_v0]);
    }
    // Guest bytes at a fresh address, each through the byte-order rule.
    std::uint32_t put(const std::string& bytes, bool terminate = true) {
        // Returns the guest address of the first byte. Without the terminator it serves for raw
        // data such as colours and pixels, which may themselves contain zero bytes.
        const std::uint32_t address = next_data;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            talvex::store_u8(rdram, address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(bytes[i]));
        }
        if (terminate) {
            talvex::store_u8(rdram, address + static_cast<std::uint32_t>(bytes.size()), 0);
        }
        // Advances by a multiple of 8 that is at least the size plus 9, which leaves room for the
        // terminator and keeps the next address 8-byte aligned. For "low" it is (3 + 16) & ~7 =
        // 16.
        next_data += (static_cast<std::uint32_t>(bytes.size()) + 16) & ~7u;
        return address;
    }
    std::string guest_string(std::uint32_t address) {
        std::string out;
        // Stops at the first zero byte and has no length limit, so the address must point to a
        // terminated string. An empty string gives an empty result.
        while (const std::uint8_t c = talvex::load_u8(rdram, address++)) {
            out.push_back(static_cast<char>(c));
        }
        return out;
    }

    // A context open on this thread and its id as the mod sees it.
    std::uint32_t open_new_context() {
        // The context has to be created before any is open, because creating one while another is
        // open is a fatal error. Nothing here closes it, so the test or TearDown must.
        const std::uint32_t id = call("talvexui_create_context");
        call("talvexui_open_context", {id});
        return id;
    }
    template <typename T = Element>
    T* element(std::uint32_t id) {
        // Gives null when the resource exists but isn't a T, for example when a style is asked for
        // as an Element. An id that the open context doesn't hold ends the process instead, so
        // this needs the owning context to be open.
        return dynamic_cast<T*>(ContextId::get_resource(ResourceId {id}));
    }

    talvex::GuestMemory memory;
    std::uint8_t* rdram = nullptr;
    // Shared by all calls of a test and not cleared between them. That lets a test read f0 or the
    // full 64 bits of v0 afterwards, or plant values before a call.
    cpu_context ctx;
    // Where the next test data goes. A test that lays out data by hand must move it on, or a later
    // put() overwrites that data.
    std::uint32_t next_data = 0x80100000u;
};

// ---- Convention --------------------------------------------------------------------------------

TEST_F(ApiTest, ConventionStackArgumentsFloatsAndResults) {
    // Ids with bit 31 clear extend with zeros, while the root id below extends with ones, so the
    // two checks cover both signs.
    const std::uint32_t c = open_new_context();
    EXPECT_EQ(ctx.r[talvex::r_v0] >> 32, 0u) << "a small context id stays positive";
    call("talvexui_context_root");
    EXPECT_EQ(ctx.r[talvex::r_v0], 0xFFFFFFFFFFFFFFFEull);

    // Slider type 0, 0 to 10, step 1, initial 3.4: the last three from the stack.
    const std::uint32_t s = call("talvexui_create_slider", {c, root_id, 0, bits(0.0f), bits(10.0f), bits(1.0f), bits(3.4f)});
    EXPECT_EQ(ctx.r[talvex::r_v0], talvex::sext32(s));
    EXPECT_NE(s & 0x40000000u, 0u) << "element ids carry bit 30";
    Slider* slider = element<Slider>(s);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->get_max_value(), 10.0);
    EXPECT_EQ(slider->get_step_value(), 1.0);
    // With a step of 1 the initial 3.4 is rounded to 3. The knob follows the rounded value: 3 out
    // of the range 0 to 10 puts it at 30, where the raw value would give 34.
    EXPECT_EQ(slider->get_value_double(), 3.0);
    EXPECT_FLOAT_EQ(slider->get_knob()->get_property_overrides().at(P::Left).as_float(), 30.0f);
    bool shown_3 = false;
    // Label texts wait in a pending list, so the value label is checked there. Other entries may
    // be present as well, and one matching pair of id and text is enough.
    for (const auto& [text, id] : test_hooks::pending_texts(ContextId {c})) {
        shown_3 |= id == slider->get_value_label()->get_resource_id() && text == "3";
    }
    EXPECT_TRUE(shown_3);

    // -2.7 as u32: -2 sign-extended; as float in f0.
    slider->set_step_value(0.0);
    call("talvexui_set_input_value_float", {s, bits(-2.7f)});
    // The conversion goes through a signed integer and truncates toward zero: -2.7 becomes -2,
    // which is 0xFFFFFFFE as a word.
    EXPECT_EQ(call("talvexui_get_input_value_u32", {s}), 0xFFFFFFFEu);
    EXPECT_EQ(ctx.r[talvex::r_v0], 0xFFFFFFFFFFFFFFFEull);
    call("talvexui_get_input_value_float", {s});
    // Compared as bits, so the value must survive the slider's double and come back as exactly the
    // same float.
    EXPECT_EQ(ctx.f[0].u32l, bits(-2.7f));
    call("talvexui_set_input_value_u32", {s, 6});
    EXPECT_EQ(slider->get_value_double(), 6.0);

    // Only the low 32 bits of a register count, and a float never travels in
    // a floating-point register.
    ctx.f[12].fl = 99.0f;
    ctx.f[14].fl = 99.0f;
    // The registers are filled by hand because call() would sign-extend the words and wipe out the
    // junk in the upper halves. The 99.0f values above are decoys that would show up as the
    // slider's value if the export read a floating-point register.
    ctx.r[talvex::r_a0] = 0xDEADBEEF00000000ull | s;
    ctx.r[talvex::r_a1] = 0x12345678ull << 32 | bits(8.0f);
    talvex::overlays::find_export("talvexui_set_input_value_float")(rdram, &ctx);
    EXPECT_EQ(slider->get_value_double(), 8.0);
}

TEST_F(ApiTest, ShowAndHideMistakesAreReportedAndSurvived) {
    // The context is created but never opened, so this also shows that show, hide and the two
    // capture setters work on a context that isn't open.
    const std::uint32_t c = call("talvexui_create_context");
    call("talvexui_hide_context", {c});
    call("talvexui_show_context", {c});
    call("talvexui_show_context", {c});
    // Two boxes for three calls: hiding before the first show is a mistake, the first show is
    // fine, and the second show is a mistake. The list also fixes their order.
    EXPECT_EQ(error_boxes(), (std::vector<std::string> {"Attemped to hide a context that isn't shown", "Attemped to show the same context twice"}));
    EXPECT_TRUE(is_context_shown(ContextId {c}));
    call("talvexui_set_context_captures_input", {c, 0});
    call("talvexui_set_context_captures_mouse", {12345, 0}); // an invalid id is ignored
    EXPECT_FALSE(ContextId {c}.captures_input());
    // Mouse capture is still on for this context, so the call with id 12345 must not have fallen
    // through to another context.
    EXPECT_TRUE(ContextId {c}.captures_mouse());
}

TEST_F(ApiTest, LabelRadioFromAStringArray) {
    const std::uint32_t c = open_new_context();
    // The strings are placed first because put() moves next_data. The array address taken on the
    // next line is then free memory behind them.
    const std::uint32_t strings[] = {put("low"), put("mid"), put("high")};
    const std::uint32_t array = next_data;
    for (int i = 0; i < 3; ++i) {
        talvex::store_u32(rdram, array + 4 * i, strings[i]);
    }
    // The three words take 12 bytes. Moving on by 16 keeps the cursor 8-byte aligned.
    next_data += 16;
    const std::uint32_t r = call("talvexui_create_labelradio", {c, root_id, array, 3});
    Radio* radio = element<Radio>(r);
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(radio->get_options().size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(radio->get_options()[i]->get_index(), i);
        EXPECT_TRUE(radio->get_options()[i]->get_can_set_text());
    }
    // The first option starts out checked, which is why the value read next is 0 before anything
    // was set.
    EXPECT_TRUE(radio->get_options()[0]->is_style_enabled("checked"));
    EXPECT_EQ(call("talvexui_get_input_value_u32", {r}), 0u);
    call("talvexui_set_input_value_u32", {r, 2});
    call("talvexui_get_input_value_float", {r});
    // The selected index is returned as a number in f0, so index 2 reads as 2.0f, not as a float
    // whose bits are 2.
    EXPECT_EQ(ctx.f[0].fl, 2.0f);
    // A count of 0 still gives a valid radio, with no options, even though the array address is a
    // real one.
    EXPECT_EQ(element<Radio>(call("talvexui_create_labelradio", {c, root_id, array, 0}))->get_options().size(), 0u);
}

TEST_F(ApiTest, TextsAndInputText) {
    const std::uint32_t c = open_new_context();
    const std::uint32_t label = call("talvexui_create_label", {c, root_id, put("Hi <you>"), 1});
    const std::uint32_t button = call("talvexui_create_button", {c, root_id, put("Go"), 0});
    const std::uint32_t input = call("talvexui_create_passwordinput", {c, root_id});
    const std::uint32_t plain = call("talvexui_create_element", {c, root_id});
    EXPECT_NE(element<Label>(label), nullptr);
    // The last argument of talvexui_create_button picks the style, and 0 is Primary.
    EXPECT_EQ(element<Button>(button)->get_style(), ButtonStyle::Primary);
    // A plain element starts with no events enabled, so it takes part in none until something
    // enables them.
    EXPECT_EQ(element(plain)->get_events_enabled(), 0u);

    // On a text input, set_text changes the text being edited. The two bytes C3 A9 are one UTF-8
    // character and must come back unchanged, and a password input gives its real text, not a
    // masked one.
    call("talvexui_set_text", {input, put("s3cr\xC3\xA9t")});
    EXPECT_EQ(guest_string(call("talvexui_get_input_text", {input})), "s3cr\xC3\xA9t");
    EXPECT_EQ(element<TextInput>(input)->get_text(), "s3cr\xC3\xA9t");
    // An element that is no text input also keeps an input text when one is set, so this call
    // isn't an error.
    call("talvexui_set_input_text", {plain, put("typed")});
    EXPECT_EQ(element(plain)->get_input_text(), "typed");

    // No "value" attribute: a block holding a single 0.
    const std::uint32_t empty = call("talvexui_get_input_text", {label});
    EXPECT_GE(empty, 0x80400000u);
    EXPECT_EQ(talvex::load_u8(rdram, empty), 0);

    // A text input answers no value and ignores value setters.
    call("talvexui_set_input_value_u32", {input, 9});
    // The 0 is written by the export: call() had put 0x1234 in v0 beforehand.
    EXPECT_EQ(call("talvexui_get_input_value_u32", {input}), 0u);
}

TEST_F(ApiTest, DestroyElementAndCallbacksAndNavigation) {
    const std::uint32_t c = open_new_context();
    const std::uint32_t box = call("talvexui_create_element", {c, root_id});
    const std::uint32_t child = call("talvexui_create_element", {c, box});
    const std::uint32_t grandchild = call("talvexui_create_element", {c, child});
    // The parent comes first and the child second. Destroying the child takes its whole subtree
    // along, so the grandchild's id stops resolving as well.
    call("talvexui_destroy_element", {box, child});
    EXPECT_TRUE(element(box)->get_children().empty());
    // Looking up a vanished id ends the process, so it runs in a child process. The handler is set
    // there so that the box text lands in the output that the pattern is matched against.
    EXPECT_EXIT(
        {
            talvexui::test_hooks::set_error_box_handler(&print_box);
            ContextId::get_resource(ResourceId {grandchild});
        },
        ::testing::ExitedWithCode(1), "Failed to get a UI resource from the current open UI context");

    const std::uint32_t b = call("talvexui_create_button", {c, root_id, put("B"), 1});
    call("talvexui_register_callback", {b, 0x80123450u, 77});
    // The same function may be registered twice. Both entries are kept, in order, and differ here
    // only in their user data.
    call("talvexui_register_callback", {b, 0x80123450u, 78});
    ASSERT_EQ(element(b)->get_callbacks().size(), 2u);
    EXPECT_EQ(element(b)->get_callbacks()[0].context, (ContextId {c}));
    EXPECT_EQ(element(b)->get_callbacks()[1].userdata, 78u);
    // Empties the queue first, so that the count of two below belongs to the click alone.
    test_hooks::take_queued_ui_callbacks();
    element(b)->handle_event(Event::click(1, 2));
    const std::vector<QueuedCallback> queued = test_hooks::take_queued_ui_callbacks();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].resource.slot_id, b);
    EXPECT_EQ(queued[0].event.type, EventType::Click);
    EXPECT_EQ(queued[0].callback.callback, 0x80123450u);
    EXPECT_EQ(queued[1].callback.userdata, 78u);

    // Direction 2 is down and 3 is left, as the two checks below show. A target is stored as a
    // selector made of # and the element's id string, while clearing a direction stores the None
    // keyword.
    call("talvexui_set_nav", {b, 2, box});
    call("talvexui_set_nav_none", {b, 3});
    EXPECT_EQ(std::get<std::string>(element(b)->get_property_overrides().at(P::NavDown).value), "#" + element(box)->get_id());
    EXPECT_EQ(element(b)->get_property_overrides().at(P::NavLeft).as_int(), static_cast<int>(uiengine::style::Nav::None));
}

// ---- Callbacks delivered to mod code --------------------------------------------------------------

// What one run of a mod callback saw.
struct DeliveredCall {
    std::uint32_t resource = 0;
    std::uint32_t userdata = 0;
    std::uint32_t sp = 0;
    // The event record as 32-bit words, the first being the event type. It is copied during the
    // callback, so the checks don't depend on the guest memory still holding it later.
    std::vector<std::uint32_t> record;
    // Filled only for a text event whose string address isn't 0.
    std::string text;
};

std::vector<DeliveredCall>& delivered_calls() {
    // The mod callback is a plain function pointer with no access to the fixture, so it reports
    // through this one list. The list outlives a single test, which is why DeliveryTest clears it
    // in SetUp.
    static std::vector<DeliveredCall> calls;
    return calls;
}

constexpr std::uint32_t mod_callback_address = 0x80500000u;

// A mod callback: notes its arguments and the event record, then clobbers
// registers as mod code may.
void record_mod_callback(std::uint8_t* rdram, cpu_context* ctx) {
    DeliveredCall seen;
    // The arguments arrive as the resource id in a0, the guest address of the event record in a1
    // and the user data in a2.
    seen.resource = static_cast<std::uint32_t>(ctx->r[talvex::r_a0]);
    seen.userdata = static_cast<std::uint32_t>(ctx->r[talvex::r_a2]);
    seen.sp = static_cast<std::uint32_t>(ctx->r[talvex::r_sp]);
    const std::uint32_t record = static_cast<std::uint32_t>(ctx->r[talvex::r_a1]);
    for (std::uint32_t i = 0; i < ui_event_record_size / 4; ++i) {
        seen.record.push_back(talvex::load_u32(rdram, record + 4 * i));
    }
    // For a text event the second word is the guest address of a terminated string. For the other
    // types that word is plain data, so it must not be followed as a pointer.
    if (seen.record[0] == static_cast<std::uint32_t>(EventType::Text) && seen.record[1] != 0) {
        for (std::uint32_t a = seen.record[1]; talvex::load_u8(rdram, a) != 0; ++a) {
            seen.text.push_back(static_cast<char>(talvex::load_u8(rdram, a)));
        }
    }
    // Register 16 is one that ordinary callees must preserve, and the stack pointer is ruined too.
    // The delivery therefore can't rely on the callback and has to restore the game thread's
    // registers itself.
    ctx->r[16] = 0xDEAD;
    ctx->r[talvex::r_sp] = 0;
    delivered_calls().push_back(seen);
}

// Adds a mod function at a known guest address, so callbacks registered with that address run to
// completion. Events only queue their callbacks, and a test must call swap_buffers() before it can
// look at delivered_calls().
class DeliveryTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        delivered_calls().clear();
        // Has to follow ApiTest::SetUp, which resets the core state. The cast to a signed 32-bit
        // value gives the address in its sign-extended form.
        talvex::overlays::add_loaded_function(static_cast<std::int32_t>(mod_callback_address), &record_mod_callback);
    }
    // The game thread swaps its framebuffer: where queued callbacks run.
    void swap_buffers() {
        // The call takes a framebuffer address in a0. This overwrites whatever the last call()
        // left there, which is harmless because call() sets its own arguments.
        ctx.r[talvex::r_a0] = talvex::sext32(0x80300000u);
        guest_vi_swap_buffer(rdram, &ctx);
    }
};

TEST_F(DeliveryTest, QueuedCallbacksRunAtTheBufferSwapInOrderWithTheirEventRecords) {
    const std::uint32_t c = open_new_context();
    const std::uint32_t b = call("talvexui_create_button", {c, root_id, put("Go"), 0});
    call("talvexui_register_callback", {b, mod_callback_address, 0x55});
    call("talvexui_register_callback", {b, mod_callback_address, 0x66});
    // The element reacts at once but only queues its callbacks. Four events with two callbacks
    // each make the eight deliveries expected below.
    element(b)->handle_event(Event::click(1.5f, 2.5f));
    element(b)->handle_event(Event::text("typed"));
    element(b)->handle_event(Event::mouse_button(3.0f, 4.0f, MouseButton::Right, true));
    element(b)->handle_event(Event::focus(true));
    // Closed before the swap, so the deliveries have to work with no context open on this thread.
    call("talvexui_close_context", {c});
    EXPECT_TRUE(delivered_calls().empty()) << "nothing runs where the event happened";

    // A known value in a register that the callback overwrites with 0xDEAD. It must read 7 again
    // once the swap is over.
    ctx.r[16] = 7;
    swap_buffers();
    // A reference to the live list, so the size check after the second swap sees new entries if
    // there are any.
    const auto& calls = delivered_calls();
    ASSERT_EQ(calls.size(), 8u);
    // Each record is five words, with unused ones 0. A right button press is type 9, x, y, button
    // 1 and pressed 1. The address of the text can't be known beforehand, so it is taken from
    // delivery 2. Delivery 3 is compared with the same row and so must have been given the same
    // address.
    const std::vector<std::vector<std::uint32_t>> records = {
        {1, bits(1.5f), bits(2.5f), 0, 0},
        {6, calls[2].record[1], 0, 0, 0},
        {9, bits(3.0f), bits(4.0f), 1, 1},
        {2, 1, 0, 0, 0},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].resource, b);
        EXPECT_EQ(calls[i].userdata, i % 2 == 0 ? 0x55u : 0x66u) << "callbacks in registration order";
        // Two deliveries per event: deliveries 0 and 1 use row 0, deliveries 2 and 3 use row 1,
        // and so on up to 6 and 7 with row 3.
        EXPECT_EQ(calls[i].record, records[i / 2]) << "events in the order they happened";
        EXPECT_LT(calls[i].sp, stack_top) << "a frame below the thread's stack";
        // The callback's frame must also keep the stack pointer 8-byte aligned.
        EXPECT_EQ(calls[i].sp % 8, 0u);
    }
    EXPECT_NE(calls[2].record[1], 0u);
    EXPECT_EQ(calls[2].text, "typed");
    EXPECT_EQ(calls[3].text, "typed");
    EXPECT_EQ(ctx.r[16], 7u) << "the game thread's registers are its own again";
    EXPECT_EQ(static_cast<std::uint32_t>(ctx.r[talvex::r_sp]), stack_top);

    swap_buffers();
    EXPECT_EQ(calls.size(), 8u) << "each queued callback runs once";
}

TEST_F(DeliveryTest, CallbacksOfDestroyedElementsAndContextsAreDropped) {
    const std::uint32_t c = open_new_context();
    const std::uint32_t kept = call("talvexui_create_button", {c, root_id, put("Kept"), 0});
    const std::uint32_t gone = call("talvexui_create_button", {c, root_id, put("Gone"), 0});
    // A parentless element with a child: destroyed with the context only.
    const std::uint32_t loose = call("talvexui_create_element", {c, none});
    call("talvexui_create_element", {c, loose});
    for (const std::uint32_t id : {kept, gone}) {
        // The element's own id serves as user data.
        call("talvexui_register_callback", {id, mod_callback_address, id});
        element(id)->handle_event(Event::click(0, 0));
    }
    // The element is destroyed after its click was queued but before the swap, so only one of the
    // two queued callbacks has a living element when they run.
    call("talvexui_destroy_element", {root_id, gone});
    call("talvexui_close_context", {c});
    swap_buffers();
    ASSERT_EQ(delivered_calls().size(), 1u);
    EXPECT_EQ(delivered_calls()[0].resource, kept);

    // Reopened because looking up and clicking the element needs its context to be open. The click
    // is queued while the context still exists, and the context is destroyed before the swap.
    call("talvexui_open_context", {c});
    element(kept)->handle_event(Event::click(0, 0));
    call("talvexui_close_context", {c});
    destroy_all_contexts();
    swap_buffers();
    EXPECT_EQ(delivered_calls().size(), 1u) << "the context is gone: its callback names nothing";
}

// ---- Style setters ------------------------------------------------------------------------------

TEST_F(ApiTest, SetterArgumentsAndEnumerations) {
    const std::uint32_t c = open_new_context();
    const std::uint32_t e = call("talvexui_create_element", {c, root_id});
    // Looks the element up anew each time and reads the property as an integer. A property that
    // was never set makes at() throw, which fails the test.
    const auto keyword = [this, e](P p) { return element(e)->get_property_overrides().at(p).as_int(); };

    // Unit codes 0, 1 and 2 map to Px, Dp and Percent. An unknown code such as 9 gives no unit but
    // still stores the number.
    const std::pair<std::uint32_t, uiengine::Unit> units[] = {
        {0, uiengine::Unit::Px}, {1, uiengine::Unit::Dp}, {2, uiengine::Unit::Percent}, {9, uiengine::Unit::None}};
    for (const auto& [unit, engine_unit] : units) {
        call("talvexui_set_width", {e, bits(50.0f), unit});
        const uiengine::Property& width = element(e)->get_property_overrides().at(P::Width);
        EXPECT_EQ(width.unit, engine_unit) << unit;
        EXPECT_EQ(width.as_float(), 50.0f);
    }

    using uiengine::style::FlexDirection;
    // The codes are the mod's own numbering, not the engine's. Both 2 and 4 give RowReverse.
    const std::pair<std::uint32_t, FlexDirection> directions[] = {
        {1, FlexDirection::Column}, {2, FlexDirection::RowReverse}, {4, FlexDirection::RowReverse}, {3, FlexDirection::ColumnReverse}};
    for (const auto& [value, expected] : directions) {
        call("talvexui_set_flex_direction", {e, value});
        EXPECT_EQ(keyword(P::FlexDirection), static_cast<int>(expected)) << value;
    }
    // One row is one setter call with a single value and one property to check. The overflow
    // setter appears twice because it writes both the X and the Y property.
    struct Case {
        const char* setter;
        std::uint32_t value;
        P property;
        int keyword;
    };
    // The rows run in order on the same element, so set_overflow_y has to replace the Visible that
    // set_overflow stored just before. For the font weight, 0x10000 + 700 is 66236 and must come
    // out as 700, the value of its low 16 bits.
    const Case cases[] = {
        {"talvexui_set_display", 20, P::Display, static_cast<int>(uiengine::style::Display::Block)},
        {"talvexui_set_display", 5, P::Display, static_cast<int>(uiengine::style::Display::Flex)},
        {"talvexui_set_overflow", 7, P::OverflowX, static_cast<int>(uiengine::style::Overflow::Visible)},
        {"talvexui_set_overflow", 7, P::OverflowY, static_cast<int>(uiengine::style::Overflow::Visible)},
        {"talvexui_set_overflow_y", 3, P::OverflowY, static_cast<int>(uiengine::style::Overflow::Scroll)},
        {"talvexui_set_tab_index", 2, P::TabIndex, static_cast<int>(uiengine::style::TabIndex::None)},
        {"talvexui_set_tab_index", 1, P::TabIndex, static_cast<int>(uiengine::style::TabIndex::Auto)},
        {"talvexui_set_justify_content", 9, P::JustifyContent, 0},
        {"talvexui_set_font_weight", 0x10000 + 700, P::FontWeight, 700},
    };
    for (const Case& k : cases) {
        call(k.setter, {e, k.value});
        EXPECT_EQ(keyword(k.property), k.keyword) << k.setter << " " << k.value;
    }

    // The colour record, byte by byte in the mod's order.
    call("talvexui_set_background_color", {e, put(std::string("\xFF\x00\x00\x80", 4), false)});
    EXPECT_EQ(std::get<Color>(element(e)->get_property_overrides().at(P::BackgroundColor).value), (Color {255, 0, 0, 128}));

    // -2 styles the root of the open context; a style records only.
    call("talvexui_set_opacity", {root_id, bits(0.5f)});
    // Read from the engine's element itself, which shows that the setting reached the document and
    // not only the recorded overrides.
    EXPECT_EQ(ContextId {c}.get_root_element()->get_rml_element()->local_property(P::Opacity)->as_float(), 0.5f);
    const std::uint32_t style = call("talvexui_create_style", {c});
    // Bit 30 marks elements, so a style's id must have it clear.
    EXPECT_EQ(style & 0x40000000u, 0u);
    call("talvexui_set_height", {style, bits(3.0f), 0});
    // Fetched without element(), whose cast to Element would give null for a style.
    EXPECT_EQ(ContextId::get_resource(ResourceId {style})->get_property_overrides().at(P::Height).as_float(), 3.0f);
}

// ---- Registration ----------------------------------------------------------------------------------

void placeholder_export(std::uint8_t*, cpu_context*) {}

TEST_F(ApiTest, RegistrationOrderAndFirstFunctionKept) {
    const std::vector<std::string> names = ui_export_names();
    // Pins the number of exports. Adding or removing one means updating this count and, depending
    // on its place, the positions checked below.
    ASSERT_EQ(names.size(), 103u);
    const std::vector<std::string> expected_start = {"talvexui_create_context", "talvexui_open_context", "talvexui_close_context",
        "talvexui_context_root", "talvexui_show_context", "talvexui_hide_context", "talvexui_set_context_captures_input",
        "talvexui_set_context_captures_mouse", "talvexui_create_style", "talvexui_create_element", "talvexui_destroy_element",
        "talvexui_create_button", "talvexui_create_label", "talvexui_create_textinput", "talvexui_create_passwordinput",
        "talvexui_create_labelradio", "talvexui_create_slider", "talvexui_set_visibility", "talvexui_set_position"};
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 19), expected_start);
    // Two fixed points in the middle of the list. An export inserted before one of them shifts its
    // index and fails the check, even if the head and the tail stay the same.
    EXPECT_EQ(names[76], "talvexui_set_text");
    EXPECT_EQ(names[88], "talvexui_get_input_value_u32");
    const std::vector<std::string> expected_end = {"talvexui_set_nav_auto", "talvexui_set_nav_none", "talvexui_set_nav",
        "talvexui_register_callback", "talvexui_create_texture_rgba32", "talvexui_create_texture_image_bytes", "talvexui_destroy_texture",
        "talvexui_create_imageview", "talvexui_set_imageview_texture"};
    EXPECT_EQ(std::vector<std::string>(names.end() - 9, names.end()), expected_end);
    for (const std::string& name : names) {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(name.rfind("talvexui_", 0), 0u);
        EXPECT_NE(talvex::overlays::find_export(name), nullptr) << name;
    }

    // SetUp has already registered the real exports. They must be dropped first, or the
    // placeholder would come second and be the one ignored.
    talvex::test_hooks::reset_core_state();
    talvex::overlays::register_export("talvexui_set_left", placeholder_export);
    register_ui_exports();
    EXPECT_EQ(talvex::overlays::find_export("talvexui_set_left"), &placeholder_export);
    // Only the name that was already taken keeps its old function. The other exports are still
    // registered as usual.
    EXPECT_NE(talvex::overlays::find_export("talvexui_set_top"), &placeholder_export);
}

// ---- Images (the drawing is checked end to end in a window) ----------------------------------------

TEST_F(ApiTest, TextureIdsAndImageViews) {
    // Eight bytes are exactly a 2 by 1 image at four bytes per pixel. The same bytes then serve as
    // encoded image data, although they aren't a real image: an id is handed out all the same.
    const std::uint32_t pixels = put(std::string(8, '\x7F'), false);
    EXPECT_EQ(call("talvexui_create_texture_rgba32", {pixels, 2, 1}), 0u);
    // Both ways of creating a texture draw from one run of ids starting at 0, so the second
    // texture gets 1.
    EXPECT_EQ(call("talvexui_create_texture_image_bytes", {pixels, 8}), 1u);
    const std::uint32_t c = open_new_context();
    const std::uint32_t view = call("talvexui_create_imageview", {c, root_id, 0});
    EXPECT_EQ(element(view)->get_type_name(), "ImageView");
    // A view refers to its texture by a source name that ends in the id in decimal, which is how
    // an id that was never created can still be set.
    EXPECT_EQ(*element(view)->get_rml_element()->attribute("src"), "?/mod_api/0");
    // Never created: still a view, showing nothing.
    const std::uint32_t unknown = call("talvexui_create_imageview", {c, root_id, 4000});
    EXPECT_EQ(*element(unknown)->get_rml_element()->attribute("src"), "?/mod_api/4000");
    const std::uint32_t button = call("talvexui_create_button", {c, root_id, put("b"), 0});
    // The setter accepts elements other than image views. On a button it sets the same attribute.
    call("talvexui_set_imageview_texture", {button, 17});
    EXPECT_EQ(*element(button)->get_rml_element()->attribute("src"), "?/mod_api/17");
    // Texture 1 exists, so this has to return normally. A fatal report would end the whole test
    // process.
    call("talvexui_destroy_texture", {1});
}

// ---- Fatal reports ------------------------------------------------------------------------------------

class ApiDeathTest : public ApiTest {
protected:
    // Runs `misuse` in a child and expects the box and the exit line.
    void expect_fatal(const std::function<void()>& misuse, const std::string& box, const std::string& function,
        const std::string& file = "talvexui/src/api/ui_api", const std::string& line = "[0-9]+") {
        // The misuse runs in a child process, so what it opens or destroys doesn't reach the next
        // check. The box, function, file and line are parts of a regular expression, so callers
        // must escape parentheses and full stops. The box has to be printed directly before the
        // exit line.
        EXPECT_EXIT(
            {
                talvexui::test_hooks::set_error_box_handler(&print_box);
                misuse();
            },
            ::testing::ExitedWithCode(1),
            platform_testing::output_matches(
                "box: " + box + "\n" + "Exiting with exit status '1'\\. Function " + function + ", at file " + file + ":" + line))
            << box;
    }
    void expect_context_error(const std::function<void()>& misuse, const std::string& text) {
        // Context errors are all reported from one place, so the function, file and line are
        // fixed. If that line moves in the source, 171 has to follow.
        expect_fatal(misuse, "Fatal error in mod - " + text + "\\.", "context_error", "talvexui/src/core/ui_context", "171");
    }
};

TEST_F(ApiDeathTest, ADestroyedContextIsRefusedNamingTheCall) {
    const std::uint32_t c = open_new_context();
    call("talvexui_create_button", {c, root_id, put("B"), 0});
    call("talvexui_close_context", {c});
    // The context is left shown on purpose, so what is refused below is a context that was on
    // screen when it was destroyed.
    call("talvexui_show_context", {c});
    destroy_all_contexts();
    // The exports that work on a context that isn't open report the failure themselves, under
    // their own name. Opening goes through the general context error instead, as the check after
    // the loop shows.
    for (const char* name : {"talvexui_show_context", "talvexui_hide_context"}) {
        expect_fatal([this, c, name] { call(name, {c}); },
            std::string("Fatal error in mod - ") + name + " was given a UI context that does not exist \\(destroyed, or never created\\)",
            name);
    }
    expect_context_error([this, c] { call("talvexui_open_context", {c}); }, "Attempted to open an invalid UI context");
}

TEST_F(ApiDeathTest, ContextErrors) {
    struct Case {
        // Takes the fixture as a parameter because the table's lambdas capture nothing. Each runs
        // in a child process that starts with no context open.
        std::function<void(ApiDeathTest&)> misuse;
        const char* text;
    };
    const Case cases[] = {
        {[](ApiDeathTest& t) { t.call("talvexui_set_width", {root_id, 0, 0}); },
            "Attempted to get the current UI context with no UI context open"},
        {[](ApiDeathTest& t) { t.call("talvexui_create_element", {12345, root_id}); },
            "Attempted to get the document of an invalid UI context"},
        {[](ApiDeathTest& t) {
             // The other context is created before one is opened, since creating it afterwards
             // would fail with a different message, the one tested further down.
             const std::uint32_t other = t.call("talvexui_create_context");
             t.open_new_context();
             t.call("talvexui_create_label", {other, root_id, t.put("x"), 0});
         },
            "Attempted to create a UI resource in a different UI context than the one that's open"},
        {[](ApiDeathTest& t) { t.call("talvexui_create_style", {t.call("talvexui_create_context")}); },
            "Attempted to create a UI resource with no open UI context"},
        {[](ApiDeathTest& t) {
             t.open_new_context();
             t.call("talvexui_create_context");
         },
            "Attempted to open a UI context without closing another UI context"},
        {[](ApiDeathTest& t) {
             t.open_new_context();
             // Here a context is open and the id isn't in it. With no context open, the next row
             // gets a different message for an ordinary element id.
             t.call("talvexui_set_left", {none, 0, 0});
         },
            "Failed to get a UI resource from the current open UI context"},
        {[](ApiDeathTest& t) { t.call("talvexui_set_left", {0x40000001u, 0, 0}); }, "Attempted to get a UI resource with no open UI context"},
        {[](ApiDeathTest& t) { t.call("talvexui_register_callback", {none, 0, 0}); },
            "Attempted to get the current UI context with no UI context open"},
        {[](ApiDeathTest& t) { t.call("talvexui_set_nav_auto", {none, 0}); },
            "Attempted to get the current UI context with no UI context open"},
        {[](ApiDeathTest& t) { t.call("talvexui_close_context", {t.call("talvexui_create_context")}); },
            "Attempted to close a UI context without one being open"},
        {[](ApiDeathTest& t) { t.call("talvexui_open_context", {99}); }, "Attempted to open an invalid UI context"},
    };
    for (const Case& c : cases) {
        expect_context_error([this, &c] { c.misuse(*this); }, c.text);
    }
}

// An id kept by a mod must stay invalid after the UI has been shut down and started again. Two new
// contexts are created so that reused storage is likely to be occupied. If the ids started over,
// the old one would then open somebody else's context instead of being refused.
TEST_F(ApiDeathTest, ContextIdsDoNotOutliveTheUi) {
    const std::uint32_t kept = call("talvexui_create_context");
    shutdown_hook();
    init_hook(nullptr, nullptr);
    call("talvexui_create_context");
    call("talvexui_create_context");
    expect_context_error([this, kept] { call("talvexui_open_context", {kept}); }, "Attempted to open an invalid UI context");
}

TEST_F(ApiDeathTest, ExportMessages) {
    struct Case {
        // Serves both as the row's name and as the function expected in the exit line, so it must
        // be the export that reports the error.
        const char* export_name;
        // Gets the ids of an open context, a style and a plain element, created afresh in the
        // child process for each row.
        std::function<void(ApiDeathTest&, std::uint32_t context, std::uint32_t style, std::uint32_t element)> misuse;
        const char* message;
    };
    // The ranges in the guest memory messages follow from the arguments: a 2 by 2 texture needs 2
    // * 2 * 4 = 16 bytes, and 0x200 is 512. The size 65536 x 16384 needs 2^16 * 2^14 * 4 = 2^32
    // bytes, which is 0 in 32 bits, so it has to be refused by its dimensions before a range check
    // could pass it.
    const Case cases[] = {
        {"talvexui_set_text", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_set_text", {none, t.put("x")}); },
            "attempted to set text of non-element or element not found in context"},
        {"talvexui_set_text", [](ApiDeathTest& t, auto, auto s, auto) { t.call("talvexui_set_text", {s, t.put("x")}); },
            "attempted to set text of non-element or element not found in context"},
        {"talvexui_destroy_element", [](ApiDeathTest& t, auto, auto s, auto e) { t.call("talvexui_destroy_element", {s, e}); },
            "attempted to remove child from non-element or element not found in context"},
        {"talvexui_destroy_element", [](ApiDeathTest& t, auto, auto, auto e) { t.call("talvexui_destroy_element", {e, e}); },
            "attempted to remove child from wrong parent"},
        {"talvexui_get_input_value_u32", [](ApiDeathTest& t, auto, auto s, auto) { t.call("talvexui_get_input_value_u32", {s}); },
            "attempted to get value of non-element or element not found in context"},
        {"talvexui_get_input_value_float", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_get_input_value_float", {none}); },
            "attempted to get value of non-element or element not found in context"},
        {"talvexui_get_input_text", [](ApiDeathTest& t, auto, auto s, auto) { t.call("talvexui_get_input_text", {s}); },
            "attempted to get input text of non-element or element not found in context"},
        {"talvexui_set_input_value_u32", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_set_input_value_u32", {none, 1}); },
            "attempted to set value of non-element or element not found in context"},
        {"talvexui_set_input_value_float", [](ApiDeathTest& t, auto, auto s, auto) { t.call("talvexui_set_input_value_float", {s, 1}); },
            "attempted to set value of non-element or element not found in context"},
        {"talvexui_set_input_text", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_set_input_text", {none, t.put("")}); },
            "attempted to set input text of non-element or element not found in context"},
        {"talvexui_register_callback", [](ApiDeathTest& t, auto, auto s, auto) { t.call("talvexui_register_callback", {s, 1, 2}); },
            "attempted to register callback on non-element or element not found in context"},
        {"talvexui_set_nav_none", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_set_nav_none", {none, 1}); },
            "attempted to set navigation on non-element or element not found in context"},
        {"talvexui_set_nav", [](ApiDeathTest& t, auto, auto s, auto e) { t.call("talvexui_set_nav", {e, 1, s}); },
            "attempted to set element navigation to non-element or target element not found in context"},
        // Mended: a style or a text element as a parent, the parts of a widget.
        {"talvexui_create_button", [](ApiDeathTest& t, auto c, auto s, auto) { t.call("talvexui_create_button", {c, s, t.put("x"), 0}); },
            "attempted to create an element under a non-element parent"},
        {"talvexui_create_element",
            [](ApiDeathTest& t, auto c, auto, auto) {
                // A label holds text, so although it is an element it can't be a parent.
                const std::uint32_t label = t.call("talvexui_create_label", {c, root_id, t.put("x"), 0});
                t.call("talvexui_create_element", {c, label});
            },
            "attempted to create an element under an element that holds text"},
        {"talvexui_destroy_element",
            [](ApiDeathTest& t, auto c, auto, auto) {
                const std::uint32_t slider = t.call("talvexui_create_slider", {c, root_id, 0, 0, 0, 0, 0});
                Slider* s = t.element<Slider>(slider);
                // The track belongs to the slider, so the parent given is plausible. It is refused
                // because it is an inner part that the slider goes on using.
                t.call("talvexui_destroy_element", {slider, s->get_track()->get_resource_id().slot_id});
            },
            "attempted to remove an inner part of an element"},
        // Mended: guest reads that would leave usable guest memory.
        {"talvexui_create_label",
            [](ApiDeathTest& t, auto c, auto, auto) {
                // Fills the last four usable bytes with non-zero characters, so the string has no
                // end within memory. The read reaches 0xA0000000, and the message names that
                // single byte.
                for (std::uint32_t a = memory_end - 4; a < memory_end; ++a) {
                    talvex::store_u8(t.rdram, a, 'x');
                }
                t.call("talvexui_create_label", {c, root_id, memory_end - 4, 0});
            },
            "talvexui_create_label read guest memory outside the usable range \\(0xA0000000, 1 bytes\\)"},
        {"talvexui_set_color", [](ApiDeathTest& t, auto, auto, auto e) { t.call("talvexui_set_color", {e, memory_end - 2}); },
            "talvexui_set_color read guest memory outside the usable range \\(0x9FFFFFFE, 4 bytes\\)"},
        {"talvexui_create_labelradio", [](ApiDeathTest& t, auto c, auto, auto) { t.call("talvexui_create_labelradio", {c, root_id, 0x10, 1}); },
            "talvexui_create_labelradio read guest memory outside the usable range \\(0x00000010, 4 bytes\\)"},
        {"talvexui_create_texture_rgba32", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_create_texture_rgba32", {memory_end - 8, 2, 2}); },
            "talvexui_create_texture_rgba32 read guest memory outside the usable range \\(0x9FFFFFF8, 16 bytes\\)"},
        {"talvexui_create_texture_image_bytes",
            [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_create_texture_image_bytes", {0x9FFFFF00u, 0x200}); },
            "talvexui_create_texture_image_bytes read guest memory outside the usable range \\(0x9FFFFF00, 512 bytes\\)"},
        // Mended: sizes whose byte count wraps or is 0; an exhausted heap.
        {"talvexui_create_texture_rgba32", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_create_texture_rgba32", {0x80100000u, 0x10000, 0x4000}); },
            "invalid texture size 65536 x 16384"},
        {"talvexui_create_texture_rgba32", [](ApiDeathTest& t, auto, auto, auto) { t.call("talvexui_create_texture_rgba32", {0x80100000u, 0, 5}); },
            "invalid texture size 0 x 5"},
        {"talvexui_get_input_text",
            [](ApiDeathTest& t, auto, auto, auto e) {
                // Starts the heap again with only 192 bytes left before the end of memory. The
                // text of 200 characters plus its terminator needs 201, so the allocation fails.
                // The source string isn't affected, because put() places it at next_data, outside
                // the heap.
                talvex::init_guest_heap(t.rdram, memory_end - 192);
                t.call("talvexui_set_input_text", {e, t.put(std::string(200, 'a'))});
                t.call("talvexui_get_input_text", {e});
            },
            "the guest heap has no room for the input text \\(201 bytes\\)"},
    };
    for (const Case& c : cases) {
        expect_fatal(
            [this, &c] {
                // The setup is part of the child's work. The parent process never opens a context
                // here, so each row starts from the same state.
                const std::uint32_t context = open_new_context();
                const std::uint32_t style = call("talvexui_create_style", {context});
                const std::uint32_t e = call("talvexui_create_element", {context, root_id});
                c.misuse(*this, context, style, e);
            },
            std::string("Fatal error in mod - ") + c.message, c.export_name);
    }
}

TEST_F(ApiDeathTest, ImageMessages) {
    expect_fatal(
        [this] {
            // The four bytes aren't checked as an image at this point, so an id comes back. The
            // first destroy is valid, and the second must be refused because the id no longer
            // names a texture.
            const std::uint32_t id = call("talvexui_create_texture_image_bytes", {0x80100000u, 4});
            call("talvexui_destroy_texture", {id});
            call("talvexui_destroy_texture", {id});
        },
        "Fatal error in mod - attempted to destroy texture that doesn't exist!", "release_texture", "talvexui/src/api/ui_api_images", "42");
    // The same report for an id that was never handed out.
    expect_fatal([this] { call("talvexui_destroy_texture", {3}); }, "Fatal error in mod - attempted to destroy texture that doesn't exist!",
        "release_texture", "talvexui/src/api/ui_api_images", "42");
    // A style and an id that names nothing must give the same message. Both are tried with a
    // context open, since otherwise the lookup would fail earlier with a context error.
    for (const bool style : {false, true}) {
        expect_fatal(
            [this, style] {
                const std::uint32_t c = open_new_context();
                call("talvexui_set_imageview_texture", {style ? call("talvexui_create_style", {c}) : none, 0});
            },
            "Fatal error in mod - attempted to set texture of non-element", "talvexui_set_imageview_texture",
            "talvexui/src/api/ui_api_images", "116");
    }
}

} // namespace
} // namespace talvexui::test
