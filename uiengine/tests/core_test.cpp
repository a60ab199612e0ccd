// Lifecycle, plugins, custom element classes and the UI-thread rule.

#include "test_support.h"

#include <thread>

namespace {

using namespace uiengine;
using uitest::EngineTest;

// Runs the engine through start-up, shutdown and reset, and checks what it reports along the way.
// RecordingPlugin adds one string per notification to a list, so comparing that list with a fixed
// one checks both content and order. The lifecycle tests work on engine-wide state and set the
// interfaces themselves, so they clear them again before their locals go out of scope. The custom
// element tests get a running engine and context from the fixture, and use Swatch to observe the
// attribute and render hooks.
class RecordingPlugin : public Plugin {
public:
    explicit RecordingPlugin(int classes = All) : classes_(classes) {}
    int event_classes() override { return classes_; }
    void on_initialise() override { seen.push_back("initialise"); }
    void on_shutdown() override { seen.push_back("shutdown"); }
    void on_context_create(Context* c) override { seen.push_back("context+" + c->name()); }
    void on_context_destroy(Context* c) override { seen.push_back("context-" + c->name()); }
    void on_document_open(Context*, const char* source) override { seen.push_back(std::string("open ") + source); }
    // Both documents in the lifecycle test have the tag "body", so the strings cannot tell them
    // apart; the pointer can. It is only compared later, as the document may be gone by then.
    void on_document_load(uiengine::Document* d) override {
        seen.push_back("load " + d->tag());
        loaded.push_back(d);
    }
    void on_document_unload(uiengine::Document* d) override { seen.push_back("unload " + d->tag()); }
    void on_element_create(uiengine::Element* e) override { seen.push_back("create " + e->tag()); }
    void on_element_destroy(uiengine::Element* e) override { seen.push_back("destroy " + e->tag()); }

