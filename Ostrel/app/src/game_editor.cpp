/*
 * Draws the in-game editor window once per call of inspectState and applies whatever the user
 * changed in it. Each tab's widgets write straight into the application's configuration structs
 * and raise ChangeFlags; after the GUI frame has ended and the inspector slot is unlocked, those
 * flags decide which update calls run. Rectangles of drawn items, plot line visibility and the
 * values behind the restart notices live in one InspectorState record, so they outlast a single
 * frame. File dialogs hand their paths over through a shared, locked result object that the
 * Textures tab empties while it draws. The test hooks at the end read back the recorded
 * rectangles.
 */
#include "ostrel/app/game_editor.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app_state_internal.h"
#include "ostrel/app/application.h"
#include "ostrel/app/debugger_window.h"
#include "ostrel/app/developer_overlay.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/frame_debugger.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/memory/render_formats.h"
#include "ostrel/render/gpu_presenter.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/gpu_workload_recorder.h"
#include "ostrel/render/queue_shared_state.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {

namespace {

// Also serves as the key under which notice() records the text, so several controls showing it in
// one frame end up as several entries in textRects().
constexpr const char* restartNotice = "You must restart the application for this change to be applied.";

// What the State inspector keeps for the whole process, in the
// application's record; the graphics thread draws it.
detail::InspectorState& inspectorState() {
    return detail::appState().editor;
}

// One rectangle per label: when two controls share a label, such as the "Automatic" row of several
// combos, the one drawn last replaces the earlier one. inspectState empties it at the start of
// each frame it draws.
std::map<std::string, test_hooks::ItemRect>& itemRects() {
    return inspectorState().itemRects;
}

// A multimap, because the same notice can appear under more than one control in a frame. Entries
// with equal text keep the order in which they were drawn.
std::multimap<std::string, test_hooks::ItemRect>& textRects() {
    return inspectorState().textRects;
}

// Reads ImGui's last-item state, so it must run directly after the widget it is meant for; another
// item in between would supply its own rectangle instead.
test_hooks::ItemRect lastRect() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x, max.y};
}

// Notes the last item's rectangle under its label (tests click by label).
void noteItem(const char* label) {
    itemRects()[label] = lastRect();
}

// A line of text, noted with where it was drawn (tests tell which control a
// notice follows by its place).
void notice(const char* text) {
    ImGui::Text("%s", text);
    textRects().emplace(text, lastRect());
}

// Draws a drop-down whose rows stand for the enumerators 0 to N-1, so the order of the items must
// match the enum's values. Returns true only when a different row was picked; clicking the current
// row stores the same value and reports no change. A value outside the range shows an empty
// preview instead of reading past the array.
template <typename Enum, std::size_t N>
bool combo(const char* label, Enum& value, const std::array<const char*, N>& items) {
    int current = static_cast<int>(value);
    const char* preview = current >= 0 && current < static_cast<int>(N) ? items[static_cast<std::size_t>(current)] : "";
    bool changed = false;
    if (ImGui::BeginCombo(label, preview)) {
        for (std::size_t i = 0; i < N; i++) {
            const bool selected = static_cast<int>(i) == current;
            if (ImGui::Selectable(items[i], selected)) {
                changed = !selected;
                value = static_cast<Enum>(i);
            }
            // Rows exist only while the list is open, so a row's rectangle is recorded only in
            // those frames.
            noteItem(items[i]);
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        // ImGui wants EndCombo only after a BeginCombo that returned true, which is why it sits
        // inside the branch.
        ImGui::EndCombo();
    }
    noteItem(label);
    return changed;
}

bool checkbox(const char* label, bool& value) {
    const bool changed = ImGui::Checkbox(label, &value);
    noteItem(label);
    return changed;
}

bool button(const char* label) {
    const bool pressed = ImGui::Button(label);
    noteItem(label);
    return pressed;
}

// Records the tab's rectangle whether or not the tab is open, so a closed tab can still be found
// by its label. When this returns true the caller must call ImGui::EndTabItem().
bool tab(const char* label, ImGuiTabItemFlags flags = 0) {
    const bool open = ImGui::BeginTabItem(label, nullptr, flags);
    noteItem(label);
    return open;
}

void sectionHeading(const char* heading) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Text("%s", heading);
    ImGui::Separator();
}

// The plot layer: one full-width plot of ring-buffer lines, y in "ms"
// fitted to the data (first limits 0 to 20), a legend whose entries hide
// and show their lines.
struct PlotLine {
    // Serves as the legend text, the ImGui checkbox label and the key into hiddenLines(), so names
    // have to be unique within a plot.
    const char* name;
    // May be null for a line without a data source; it then draws no curve but keeps its legend
    // entry and colour.
    const ProfilingTimer* timer;
};

// Keyed by line name. Looking up an unknown name with [] adds it as false, so a line is visible
// until somebody hides it.
std::map<std::string, bool>& hiddenLines() {
    return inspectorState().hiddenLines;
}

bool& firstLineHidden() {
    return inspectorState().firstLineHidden;
}

