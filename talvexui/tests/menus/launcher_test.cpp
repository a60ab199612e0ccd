// The launcher on the running UI: its default look and layout, the rows'
// states and focus order, and what each row does: ROM selection with every
// refusal, the game start, the config modal's tabs and the exit.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "talvex/safe_file.h"
#include "talvexui/ui_context.h"
#include "uiengine/element.h"

namespace talvexui::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The element's border box in window pixels: left, top, right, bottom.
struct Box {
    float left, top, right, bottom;
};
// Adds the size to the offset to get the far edges: a box at (24, 24) of 1872 x 1032 gives right
// 1896 and bottom 1056. The numbers come from the layout, so draw a frame first. An element's own
// transform is not included, which is why translation_of exists.
Box box_of(const Element* element) {
    const uiengine::Element* e = element->get_rml_element();
    const uiengine::Vector2f offset = e->absolute_offset(uiengine::BoxArea::Border);
    const uiengine::Vector2f size = e->box_size(uiengine::BoxArea::Border);
    return {offset.x, offset.y, offset.x + size.x, offset.y + size.y};
}

// Reads the labels and not the options' stored text, since a changed text reaches its label at the
// next frame.
std::vector<std::string> row_texts(const GameOptionsMenu* menu) {
    std::vector<std::string> texts;
    for (const GameOption* option : menu->get_options()) {
        texts.push_back(shown_text(option->get_label()));
    }
    return texts;
}

// ---- The launcher's default look --------------------------------------------------------------

// The translation of the element's own transform (0, 0 without one), in
// its unit.
uiengine::TransformPrimitive translation_of(const Element* element) {
    const uiengine::Property* value = local(element, P::Transform);
    if (value != nullptr) {
        // Two cases fall through to the zero translation here: a property that holds no transform,
        // and a transform pointer that is null.
        if (const auto* transform = std::get_if<uiengine::TransformPtr>(&value->value); transform != nullptr && *transform != nullptr) {
            for (const uiengine::TransformPrimitive& primitive : (*transform)->primitives) {
                if (primitive.kind == uiengine::TransformPrimitive::Kind::Translate) {
                    return primitive;
                }
            }
        }
    }
    // The fallback is in pixels, so a check for a percent unit also fails when the element has no
    // translation.
    return uiengine::TransformPrimitive::translate(0.0f, 0.0f, uiengine::Unit::Px);
}

TEST_F(LauncherTest, DefaultLauncherShowsTitleVersionAndFiveRowsCentredAtAQuarterHeight) {
    register_game(false);
    start(); // 1920 x 1080: one dp is one pixel
    ASSERT_NE(launcher(), nullptr);
    EXPECT_TRUE(is_context_shown(get_launcher_context_id())) << "the frame shows the launcher when nothing else is shown";
    ASSERT_NE(launcher()->get_title_container(), nullptr);
    EXPECT_EQ(shown_text(launcher()->get_title_container()->get_children().at(0)), "Korvalis 64: Talvexed");
    EXPECT_EQ(shown_text(launcher()->get_version_label()), "v1.4.2-dev") << "the suffix follows the patch number as stored";
    EXPECT_EQ(row_texts(rows()), (std::vector<std::string> {"Load ROM", "Controls", "Settings", "Mods", "Exit"}));
    EXPECT_EQ(get_game_mod_id(), "korvalis64");

    // The menu area is inset 24 dp: 1872 x 1032 from (24, 24).
    const Box area = box_of(launcher()->get_menu_area());
    EXPECT_FLOAT_EQ(area.left, 24.0f);
    EXPECT_FLOAT_EQ(area.bottom, 1056.0f);
    // The column (half the area wide) starts at the area's middle and is
    // drawn translated left by half its width; its bottom edge is a quarter
    // of the area's height above the area's bottom.
    const Box column = box_of(rows());
    // With the area from 24 to 1056 the height is 1032, a quarter of it is 258, and the column's
    // bottom edge is expected at 798.
    EXPECT_NEAR(column.bottom, area.bottom - 0.25f * (area.bottom - area.top), 0.5f);
    // The layout puts the left edge at 960, the middle of 24 and 1896, and the column is 936 wide.
    // The translation of -50 percent then moves it 468 to the left, so it is drawn from 492 to
    // 1428, centred on 960.
    EXPECT_NEAR(column.left, (area.left + area.right) / 2.0f, 0.5f);
    EXPECT_NEAR(column.right - column.left, 0.5f * (area.right - area.left), 0.5f);
    const uiengine::TransformPrimitive shift = translation_of(rows());
    EXPECT_FLOAT_EQ(shift.x, -50.0f);
    EXPECT_FLOAT_EQ(shift.y, 0.0f);
    EXPECT_EQ(shift.unit_x, uiengine::Unit::Percent);
    for (const GameOption* option : rows()->get_options()) {
        const Box label = box_of(option->get_label());
        const Box row_box = box_of(option);
        // Compares centres and not edges, so the check holds for a label of any width.
        EXPECT_NEAR((label.left + label.right) / 2.0f, (row_box.left + row_box.right) / 2.0f, 0.5f) << option->get_text();
    }
}

