// Test windows on X11: SDL windows, grabbed from the X server with xwd and
// converted with ImageMagick.
#include "test_window.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gpu_test_support.h"

// Opens an SDL window that the tests can present into, then has external programs capture and
// convert its pixels. open sets up SDL video and the window, and hands both to an SdlTestWindow,
// whose destructor releases them. A grab passes the X window id to xwd, converts the dump to PNG
// and PPM, and parses the PPM into the returned image. The programs exchange data only through
// files, so they run one after another, each waited for.
extern char** environ;

namespace vantil::test {
namespace {

// Runs a program with the given arguments (no shell) and waits for it.
bool runProgram(const std::vector<std::string>& arguments) {
    // The pointers borrow from `arguments`, which outlives the spawn; posix_spawnp wants non-const
    // strings.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return false;
    }
    // A program ended by a signal counts as failed, as does a non-zero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads a binary PPM (P6, 8 bits per channel).
bool readPpm(const std::string& path, TestImage& image) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    file >> magic;
    if (magic != "P6") {
        return false;
    }
    uint32_t values[3] = {};
    for (uint32_t& value : values) {
        file >> std::ws;
        while (file.peek() == '#') {
            std::string comment;
            std::getline(file, comment);
            file >> std::ws;
        }
        file >> value;
    }
    // Exactly one whitespace byte separates the maximum from the pixels. Skipping with std::ws
    // could swallow pixel bytes that happen to equal 10 or 32.
    file.get();
    if (values[2] != 255) {
        return false;
    }
    image.width = values[0];
    image.height = values[1];
    image.rgb.resize(size_t(image.width) * image.height * 3);
    file.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    // Reading fewer bytes than width x height x 3 sets the fail state, so a truncated file returns
    // false although `image` already has its size.
    return bool(file);
}

class SdlTestWindow : public TestWindow {
public:
    explicit SdlTestWindow(SDL_Window* window, RenderWindow renderWindow) : window_(window), renderWindow_(renderWindow) {}
    ~SdlTestWindow() override {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    RenderWindow renderWindow() const override { return renderWindow_; }
    void resize(uint32_t width, uint32_t height) override {
        SDL_SetWindowSize(window_, int(width), int(height));
        SDL_PumpEvents();
    }
    void hide() override { SDL_HideWindow(window_); }
    void show() override { SDL_ShowWindow(window_); }

    TestImage grab(const std::string& name) override {
        TestImage image;
        const std::string xwd = outputPath(name + ".xwd");
        const std::string png = outputPath(name + ".png");
        const std::string ppm = outputPath(name + ".ppm");
        std::ostringstream id;
        // xwd takes the id as hexadecimal text: window 26 becomes 0x1a.
        id << "0x" << std::hex << renderWindow_.window;
        EXPECT_TRUE(runProgram({"xwd", "-silent", "-id", id.str(), "-out", xwd})) << "xwd failed";
        EXPECT_TRUE(runProgram({"convert", xwd, png})) << "convert to PNG failed";
        EXPECT_TRUE(runProgram({"convert", xwd, ppm})) << "convert to PPM failed";
        EXPECT_TRUE(readPpm(ppm, image)) << "cannot read " << ppm;
        // Only the PNG stays in the output folder; the dump and the PPM were steps on the way to
        // it.
        std::remove(xwd.c_str());
        std::remove(ppm.c_str());
        return image;
    }

private:
    SDL_Window* window_;
    RenderWindow renderWindow_;
};

} // namespace

std::unique_ptr<TestWindow> TestWindow::open(const char* title, uint32_t width, uint32_t height, std::string& whyNot) {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        whyNot = "no X display (the test run starts Xvfb)";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << SDL_GetError();
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindow(title, 0, 0, int(width), int(height), SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        ADD_FAILURE() << SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SysWMinfo info;
    // SDL reads the version in `info` to know which layout the caller was built with, so it is set
    // before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "not an X11 window: " << SDL_GetError();
        // From here each early return undoes both the window and the SDL_InitSubSystem call; after
        // success the destructor does so.
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    RenderWindow renderWindow;
    renderWindow.display = info.info.x11.display;
    renderWindow.window = info.info.x11.window;
    return std::make_unique<SdlTestWindow>(window, renderWindow);
}

} // namespace vantil::test
