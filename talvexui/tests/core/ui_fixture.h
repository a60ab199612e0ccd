#pragma once
// A running UI without a GPU: the UI state built by the init hook over a
// render interface that only counts what it is given, in a working directory
// of its own whose "assets" folder holds fixture fonts (Debian has none of
// the fonts the program ships), with the error box recorded instead of shown,
// the launcher and the modals as fakes, a hand-driven clock, fresh run state
// and the input layer's default profiles.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nucleon/runtime_state.h"
#include "nucleon/time_source.h"
#include "null_render_interface.h"
#include "platform_testing.h"
#include "talvex/run_state.h"
#include "talvexinput/input_config.h"
#include "talvexinput/profiles.h"
#include "talvexui/process_state.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "talvexui/ui_state.h"
#include "uiengine/interfaces.h"
#include "vantil/render_interface.h"

namespace talvexui::test {

inline const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";

// A path written with "/" as the program prints it: with the system's own
// separator (on Windows "\\").
inline std::string native_path(const std::string& generic) {
    return std::filesystem::path(generic).make_preferred().string();
}

// An error box handler for death tests: the box's text goes to standard
// error, where the test reads it.
inline bool print_box(const char*, const char* message) {
    std::fprintf(stderr, "box: %s\n", message);
    return true;
}

// Counts the geometry the engine draws.
class CountingRenderInterface final : public NullRenderInterface {
public:
    void render_geometry(const uiengine::Vertex*, int, const std::uint32_t*, int, uiengine::TextureHandle, uiengine::Vector2f) override {
        ++geometry;
    }

    int geometry = 0;
};

// A framebuffer of a given size; the UI reads only its size.
class SizedFramebuffer final : public vantil::RenderFramebuffer {
public:
    SizedFramebuffer(std::uint32_t w, std::uint32_t h) : width(w), height(h) {}
    std::uint32_t getWidth() const override { return width; }
    std::uint32_t getHeight() const override { return height; }
    bool isValid() const override { return true; }
    std::uint32_t width;
    std::uint32_t height;
};

inline std::vector<std::string>& error_boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

inline bool record_error_box(const char*, const char* message) {
    error_boxes().push_back(message);
    return true;
}

// A working directory with "assets" holding the fixture fonts under the
// program's font names (copies: symbolic links need a privilege on Windows).
class AssetsFolder {
public:
    AssetsFolder() {
        root = platform_testing::make_temporary_folder("talvexui_assets_");
        previous = std::filesystem::current_path();
        std::filesystem::create_directories(root / "assets");
        place("NotoEmoji-Regular.ttf", dejavu / "DejaVuSans-Bold.ttf");
        place("InterVariable.ttf", dejavu / "DejaVuSans.ttf");
        std::filesystem::current_path(root);
    }
    ~AssetsFolder() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // A copy of `source` (a file, or a folder with everything in it) as
    // assets/<name>.
    void place(const std::string& name, const std::filesystem::path& source) {
        std::filesystem::create_directories((root / "assets" / name).parent_path());
        std::filesystem::copy(
            source, root / "assets" / name, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream file(root / "assets" / name, std::ios::binary);
        file << text;
        ASSERT_TRUE(file.flush()) << "could not write assets/" << name;
    }

    std::filesystem::path root;
    std::filesystem::path previous;
};

// The fakes of the parts built above the UI core.
struct FakeParts {
    ContextId launcher;
    ContextId config_modal;
    int launcher_inits = 0;
    int launcher_updates = 0;
    int config_opens = 0;
    bool debug_mode = false;
    std::function<void()> build_launcher;
    std::function<void()> on_launcher_update;
};

inline FakeParts& fake_parts() {
    static FakeParts parts;
    return parts;
}

inline void install_fake_parts() {
    fake_parts() = FakeParts {};
    UiParts parts;
    parts.init_launcher = [] {
        FakeParts& f = fake_parts();
        ++f.launcher_inits;
        f.launcher = create_context();
        if (f.build_launcher) {
            f.build_launcher();
        }
    };
    parts.update_launcher = [] {
        ++fake_parts().launcher_updates;
        if (fake_parts().on_launcher_update) {
            fake_parts().on_launcher_update();
        }
    };
    parts.get_launcher_context_id = [] { return fake_parts().launcher; };
    parts.init_config_modal = [] { fake_parts().config_modal = create_context(); };
    parts.get_config_modal_context_id = [] { return fake_parts().config_modal; };
    parts.open_config_modal = [] {
        ++fake_parts().config_opens;
        show_context(fake_parts().config_modal);
    };
    parts.get_debug_mode = [] { return fake_parts().debug_mode; };
    set_ui_parts(parts);
}

// Every process-wide owner a UI test touches back at its start values: the
// UI's own state, the OS layer's (with the real clock), the run state and the
// input layer's store. One reset per owner; they depend on no order.
inline void reset_all_process_state() {
    test_hooks::reset_process_state();
    nucleon::test_hooks::reset_runtime_state();
    talvex::test_hooks::reset_run_state();
    talvexinput::test_hooks::reset_input_store();
}

// The process state every UI test starts from: fresh state, then error boxes
// recorded instead of shown, the given clock (null keeps the real one) and
// the program's name and id.
inline void begin_ui_test(nucleon::TimeSource* clock) {
    reset_all_process_state();
    error_boxes().clear();
    test_hooks::set_error_box_handler(&record_error_box);
    nucleon::test_hooks::set_time_source(clock);
    programconfig::set_program_name("Korvalis 64: Talvexed");
    programconfig::set_program_id("Korvalis64Talvexed");
}

// Puts it back after the UI has been shut down.
inline void end_ui_test() {
    reset_all_process_state();
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        begin_ui_test(&clock);
        talvexinput::load_input_config(assets.root / "no-controls.json");
        register_primary_font("InterVariable.ttf", "DejaVu Sans");
        install_fake_parts();
        test_hooks::set_engine_render_interface(&render);
        if (start_ui) {
            init_hook(nullptr, nullptr);
        }
    }