TEST_F(LauncherTest, StoredValidRomMakesTheFirstRowStartGame) {
    // The ROM has to be stored and checked before start, because the first row takes its text from
    // that result when the launcher is built.
    register_game(true);
    start();
    EXPECT_EQ(shown_text(row(0)->get_label()), "Start Game");
    EXPECT_TRUE(rows()->is_rom_valid());
}

TEST_F(LauncherTest, DefaultTitleIsRemovedOnceAndTheSecondCallDoesNothing) {
    register_game(false);
    start();
    const ContextId context = get_launcher_context_id();
    context.open();
    // Counted before the first removal. Both later checks compare with this number, so a second
    // call that removed another child would show as two fewer.
    const std::size_t children = launcher()->get_children().size();
    launcher()->remove_default_title();
    EXPECT_EQ(launcher()->get_title_container(), nullptr);
    EXPECT_EQ(launcher()->get_children().size(), children - 1);
    launcher()->remove_default_title();
    EXPECT_EQ(launcher()->get_children().size(), children - 1);
    context.close();
}

TEST_F(LauncherTest, DefaultInitWithoutARegisteredGameThrows) {
    // The default initialisation would already run inside start. An empty callback in its place
    // lets the launcher come up without a game, and the test can then call the default one
    // directly and catch its exception.
    set_launcher_init_callback([](LauncherMenu*) {});
    start();
    const ContextId context = get_launcher_context_id();
    context.open();
    EXPECT_THROW(default_launcher_init(launcher()), std::runtime_error);
    context.close();
}

TEST_F(LauncherTest, DownOnTheLastRowWrapsToTheFirst) {
    register_game(false);
    start();
    const ContextId context = get_launcher_context_id();
    context.open();
    // Row 4 is "Exit", the last of the five default rows. The ASSERT makes sure the focus really
    // is there, otherwise the key press would test some other step.
    ASSERT_TRUE(row(4)->focus());
    context.close();
    // A queued key is handled by the next frame. The context is closed before that, because the
    // frame opens it for its own work.
    queue(key_down(SDLK_DOWN, SDL_SCANCODE_DOWN));
    frame();
    context.open();
    EXPECT_EQ(context.get_focused_element(), row(0));
    context.close();
    queue(key_down(SDLK_UP, SDL_SCANCODE_UP));
    frame();
    context.open();
    EXPECT_EQ(context.get_focused_element(), row(4)) << "Up from the first row reaches the last";
    context.close();
}

// ---- Rows -----------------------------------------------------------------------------------------

