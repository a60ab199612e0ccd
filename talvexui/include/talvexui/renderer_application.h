#pragma once
// What the UI's render context uses of the program around it, as seams that
// their owners connect at start-up, before the Gfx Thread creates the
// context:
//
// - the renderer application (`RendererApplication`): created through the
//   factory that the renderer installs; the context drives it and never sees
//   its insides (its workers, queues, caches, State or interpreter);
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

#include "vantil/render_enums.h"

namespace talvex::config {
class Config;
}
namespace talvex::mods {
class ModContext;
}

namespace talvexui::renderer {

// The renderer's own numbering of its settings.
enum class GraphicsAPI : std::uint32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
enum class Resolution : std::uint32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
enum class AspectRatio : std::uint32_t { Original = 0, Expand = 1, Manual = 2 };
enum class InternalColorFormat : std::uint32_t { Standard = 0, High = 1, Automatic = 2 };
enum class PresentationMode : std::uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };
enum class SetupResult : std::uint32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPINotFound = 3,
    GraphicsDeviceNotFound = 4,
};

// The fields of the renderer's user configuration that the context maps the
// graphics settings onto (the renderer's defaults). Numbers that the settings
// pass through unchanged ("same number") are kept as numbers.
struct UserSettings {
    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    std::int32_t displayBuffering = 0;
    std::uint32_t antialiasing = 0;
    double resolutionMultiplier = 2.0;
    std::int32_t downsampleMultiplier = 1;
    std::uint32_t aspectRatio = 0;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = 1.7777777910232544;
    std::uint32_t refreshRate = 0;
    std::int32_t refreshRateTarget = 60;
    std::uint32_t internalColorFormat = static_cast<std::uint32_t>(InternalColorFormat::Automatic);
    bool developerMode = false;

    bool operator==(const UserSettings&) const = default;
};

// The fields of the renderer's enhancement configuration the context sets.
struct EnhancementSettings {
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool forceBranch = false;
    bool scaleLOD = false;

    bool operator==(const EnhancementSettings&) const = default;
};

// The host record the renderer reads: where its window, guest memory and the
// console registers it reads and writes are.
struct ApplicationCore {
    void* window = nullptr;
    std::uint8_t* header = nullptr; // 64 bytes
    std::uint8_t* rdram = nullptr;
    std::uint8_t* dmem = nullptr; // 4 KiB
    std::uint8_t* imem = nullptr; // 4 KiB
    std::uint32_t* miIntrReg = nullptr;
    std::uint32_t* dpcStartReg = nullptr;
    std::uint32_t* dpcEndReg = nullptr;
    std::uint32_t* dpcCurrentReg = nullptr;
    std::uint32_t* dpcStatusReg = nullptr;
    std::uint32_t* dpcClockReg = nullptr;
    std::uint32_t* dpcBufbusyReg = nullptr;
    std::uint32_t* dpcPipebusyReg = nullptr;
    std::uint32_t* dpcTmemReg = nullptr;
    std::uint32_t* viStatusReg = nullptr;
    std::uint32_t* viOriginReg = nullptr;
    std::uint32_t* viWidthReg = nullptr;
    std::uint32_t* viIntrReg = nullptr;
    std::uint32_t* viCurrentReg = nullptr;
    std::uint32_t* viBurstReg = nullptr;
    std::uint32_t* viVSyncReg = nullptr;
    std::uint32_t* viHSyncReg = nullptr;
    std::uint32_t* viLeapReg = nullptr;
    std::uint32_t* viHStartReg = nullptr;
    std::uint32_t* viVStartReg = nullptr;
    std::uint32_t* viVBurstReg = nullptr;
    std::uint32_t* viXScaleReg = nullptr;
    std::uint32_t* viYScaleReg = nullptr;
    void (*checkInterrupts)() = nullptr;
};

struct ApplicationConfiguration {
    std::wstring appId;
    std::wstring appDataPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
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

    // The application's live user and enhancement configuration (read,
    // changed, written back).
    virtual UserSettings getUserSettings() const = 0;
    virtual void setUserSettings(const UserSettings& settings) = 0;
    virtual EnhancementSettings getEnhancementSettings() const = 0;
    virtual void setEnhancementSettings(const EnhancementSettings& settings) = 0;

    // Set-up with the id of the window's thread; the API in use afterwards.
    virtual SetupResult setup(std::uint32_t threadId) = 0;
    virtual GraphicsAPI chosenGraphicsAPI() const = 0;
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

using ApplicationFactory = std::function<std::unique_ptr<RendererApplication>(const ApplicationCore&, const ApplicationConfiguration&)>;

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