// Works in three passes over the lines: find the largest visible sample, draw the curves scaled to
// it, then draw the legend. A legend click therefore affects the curves from the next frame on.
void plotFrameTimes(const std::vector<PlotLine>& lines) {
    // Hides this one line by default, once. Without the flag it would be hidden again on every
    // frame and its legend checkbox could never keep it visible.
    if (!firstLineHidden()) {
        hiddenLines()["Update Screen (API)"] = true;
        firstLineHidden() = true;
    }
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = 160.0f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Reserves the plot's area in the layout so that the legend lands below it; the drawing itself
    // goes directly to the draw list. The width is kept at 1 or more because ImGui does not accept
    // a zero-sized invisible button.
    ImGui::InvisibleButton("Frametimes", ImVec2(std::max(width, 1.0f), height));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height), IM_COL32(20, 20, 24, 255));
    double top = 0.0;
    for (const PlotLine& line : lines) {
        if (line.timer == nullptr || hiddenLines()[line.name]) {
            continue;
        }
        for (std::uint64_t i = 0; i < line.timer->historySize(); i++) {
            top = std::max(top, line.timer->historyData()[i]);
        }
    }
    // With no visible data, or only zeros, the scale falls back to 20, which also keeps the
    // division by top below from dividing by zero.
    if (top <= 0.0) {
        top = 20.0;
    }
    draw->AddText(ImVec2(origin.x + 2, origin.y + 2), IM_COL32(200, 200, 200, 255), "ms");
    ImU32 color = 0;
    for (std::size_t l = 0; l < lines.size(); l++) {
        const PlotLine& line = lines[l];
        // Spreads the hues evenly by position in the list: with ten lines, index 3 gets hue 0.3.
        // The legend repeats the same formula, so both have to change together for the colours to
        // match.
        color = ImColor::HSV(static_cast<float>(l) / static_cast<float>(lines.size()), 0.6f, 0.9f);
        // A curve needs two samples: with one, count - 1 would be zero in the x calculation.
        if (line.timer == nullptr || hiddenLines()[line.name] || line.timer->historySize() < 2) {
            continue;
        }
        const std::uint64_t count = line.timer->historySize();
        const std::uint32_t start = line.timer->historyIndex();
        ImVec2 previous;
        for (std::uint64_t i = 0; i < count; i++) {
            // Walks the ring buffer from historyIndex and wraps at the end: with 4 samples and a
            // start of 2, the slots are read in the order 2, 3, 0, 1.
            const double value = line.timer->historyData()[(start + i) % count];
            // The first sample lands on the left edge and the last on the right edge. Screen y
            // grows downwards, so the height is subtracted: a value of 5 with a top of 20 lies 40
            // pixels above the bottom of the 160 pixel plot.
            const ImVec2 point(origin.x + width * static_cast<float>(i) / static_cast<float>(count - 1),
                origin.y + height - height * static_cast<float>(value / top));
            if (i > 0) {
                draw->AddLine(previous, point, color);
            }
            previous = point;
        }
    }
    for (std::size_t l = 0; l < lines.size(); l++) {
        const PlotLine& line = lines[l];
        bool shown = !hiddenLines()[line.name];
        ImGui::PushStyleColor(ImGuiCol_CheckMark,
            ImGui::ColorConvertU32ToFloat4(ImColor::HSV(static_cast<float>(l) / static_cast<float>(lines.size()), 0.6f, 0.9f)));
        if (ImGui::Checkbox(line.name, &shown)) {
            hiddenLines()[line.name] = !shown;
        }
        ImGui::PopStyleColor();
        // Puts three legend entries on a row, so ten lines give rows of 3, 3, 3 and 1. The second
        // condition stops a SameLine after the last entry, which would pull the next widget of the
        // tab up beside it.
        if (l % 3 != 2 && l + 1 < lines.size()) {
            ImGui::SameLine();
        }
    }
}

const char* graphicsAPIName(UserConfiguration::GraphicsAPI api) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::D3D12:
        return "Graphics API: D3D12";
    case UserConfiguration::GraphicsAPI::Vulkan:
        return "Graphics API: Vulkan";
    case UserConfiguration::GraphicsAPI::Metal:
        return "Graphics API: Metal";
    // Covers every value other than the three named above.
    default:
        return "Graphics API: Unknown";
    }
}

// Collects what changed while the widgets were drawn; inspectState acts on it after the frame.
// Deferring the work this way keeps the update calls out of the GUI code and runs each of them at
// most once per frame.
struct ChangeFlags {
    bool user = false;
    // Only passed along as an argument of updateUserConfiguration, which runs when user is set. A
    // control that raises this flag must therefore raise user as well, or the change goes
    // unnoticed.
    bool resolution = false;
    bool emulator = false;
    bool enhancement = false;
};

// The graphics API, the resolution and the downsampling.
void outputSizeSettings(Application& app, ChangeFlags& changes) {
    UserConfiguration& config = app.userConfig;
    if (combo("Graphics API", config.graphicsAPI, std::array {"D3D12", "Vulkan", "Metal", "Automatic"})) {
        changes.user = true;
    }
    if (config.graphicsAPI == UserConfiguration::GraphicsAPI::Metal) {
        notice("This API is not available on this platform!");
    } else if (UserConfiguration::resolveGraphicsAPI(config.graphicsAPI) != app.chosenGraphicsAPI) {
        notice(restartNotice);
    }
    if (combo("Resolution Mode", config.resolution, std::array {"Original", "Window Integer Scale", "Manual"})) {
        changes.user = changes.resolution = true;
    }
    if (config.resolution == UserConfiguration::Resolution::Manual) {
        // A step of 0 leaves out ImGui's plus and minus buttons. The typed number goes into the
        // configuration unchecked here; inspectState calls validate() on it once the frame is
        // over.
        if (ImGui::InputDouble("Resolution Multiplier", &config.resolutionMultiplier, 0.0, 0.0, "%.6f")) {
            changes.user = changes.resolution = true;
        }
        noteItem("Resolution Multiplier");
    }
    if (ImGui::InputInt("Downsample Multiplier", &config.downsampleMultiplier, 1, 100)) {
        changes.user = true;
    }
    noteItem("Downsample Multiplier");
}