TEST_F(LauncherTest, DisabledRowIgnoresClicksAndTakesTheDisabledLook) {
    register_game(false);
    start();
    const ContextId context = get_launcher_context_id();
    context.open();
    int clicks = 0;
    GameOption* option = rows()->add_option("Extra", [&clicks] { ++clicks; });
    // A first click while the row is enabled shows that the callback is connected, so the
    // unchanged count after disabling means the click was refused.
    option->handle_event(Event::click(0.0f, 0.0f));
    EXPECT_EQ(clicks, 1);
    option->set_enabled(false);
    // The event is delivered by hand, so the look can be checked without drawing a frame.
    option->handle_event(Event::enable(false));
    option->handle_event(Event::hover(true));
    option->handle_event(Event::click(0.0f, 0.0f));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(option->is_style_enabled("disabled"));
    EXPECT_FALSE(option->is_style_enabled("hover")) << "a disabled row is not hovered";
    EXPECT_FLOAT_EQ(local_float(option, P::Opacity), 0.5f);
    // Without a tab index, keyboard navigation passes over the row.
    EXPECT_EQ(local(option, P::TabIndex)->as_int(), static_cast<int>(uiengine::style::TabIndex::None));
    option->set_enabled(true);
    option->handle_event(Event::enable(true));
    EXPECT_FALSE(option->is_style_enabled("disabled"));
    EXPECT_FLOAT_EQ(local_float(option, P::Opacity), 1.0f);
    context.close();
}

