#pragma once
// What the UI's render context uses of the program around it, as seams that
// their owners connect at start-up, before the Gfx Thread creates the
// context:
//
// - the renderer application (`RendererApplication`): created through the
//   factory that the renderer's connection installs
//   (`connect_renderer_application()`, target talvexui_ostrel); the context
//   drives it and never sees its insides (its workers, queues, caches, State
//   or interpreter). The graphics settings live in one record, the
//   application's own `Ostrel::UserConfiguration`, which the context fills
//   (`fill_user_configuration`, renderer_context.h) and reads through
//   `userConfig()`; the UI keeps no copy of it;
// - the graphics settings page (MSAA support, refresh-rate texts), the
//   error box, and the mod system's queries for texture packs.
//
// Each seam that is not connected does nothing (queries answer "unknown");
// without an application factory no renderer can be created and the context
// reports the graphics API as not initialised.
//
// Threads: the services are set once on the main thread before the Gfx Thread
// starts and only read afterwards.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/settings/emulator_configuration.h"
#include "ostrel/settings/user_configuration.h"
#include "vantil/render_enums.h"

namespace talvex::config {
class Config;
}
namespace talvex::mods {
class ModContext;
}
namespace nucleon {
struct ViRegisters;
}

namespace talvexui::renderer {

// The renderer's set-up results, numbered as the renderer numbers them.
enum class SetupResult : std::uint32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPINotFound = 3,
    GraphicsDeviceNotFound = 4,
};

// A texture pack directory handed to the texture cache: the pack's path and
// a second string (empty here).
using ReplacementDirectory = std::pair<std::filesystem::path, std::string>;

// The renderer application as the UI's render context drives it. All calls
// come from the Gfx Thread. The renderer's adapter forwards each one to the
// object named in its comment.
class RendererApplication {
public:
    virtual ~RendererApplication() = default;

    // The application's live user and enhancement configuration, changed in
    // place; the renderer's threads see a change once it is handed over
    // (updateUserConfiguration, updateEnhancementConfiguration). Valid as
    // long as the application.
    virtual Ostrel::UserConfiguration& userConfig() = 0;
    virtual Ostrel::EnhancementConfiguration& enhancementConfig() = 0;

    // Set-up with the id of the window's thread; the API in use afterwards.
    virtual SetupResult setup(std::uint32_t threadId) = 0;
    virtual Ostrel::UserConfiguration::GraphicsAPI chosenGraphicsAPI() const = 0;
    // The device's sample-locations capability and its sample counts for a
    // render-target format.
    virtual bool sampleLocationsSupported() const = 0;
    virtual vantil::RenderSampleCounts getSampleCountsSupported(vantil::RenderFormat format) const = 0;

    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void updateUserConfiguration(bool resolutionChanged) = 0;
    virtual void updateEnhancementConfiguration() = 0;
    virtual void updateMultisampling() = 0;
    virtual void processDisplayLists(std::uint8_t* rdram, std::uint32_t dlStartAddress, std::uint32_t dlEndAddress, bool isHLE) = 0;
    virtual void updateScreen() = 0;
    virtual void end() = 0;

    // The State: its RSP emulation's reset, its display-list timer (end gives
    // milliseconds), its RDP emulation's set colour image, set other modes and
    // fill rectangle (quarter pixels), and full synchronisation.
    virtual void resetRSP() = 0;
    virtual void startDisplayListTimer() = 0;
    virtual double endDisplayListTimer() = 0;
    virtual void setColorImage(std::uint32_t format, std::uint32_t size, std::uint32_t width, std::uint32_t address) = 0;
    virtual void setOtherMode(std::uint32_t high, std::uint32_t low) = 0;
    virtual void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) = 0;
    virtual void fullSync() = 0;
    // The interpreter: selects the microcode of a task by its text and data
    // addresses.
    virtual void loadUCodeGBI(std::uint32_t textAddress, std::uint32_t dataAddress) = 0;

    // The state shared with the present thread, read without its lock.
    virtual std::uint32_t displayRefreshRate() const = 0;
    virtual std::uint32_t swapChainHeight() const = 0;

    // The texture cache's replacement packs.
    virtual void clearReplacements() = 0;
    virtual void loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) = 0;
};

// Makes the renderer application over the host's window (a
// vantil::RenderWindow record; null: the application opens a window of its
// own), guest memory, and the VI registers that the context refreshes before
// each screen update. All three outlive the application. The registers the
// renderer alone reads and writes (the RSP memories, MI and DPC) are the
// application's own.
using ApplicationFactory = std::function<std::unique_ptr<RendererApplication>(void* window, std::uint8_t* rdram, nucleon::ViRegisters& vi)>;

struct RendererContextServices {
    // The renderer: makes its application object.
    ApplicationFactory create_application;
    // The graphics settings page: whether multisampling is usable, and the
    // display's refresh rate for the texts of its refresh-rate options.
    std::function<void(bool)> set_msaa_support;
    std::function<void(std::uint32_t)> update_refresh_rate_descriptions;
    // The UI's error message box. Unconnected: the text is printed as
    // "[ERROR] <text>" on standard output.
    std::function<void(const char*)> show_error_box;
    // The mod system: a mod's position in the mod order (-1 when unknown),
    // its path (empty when unknown) and its configuration (null when none),
    // the last through the mod context its content callbacks receive.
    std::function<std::int32_t(const std::string&)> get_mod_order_index;
    std::function<std::filesystem::path(const std::string&)> get_mod_path;
    std::function<const talvex::config::Config*(talvex::mods::ModContext&, const std::string&)> get_mod_config;
};

// The one record of services; its owners set their members at start-up.
RendererContextServices& renderer_context_services();

} // namespace talvexui::renderer
