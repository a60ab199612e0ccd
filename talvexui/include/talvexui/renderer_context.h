#pragma once
// The UI's render context: the object through which the runtime's Gfx Thread
// drives the renderer. It hands the renderer application guest memory and
// the runtime's VI registers, fills the application's user configuration
// from the runtime's graphics settings (`fill_user_configuration`: the one
// place where a GraphicsConfig becomes renderer settings), installs the UI's
// renderer hooks, sets the application up and reports the result and the API
// in the runtime's numbering.
//
// It also owns the texture-pack side of the mod system: the content-type
// callbacks of texture packs push actions into one process-wide lock-free
// queue, which the context drains on the Gfx Thread before each display list
// and turns into the texture cache's list of replacement packs.
//
// Threads: every context operation runs on the Gfx Thread. The texture-pack
// callbacks and enable/disable run on any thread and only push into the
// queue. The maximum MSAA level is written once at construction and read
// later by the settings pages.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "nucleon/base/callbacks.h"
#include "nucleon/graphics_config.h"
#include "nucleon/renderer_context.h"
#include "nucleon/vi.h"
#include "talvexui/renderer_application.h"

namespace talvex::config {
struct ConfigOption;
}

namespace talvexui::renderer {

// The renderer's own presentation modes.
using PresentationMode = Ostrel::EnhancementConfiguration::PresentationMode;

class OstrelContext : public nucleon::RendererContext {
public:
    // Builds and sets up the renderer application (see the Algorithms of
    // construction in the source). A set-up result or chosen API outside the
    // known values ends the process with status 1.
    OstrelContext(std::uint8_t* rdram, nucleon::WindowHandle window, PresentationMode presentationMode, bool developerMode);
    ~OstrelContext() override;
    OstrelContext(const OstrelContext&) = delete;
    OstrelContext& operator=(const OstrelContext&) = delete;

    bool valid() const override;
    std::uint32_t get_setup_result() const override;
    std::uint32_t get_chosen_api() const override;
    // True when anything differed; the change is then applied.
    bool update_config(const nucleon::renderer::GraphicsConfig& oldConfig, const nucleon::renderer::GraphicsConfig& newConfig) override;
    void enable_present_early() override;
    void send_dl(const nucleon::OSTask& task) override;
    // A placeholder frame: fills the 320 x 240 16-bit colour image at the
    // address with the current fill colour and ends the frame.
    void send_dummy_workload(std::uint32_t framebuffer) override;
    void update_screen() override;
    // Ends the application; the object stays (no later slot may be called).
    void shutdown() override;
    std::uint32_t get_display_framerate() override;
    float get_resolution_scale() override;

private:
    void drain_texture_pack_actions();

    // The copy of the runtime's VI registers that the renderer reads, which
    // each screen update refreshes; kept for the application's lifetime.
    nucleon::ViRegisters viRegisters;
    std::uint8_t* rdram = nullptr;

    std::uint32_t setupResult = 0;
    std::uint32_t chosenApi = 0;
    std::unique_ptr<RendererApplication> app;
    std::unordered_set<std::string> loadedPacks;
    std::unordered_set<std::string> disabledPacks;
    std::uint32_t lastRefreshRate = 0;
};

// The shell's renderer callback calls this with presentation mode
// PresentEarly and the developer mode of the current graphics settings.
std::unique_ptr<nucleon::RendererContext> create_render_context(
    std::uint8_t* rdram, nucleon::WindowHandle window, PresentationMode presentationMode, bool developerMode);

// ---- Settings mapping (pure) ---------------------------------------------------------
// Fills the renderer application's user configuration from the runtime's
// graphics settings: the options a change may alter while the renderer runs.
// The context calls it at construction and at every change it takes; at
// construction it also sets the graphics API (from api_option) and developer
// mode, which the renderer reads at set-up only. Other fields are left alone.
void fill_user_configuration(Ostrel::UserConfiguration& user, const nucleon::renderer::GraphicsConfig& config);
// The multisample level the settings may offer: 0 none, 1 2x, 2 4x, 3 8x,
// from the sample-locations capability and the colour and depth masks.
std::int32_t msaa_level_for(bool sampleLocations, vantil::RenderSampleCounts colorCounts, vantil::RenderSampleCounts depthCounts);
// The resolution scale reported to the runtime for the given settings and
// swap-chain height.
float resolution_scale_for(const Ostrel::UserConfiguration& user, std::uint32_t swapChainHeight);

// The highest MSAA level the device supports, worked out when the context
// was created (0 before).
std::int32_t get_max_msaa_level();
namespace test_hooks {
// Stands in for the level a context would work out. Tests only.
void set_max_msaa_level(std::int32_t level);
} // namespace test_hooks

// ---- Texture packs ----------------------------------------------------------------------
struct TexturePackLoad {
    std::string mod_id;
};
struct TexturePackUnload {
    std::string mod_id;
};
struct TexturePackEnable {
    std::string mod_id;
};
struct TexturePackDisable {
    std::string mod_id;
};
struct TexturePacksReordered {};
using TexturePackAction = std::variant<TexturePackLoad, TexturePackUnload, TexturePackEnable, TexturePackDisable, TexturePacksReordered>;

// The id of the option that turns a mod's texture pack on and off.
inline constexpr const char* texture_pack_enable_option_id = "_talvex_texture_pack_enabled";

// The mod system's callbacks of the texture-pack content type. Enabling a
// mod loads its pack and, when the mod's configuration has the special
// option, enables or disables the pack by its value.
void on_texture_pack_enabled(talvex::mods::ModContext& context, const std::string& mod_id);
void on_texture_pack_disabled(const std::string& mod_id);
void on_texture_packs_reordered();
// The mod configuration page's switch of a loaded pack.
void enable_texture_pack(const std::string& mod_id);
void disable_texture_pack(const std::string& mod_id);
// Whether the option is the special option in a usable type (Bool, or Enum
// with exactly two values); with `report`, a wrong type is shown in the
// error box.
bool is_texture_pack_enable_option(const talvex::config::ConfigOption& option, bool report);
namespace test_hooks {
// Takes the queued texture-pack actions in queuing order, as the drain
// would. Tests only.
std::vector<TexturePackAction> take_texture_pack_actions();
} // namespace test_hooks

} // namespace talvexui::renderer