TEST_F(LauncherTest, FocusedRowPulsesBetweenSecondaryLAndSecondaryAndStopsWhenLeft) {
    register_game(false);
    start();
    const ContextId context = get_launcher_context_id();
    // Taken before the row gets the focus, as the number of pending updates that a launcher at
    // rest has. The last check compares with it to show that the pulse has ended.
    const std::size_t resting_updates = test_hooks::pending_update_count(context);
    context.open();
    GameOption* option = row(1);
    option->handle_event(Event::focus(true));
    context.close();
    // One pulse takes 750 ms: the lighter colour at 0, the plain one halfway at 375 and the
    // lighter one again at 750.
    const struct {
        std::int64_t ms;
        ThemeColor colour;
    } steps[] = {{0, ThemeColor::SecondaryL}, {375, ThemeColor::Secondary}, {750, ThemeColor::SecondaryL}};
    for (const auto& step : steps) {
        // The clock is set to an absolute time in nanoseconds, so 375 ms becomes 375,000,000.
        clock.advance_to(static_cast<std::uint64_t>(step.ms) * 1'000'000u);
        frame();
        EXPECT_EQ(local_color(option, P::Color), theme(step.colour)) << step.ms << " ms";
    }
    context.open();
    option->handle_event(Event::focus(false));
    context.close();
    // 1125 ms is 750 + 375, the moment at which a pulse still running would show Secondary.
    // Finding TextDim there means that it has stopped.
    clock.advance_to(1'125'000'000u);
    frame();
    EXPECT_EQ(local_color(option, P::Color), theme(ThemeColor::TextDim)) << "the resting colour once the focus left";
    EXPECT_EQ(test_hooks::pending_update_count(context), resting_updates) << "the pulse asks for no more frames";
}

TEST_F(LauncherTest, TextChangeShowsNextFrameAndKeepsCallbackAndFocus) {
    register_game(false);
    start();
    const ContextId context = get_launcher_context_id();
    context.open();
    int clicks = 0;
    GameOption* option = rows()->add_option("Before", [&clicks] { ++clicks; });
    context.close();
    frame();
    context.open();
    ASSERT_TRUE(option->focus());
    option->set_option_text("After & <more>");
    EXPECT_EQ(shown_text(option->get_label()), "Before") << "shown at the next frame";
    context.close();
    frame();
    // The label holds the text escaped as markup, while get_text returns it as it was set. An
    // option's text is therefore shown literally and cannot add elements to the row.
    EXPECT_EQ(shown_text(option->get_label()), "After &amp; &lt;more&gt;");
    EXPECT_EQ(option->get_text(), "After & <more>");
    context.open();
    EXPECT_EQ(context.get_focused_element(), option);
    // The click comes after the text change has been drawn, which shows that the new text did not
    // cost the row its callback.
    option->handle_event(Event::click(0.0f, 0.0f));
    context.close();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(option->is_style_enabled("focus"));
}

TEST_F(LauncherTest, RightLayoutEndsTheTextAtTheRightPaddingAndASecondMenuReplacesTheFirst) {
    register_game(false);
    // Builds two menus in one initialisation. The area must end up with a single child, the second
    // menu, and rows() must return that one.
    set_launcher_init_callback([](LauncherMenu* launcher) {
        launcher->init_game_options_menu("korvalis64.us", "korvalis64", "Korvalis 64", {}, GameOptionsMenuLayout::Left)
            ->add_option("Row", {});
        launcher->init_game_options_menu("korvalis64.us", "korvalis64", "Korvalis 64", {}, GameOptionsMenuLayout::Right)
            ->add_option("Row", {});
    });
    start();
    const ContextId context = get_launcher_context_id();
    context.open();
    ASSERT_EQ(launcher()->get_menu_area()->get_children().size(), 1u);
    EXPECT_EQ(launcher()->get_menu_area()->get_children()[0], rows());
    context.close();
    EXPECT_EQ(rows()->get_layout(), GameOptionsMenuLayout::Right);
    const Box area = box_of(launcher()->get_menu_area());
    const Box column = box_of(rows());
    // The area's right edge is at 1896 and its bottom at 1056, so 24 of padding puts the column's
    // edges at 1872 and 1032.
    EXPECT_NEAR(column.right, area.right - 24.0f, 0.5f);
    EXPECT_NEAR(column.bottom, area.bottom - 24.0f, 0.5f);
    // The text ends 16 before the row's own right edge, in addition to the column's padding.
    EXPECT_NEAR(box_of(row(0)->get_label()).right, box_of(row(0)).right - 16.0f, 0.5f);
}

TEST_F(LauncherTest, LeftLayoutStartsTheTextAtTheLeftPadding) {
    register_game(false);
    set_launcher_init_callback([](LauncherMenu* launcher) {
        launcher->init_game_options_menu("korvalis64.us", "korvalis64", "Korvalis 64", {}, GameOptionsMenuLayout::Left)
            ->add_option("Row", {});
    });
    start();
    const Box area = box_of(launcher()->get_menu_area());
    const Box column = box_of(rows());
    // The mirror image of the right layout: the area starts at 24, so the column starts at 48, and
    // the text begins 16 further in.
    EXPECT_NEAR(column.left, area.left + 24.0f, 0.5f);
    EXPECT_NEAR(column.bottom, area.bottom - 24.0f, 0.5f);
    const Box row_box = box_of(row(0));
    EXPECT_NEAR(box_of(row(0)->get_label()).left, row_box.left + 16.0f, 0.5f);
}

// ---- ROM selection ----------------------------------------------------------------------------------

TEST_F(LauncherTest, ChosenFilesAreCheckedStoredOrRefusedWithOneMessage) {
    register_game(false);
    start();
    // A complete image with a different name in its header, so it is refused by the name.
    Bytes other_name = romtools::RomBuilder().internal_name("ANOTHER-GAME").build().bytes;
    Bytes altered = rom.bytes;
    // Flips the first byte after the header and boot area. The name still matches but the digest
    // does not, which is reported as a wrong version and not as another game.
    altered[0x1000] ^= 0xFF;
    const Bytes two_bytes(rom.bytes.begin(), rom.bytes.begin() + 2);
    // Half the image still contains the whole header, so it gets the same answer as the altered
    // copy. Two bytes are too few for a header and count as no ROM file.
    const Bytes half(rom.bytes.begin(), rom.bytes.begin() + static_cast<std::ptrdiff_t>(rom.bytes.size() / 2));
    // Kept in a named string because the table stores the pointer from c_str(), which must stay
    // valid until the loop has ended.
    const std::string wrong_version =
        "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version of the game.";
    const struct Case {
        const char* name;
        Bytes content;
        const char* message; // null: refused without a box
    } refusals[] = {
        {"another internal name", other_name, "This ROM is not the correct game."},
        {"same name, other bytes", altered, wrong_version.c_str()},
        {"cut to two bytes", two_bytes, "This is not a valid ROM file."},
        {"cut in the middle", half, wrong_version.c_str()},
        {"empty file", {}, "Failed to open ROM file."},
    };
    // Recognisable contents at the stored path, so a refused file that was written there anyway
    // would be noticed. They are written after the game is registered without a check, and the row
    // still says "Load ROM".
    const Bytes old_stored = {'o', 'l', 'd'};
    write_file(stored_rom(), old_stored);
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        error_boxes().clear();
        chosen = user_files / "chosen.z64";
        write_file(chosen, c.content);
        click(row(0));
        frame();
        // An ASSERT, because the next line reads the first box and must not do so on an empty
        // list.
        ASSERT_EQ(error_boxes().size(), 1u);
        EXPECT_EQ(error_boxes()[0], c.message);
        EXPECT_EQ(talvex::read_file_bytes(stored_rom()), old_stored) << "the stored ROM is untouched";
        EXPECT_EQ(shown_text(row(0)->get_label()), "Load ROM");
        EXPECT_FALSE(rows()->is_rom_valid());
    }

    // A folder, and a file above the largest cartridge whose start is the
    // game's header (read whole, it would be another version).
    error_boxes().clear();
    // A folder can be chosen as a path but not read as a file, so it gets the same message as the
    // empty file.
    chosen = user_files.path();
    click(row(0));
    const fs::path huge = user_files / "huge.z64";
    write_file(huge, Bytes(rom.bytes.begin(), rom.bytes.begin() + 0x40));
    // 65 << 20 is 68,157,440 bytes, or 65 MiB. Resizing fills the file with zeros behind the 0x40
    // header bytes, without a buffer of that size in the test.
    fs::resize_file(huge, std::uintmax_t {65} << 20);
    chosen = huge;
    click(row(0));
    // The boxes are not cleared between the two clicks, so the list also checks the order: first
    // the folder, then the oversized file.
    EXPECT_EQ(error_boxes(), (std::vector<std::string> {"Failed to open ROM file.", "This is not a valid ROM file."}));
    EXPECT_EQ(talvex::read_file_bytes(stored_rom()), old_stored);

    // Cancelled: no box, nothing changes.
    error_boxes().clear();
    // An empty path is what the dialog returns when the user cancels.
    chosen.clear();
    const int before = dialogs;
    click(row(0));
    // Shows that the click did reach the dialog, so the missing box comes from the cancelling and
    // not from an ignored click.
    EXPECT_EQ(dialogs, before + 1);
    EXPECT_TRUE(error_boxes().empty());
    EXPECT_EQ(shown_text(row(0)->get_label()), "Load ROM");
    EXPECT_FALSE(talvex::is_game_started());
}

