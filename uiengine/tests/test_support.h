#pragma once
// Shared pieces of the engine tests: a system interface with a settable
// clock and a log, a render interface that records calls, a fixture that
// brings the engine up and down, and a listener driven by a lambda.

#include "uiengine/uiengine.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace uitest {

// The font files the text tests load (Debian's fonts-dejavu-core and
// fonts-inter-variable).
inline const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
inline const std::string inter_variable = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

class TestSystem : public uiengine::SystemInterface {
public:
    double time = 0.0;
    std::vector<std::string> logs;
    std::vector<std::string> cursors;
    std::string clipboard;
    int keyboard_on = 0;
    int keyboard_off = 0;

    double elapsed_time() override { return time; }
    bool log_message(uiengine::LogType, std::string_view message) override {
        logs.emplace_back(message);
        return true;
    }
    void set_mouse_cursor(std::string_view name) override { cursors.emplace_back(name); }
    void set_clipboard_text(std::string_view text) override { clipboard = std::string(text); }
    void get_clipboard_text(std::string& text) override { text = clipboard; }
    void activate_keyboard(uiengine::Vector2f, float) override { ++keyboard_on; }
    void deactivate_keyboard() override { ++keyboard_off; }

    bool logged(std::string_view fragment) const {
        for (const auto& l : logs) {
            if (l.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Counts calls and hands out texture handles; draws nothing.
class RecordingRender : public uiengine::RenderInterface {
public:
    int geometry_calls = 0;
    int generated = 0;
    int released = 0;
    std::vector<std::string> loaded_sources;
    uiengine::TextureHandle next_handle = 100;

    void render_geometry(const uiengine::Vertex*, int, const std::uint32_t*, int, uiengine::TextureHandle,
                         uiengine::Vector2f) override {
        ++geometry_calls;
    }
    void enable_scissor_region(bool) override {}
    void set_scissor_region(int, int, int, int) override {}
    bool load_texture(uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string& source) override {
        loaded_sources.push_back(source);
        handle = next_handle++;
        dimensions = {16, 8};
        return true;
    }
    bool generate_texture(uiengine::TextureHandle& handle, const std::uint8_t*, uiengine::Vector2i) override {
        handle = next_handle++;
        ++generated;
        return true;
    }
    void release_texture(uiengine::TextureHandle) override { ++released; }
    void set_transform(const uiengine::Matrix4f*) override {}
};

class Listener : public uiengine::EventListener {
public:
    explicit Listener(std::function<void(uiengine::Event&)> fn = {}) : fn_(std::move(fn)) {}
    void process_event(uiengine::Event& event) override {
        ++calls;
        if (fn_) {
            fn_(event);
        }
    }
    void on_attach(uiengine::Element*) override { ++attached; }
    void on_detach(uiengine::Element*) override { ++detached; }
    int calls = 0;
    int attached = 0;
    int detached = 0;

private:
    std::function<void(uiengine::Event&)> fn_;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiengine::set_system_interface(&system);
        uiengine::set_render_interface(render_interface());
        ASSERT_TRUE(uiengine::initialise());
        context = uiengine::create_context("main", {800, 600});
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override { uiengine::test_hooks::reset_engine(); }
    virtual uiengine::RenderInterface* render_interface() { return &render; }

    // A listener that outlives the documents (the fixture owns it).
    Listener& listen(std::function<void(uiengine::Event&)> fn = {}) {
        listeners_.emplace_back(std::move(fn));
        return listeners_.back();
    }

    // Loads markup as a shown document and brings it up to date.
    uiengine::Document* show(std::string_view rml) {
        uiengine::Document* d = context->load_document_from_memory(rml, "test.rml");
        d->show();
        context->update();
        return d;
    }

    std::list<Listener> listeners_;
    TestSystem system;
    RecordingRender render;
    uiengine::Context* context = nullptr;
};

}  // namespace uitest