    void TearDown() override {
        if (ui_state() != nullptr) {
            shutdown_hook();
        }
        end_ui_test();
    }

    // One UI frame into a framebuffer of the size.
    void frame(std::uint32_t width = 1920, std::uint32_t height = 1080) {
        SizedFramebuffer framebuffer(width, height);
        frame_hook(nullptr, &framebuffer);
    }

public:
    // Queues an SDL event for the next frame.
    static void queue(SDL_Event event) { queue_event(event); }
    static SDL_Event key_down(SDL_Keycode key, SDL_Scancode scancode) {
        SDL_Event e {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = scancode;
        return e;
    }
    static SDL_Event mouse_motion(int x, int y) {
        SDL_Event e {};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    static SDL_Event mouse_button(Uint32 type, int x, int y) {
        SDL_Event e {};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    static SDL_Event axis(Uint8 which_axis, Sint16 value) {
        SDL_Event e {};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = which_axis;
        e.caxis.value = value;
        return e;
    }
    static SDL_Event button(Uint32 type, Uint8 which_button) {
        SDL_Event e {};
        e.type = type;
        e.cbutton.button = which_button;
        e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        return e;
    }

protected:
    uiengine::Context* engine() { return ui_state()->main_context; }

    bool start_ui = true;
    AssetsFolder assets;
    nucleon::ManualTimeSource clock;
    CountingRenderInterface render;
};

// A running UI with one shown context, open on the test thread.
class ShownContextTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        context = create_context();
        show_context(context);
        context.open();
        root = context.get_root_element();
    }
    void TearDown() override {
        try_close_current_context();
        UiTest::TearDown();
    }

    ContextId context;
    Document* root = nullptr;
};

} // namespace talvexui::test