// Without a digest the header's name recognises the ROM, but only in an image
// that holds what the game start copies (the header and the 1 MiB of code
// from 0x1000): anything shorter is no ROM of this game and is not stored.
TEST_F(LauncherTest, WithoutADigestAFileTooShortForTheGameIsRefusedAndTheWholeRomIsStored) {
    register_game(false, false);
    start();
    // The code starts at 0x1000 and is 0x100000 long, so it ends at 0x101000. Cutting at 0x100FFC
    // leaves out its last four bytes, the smallest shortage of a whole word.
    const struct {
        const char* name;
        Bytes content;
    } refusals[] = {
        {"the header alone", Bytes(rom.bytes.begin(), rom.bytes.begin() + 0x40)},
        {"one word short of the code", Bytes(rom.bytes.begin(), rom.bytes.begin() + 0x100FFC)},
    };
    chosen = user_files / "chosen.z64";
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        error_boxes().clear();
        write_file(chosen, c.content);
        click(row(0));
        frame();
        EXPECT_EQ(error_boxes(), (std::vector<std::string> {"This ROM is not the correct game."}));
        EXPECT_FALSE(fs::exists(stored_rom()));
        EXPECT_EQ(shown_text(row(0)->get_label()), "Load ROM");
        EXPECT_FALSE(rows()->is_rom_valid());
    }
    // The whole image passes under the same conditions, so the refusals above were due to the
    // length and not to the missing digest.
    error_boxes().clear();
    write_file(chosen, rom.bytes);
    click(row(0));
    frame();
    EXPECT_TRUE(error_boxes().empty());
    EXPECT_EQ(talvex::read_file_bytes(stored_rom()), rom.bytes);
    EXPECT_EQ(shown_text(row(0)->get_label()), "Start Game");
}