// The multisampling choices the device supports for both the colour and
// the depth buffer.
void antialiasingCombo(Application& app, const vantil::RenderDeviceCapabilities& capabilities, ChangeFlags& changes) {
    UserConfiguration& config = app.userConfig;
    // The control stays visible but greyed out when the device has no sample locations.
    // BeginDisabled and EndDisabled must be paired in either case.
    ImGui::BeginDisabled(!capabilities.sampleLocations);
    {
        static constexpr std::array<const char*, 4> names = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
        // The colour buffer's format depends on whether HDR is used, and the supported sample
        // counts are asked for that exact format. Without a shader library the non-HDR format is
        // assumed.
        const bool hdr = app.shaderLibrary != nullptr && app.shaderLibrary->usesHDR;
        const vantil::RenderSampleCounts color = app.device->getSampleCountsSupported(colorBufferFormat(hdr));
        const vantil::RenderSampleCounts depth = app.device->getSampleCountsSupported(vantil::RenderFormat::D32_FLOAT);
        const std::size_t current = static_cast<std::size_t>(config.antialiasing);
        if (ImGui::BeginCombo("Antialiasing", current < names.size() ? names[current] : "")) {
            for (std::size_t i = 0; i < names.size(); i++) {
                const auto option = static_cast<UserConfiguration::Antialiasing>(i);
                // The sample count itself is used as the bit tested in the device's support masks.
                // An option is listed only if both the colour and the depth format have that bit.
                const auto samples = vantil::RenderSampleCounts(UserConfiguration::msaaSampleCountFor(option));
                if (!vantil::hasAny(color, samples) || !vantil::hasAny(depth, samples)) {
                    continue;
                }
                const bool selected = i == current;
                if (ImGui::Selectable(names[i], selected) && !selected) {
                    config.antialiasing = option;
                    // Only user is raised here; inspectState finds out by itself that the sample
                    // count changed, by comparing it with the count from before the widgets were
                    // drawn.
                    changes.user = true;
                }
                noteItem(names[i]);
                if (selected) {
                    ImGui::SetItemDefaultFocus();
                }
            }
            ImGui::EndCombo();
        }
        noteItem("Antialiasing");
    }
    ImGui::EndDisabled();
}

// Filtering, the aspect ratios, 2D upscaling and the refresh rate.
void pictureSettings(UserConfiguration& config, ChangeFlags& changes) {
    if (combo("Filtering", config.filtering, std::array {"Nearest", "Linear", "Pixel Scaling"})) {
        changes.user = true;
    }
    static constexpr std::array aspectItems = {"Original", "Expand", "Manual"};
    if (combo("Aspect Ratio Mode", config.aspectRatio, aspectItems)) {
        // The main aspect ratio raises resolution as well, while the extended one further down
        // raises only user.
        changes.user = changes.resolution = true;
    }
    if (config.aspectRatio == UserConfiguration::AspectRatio::Manual) {
        if (ImGui::InputDouble("Aspect Ratio", &config.aspectTarget, 0.0, 0.0, "%.6f")) {
            changes.user = changes.resolution = true;
        }
    }
    if (combo("Extended GBI Aspect Ratio Mode", config.extAspectRatio, aspectItems)) {
        changes.user = true;
    }
    if (config.extAspectRatio == UserConfiguration::AspectRatio::Manual) {
        if (ImGui::InputDouble("Extended GBI Aspect Ratio", &config.extAspectTarget, 0.0, 0.0, "%.6f")) {
            changes.user = true;
        }
    }
    if (combo("Upscale 2D Mode", config.upscale2D, std::array {"Original", "Scaled Only", "All"})) {
        changes.user = true;
    }
    if (combo("Refresh Rate Mode", config.refreshRate, std::array {"Original", "Display", "Manual"})) {
        changes.user = true;
    }
    if (config.refreshRate == UserConfiguration::RefreshRate::Manual) {
        if (ImGui::InputInt("Refresh Rate Target", &config.refreshRateTarget, 1, 100)) {
            changes.user = true;
        }
        noteItem("Refresh Rate Target");
    }
}

