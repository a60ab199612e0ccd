// The UI's application services: folders, the native file dialogs, the quit
// prompt, the renderer's hook slots, the input layer's hooks (a key pushed
// through the input layer reaches an element), and the UI lock that keeps a
// thread building in a context and the UI frame apart.

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "ostrel/settings/renderer_hooks.h"
#include "platform/platform.h"
#include "platform_testing.h"
#include "recording_element.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/input_state.h"
#include "talvexinput/ui_services.h"
#include "talvexui/ostrel/native_file_dialogs.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

class AppTest : public UiTest {};

TEST_F(AppTest, AssetPathsAreRelativeToTheWorkingDirectory) {
    EXPECT_EQ(get_asset_path(""), std::filesystem::path("assets/"));
    EXPECT_EQ(get_asset_path("talvex.rcss"), std::filesystem::path("assets") / "talvex.rcss");
    EXPECT_TRUE(get_program_path().empty());
}

// The folder the program keeps its files in: the user's data folder (on
// Windows the known folder of the user's profile, elsewhere $XDG_DATA_HOME),
// or the working directory when "portable.txt" is in it.
TEST_F(AppTest, ApplicationFolder) {
#ifdef _WIN32
    const std::filesystem::path data = platform::local_app_data_folder();
    ASSERT_FALSE(data.empty());
#else
    const std::filesystem::path data = assets.root / "data";
    platform_testing::set_environment("XDG_DATA_HOME", data.string());
#endif
    EXPECT_EQ(get_app_folder_path(), data / "Korvalis64Talvexed");

    std::FILE* marker = std::fopen("portable.txt", "w");
    ASSERT_NE(marker, nullptr);
    std::fclose(marker);
    EXPECT_EQ(get_app_folder_path(), std::filesystem::current_path());
    EXPECT_TRUE(get_app_folder_path().is_absolute());

    std::filesystem::remove("portable.txt");
    EXPECT_EQ(get_app_folder_path(), data / "Korvalis64Talvexed");
#ifndef _WIN32
    platform_testing::unset_environment("XDG_DATA_HOME");
#endif
}

// Native dialogs answered by a stand-in of the desktop's chooser.
class AnsweringDialogs final : public Ostrel::FileDialogBackend {
public:
    explicit AnsweringDialogs(std::vector<std::filesystem::path> answer) : answer_(std::move(answer)) {}
    bool start() override { return true; }
    std::filesystem::path run(const Ostrel::FileDialogRequest&) override { return answer_.empty() ? std::filesystem::path() : answer_[0]; }
    std::vector<std::filesystem::path> runMultiple(const Ostrel::FileDialogRequest& request) override {
        EXPECT_EQ(request.kind, Ostrel::FileDialogKind::OpenFiles);
        return answer_;
    }

private:
    std::vector<std::filesystem::path> answer_;
};

TEST_F(AppTest, FileDialogsGoThroughTheNativeDialogThread) {
    std::vector<std::string> results;
    const auto single = [&](bool success, const std::filesystem::path& path) {
        results.push_back(std::to_string(success) + path.string());
    };
    const auto several = [&](bool success, const std::list<std::filesystem::path>& paths) {
        std::string text = std::to_string(success);
        for (const auto& p : paths) {
            text += " " + p.string();
        }
        results.push_back(text);
    };
    // Not connected: a failed dialog.
    open_file_dialog(single);
    connect_native_file_dialogs();
    for (const std::vector<std::filesystem::path>& answer :
        {std::vector<std::filesystem::path> {"/roms/k64.z64", "/roms/other.z64"}, std::vector<std::filesystem::path> {}}) {
        Ostrel::test_hooks::setFileDialogBackend([answer] { return std::make_unique<AnsweringDialogs>(answer); });
        Ostrel::FileDialog::initialize();
        open_file_dialog(single);
        open_file_dialog_multiple(several);
        Ostrel::FileDialog::finish();
    }
    Ostrel::test_hooks::setFileDialogBackend(nullptr);
    EXPECT_EQ(results, (std::vector<std::string> {"0", "1/roms/k64.z64", "1 /roms/k64.z64 /roms/other.z64", "0", "0"}));
}

TEST_F(AppTest, RendererHookSlots) {
    Ostrel::setInitHook(nullptr);
    install_renderer_hooks();
    EXPECT_EQ(Ostrel::getInitHook(), &init_hook);
    EXPECT_EQ(Ostrel::getFrameHook(), &frame_hook);
    EXPECT_EQ(Ostrel::getShutdownHook(), &shutdown_hook);
}

TEST_F(AppTest, AKeyThroughTheInputLayerReachesAnElement) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    install_input_hooks();
    const talvexinput::UiServices services = talvexinput::get_ui_services();
    EXPECT_EQ(services.queue_event, &queue_event);
    EXPECT_EQ(services.is_context_capturing_input, &is_context_capturing_input);

    ContextId page = create_context();
    page.open();
    auto* element = page.create_element<RecordingElement>(page.get_root_element(), event_bit(EventType::MenuAction));
    element->enable_focus();
    page.set_autofocus_element(element);
    page.close();
    show_context(page);
    frame();

    SDL_Event event {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDLK_RETURN;
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    talvexinput::poll_sdl_events();
    frame();
    ASSERT_EQ(element->count(EventType::MenuAction), 1u);
    EXPECT_EQ(std::get<EventMenuAction>(element->events.back().variant).action, MenuAction::Accept);
    // The input layer now hears the UI's answers.
    EXPECT_FALSE(is_mouse_active());
    EXPECT_TRUE(talvexinput::is_ui_capturing_input());

    talvexinput::test_hooks::reset_input_state();
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

TEST_F(AppTest, WindowSizeWithoutAWindow) {
    int width = -1;
    int height = -1;
    get_window_size_in_pixels(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// A thread building in an open context and the UI frame never overlap: the
// context holds the UI lock while it is open, and the frame holds it while
// it runs.
TEST_F(AppTest, AModThreadsContextAndTheFrameWaitForEachOther) {
    ContextId page = create_context();
    show_context(page);
    frame();

    // A mod thread has the context open: the frame's lock is taken.
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    std::thread mod([&] {
        page.open();
        page.create_element<Element>(page.get_root_element());
        {
            std::lock_guard lock(mutex);
            step = 1;
        }
        changed.notify_all();
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return step == 2; });
        lock.unlock();
        page.close();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
    }
    std::atomic<bool> frame_free {false};
    std::thread probe([&] { frame_free = ui_lock().try_lock(); });
    probe.join();
    EXPECT_FALSE(frame_free.load());
    {
        std::lock_guard lock(mutex);
        step = 2;
    }
    changed.notify_all();
    mod.join();

    // The frame runs: a mod thread that opens the context meanwhile waits
    // until the frame is over.
    std::atomic<bool> opened {false};
    std::thread waiting_mod;
    UiParts parts = get_ui_parts();
    parts.get_launcher_context_id = [page] { return page; };
    parts.update_launcher = [&] {
        waiting_mod = std::thread([&] {
            page.open();
            opened = true;
            page.close();
        });
        std::atomic<bool> locked {false};
        std::thread other([&] { locked = !ui_lock().try_lock(); });
        other.join();
        EXPECT_TRUE(locked.load());
        EXPECT_FALSE(opened.load());
    };
    set_ui_parts(parts);
    frame();
    waiting_mod.join();
    EXPECT_TRUE(opened.load());
}

} // namespace
} // namespace talvexui::test