TEST_F(LauncherTest, EveryByteOrderOfTheRightRomIsStoredBigEndianAndTheRowStartsTheGameNext) {
    const struct {
        const char* name;
        Bytes bytes;
    } orders[] = {
        {"big-endian", rom.bytes},
        {"halfword-swapped", romtools::halfword_swapped_copy(rom.bytes)},
        {"little-endian", romtools::little_endian_copy(rom.bytes)},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        // Clears the started game and the launcher of the round before. The temporary folders are
        // members of the fixture and stay the same from round to round.
        TearDown();
        SetUp();
        register_game(false);
        start();
        chosen = user_files / "chosen.rom";
        write_file(chosen, order.bytes);
        click(row(0));
        EXPECT_TRUE(error_boxes().empty());
        EXPECT_EQ(talvex::read_file_bytes(stored_rom()), rom.bytes) << "stored big-endian, byte for byte";
        // Storing and checking happen within the click, so the validity is already set here. The
        // label follows with the next frame.
        EXPECT_TRUE(rows()->is_rom_valid());
        EXPECT_FALSE(talvex::is_game_started()) << "choosing the ROM does not start the game";
        frame();
        EXPECT_EQ(shown_text(row(0)->get_label()), "Start Game");

        // The count is a fixture member that SetUp does not reset, so it is compared with its
        // value just before the click.
        const int before = dialogs;
        click(row(0));
        EXPECT_EQ(dialogs, before) << "the next click starts the game without a dialog";
        EXPECT_TRUE(talvex::is_game_started());
    }
}

TEST_F(LauncherTest, StoreFailureNamesTheStoredRomAndKeepsLoadRom) {
    register_game(false);
    start();
    chosen = user_files / "chosen.z64";
    write_file(chosen, rom.bytes);
    // A file where the application folder should be: nothing can be stored
    // in it on any system, for any user (a read-only folder stops neither
    // root on Linux nor anyone on Windows, where only a folder's access list
    // refuses new files).
    const fs::path not_a_folder = user_files / "k64";
    write_file(not_a_folder, {0x4B});
    talvex::set_app_folder_path(not_a_folder);
    // Asked for after the folder was switched, so it is the path below the plain file that the
    // message has to name.
    const fs::path stored = talvex::stored_rom_path("korvalis64.us");
    click(row(0));
    ASSERT_EQ(error_boxes().size(), 1u);
    EXPECT_EQ(error_boxes()[0], "The ROM is correct, but it could not be stored as " + stored.string() + ".");
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_EQ(talvex::read_file_bytes(not_a_folder), Bytes {0x4B}) << "the file in the folder's place is left alone";
    frame();
    EXPECT_EQ(shown_text(row(0)->get_label()), "Load ROM");
    EXPECT_FALSE(rows()->is_rom_valid());
}

TEST_F(LauncherTest, MessagesOfTheRomCheckResults) {
    talvex::set_app_folder_path("/apps/k64");
    // Called directly with result numbers, without a launcher. An empty text means that there is
    // nothing to show, as for 0 and 8.
    EXPECT_EQ(rom_selection_message(0, "korvalis64.us"), "");
    EXPECT_EQ(rom_selection_message(4, "korvalis64.us"), "This game isn't supported yet.");
    EXPECT_EQ(rom_selection_message(6, "korvalis64.us"), "An unknown error has occurred.");
    // The stored ROM's path as the system joins it ("\\" before the file name
    // on Windows).
    EXPECT_EQ(rom_selection_message(7, "korvalis64.us"),
        "The ROM is correct, but it could not be stored as " + (fs::path("/apps/k64") / "korvalis64.us.z64").string() + ".");
    EXPECT_EQ(rom_selection_message(8, "korvalis64.us"), "");
}

// ---- The other actions ------------------------------------------------------------------------------