// The colour format, resolving and the present wait (the first and the last
// take effect at the next start), and the filtering and power switches.
void presentationSettings(Application& app, const vantil::RenderDeviceCapabilities& capabilities, ChangeFlags& changes) {
    UserConfiguration& config = app.userConfig;
    detail::InspectorState& inspector = inspectorState();
    // The value 3 lies outside the three choices of the combo and marks that nothing was captured
    // yet. Both settings are captured before their combos are drawn, so even a change made in the
    // very first frame is compared with the earlier value.
    if (inspector.capturedColorFormat == 3) {
        inspector.capturedColorFormat = static_cast<std::uint32_t>(config.internalColorFormat);
        inspector.capturedPresentWait = static_cast<std::uint32_t>(config.presentWait);
    }
    if (combo("Color Format", config.internalColorFormat, std::array {"Standard", "High", "Automatic"})) {
        changes.user = true;
    }
    // Compares with the captured value and not with the last frame, so the notice stays while the
    // setting differs and disappears when the user switches back.
    if (static_cast<std::uint32_t>(config.internalColorFormat) != inspector.capturedColorFormat) {
        notice(restartNotice);
    }
    if (combo("Hardware Resolve", config.hardwareResolve, std::array {"Disabled", "Enabled", "Automatic"})) {
        changes.user = true;
        if (app.shaderLibrary != nullptr) {
            // Passed to the shader library at once instead of waiting for the end of the frame.
            // "Automatic" counts as on here; only "Disabled" turns it off.
            app.shaderLibrary->hardwareResolve = config.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
        }
    }
    ImGui::BeginDisabled(!capabilities.presentWait);
    if (combo("Present Wait", config.presentWait, std::array {"Disabled", "Enabled", "Automatic"})) {
        changes.user = true;
    }
    ImGui::EndDisabled();
    if (static_cast<std::uint32_t>(config.presentWait) != inspector.capturedPresentWait) {
        notice(restartNotice);
    }
    // The |= operator evaluates its right side every time. A short-circuiting || would skip
    // drawing the checkbox once the flag is already set.
    changes.user |= checkbox("Three-Point Filtering", config.threePointFiltering);
    changes.user |= checkbox("High Performance State", config.idleWorkActive);
}

// Edits the application's own copy. The emulator flag makes inspectState copy it to the shared
// queue resources under their mutex; user is not raised, so these switches request no saving.
void emulatorSettings(EmulatorConfiguration& emulator, ChangeFlags& changes) {
    sectionHeading("Emulator Configuration (not persistent)");
    ImGui::Text("Dither");
    ImGui::Indent();
    changes.emulator |= checkbox("Post Blend Noise", emulator.postBlendNoise);
    changes.emulator |= checkbox("Post Blend Noise Negative", emulator.postBlendNoiseNegative);
    ImGui::Unindent();
    ImGui::Text("Framebuffer");
    ImGui::Indent();
    changes.emulator |= checkbox("Render to RAM", emulator.renderToRAM);
    changes.emulator |= checkbox("Copy with GPU", emulator.copyWithGPU);
    ImGui::Unindent();
}

// Some switches raise no flag: they write into the application's enhancement configuration and
// leave it at that, while the flagged ones also lead to updateEnhancementConfiguration().
void enhancementSettings(EnhancementConfiguration& enhancement, ChangeFlags& changes) {
    sectionHeading("Enhancement Configuration (not persistent)");
    ImGui::Text("Framebuffer");
    ImGui::Indent();
    checkbox("Reinterpretation Fix ULS", enhancement.reinterpretationFixULS);
    ImGui::Unindent();
    ImGui::Text("Presentation");
    ImGui::Indent();
    changes.enhancement |=
        combo("Mode##Presentation", enhancement.presentationMode, std::array {"Console", "Skip Buffering", "Present Early"});
    changes.enhancement |= checkbox("Remove Black Borders", enhancement.removeBlackBorders);
    ImGui::Unindent();
    ImGui::Text("Rect");
    ImGui::Indent();
    changes.enhancement |= checkbox("Fix LR with Scissor", enhancement.fixRectLR);
    ImGui::Unindent();
    ImGui::Text("F3DEX");
    ImGui::Indent();
    checkbox("Force Branch", enhancement.forceBranch);
    ImGui::Unindent();
    ImGui::Text("S2DEX");
    ImGui::Indent();
    checkbox("Fix Bilerp Mismatch", enhancement.fixBilerpMismatch);
    checkbox("Framebuffer Fast Path", enhancement.framebufferFastPath);
    ImGui::Unindent();
    ImGui::Text("Textures");
    ImGui::Indent();
    changes.enhancement |= checkbox("Scale LOD", enhancement.scaleLOD);
    ImGui::Unindent();
}

// Runs only while its tab is open, so the values used for the restart notices are captured the
// first time the tab is drawn.
void configurationTab(Application& app, State& state, ChangeFlags& changes) {
    sectionHeading("User Configuration (persistent)");
    outputSizeSettings(app, changes);
    const vantil::RenderDeviceCapabilities& capabilities = app.device->getCapabilities();
    antialiasingCombo(app, capabilities, changes);
    pictureSettings(app.userConfig, changes);
    presentationSettings(app, capabilities, changes);
    emulatorSettings(app.emulatorConfig, changes);
    enhancementSettings(app.enhancementConfig, changes);
    (void)state;
}

