#pragma once
// The right-hand side of the mod menu: one mod's thumbnail, name, version,
// authors and description, the switch that enables it, a note saying why the
// switch cannot be used, and the "Configure" button. It holds no logic beyond
// showing what the menu gives it and passing the switch and the button to the
// menu's callbacks. Every text is set escaped: mod-supplied text never
// becomes markup.
//
// Created as a resource of the context open on the calling thread; UI thread.

#include <cstdint>
#include <functional>
#include <string>

#include "talvex/mod_interface.h"
#include "talvexui/button.h"
#include "talvexui/element.h"
#include "talvexui/menus/toggle.h"

namespace talvexui {

class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

    // Shows the mod. The note is shown when `note_shown`; its text is the
    // exclusion reason's when there is one, else that another enabled mod
    // requires this one (a hidden note keeps its text).
    void set_mod_details(const talvex::mods::ModDetails& details, const std::string& thumbnail_name, bool toggle_checked,
        bool toggle_enabled, bool note_shown, bool configurable, std::int32_t exclusion_reason);
    void disable_mod_toggle();
    void set_mod_toggled_callback(std::function<void(bool)> callback);
    void set_mod_configure_pressed_callback(std::function<void()> callback);

    const talvex::mods::ModDetails& get_details() const { return details; }
    Image* get_thumbnail() const { return thumbnail; }
    Label* get_title_label() const { return title_label; }
    Label* get_version_label() const { return version_label; }
    Label* get_authors_label() const { return authors_label; }
    Label* get_description_label() const { return description_label; }
    Toggle* get_enable_toggle() const { return enable_toggle; }
    Label* get_note_label() const { return note_label; }
    Button* get_configure_button() const { return configure_button; }

private:
    talvex::mods::ModDetails details;
    Element* thumbnail_column = nullptr;
    Image* thumbnail = nullptr;
    Element* header = nullptr;
    Element* text_column = nullptr;
    Label* title_label = nullptr;
    Label* version_label = nullptr;
    Element* body = nullptr;
    Label* description_label = nullptr;
    Label* authors_label = nullptr;
    Element* footer = nullptr;
    Element* toggle_row = nullptr;
    Toggle* enable_toggle = nullptr;
    Label* note_label = nullptr;
    Button* configure_button = nullptr;
    std::function<void(bool)> toggled_callback;
    std::function<void()> configure_callback;
};

// "Authors:" followed by the names, the first after a space and each further
// one after ", ".
std::string authors_line(const std::vector<std::string>& authors);

} // namespace talvexui