TEST_F(LauncherTest, StartGameWithoutCustomModesStartsTheBaseGameAndHidesEverything) {
    add_mod("plain_mod", false);
    scan_mods();
    // The mod is enabled but has no custom mode. Enabled mods alone must not bring up the mode
    // menu.
    talvex::mods::enable_mod("plain_mod", true);
    register_game(true);
    start();
    // Starting the launcher has already set this id. Emptying it makes the check below prove that
    // the click sets it again.
    update_game_mod_id("");
    click(row(0));
    EXPECT_EQ(get_game_mod_id(), "korvalis64") << "the start sets the UI's game mod id";
    EXPECT_TRUE(talvex::is_game_started());
    EXPECT_EQ(talvex::get_selected_game_id(), "korvalis64.us");
    EXPECT_EQ(talvex::get_game_mode_id(), "");
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
    // A frame normally shows the launcher when no other context is shown, so this one would bring
    // it back if the started game did not prevent it.
    frame();
    EXPECT_FALSE(is_context_shown(get_launcher_context_id())) << "a started game keeps the launcher away";
}

// The stored ROM is checked again when "Start Game" is chosen: one that no
// longer loads (changed, cut short or removed since the program started)
// would fail the game start at every click and every program start. It is
// deleted, and the row asks for the ROM again.
TEST_F(LauncherTest, StartGameWithAStoredRomThatNoLongerLoadsDeletesItAndAsksForTheRomAgain) {
    const std::string deleted = "The stored ROM could not be loaded and was deleted. Please load the ROM again.";
    // The spoil steps are plain function pointers, so their lambdas cannot capture anything and
    // get the path and the ROM bytes as arguments.
    const struct {
        const char* name;
        void (*spoil)(const fs::path& stored, const Bytes& rom);
        const char* message; // null: the deleted-ROM message
    } cases[] = {
        {"cut to its header", [](const fs::path& stored, const Bytes& rom) { write_file(stored, Bytes(rom.begin(), rom.begin() + 0x40)); },
            nullptr},
        {"another game's header",
            [](const fs::path& stored, const Bytes&) {
                write_file(stored, romtools::RomBuilder().internal_name("ANOTHER-GAME").build().bytes);
            },
            nullptr},
        {"removed", [](const fs::path& stored, const Bytes&) { fs::remove(stored); }, nullptr},
        // Not a file that can be read: kept, as the start-up check keeps it.
        {"a folder in its place",
            [](const fs::path& stored, const Bytes&) {
                // The file has to go first, since a folder cannot be created at a path that a file
                // occupies.
                fs::remove(stored);
                fs::create_directory(stored);
            },
            "could not be loaded. Please load the ROM again."},
    };
    // The folder case has to stay last. The application folder outlives TearDown and SetUp, so a
    // folder left at the stored path would make register_game fail to write the ROM in a later
    // round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Without a digest the stored ROM is judged by its header's name and its length, which are
        // what the first two cases spoil.
        register_game(true, false);
        start();
        ASSERT_EQ(shown_text(row(0)->get_label()), "Start Game");
        // Spoiled after the launcher has started, so the row still says "Start Game" and it is the
        // click that has to notice.
        c.spoil(stored_rom(), rom.bytes);
        click(row(0));
        EXPECT_FALSE(talvex::is_game_started());
        ASSERT_EQ(error_boxes().size(), 1u);
        // A null message stands for the deleted-ROM text, which a file that was already gone gets
        // as well. Otherwise the table holds the end of a sentence that names the stored path.
        if (c.message == nullptr) {
            EXPECT_EQ(error_boxes()[0], deleted);
            EXPECT_FALSE(fs::exists(stored_rom()));
        } else {
            EXPECT_EQ(error_boxes()[0], "The stored ROM " + stored_rom().string() + " " + c.message);
            EXPECT_TRUE(fs::is_directory(stored_rom()));
        }
        EXPECT_FALSE(rows()->is_rom_valid());
        frame();
        EXPECT_EQ(shown_text(row(0)->get_label()), "Load ROM");
        EXPECT_TRUE(is_context_shown(get_launcher_context_id()));

        // The folder is still at the stored path, so the reload below is left out for this case.
        if (c.message != nullptr) {
            continue;
        }
        // The next click asks for the ROM; the right one starts the game again.
        chosen = user_files / "chosen.z64";
        write_file(chosen, rom.bytes);
        const int before = dialogs;
        click(row(0));
        EXPECT_EQ(dialogs, before + 1);
        EXPECT_EQ(talvex::read_file_bytes(stored_rom()), rom.bytes);
        // The click before this one chose and stored the ROM. This second one starts the game, as
        // choosing a ROM does not.
        click(row(0));
        EXPECT_TRUE(talvex::is_game_started());
    }
}