// Draws the replacement controls and carries out the requests that file dialogs have left in the
// shared results. The dialog callbacks only store paths; the cache is called from here.
void texturesTab(Application& app, State& state) {
    State::FileDialogResults& results = *state.fileDialogResults;
    // Held until the function returns, so the paths read further down cannot change between the
    // test, the load and the clear. The dialog callbacks take the same lock before they write.
    std::scoped_lock lock(results.lock);
    GPUTextureCache* cache = app.textureCache.get();
    if (cache == nullptr) {
        return;
    }
    const ReplacementMap& replacements = cache->textureMap.replacementMap;
    for (const ReplacementDirectory& directory : replacements.directories) {
        // ImGui expects UTF-8 text, hence u8string and the cast from its character type. The
        // temporary string lives until the end of the whole call, so the pointer stays valid for
        // it.
        ImGui::Text("Texture replacement path: %s",
            reinterpret_cast<const char*>(std::filesystem::path(directory.dirOrZipPath).u8string().c_str()));
    }
    // Taken before any load below, so the "Unload textures" button first appears in the frame
    // after a pack was loaded.
    const bool loaded = !replacements.directories.empty();
    if (loaded) {
        ImGui::BeginDisabled(!replacements.singleDirectory);
        // The combo edits a local copy, because the map is only readable here; a real change goes
        // through the cache's setter.
        ReplacementShift shift = replacements.database.config.defaultShift;
        if (combo("Default Shift", shift, std::array {"None", "Half"})) {
            cache->setReplacementDefaultShift(shift);
        }
        ReplacementOperation operation = replacements.database.config.defaultOperation;
        if (combo("Default Operation", operation, std::array {"Preload", "Stream", "Stall"})) {
            cache->setReplacementDefaultOperation(operation);
        }
        if (replacements.database.config.defaultOperation != ReplacementOperation::Stream) {
            ImGui::Text("Operation modes other than 'Stream' are not good for performance.");
            ImGui::Text("Only set this if you know what you're doing!");
        }
        ImGui::EndDisabled();
        if (!replacements.singleDirectory) {
            ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }
    // An empty child region used as a spacer: it fills the tab except for the last 64 pixels,
    // which push the button rows to the bottom. ImGui requires EndChild whatever BeginChild
    // returned.
    ImGui::BeginChild("##textureReplacements", ImVec2(ImGui::GetContentRegionAvail().x, ImGui::GetContentRegionAvail().y - 64.0f));
    ImGui::EndChild();

    const std::vector<FileFilter> packFilter = {FileFilter("OSZ Files", "osz")};
    // The callbacks capture this shared pointer by value, so the results stay alive for as long as
    // a dialog may still report to them, independent of the State.
    std::shared_ptr<State::FileDialogResults> shared = state.fileDialogResults;
    if (button("Load pack")) {
        FileDialog::openFile(packFilter, [shared](const std::filesystem::path& path) {
            std::scoped_lock inner(shared->lock);
            shared->packPath = path;
        });
    }
    ImGui::SameLine();
    if (button("Load directory")) {
        FileDialog::pickDirectory([shared](const std::filesystem::path& path) {
            std::scoped_lock inner(shared->lock);
            shared->directoryPath = path;
        });
    }
    ImGui::SameLine();
    // Only remembers the click; the saving happens in the chain below, after the row of buttons
    // has been drawn.
    const bool save = button("Save directory");
    ImGui::SameLine();
    // A path that is not empty means that dumping is on, so the same place in the row shows either
    // the stop or the start button.
    if (!state.textureDumpPath.empty()) {
        if (button("Stop dumping textures")) {
            state.textureDumpPath.clear();
        }
    } else if (button("Start dumping textures")) {
        FileDialog::pickDirectory([shared](const std::filesystem::path& path) {
            std::scoped_lock inner(shared->lock);
            shared->dumpPath = path;
        });
    }
    // At most one branch runs per frame. A path that has to wait stays stored until a later frame,
    // and each is cleared once used so that it does not load again. An empty path from a dialog is
    // the same as no request.
    if (!results.packPath.empty()) {
        cache->loadReplacementDirectory({results.packPath.wstring(), std::string {}});
        results.packPath.clear();
    } else if (!results.directoryPath.empty()) {
        cache->loadReplacementDirectory({results.directoryPath.wstring(), std::string {}});
        results.directoryPath.clear();
    } else if (save) {
        cache->saveReplacementDatabase();
    } else if (!results.dumpPath.empty()) {
        state.textureDumpPath = results.dumpPath;
        results.dumpPath.clear();
        // Forgets the hashes noted during an earlier dump, so they do not carry over to the newly
        // chosen directory.
        state.textureManager.dumpedHashes.clear();
    }
    if (replacements.singleDirectory) {
        ImGui::SameLine();
        if (button("Remove unused entries")) {
            cache->pruneReplacementDatabase();
        }
    }
    if (loaded) {
        ImGui::SameLine();
        if (button("Unload textures")) {
            cache->clearReplacements();
        }
    }
    if (button("Load packs")) {
        results.packsRequested = true;
    }
    ImGui::SameLine();
    if (button("Load directories")) {
        results.directoriesRequested = true;
    }
    // While a request flag is set, this asks for another file on each pass, and every path picked
    // joins pendingSources. An empty path clears the flag. Only when neither flag is set does the
    // last branch load the collected sources together, in the order they were picked.
    if (results.packsRequested) {
        FileDialog::openFile(packFilter, [shared](const std::filesystem::path& path) {
            std::scoped_lock inner(shared->lock);
            if (path.empty()) {
                shared->packsRequested = false;
            } else {
                shared->pendingSources.emplace_back(path, std::string {});
            }
        });
    } else if (results.directoriesRequested) {
        FileDialog::pickDirectory([shared](const std::filesystem::path& path) {
            std::scoped_lock inner(shared->lock);
            if (path.empty()) {
                shared->directoriesRequested = false;
            } else {
                shared->pendingSources.emplace_back(path, std::string {});
            }
        });
    } else if (!results.pendingSources.empty()) {
        std::vector<ReplacementDirectory> sources;
        for (const auto& [path, base] : results.pendingSources) {
            sources.push_back({path.wstring(), base});
        }
        cache->loadReplacementDirectories(sources);
        results.pendingSources.clear();
    }
}

void renderTab(Application& app, State& state) {
    // Both casts give null when the object is missing or of another type; the timers and switches
    // that depend on it are then left out or shown as zero.
    GPUEntryPresenter* presenter = dynamic_cast<GPUEntryPresenter*>(app.entryPresenter.get());
    GPUWorkloadRecorder* recorder = dynamic_cast<GPUWorkloadRecorder*>(app.workloadRecorder.get());
    // The position in this list ties a timer to its format string in averages below, so entries
    // must be added, removed or moved in both places.
    const std::vector<PlotLine> lines = {
        {"Present", presenter != nullptr ? &presenter->presentTimer : nullptr},
        {"Renderer (CPU)", recorder != nullptr ? &recorder->recordingTimer : nullptr},
        {"Renderer (GPU)", recorder != nullptr ? &recorder->gpuTimer : nullptr},
        {"Matching", nullptr},
        {"Workload", nullptr},
        {"Display List (API)", &app.displayListProfiler},
        {"Display List (CPU)", &state.displayListTimer},
        {"Update Screen (API)", &app.screenUpdateProfiler},
        {"Update Screen (VI Changed)", &state.viChangedTimer},
        {"Update Screen (CPU)", &state.screenUpdateTimer},
    };
    plotFrameTimes(lines);
    static constexpr std::array<const char*, 10> averages = {"Average Present (OS): %fms (%.1f FPS)\n",
        "Average Renderer (CPU): %fms (%.1f FPS)\n", "Average Renderer (GPU): %fms (%.1f FPS)\n",
        "Average Matching (CPU): %fms (%.1f FPS)\n", "Average Workload: %fms (%.1f FPS)\n", "Average Display List (API): %fms (%.1f FPS)\n",
        "Average Display List (CPU): %fms (%.1f FPS)\n", "Average Update Screen (API): %fms (%.1f FPS)\n",
        "Average Update Screen (VI Changed): %fms (%.1f FPS)\n", "Average Update Screen (CPU): %fms (%.1f FPS)\n"};
    for (std::size_t i = 0; i < lines.size(); i++) {
        const double average = lines[i].timer != nullptr ? lines[i].timer->average() : 0.0;
        // Turns milliseconds per frame into a rate: an average of 16 ms gives 62.5 FPS. A missing
        // timer or an average of zero prints 0 for both numbers instead of dividing by zero.
        ImGui::Text(averages[i], average, average > 0.0 ? 1000.0 / average : 0.0);
    }
    ImGui::NewLine();
    if (app.textureCache != nullptr) {
        std::uint64_t used = 0, cached = 0, limit = 0;
        app.textureCache->getReplacementMemoryStats(used, cached, limit);
        // Dividing by 1 << 20 converts bytes to units of 1048576 bytes: 268435456 bytes are shown
        // as 256.0.
        ImGui::Text("Texture Pool Used: %.1f MB\n", static_cast<double>(used) / (1 << 20));
        ImGui::Text("Texture Pool Cached: %.1f MB\n", static_cast<double>(cached) / (1 << 20));
        ImGui::Text("Texture Pool Limit: %1.f MB\n", static_cast<double>(limit) / (1 << 20));
    }
    ImGui::NewLine();
    ImGui::Text("Specialized Shaders: %u", app.rasterShaderCache != nullptr ? app.rasterShaderCache->shaderCount() : 0u);
    ImGui::NewLine();
    if (recorder != nullptr) {
        // ImGui needs a plain bool to edit, so the recorder's value is loaded into a copy and
        // written back only when the box was clicked.
        bool only = recorder->ubershadersOnly.load();
        if (checkbox("Ubershaders Only", only)) {
            recorder->ubershadersOnly.exchange(only);
        }
        bool visible = recorder->ubershadersVisible.load();
        if (checkbox("Ubershaders Visible", visible)) {
            recorder->ubershadersVisible.exchange(visible);
        }
    }
    ImGui::NewLine();
    ImGui::Text("%s", graphicsAPIName(app.chosenGraphicsAPI));
    const vantil::RenderDeviceCapabilities& capabilities = app.device->getCapabilities();
    const vantil::RenderDeviceDescription& description = app.device->getDescription();
    if (app.appWindow != nullptr) {
        ImGui::Text("Display Refresh Rate (OS): %d\n", static_cast<int>(app.appWindow->getRefreshRate()));
    }
    if (capabilities.displayTiming && app.swapChain != nullptr) {
        ImGui::Text("Display Refresh Rate (RHI): %d\n", static_cast<int>(app.swapChain->getRefreshRate()));
    }
    ImGui::Text("Vendor ID: 0x%08x", description.vendorId);
    ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(description.driverVersion));
    ImGui::Text("Raytracing: %d", capabilities.raytracing);
    ImGui::Text("Raytracing State Update: %d", capabilities.raytracingStateUpdate);
    ImGui::Text("Sample Locations: %d", capabilities.sampleLocations);
    ImGui::Text("Descriptor Indexing: %d", capabilities.descriptorIndexing);
    ImGui::Text("Scalar Block Layout: %d", capabilities.scalarBlockLayout);
    ImGui::Text("Sampler Mirror Clamp To Edge: %d", capabilities.samplerMirrorClampToEdge);
    ImGui::Text("Present Wait: %d", capabilities.presentWait);
    ImGui::Text("Display Timing: %d", capabilities.displayTiming);
    ImGui::Text("Prefer HDR: %d", capabilities.preferHDR);
}