    std::vector<std::string> seen;
    std::vector<uiengine::Document*> loaded;

private:
    int classes_;
};

TEST(CoreLifecycle, PluginNotifications) {
    uitest::TestSystem system;
    uitest::RecordingRender render;
    RecordingPlugin early;
    RecordingPlugin documents_only(Plugin::Document);
    // Registered before the engine runs, so the notification has to come out of initialise()
    // itself.
    register_plugin(&early);
    register_plugin(&documents_only);
    set_system_interface(&system);
    set_render_interface(&render);
    ASSERT_TRUE(initialise());
    EXPECT_EQ(early.seen, (std::vector<std::string>{"initialise"}));

    // Registered after initialisation: the initialise notification at once.
    RecordingPlugin late;
    register_plugin(&late);
    EXPECT_EQ(late.seen, (std::vector<std::string>{"initialise"}));

    Context* c = create_context("ctx", {100, 100});
    // A document made by code reports its load inside this call, with no "open" before it.
    Document* code = c->create_document();
    Document* parsed = c->load_document_from_memory("<p>x</p>", "doc.rml");
    c->unload_document(parsed);
    remove_context("ctx");
    (void)code;
    // The first "load body" is the document made by code. "open doc.rml" up to the second load
    // comes from parsing, and the next three entries from unload_document(). remove_context()
    // gives the last two: it unloads the remaining document before it reports the context. The
    // body has no create or destroy entry of its own.
    const std::vector<std::string> expected = {
        "initialise", "context+ctx", "load body", "open doc.rml", "create p", "create #text", "load body",
        "unload body", "destroy p", "destroy #text", "unload body", "context-ctx"};
    EXPECT_EQ(early.seen, expected);
    // Documents created by code get the load notification too.
    ASSERT_EQ(documents_only.loaded.size(), 2u);
    EXPECT_EQ(documents_only.loaded[0], code);
    // The same run seen through the Document class alone: the initialise, context and element
    // entries are filtered out.
    EXPECT_EQ(documents_only.seen,
              (std::vector<std::string>{"load body", "open doc.rml", "load body", "unload body", "unload body"}));

    shutdown();
    EXPECT_EQ(late.seen.back(), "shutdown");
    EXPECT_FALSE(is_initialised());
    // Plugins are forgotten at shutdown.
    ASSERT_TRUE(initialise());
    // Had the plugin still been registered, the second initialise() would have added "initialise"
    // after this entry.
    EXPECT_EQ(late.seen.back(), "shutdown");
    shutdown();
    set_system_interface(nullptr);
    set_render_interface(nullptr);
}

TEST(CoreLifecycle, InitialiseNeedsBothInterfaces) {
    uitest::TestSystem system;
    set_system_interface(&system);
    set_render_interface(nullptr);
    // A refused start leaves the engine uninitialised, so this test needs no shutdown(), only the
    // pointer to its local system cleared.
    EXPECT_FALSE(initialise());
    EXPECT_FALSE(is_initialised());
    set_system_interface(nullptr);
}

TEST(CoreLifecycle, TestResetPutsTheWholeEngineBack) {
    uitest::TestSystem system;
    uitest::RecordingRender render;
    RecordingPlugin plugin;
    register_plugin(&plugin);
    register_element_instancer("made-here", [](const std::string& tag) { return std::make_unique<Element>(tag); });
    // Ignores its input and yields 1, 2, 3, 4 for any text, so the parse of "#00ff00" below shows
    // which parser ran.
    set_colour_parser([](std::string_view, Colour& out) {
        out = Colour {1, 2, 3, 4};
        return true;
    });
    set_system_interface(&system);
    set_render_interface(&render);
    ASSERT_TRUE(initialise());
    ASSERT_NE(create_context("ctx", {10, 10}), nullptr);

    // Called with a context alive and no shutdown() before it. The plugin must still hear
    // "shutdown", so the notification has to go out before the plugin is dropped.
    test_hooks::reset_engine();
    EXPECT_FALSE(is_initialised());
    EXPECT_EQ(get_context("ctx"), nullptr);
    EXPECT_EQ(plugin.seen.back(), "shutdown");
    EXPECT_FALSE(has_element_instancer("made-here"));
    EXPECT_EQ(system_interface(), nullptr);
    EXPECT_EQ(render_interface(), nullptr);
    Colour parsed;
    ASSERT_TRUE(parse_colour("#00ff00", parsed));
    EXPECT_EQ(parsed, (Colour {0, 255, 0, 255})); // the built-in parser again
    // Forgotten: a new run does not notify it.
    set_system_interface(&system);
    set_render_interface(&render);
    ASSERT_TRUE(initialise());
    EXPECT_EQ(plugin.seen.back(), "shutdown");
    // Ends the second run and lets go of system and render, which are locals of this test.
    test_hooks::reset_engine();
}

class Swatch : public Element {
public:
    // The default display is set as a property, not an attribute, so it leaves no entry in
    // changes.
    explicit Swatch(std::string tag) : Element(std::move(tag)) { set_property("display", "inline-block"); }
    std::vector<std::string> changes;
    int renders = 0;

protected:
    // Names add up over calls, since the list is not cleared here. The base class runs first; the
    // colour is then set on any attribute change for as long as "danger" is present.
    void on_attribute_change(const std::vector<std::string>& changed) override {
        Element::on_attribute_change(changed);
        for (const auto& n : changed) {
            changes.push_back(n);
        }
        if (has_attribute("danger")) {
            set_property("color", "#ff351f");
        }
    }
    // The vertices start from the absolute offset, giving a right triangle with legs of 10 at the
    // element's corner.
    void on_render(Painter& painter) override {
        ++renders;
        const Vector2f o = absolute_offset();
        const Vertex v[3] = {{{o.x, o.y}, {255, 0, 0, 255}, {}},
                             {{o.x + 10, o.y}, {255, 0, 0, 255}, {}},
                             {{o.x, o.y + 10}, {255, 0, 0, 255}, {}}};
        const std::uint32_t idx[3] = {0, 1, 2};
        painter.draw_geometry(v, 3, idx, 3);
    }
};

class CustomElementTest : public EngineTest {};

TEST_F(CustomElementTest, InstancersHooksAndRendering) {
    EXPECT_FALSE(has_element_instancer("swatch-colour"));
    // Must come before show(), or the tag in the markup would not produce a Swatch and the cast
    // below would give null.
    register_element_type<Swatch>("swatch-colour");
    EXPECT_TRUE(has_element_instancer("swatch-colour"));
    Document* d = show(R"(<div style="height: 20px"><swatch-colour id="s" danger style="width: 10px; height: 10px"></swatch-colour></div>)");
    auto* s = dynamic_cast<Swatch*>(d->element_by_id("s"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->changes, (std::vector<std::string>{"id", "danger", "style"}));
    // "#ff351f" was set by the attribute hook, so this also shows that a property set there
    // reaches the computed style.
    EXPECT_EQ(s->computed().inherited.color, (Colour{0xff, 0x35, 0x1f, 255}));
    EXPECT_EQ(s->computed().box.display, style::Display::InlineBlock);
    const int before = render.geometry_calls;
    context->render();
    EXPECT_EQ(s->renders, 1);
    EXPECT_GT(render.geometry_calls, before);
    // Hidden elements do not draw.
    s->set_property("visibility", "hidden");
    context->update();
    context->render();
    EXPECT_EQ(s->renders, 1);
    // Created by code through the document too.
    ElementPtr made = d->create_element("swatch-colour");
    EXPECT_NE(dynamic_cast<Swatch*>(made.get()), nullptr);
}

#ifndef NDEBUG
TEST_F(CustomElementTest, DrivingFromAnotherThreadStopsInDebugBuilds) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which suits a test that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread t([this] { context->update(); });
            t.join();
        },
        "other than the UI thread");
    // Handing the UI thread over makes the other thread legal.
    std::thread t([this] {
        // Takes no argument: the calling thread becomes the UI thread, so it has to run inside the
        // new thread and before update().
        set_ui_thread();
        context->update();
    });
    t.join();
    // Takes the role back after the join, because the fixture is torn down on this thread.
    set_ui_thread();
}
#endif

}  // namespace