TEST_F(LauncherTest, StartGameWithACustomModeModOpensTheGameModeMenuInstead) {
    add_mod("arena_mode", true);
    scan_mods();
    // Apart from this mode the set-up is that of the plain start, so the one enabled custom mode
    // is what turns the click into opening the menu.
    talvex::mods::enable_mod("arena_mode", true);
    register_game(true);
    start();
    update_game_mod_id("");
    click(row(0));
    EXPECT_EQ(get_game_mod_id(), "korvalis64") << "set before the game-mode menu opens";
    EXPECT_FALSE(talvex::is_game_started());
    ASSERT_NE(launcher()->get_game_mode_menu(), nullptr);
    EXPECT_TRUE(is_context_shown(get_launcher_context_id()));
    // Reads the property without a null check, which relies on hiding the rows to set a local
    // display value.
    EXPECT_EQ(local(rows(), P::Display)->as_int(), static_cast<int>(uiengine::style::Display::None)) << "the rows are hidden";
}

TEST_F(LauncherTest, ConfigRowsSelectTheirTabHideTheLauncherAndOpenTheModal) {
    register_game(false);
    start();
    const struct {
        std::size_t row;
        const char* tab;
    } cases[] = {{1, "controls"}, {2, "general"}, {3, "mods"}};
    // The row numbers follow the default order, in which row 0 is "Load ROM" and row 4 is "Exit".
    // The "Settings" row opens the tab called "general".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        const int opens = fake_parts().config_opens;
        update_game_mod_id("");
        click(row(c.row));
        EXPECT_EQ(tabs.back(), c.tab);
        EXPECT_EQ(fake_parts().config_opens, opens + 1);
        EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
        EXPECT_TRUE(is_context_shown(fake_parts().config_modal));
        EXPECT_EQ(get_game_mod_id(), "korvalis64");
        // Stands for closing the modal. With no context shown, the next frame brings the launcher
        // back.
        hide_all_contexts();
        frame();
        EXPECT_TRUE(is_context_shown(get_launcher_context_id())) << "the launcher returns once the modal is gone";
    }
}

TEST_F(LauncherTest, ConfigRowsDoNothingWithoutAConfigModal) {
    // Takes the current parts, clears two of them and sets the whole again, so the other parts
    // keep working. This is done before the launcher is built.
    UiParts parts = get_ui_parts();
    parts.open_config_modal = nullptr;
    parts.set_config_tab = nullptr;
    set_ui_parts(parts);
    register_game(false);
    start();
    click(row(2));
    EXPECT_TRUE(is_context_shown(get_launcher_context_id()));
}

TEST_F(LauncherTest, ExitQuitsWithoutStartingTheGame) {
    // With a valid ROM stored the game could be started, so the quit status shows that the exit
    // did not go through a start.
    register_game(true);
    start();
    click(row(4));
    EXPECT_TRUE(talvex::exit_requested());
    EXPECT_EQ(talvex::game_status().load(), talvex::game_status_quit_early);
}

TEST_F(LauncherTest, UpdateCallbackRunsInsideTheLauncherContextEachShownFrame) {
    register_game(false);
    int updates = 0;
    set_launcher_update_callback([&updates](LauncherMenu* launcher) {
        // Checked inside the callback, because the current context is set just while the
        // launcher's update runs.
        EXPECT_EQ(get_current_context(), get_launcher_context_id());
        EXPECT_EQ(launcher, get_launcher_menu());
        ++updates;
    });
    start();
    frame();
    // One update comes from the frame that start draws and one from the frame after it.
    EXPECT_EQ(updates, 2);
    hide_all_contexts();
    // Hiding the launcher alone would not be enough, as the next frame would show it again.
    // Another shown context keeps it hidden, and the count stays at two.
    show_context(fake_parts().config_modal);
    frame();
    EXPECT_EQ(updates, 2) << "not while the launcher is hidden";
}

} // namespace
} // namespace talvexui::test