// The debugger's texture cache before the application made one: holds
// nothing.
class NoTextureCache final : public TextureCache {
public:
    void queueGPUUploadTMEM(std::uint64_t, std::uint64_t, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
        const LoadTile&, bool) override {}
    void waitForGPUUploads() override {}
    bool useTexture(std::uint64_t, std::uint64_t, std::uint32_t&) override { return false; }
    bool hasReplacement(std::uint64_t) override { return false; }
    bool hasTexture(std::uint64_t) override { return false; }
    // Empties the caller's list too, so that hashes left over from an earlier call are not taken
    // for evicted ones.
    bool evict(std::uint64_t, std::vector<std::uint64_t>& evictedHashes) override {
        evictedHashes.clear();
        return false;
    }
    void incrementLock() override {}
    void decrementLock() override {}
};

// A mouse or display coordinate as an integer, limited to the int range
// (the GUI puts a mouse it does not know far outside it).
std::int32_t toInt(float value) {
    // Converting a float outside the integer's range is undefined in C++. One billion is exact as
    // a float and well below the limit of 2147483647, which itself has no exact float value.
    return static_cast<std::int32_t>(std::clamp(value, -1.0e9f, 1.0e9f));
}

// Where the game picture lies in the window (pixels), and the resolution
// scale it was drawn with.
struct PictureRect {
    float x = 0;
    float y = 0;
    // The size starts at 1 and not 0, because inspectState divides by half of it even when
    // gamePicture returns early with the defaults.
    float w = 1;
    float h = 1;
    float sx = 1;
    float sy = 1;
};

