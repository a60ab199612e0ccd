// The "Debugger" tab: controls, highlights, frame statistics, the free
// camera, the VI registers, warnings, S2D commands and the RSP records, then
// the call tree (debugger_browser.cpp); the call popup; the free camera's
// mouse input.
#include "ostrel/app/debugger_window.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

#include "app_state_internal.h"
#include "debugger_text.h"
#include "ostrel/app/debugger_texture_tools.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/combiner_text.h"
#include "ostrel/interpreter/vi.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

// The call tree, drawn last by inspect.
void drawDebuggerCallTree(DebuggerInspector& debugger, Workload& workload, FramebufferManager& framebufferManager,
    TextureCache& textureCache, DrawCallKey& drawCallKey, bool& createDrawCallMod);

namespace {

// The drawing helpers and the test hooks all work on this one recorder in the app state, so what a
// helper records is what the hooks read.
detail::DebuggerTextRecorder& recorder() {
    return detail::appState().debugger.recorder;
}

// Tests open every header and node the first time it is drawn.
void expandIfAsked() {
    if (recorder().expandAll) {
        // This applies to the next header or node drawn, so nothing may be drawn in between.
        // ImGuiCond_Once opens an item a single time; if it is closed afterwards, it stays closed.
        ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    }
}

// ImGui reports the rectangle of the last item, so this must follow the item directly. Items with
// equal labels share one entry, and the last one drawn wins.
void noteRect(const std::string& label) {
    if (recorder().on) {
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        recorder().rects[label] = {min.x, min.y, max.x, max.y};
    }
}

// Indents by two spaces per level, so a line at depth 2 starts with four. A same-line text is
// joined to the previous line with a space, or starts a line of its own when nothing is recorded
// yet.
void record(const std::string& line, bool sameLine = false) {
    detail::DebuggerTextRecorder& r = recorder();
    if (!r.on) {
        return;
    }
    if (sameLine && !r.lines.empty()) {
        r.lines.back() += " " + line;
    } else {
        r.lines.push_back(std::string(static_cast<std::size_t>(r.depth) * 2, ' ') + line);
    }
}

std::string disabledSuffix() {
    return recorder().disabledDepth > 0 ? " (disabled)" : "";
}

// Ranges that name a pair or projection outside the workload are ignored, and one that runs past
// the last call is cut short: index 5 with count 3 in a projection of 7 calls colours calls 5 and
// 6.
void highlightRange(Workload& workload, const CommandRange& range, std::uint32_t color) {
    if (range.pairIndex >= workload.fbPairCount) {
        return;
    }
    FramebufferPair& pair = workload.fbPairs[range.pairIndex];
    if (range.projectionIndex >= pair.projectionCount) {
        return;
    }
    Projection& projection = pair.projections[range.projectionIndex];
    // Compares the distance from the start instead of computing callIndex + callCount, a sum that
    // could wrap around for a large count.
    for (std::uint32_t c = range.callIndex; c < projection.drawCallCount && c - range.callIndex < range.callCount; c++) {
        projection.drawCalls[c].highlightColor = color;
    }
}

// Splits a packed burst word; viRegisters uses it for both burst and vBurst. The word 0x03E52239
// gives H sync width 57, color width 34, V sync width 5 and color start 62.
void burstTexts(std::uint32_t burst) {
    using namespace debugger_text;
    indent();
    text("H Sync Width: %u", burst & 0xFF);
    text("Color Width: %u", (burst >> 8) & 0xFF);
    text("V Sync Width: %u", (burst >> 16) & 0xF);
    text("Color Start: %u", (burst >> 20) & 0x3FF);
    unindent();
}

// Unpacks the registers bit by bit. A status of 0x3202 shows type 16_BIT, anti-aliasing
// RESAMP_ONLY, pixel advance 3 and zero for the other fields. The two-bit masks keep the table
// indices within their four names.
void viRegisters(const VI& vi) {
    using namespace debugger_text;
    static constexpr const char* types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static constexpr const char* antiAliasing[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    indent();
    text("Status:");
    indent();
    text("Type:");
    sameLineText("%s", types[vi.status & 3]);
    text("Gamma Dither Enable: %u", (vi.status >> 2) & 1);
    text("Gamma Correction Enable: %u", (vi.status >> 3) & 1);
    text("Divot Enable: %u", (vi.status >> 4) & 1);
    text("V Bus Clock Enable: %u", (vi.status >> 5) & 1);
    text("Serrate: %u", (vi.status >> 6) & 1);
    text("Test Mode: %u", (vi.status >> 7) & 1);
    text("Anti-Aliasing Mode:");
    sameLineText("%s", antiAliasing[(vi.status >> 8) & 3]);
    text("Reserved: %u", (vi.status >> 10) & 1);
    text("Diagnostics: %u", (vi.status >> 11) & 1);
    text("Pixel Advance: %u", (vi.status >> 12) & 0xF);
    text("Dither Filter: %u", (vi.status >> 16) & 1);
    unindent();
    text("Origin: %u / 0x%X", vi.origin, vi.origin);
    text("Width: %u", vi.width);
    text("Intr: %u", vi.intr);
    text("V Current Line: %u", vi.current);
    text("Burst:");
    burstTexts(vi.burst);
    text("V Sync: %u", vi.vSync);
    text("H Sync:");
    indent();
    // The sync length sits in the low 12 bits and the leap pattern in the five bits from bit 16
    // up.
    text("H Sync: %u", vi.hSync & 0xFFF);
    text("Leap: %u", (vi.hSync >> 16) & 0x1F);
    unindent();
    text("Leap:");
    indent();
    text("Leap A: %u", (vi.leap >> 16) & 0xFFF);
    text("Leap B: %u", vi.leap & 0xFFF);
    unindent();
    text("H Region:");
    indent();
    // The start is in the upper half and the end in the lower: 0x006C02EC reads as 108 to 748. The
    // V region is packed the same way.
    text("H Start: %u", (vi.hStart >> 16) & 0x3FF);
    text("H End: %u", vi.hStart & 0x3FF);
    unindent();
    text("V Region:");
    indent();
    text("V Start: %u", (vi.vStart >> 16) & 0x3FF);
    text("V End: %u", vi.vStart & 0x3FF);
    unindent();
    text("V Burst:");
    burstTexts(vi.vBurst);
    text("X Transform:");
    indent();
    // The low 12 bits are a step with 10 fraction bits, and its inverse is shown: 0x200 is a step
    // of 0.5 and prints as 2.0. The offset uses the same fraction bits but is not inverted, so
    // 0x200 there prints as 0.5.
    text("X Scale: %f", static_cast<double>(1024.0f / static_cast<float>(vi.xScale & 0xFFF)));
    text("X Offset: %f", static_cast<double>(static_cast<float>((vi.xScale >> 16) & 0xFFF) / 1024.0f));
    unindent();
    text("Y Transform:");
    indent();
    text("Y Scale: %f", static_cast<double>(1024.0f / static_cast<float>(vi.yScale & 0xFFF)));
    text("Y Offset: %f", static_cast<double>(static_cast<float>((vi.yScale >> 16) & 0xFFF) / 1024.0f));
    unindent();
    unindent();
}

} // namespace

namespace debugger_text {

// Resets the nesting state along with the recorded output, so an unbalanced frame cannot shift the
// next one. The `on` and `expandAll` flags are kept.
void beginFrame() {
    recorder().lines.clear();
    recorder().rects.clear();
    recorder().depth = 0;
    recorder().disabledDepth = 0;
    recorder().disabledStack.clear();
}

// Text beyond 1023 bytes is cut off. The finished string is the key for its rectangle, so a test
// must look it up with the values filled in.
void text(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // Drawn unformatted, because a percent sign in the finished text must not be read as a format
    // again.
    ImGui::TextUnformatted(buffer);
    noteRect(buffer);
    record(buffer);
}

// Extends the last recorded line, so "Type:" followed by "16_BIT" is recorded as "Type: 16_BIT".
// No rectangle is noted for it.
void sameLineText(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    ImGui::SameLine();
    ImGui::TextUnformatted(buffer);
    record(buffer, true);
}

bool button(const char* label) {
    const bool pressed = ImGui::Button(label);
    noteRect(label);
    record(std::string("[") + label + "]" + disabledSuffix());
    return pressed;
}

bool checkbox(const char* label, bool& value) {
    const bool changed = ImGui::Checkbox(label, &value);
    noteRect(label);
    // Recorded after the widget has run, so a click shows its new value in the same frame.
    record(std::string(label) + " = " + (value ? "1" : "0") + disabledSuffix());
    return changed;
}

// The line holds the range as well as the value, such as "View Draw Call -1..12 = 3".
bool sliderInt(const char* label, std::int32_t& value, std::int32_t min, std::int32_t max) {
    int shown = value;
    const bool changed = ImGui::SliderInt(label, &shown, min, max, "%d");
    value = shown;
    noteRect(label);
    record(std::string(label) + " " + std::to_string(min) + ".." + std::to_string(max) + " = " + std::to_string(value));
    return changed;
}

bool sliderFloat(const char* label, float& value, float min, float max) {
    const bool changed = ImGui::SliderFloat(label, &value, min, max, "%.3f");
    noteRect(label);
    char buffer[64];
    std::snprintf(
        buffer, sizeof(buffer), " %.3f..%.3f = %.3f", static_cast<double>(min), static_cast<double>(max), static_cast<double>(value));
    record(label + std::string(buffer));
    return changed;
}

// Unlike treeNode, an open header neither indents its content nor needs a closing call; callers
// that want an indent add it themselves.
bool collapsingHeader(const char* label) {
    expandIfAsked();
    const bool open = ImGui::CollapsingHeader(label);
    noteRect(label);
    record((open ? "> " : "+ ") + std::string(label));
    return open;
}

// Call treePop only when this returns true, because ImGui pushes the node only when it is open.
bool treeNode(const char* id, const std::string& label) {
    expandIfAsked();
    const bool open = ImGui::TreeNode(id, "%s", label.c_str());
    noteRect(label);
    record((open ? "> " : "+ ") + label);
    if (open) {
        // Raised after the node's own line was recorded, so that the line stays at the parent's
        // depth and just the children move in.
        recorder().depth++;
    }
    return open;
}

void treePop() {
    ImGui::TreePop();
    recorder().depth--;
}

// The label is also the ImGui id, so equal labels in one list need a PushID around each, as the
// warnings in inspect have.
bool selectable(const std::string& label) {
    const bool clicked = ImGui::Selectable(label.c_str());
    noteRect(label);
    record("- " + label);
    return clicked;
}

// Moves the screen and the recorded depth together; each call needs its unindent, or both stay
// shifted for what follows.
void indent() {
    ImGui::Indent();
    recorder().depth++;
}

void unindent() {
    ImGui::Unindent();
    recorder().depth--;
}

void separator() {
    ImGui::Separator();
}

// Must be paired with enableAgain even when `on` is false, since ImGui and the stack get an entry
// either way. The depth counts just the true entries: disabled(true) followed by disabled(false)
// leaves it at 1, matching ImGui, where an inner block cannot enable what an outer one disabled.
void disabled(bool on) {
    ImGui::BeginDisabled(on);
    recorder().disabledStack.push_back(on);
    recorder().disabledDepth += on ? 1 : 0;
}

void enableAgain() {
    ImGui::EndDisabled();
    if (!recorder().disabledStack.empty()) {
        // Takes back what the matching call added, which the stack remembers because enableAgain
        // gets no argument.
        recorder().disabledDepth -= recorder().disabledStack.back() ? 1 : 0;
        recorder().disabledStack.pop_back();
    }
}

} // namespace debugger_text

// Connects the debugger to the real combiner texts, texture tools and picking. The lambdas fit the
// signatures together; dumpButtons, for one, takes the tile before the call while
// inspectTextureDumps wants them the other way round.
DebuggerPieces detail::realDebuggerPieces() {
    return DebuggerPieces {
        .colorCombinerText = describeColorCombiner,
        .alphaCombinerText = describeAlphaCombiner,
        .textureRow = [](DebuggerInspector& debugger, TextureCache& cache, std::uint64_t hash,
                          ReplacementShift shift) { inspectTextureHash(debugger, cache, hash, shift); },
        .dumpButtons = [](DebuggerInspector& debugger, TextureCache& cache, Workload& workload, const CallTile& tile,
                           const DrawCall& call) { inspectTextureDumps(debugger, cache, workload, call, tile); },
        .pickCalls = [](DebuggerInspector& debugger, Workload& workload, float x, float y) { pickCallsAt(debugger, workload, x, y); },
    };
}

// Returns a reference to the set in use, so a caller can exchange single pieces; inspect skips
// textureRow when it is empty.
DebuggerPieces& debuggerPieces() {
    return detail::appState().debugger.pieces;
}

// Draws the whole tab, once per frame. Hover and click tests depend on the order of the calls,
// because ImGui answers them for the item drawn last.
void inspect(DebuggerInspector& debugger, RenderWorker*, const VI& vi, Workload& workload, FramebufferManager& framebufferManager,
    TextureCache& textureCache, DrawCallKey& drawCallKey, bool& createDrawCallMod, void*) {
    using namespace debugger_text;
    // Held until the tab is drawn, so a dialog callback on another thread has to wait and cannot
    // change the results halfway through.
    std::scoped_lock lock(debugger.fileDialogResults->mutex);
    createDrawCallMod = false;
    // The result can be ignored, since EndChild is required whether or not the child is visible.
    ImGui::BeginChild("##debugger");

    // 1: controls.
    const std::int32_t pairCount = static_cast<std::int32_t>(workload.fbPairCount);
    if (button(debugger.paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
        debugger.paused = !debugger.paused;
    }
    // -1 stands for no framebuffer. In a workload without pairs both ends of the range are -1.
    sliderInt("View Framebuffer", debugger.viewFramebuffer, -1, pairCount - 1);
    // The value is kept between frames while the number of pairs changes: a choice of 5 becomes 2
    // when the workload has three pairs.
    debugger.viewFramebuffer = std::min(debugger.viewFramebuffer, pairCount - 1);
    ImGui::SameLine();
    const bool noFramebuffer = debugger.viewFramebuffer < 0;
    // Uses the value after the limit above, so the checkbox is greyed out in the same frame in
    // which the choice drops to -1.
    disabled(noFramebuffer);
    checkbox("View Depth Buffer", debugger.viewDepthBuffer);
    enableAgain();
    const std::int32_t callCount = static_cast<std::int32_t>(workload.gameCallCount);
    sliderInt("View Draw Call", debugger.viewDrawCall, -1, callCount);
    debugger.viewDrawCall = std::min(debugger.viewDrawCall, callCount);
    sliderFloat("Interpolation Weight", debugger.interpolationWeight, 0.0f, 1.0f);
    checkbox("View Transform Groups", debugger.viewTransformGroups);
    checkbox("View Native Samplers", debugger.viewNativeSamplers);
    separator();

    // 2-3: highlights, counters and the viewed address; statistics.
    const DebuggerFrameStats stats = updateHighlights(debugger, workload);
    text("Frame stats");
    text("Draw calls: %u", stats.drawCalls);
    text("Triangles: %u", stats.triangles);
    text("Framebuffer Pairs: %u", stats.pairs);
    text("RDRAM Synchronizations: %u", stats.rdramSyncs);
    separator();

    // 4: the free camera.
    const bool wasEnabled = debugger.camera.enabled;
    if (checkbox("Free Camera Enabled", debugger.camera.enabled) && !wasEnabled && debugger.camera.enabled) {
        enableCameraFromWorkload(debugger, workload);
    }

    // 5: VI.
    if (collapsingHeader("VI")) {
        viRegisters(vi);
    }

    // 6: warnings.
    if (!workload.warnings.empty() && collapsingHeader("Warnings")) {
        for (std::size_t i = 0; i < workload.warnings.size(); i++) {
            // Two warnings can have the same message, and without an index their ids would
            // collide.
            ImGui::PushID(static_cast<int>(i));
            if (selectable(workload.warnings[i].message)) {
                selectWarning(debugger, workload, i);
            }
            ImGui::PopID();
        }
    }

    // 7: S2D commands.
    if (!workload.commandRanges.empty()) {
        const bool open = collapsingHeader("S2D Commands");
        // Tested before any command is drawn, so it refers to the section's header. Hovering that
        // colours the calls of all ranges, even while the section is closed.
        if (ImGui::IsItemHovered()) {
            for (const CommandRange& range : workload.commandRanges) {
                highlightRange(workload, range, DebuggerColors::hovered());
            }
        }
        if (open) {
            for (std::size_t i = 0; i < workload.commandRanges.size(); i++) {
                const CommandRange& range = workload.commandRanges[i];
                ImGui::PushID(static_cast<int>(i));
                const std::string label = "Command #" + std::to_string(i);
                const bool commandOpen = collapsingHeader(label.c_str());
                if (ImGui::IsItemHovered()) {
                    highlightRange(workload, range, DebuggerColors::hovered());
                }
                // The range's key is handed over as the texture hash.
                if (commandOpen && debuggerPieces().textureRow) {
                    debuggerPieces().textureRow(debugger, textureCache, range.key, ReplacementShift::Auto);
                }
                ImGui::PopID();
            }
        }
    }

    // 8: fog, lights, lookAt, modify.
    const DrawData& data = workload.drawData;
    if (!data.rspFogs.empty() && collapsingHeader("Fog")) {
        indent();
        for (std::size_t i = 0; i < data.rspFogs.size(); i++) {
            text("Fog #%zu: Mul %f Offset %f", i, static_cast<double>(data.rspFogs[i].mul), static_cast<double>(data.rspFogs[i].offset));
        }
        unindent();
    }
    if (collapsingHeader("Lights")) {
        indent();
        for (std::size_t i = 0; i < data.rspLights.size(); i++) {
            const RSPLight& l = data.rspLights[i];
            text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, static_cast<double>(l.posDir.x),
                static_cast<double>(l.posDir.y), static_cast<double>(l.posDir.z), static_cast<double>(l.col.x),
                static_cast<double>(l.col.y), static_cast<double>(l.col.z), static_cast<double>(l.colc.x), static_cast<double>(l.colc.y),
                static_cast<double>(l.colc.z), l.kc, l.kl, l.kq);
        }
        unindent();
    }
    if (collapsingHeader("LookAt")) {
        indent();
        for (std::size_t i = 0; i < data.rspLookAts.size(); i++) {
            const RSPLookAt& l = data.rspLookAts[i];
            text("LookAt #%zu: X %f %f %f Y %f %f %f", i, static_cast<double>(l.x.x), static_cast<double>(l.x.y),
                static_cast<double>(l.x.z), static_cast<double>(l.y.x), static_cast<double>(l.y.y), static_cast<double>(l.y.z));
        }
        unindent();
    }
    if (data.modifyPosUints.size() >= 2 && collapsingHeader("Modify")) {
        indent();
        // The list holds pairs of a packed word and a raw value; a single word left at the end is
        // skipped. The lowest bit of the packed word picks Z or XY and the rest is the number
        // shown: 7 gives "Modify Z #3".
        for (std::size_t i = 0; i + 1 < data.modifyPosUints.size(); i += 2) {
            const std::uint32_t word = data.modifyPosUints[i];
            text("%s", (word & 1) != 0 ? "Modify Z" : "Modify XY");
            sameLineText("#%u: %u (Raw value)", word >> 1, data.modifyPosUints[i + 1]);
        }
        unindent();
    }

    // 9: the call tree.
    separator();
    drawDebuggerCallTree(debugger, workload, framebufferManager, textureCache, drawCallKey, createDrawCallMod);

    // 10
    ImGui::EndChild();
    // Cleared after the call tree was drawn, so a selection made in the popup is still set while
    // the tree is drawn, and only for one pass.
    debugger.openSelection = false;
}

// Shows the calls that pickCallsAt stored, nearest first. The popup's name must match the one
// opened there, and both calls need the same ImGui id stack, since the stack is part of the
// popup's id.
bool callIndicesPopup(DebuggerInspector& debugger, Workload& workload) {
    // Reset on each call, so the hovered call lasts only while the mouse is over its entry.
    debugger.hoveredCall = noHoveredCall;
    if (!ImGui::BeginPopup("##popupCallindices")) {
        // Reached whenever the popup is closed, which also drops the list after a click outside
        // it.
        debugger.popupCallIndices.clear();
        return debugger.openSelection;
    }
    for (const CallIndices& c : debugger.popupCallIndices) {
        // The indices were picked from an earlier state and the workload may have fewer calls now,
        // so entries that no longer exist are passed over. Each test protects the array access of
        // the next.
        if (c.pairIndex >= workload.fbPairCount || c.projectionIndex >= workload.fbPairs[c.pairIndex].projectionCount ||
            c.callIndex >= workload.fbPairs[c.pairIndex].projections[c.projectionIndex].drawCallCount) {
            continue;
        }
        const std::string label = framebufferPairLabel(c.pairIndex) + " - " + projectionLabel(workload, c.pairIndex, c.projectionIndex) +
            " - Call #" + std::to_string(c.callIndex);
        const bool clicked = debugger_text::selectable(label);
        if (ImGui::IsItemHovered()) {
            workload.fbPairs[c.pairIndex].projections[c.projectionIndex].drawCalls[c.callIndex].highlightColor = DebuggerColors::hovered();
            debugger.hoveredCall = c;
        }
        if (clicked) {
            debugger.selectedCall = c;
            // -1 clears any load or tile chosen before, as those belonged to the previously
            // selected call.
            debugger.selectedLoadIndex = -1;
            debugger.selectedTileIndex = -1;
            debugger.openSelection = true;
            ImGui::CloseCurrentPopup();
            // The early return needs its own EndPopup, or ImGui's window stack would be left
            // unbalanced.
            ImGui::EndPopup();
            return debugger.openSelection;
        }
    }
    ImGui::EndPopup();
    return debugger.openSelection;
}

void updateFreeCamera(std::array<std::int32_t, 4>& lastMouse, DebuggerCamera& camera, const std::array<std::int32_t, 4>& mouse,
    const std::array<std::int32_t, 4>& displaySize) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!camera.enabled || io.WantCaptureMouse) {
        // The position is followed even while the camera stands still. Otherwise a mouse moved
        // from 100 to 400 over a window would make the view jump by 300 once the camera takes over
        // again.
        lastMouse = mouse;
        return;
    }
    // The keys are looked up by SDL scancode, so the ImGui backend must fill KeysDown with the
    // same numbering.
    const FreeCameraInput input {io.MouseDown[ImGuiMouseButton_Middle], io.KeysDown[SDL_SCANCODE_LCTRL], io.KeysDown[SDL_SCANCODE_LALT]};
    moveFreeCamera(lastMouse, camera, mouse, displaySize, input);
}

namespace test_hooks {

// Switching either way starts from an empty record, so no lines remain from an earlier recording.
void recordDebuggerText(bool on) {
    recorder().on = on;
    debugger_text::beginFrame();
}

// Switching this off only stops further opening; items already open stay open.
void expandDebuggerItems(bool on) {
    recorder().expandAll = on;
}

void clearDebuggerText() {
    debugger_text::beginFrame();
}

// A reference to the live list, which the next helper or beginFrame changes; copy it to compare
// two frames.
const std::vector<std::string>& debuggerTextLines() {
    return recorder().lines;
}

// Fills `rect` as left, top, right, bottom in ImGui screen coordinates and leaves it untouched
// when the label was not recorded. The label must match exactly, including any "##" part.
bool debuggerItemRect(const std::string& label, float rect[4]) {
    const auto found = recorder().rects.find(label);
    if (found == recorder().rects.end()) {
        return false;
    }
    std::copy(found->second.begin(), found->second.end(), rect);
    return true;
}

} // namespace test_hooks

} // namespace Ostrel
