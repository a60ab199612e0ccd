#pragma once
// A GUI library context of the test's own, without a back end or an
// overlay: a display of the given size, the font atlas built (which a frame
// needs) and no layout file; destroyed with the object.

#include <imgui.h>

namespace Ostrel::test {

class BareGuiContext {
public:
    BareGuiContext(float width, float height) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int atlasWidth = 0;
        int atlasHeight = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    }
    ~BareGuiContext() { ImGui::DestroyContext(context); }
    BareGuiContext(const BareGuiContext&) = delete;
    BareGuiContext& operator=(const BareGuiContext&) = delete;

private:
    ImGuiContext* context = nullptr;
};

} // namespace Ostrel::test