// Computes the picture's size from the resolution scale and the downsampling, then fits it into
// the window centred and with its proportions kept. For a 960 by 720 picture in a 1920 by 1080
// window the factor is 1.5, giving 1440 by 1080 at x 240, y 0.
PictureRect gamePicture(Application& app, State& state) {
    PictureRect rect;
    bool removeBorders = false;
    if (app.sharedQueueResources != nullptr) {
        // The scale and the border switch are copied together under the mutex, so they belong to
        // the same configuration.
        std::scoped_lock lock(app.sharedQueueResources->configurationMutex);
        rect.sx = app.sharedQueueResources->resolutionScale[0];
        rect.sy = app.sharedQueueResources->resolutionScale[1];
        removeBorders = app.sharedQueueResources->enhancementConfig.removeBlackBorders;
    }
    const float d = static_cast<float>(std::max(app.userConfig.downsampleMultiplier, 1));
    const VIResolution vi = state.lastVI.resolution();
    // Without border removal the picture is taken as a full 320 by 240 frame; with it, only the
    // size reported by the last VI counts.
    const float fw = removeBorders ? static_cast<float>(vi.width) : 320.0f;
    const float fh = removeBorders ? static_cast<float>(vi.height) : 240.0f;
    const float pw = rect.sx * fw / d;
    const float ph = rect.sy * fh / d;
    const ImGuiIO& io = ImGui::GetIO();
    float W = io.DisplaySize.x;
    float H = io.DisplaySize.y;
    // The swap chain's size wins over the GUI's display size whenever it is known.
    if (app.swapChain != nullptr && app.swapChain->getWidth() > 0) {
        W = static_cast<float>(app.swapChain->getWidth());
        H = static_cast<float>(app.swapChain->getHeight());
    }
    if (pw <= 0 || ph <= 0 || W <= 0 || H <= 0) {
        return rect;
    }
    // A picture narrower in proportion than the window is limited by the height, otherwise by the
    // width, so it never extends past the window.
    const float f = pw / ph < W / H ? H / ph : W / pw;
    rect.x = W / 2 - f * pw / 2;
    rect.y = H / 2 - f * ph / 2;
    rect.w = f * pw;
    rect.h = f * ph;
    return rect;
}

} // namespace

// Builds one GUI frame and then applies its results. The order matters: newFrame comes before any
// ImGui call, all windows lie between it and endFrame, and the configuration updates wait until
// the slot's mutex is released. Returns without drawing if there is no present queue, device or
// inspector of the expected type.
void inspectState(Application& app, State& state) {
    if (app.presentQueue == nullptr || app.device == nullptr) {
        return;
    }
    // 1
    InspectorSlot& slot = app.presentQueue->inspectorSlot;
    // Covers everything from the inspector lookup to endFrame, so the inspector in the slot cannot
    // be exchanged by another holder of the mutex during the frame.
    std::unique_lock slotLock(slot.mutex);
    auto* overlay = dynamic_cast<Inspector*>(slot.inspector.get());
    if (overlay == nullptr) {
        return;
    }
    // Remembered before any widget can change the setting, for the comparison after the frame.
    const std::uint32_t sampleCount = app.userConfig.msaaSampleCount();
    overlay->newFrame();
    // The records describe one frame only; without clearing, controls that are no longer drawn
    // would still be found by the tests.
    itemRects().clear();
    textRects().clear();
    test_hooks::clearDebuggerText();
    DebuggerInspector& debugger = state.debuggerInspector;
    // The debugger's workload; none before the State was set up.
    Workload* workload = state.inspectedWorkload != nullptr || state.ext.workloadQueue != nullptr ? &state.debuggerWorkload() : nullptr;
    // 2
    if (app.inspectorOpened) {
        // A one-time signal: it is reset here, and the free camera starts switched off each time
        // the inspector is opened.
        app.inspectorOpened = false;
        debugger.camera.enabled = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (debugger.camera.enabled) {
        updateFreeCamera(state.freeCameraMouse, debugger.camera, {toInt(io.MousePos.x), toInt(io.MousePos.y), 0, 0},
            {toInt(io.DisplaySize.x), toInt(io.DisplaySize.y), 0, 0});
    }
    // 3
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse) {
        const PictureRect picture = gamePicture(app, state);
        const VIResolution frame = state.lastVI.resolution();
        // Maps the mouse to -1 to 1 across the picture, with 0 at its centre, and corrects x by
        // the ratio of the two scales. The next lines turn that into frame pixels: with equal
        // scales and a frame 320 wide, the centre gives 160 and the left edge 0.
        const float nx = ((io.MousePos.x - (picture.x + picture.w / 2)) / (picture.w / 2)) * (picture.sx / picture.sy);
        const float ny = (io.MousePos.y - (picture.y + picture.h / 2)) / (picture.h / 2);
        const float px = (1.0f + nx) * static_cast<float>(frame.width) / 2.0f;
        const float py = (1.0f + ny) * static_cast<float>(frame.height) / 2.0f;
        // The picking function is an optional piece, so it is tested before the call, as is the
        // workload.
        if (debuggerPieces().pickCalls && workload != nullptr) {
            debuggerPieces().pickCalls(debugger, *workload, px, py);
        }
    }
    // 4
    const bool callChosen = workload != nullptr && callIndicesPopup(debugger, *workload);
    // 5-10
    ChangeFlags changes;
    const bool shown = ImGui::Begin("Game editor");
    {
        const ImVec2 position = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        // The window is not an ordinary item, so its rectangle is recorded by hand from its
        // position and size.
        itemRects()["Game editor"] = {position.x, position.y, position.x + size.x, position.y + size.y};
    }
    if (shown && ImGui::BeginTabBar("##tabs")) {
        if (tab("Configuration")) {
            configurationTab(app, state, changes);
            ImGui::EndTabItem();
        }
        if (tab("Textures")) {
            texturesTab(app, state);
            ImGui::EndTabItem();
        }
        if (tab("Debugger", callChosen ? ImGuiTabItemFlags_SetSelected : 0)) {
            // Passed to inspect along with createDrawCallMod; the key is used for a new preset
            // only if that flag comes back true.
            DrawCallKey key;
            bool createDrawCallMod = false;
            static NoTextureCache noTextureCache;
            TextureCache& cache = app.textureCache != nullptr ? static_cast<TextureCache&>(*app.textureCache) : noTextureCache;
            if (workload != nullptr) {
                inspect(debugger, nullptr, state.lastVI, *workload, state.framebufferManager, cache, key, createDrawCallMod,
                    app.appWindow.get());
            }
            if (createDrawCallMod) {
                newPresetFromDrawCall(state.drawCallPresetInspector, key);
            }
            ImGui::EndTabItem();
        }
        if (tab("Render")) {
            renderTab(app, state);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    // ImGui requires End for every Begin, even when Begin returned false for a collapsed window;
    // EndTabBar above is needed only when BeginTabBar returned true.
    ImGui::End();
    DrawCallPresetInspector& drawCallInspector = state.drawCallPresetInspector;
    // The request is served once and then cleared; otherwise the preset window would take the
    // focus back on every frame.
    if (drawCallInspector.focusRequested) {
        ImGui::SetWindowCollapsed(drawCallInspector.windowTitle.data(), false);
        ImGui::SetWindowFocus(drawCallInspector.windowTitle.data());
        drawCallInspector.focusRequested = false;
    }
    overlay->endFrame();
    // Released early, so none of the update calls below run while this thread holds the slot's
    // mutex.
    slotLock.unlock();

    // 11
    if (app.userConfig.msaaSampleCount() != sampleCount) {
        app.updateMultisampling();
    }
    // 12-14
    if (changes.user) {
        // Saving is only marked as pending here. validate() comes before the update, so numbers
        // typed into the input fields are checked before they are passed on.
        app.userConfigSavePending = true;
        app.userConfig.validate();
        app.updateUserConfiguration(changes.resolution);
    }
    if (changes.enhancement) {
        app.updateEnhancementConfiguration();
    }
    if (changes.emulator && app.sharedQueueResources != nullptr) {
        // The shared copy is guarded by this mutex, the same one gamePicture takes to read the
        // configuration.
        std::scoped_lock lock(app.sharedQueueResources->configurationMutex);
        app.sharedQueueResources->emulatorConfig = app.emulatorConfig;
    }
}

void noteEditorItem(const char* label) {
    noteItem(label);
}

namespace test_hooks {

// Returns null if no item with this label was drawn in the last frame. The pointer refers into the
// map, so it must not be kept past the next inspectState frame, which clears it.
const ItemRect* lastItemRect(const char* label) {
    const auto found = itemRects().find(label);
    return found != itemRects().end() ? &found->second : nullptr;
}

// Returns copies in drawing order, one for each time the text was shown; the list is empty if it
// was not shown.
std::vector<ItemRect> lastTextRects(const char* text) {
    std::vector<ItemRect> rects;
    const auto [first, last] = textRects().equal_range(text);
    for (auto it = first; it != last; ++it) {
        rects.push_back(it->second);
    }
    return rects;
}

// Replaces the whole record, so recorded rectangles, plot line visibility and the captured
// settings all return to their initial state. Pointers obtained from lastItemRect are invalid
// afterwards.
void forgetGameEditorHistory() {
    inspectorState() = detail::InspectorState {};
}

} // namespace test_hooks

} // namespace Ostrel
