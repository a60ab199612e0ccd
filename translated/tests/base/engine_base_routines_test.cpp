// Every routine of the game's engine base stands at its console address in
// the game's function table as a translated routine (none left pending).
#include "harness/harness.h"

#include "translated/game.h"
#include "translated/game/routines.h"

#include "talvex/overlays.h"

#include <set>

namespace {

namespace address_of = korvalis::address_of;

// The engine base's routines, every one its description gives an address.
constexpr std::uint32_t engine_base_routines[] = {
    // clang-format off
    address_of::entry_point, address_of::boot_entry, address_of::idle_thread, address_of::main_thread, address_of::disable_interrupts,
    address_of::restore_interrupts, address_of::frame_end_entry, address_of::frame_end, address_of::frame_submit,
    address_of::frame_begin_display_list, address_of::frame_reset_3d_state, address_of::elapsed_ms, address_of::gfx_select_microcode,
    address_of::hud_matrix_identity, address_of::debug_print, address_of::wait_frame_done, address_of::scheduler_create,
    address_of::scheduler_add_client, address_of::scheduler_remove_client, address_of::scheduler_broadcast,
    address_of::scheduler_audio_queue, address_of::scheduler_gfx_queue, address_of::scheduler_wait_framebuffer,
    address_of::gfx_client_init, address_of::gfx_client_reset, address_of::gfx_wait_frame, address_of::gfx_build_task,
    address_of::gfx_receive_frame_message, address_of::gfx_client_thread, address_of::gfx_clear_buffers, address_of::heap_alloc,
    address_of::heap_free, address_of::heap_init, address_of::heap_free_bytes, address_of::resource_pool_create,
    address_of::resource_pool_reserve, address_of::resource_pool_reset, address_of::resource_get, address_of::rom_directory_init,
    address_of::rom_directory_find, address_of::rom_read, address_of::load_asset_by_name, address_of::asset_size,
    address_of::byteswap32_inplace, address_of::byteswap16_inplace, address_of::debug_zero_divide, address_of::clock_init,
    address_of::frame_timer_restart, address_of::clock_step, address_of::clock_stub, address_of::setup_projection,
    address_of::hud_projection_setup, address_of::emit_frame_projection, address_of::setup_projection_alt,
    address_of::view_point_transform, address_of::run_definition_file, address_of::definitions_enable, address_of::defscript_section,
    address_of::defscript_stop, address_of::defscript_stop_objects, address_of::defscript_nop, address_of::int_to_decimal,
    address_of::file_slots_clear_marks, address_of::file_slot_open, address_of::file_slot_find, address_of::file_slot_load,
    address_of::file_slot_data, address_of::file_slot_free, address_of::file_slot_close, address_of::definition_lookup,
    address_of::definition_find, address_of::definition_directory_clear, address_of::definition_directory_load,
    address_of::definitions_reset, address_of::definitions_boot_load, address_of::defscript_nested_file_1,
    address_of::defscript_nested_file_2, address_of::defscript_nested_file_3, address_of::defcmd_wave_section_add,
    address_of::defcmd_wave_list_add, address_of::defscript_begin_object, address_of::defscript_set_field_8002ECC4,
    address_of::defscript_set_field_8002ECEC, address_of::defscript_set_field_8002ED00, address_of::defscript_set_field_8002ED3C,
    address_of::defscript_set_field_8002ED50, address_of::defscript_set_field_8002ED78, address_of::defscript_set_field_8002ED9C,
    address_of::defscript_set_field_8002EDB0, address_of::defscript_set_field_8002EE24, address_of::defscript_end_object,
    address_of::defscript_begin_part, address_of::defscript_set_field_8002F088, address_of::defscript_set_field_8002F098,
    address_of::defscript_set_field_8002F100, address_of::defscript_set_field_8002F128, address_of::defscript_set_field_8002F1A4,
    address_of::defscript_set_field_8002F1DC, address_of::defscript_set_field_8002F23C, address_of::defscript_set_field_8002F29C,
    address_of::defscript_set_field_8002F334, address_of::defscript_set_field_8002F414, address_of::defscript_set_field_8002F450,
    address_of::defcmd_arrival_time, address_of::defscript_set_field_8002F49C, address_of::defscript_set_field_8002F4B0,
    address_of::registry_reset, address_of::defscript_var_group, address_of::defscript_var_member, address_of::defscript_var_adjust,
    address_of::defcmd_bind_value, address_of::registry_bind, address_of::register_definitions, address_of::registry_apply_adjustments,
    address_of::level_bind_definitions, address_of::definitions_scale_values, address_of::load_named_file, address_of::release_file,
    address_of::fix_model_file, address_of::replace_extension, address_of::data_file_byteswap, address_of::format_text,
    address_of::debug_printf, address_of::debug_report, address_of::fatal_report, address_of::error_print, address_of::trace_print,
    address_of::memory_report, address_of::heap_largest_free, address_of::frame_stats_clear, address_of::frame_stats_update,
    address_of::definition_instantiate, address_of::definition_file_name, address_of::resource_acquire_kind0,
    address_of::resource_acquire_kind1, address_of::resource_acquire_kind2, address_of::resource_acquire_nop,
    address_of::definitions_reset_instances, address_of::definitions_prepare_level, address_of::debug_marker,
    address_of::debug_step_if, address_of::identity_stub, address_of::current_time_ms, address_of::debug_draw_text,
    address_of::debug_rect_outline, address_of::defload_hook_nop, address_of::defload_nop, address_of::definst_nop,
    address_of::debug_flush_nop, address_of::pause_notify_nop, address_of::init_defs_done_nop, address_of::level_start_nop,
    address_of::menu_item_change_nop, address_of::sfx_positional_nop, address_of::sfx_hook_nop, address_of::clock_init_nop_a,
    address_of::clock_init_nop_b, address_of::clock_nop_c, address_of::fade_init_nop_a, address_of::fade_init_nop_b,
    address_of::input_records_nop, address_of::camera_init_nop, address_of::input_init_nop, address_of::wave_step_nop_a,
    address_of::wave_step_nop_b, address_of::frame_submit_nop, address_of::glyph_draw_nop, address_of::line_draw_nop,
    address_of::frame_debug_nop, address_of::file_helper_nop, address_of::sfx_init_nop, address_of::unused_nop_800360A0,
    address_of::unused_nop_8003BF5C, address_of::unused_nop_8003BF74, address_of::unused_nop_8003BF8C, address_of::unused_nop_8003C5DC,
    address_of::unused_nop_8003C5FC, address_of::unused_nop_8003C614, address_of::unused_nop_8003C61C, address_of::game_strchr,
    address_of::game_strlen, address_of::game_memcpy, address_of::game_memmove, address_of::game_memset, address_of::game_strcpy,
    address_of::game_strncpy, address_of::game_strcat, address_of::game_strcasecmp, address_of::game_strcmp,
    address_of::game_strncasecmp, address_of::game_strncmp, address_of::game_itoa, address_of::game_ftoa, address_of::game_isprint,
    address_of::game_isalpha, address_of::game_isdigit, address_of::game_toupper, address_of::game_tolower, address_of::game_strlwr,
    address_of::game_strupr, address_of::game_atoi, address_of::game_atof, address_of::mem_zero, address_of::mem_move,
    address_of::game_abs, address_of::fixed_sin, address_of::fixed_cos, address_of::fixed_sin_halfwave, address_of::int_sqrt,
    address_of::fixed_atan2, address_of::coarse_atan2, address_of::atan_table_search, address_of::debug_message,
    address_of::halfwave_sin, address_of::game_sign, address_of::game_random, address_of::float_atan2, address_of::sqrt_truncated,
    address_of::game_sinf, address_of::game_cosf, address_of::game_tanf, address_of::mtx3_rotate_x, address_of::mtx3_transform_points,
    address_of::mtx3_rotate_y, address_of::mtx3_rotate_z, address_of::mtx3_rotate_points, address_of::mtx3_mul_vec,
    address_of::mtx3_mul_vec_array, address_of::mtx3_mul, address_of::mtx3_identity, address_of::cos_q15, address_of::sin_q15,
    address_of::scale_by_cos, address_of::scale_by_sin, address_of::table_sin, address_of::table_cos, address_of::mtx_perspective_f,
    address_of::mtx_perspective_fixed, address_of::mtx_lookat_hilite_f, address_of::mtx_lookat_hilite_fixed,
    address_of::mtx_translate_f, address_of::mtx_translate_fixed, address_of::mtx_rotate_rpy_f, address_of::mtx_rotate_rpy_fixed,
    address_of::u64_remainder, address_of::sdk_random, address_of::sdk_sqrtf, address_of::sdk_sinf, address_of::sdk_cosf,
    address_of::mtx_float_to_fixed, address_of::mtx_identity_f, address_of::mtx_identity_fixed, address_of::mtx_fixed_to_float,
    address_of::pack_rgba5551, address_of::palette_set_range, address_of::palette_set_entry, address_of::palette_get_rgb,
    address_of::controllers_init, address_of::controller_manager_init, address_of::controller_lock_init, address_of::controller_lock,
    address_of::controller_unlock, address_of::controller_thread, address_of::rumble_request_start, address_of::rumble_request_stop,
    address_of::read_controllers, address_of::controller_reprobe, address_of::rumble_update, address_of::rumble_set_level,
    address_of::pad_is_connected, address_of::read_controllers_unlocked, address_of::pak_reinit_all,
    address_of::controller_probe_accessories, address_of::sdk_pack_read_request, address_of::sdk_task_to_physical,
    address_of::sdk_vi_next_framebuffer, address_of::sdk_pak_byte_sum, address_of::sdk_pak_id_checksum,
    address_of::sdk_vi_current_context, address_of::read_gameplay_input, address_of::input_read_buttons,
    address_of::input_record_setup, address_of::input_records_init, address_of::pad_z_trigger_held, address_of::z_stick_offset_y,
    address_of::z_stick_offset_xy, address_of::control_settings_load, address_of::define_control_action,
    address_of::control_sequences_step, address_of::control_sequences_reset, address_of::run_control_action,
    address_of::button_name_to_bit, address_of::button_bit_to_name, address_of::binding_string_parse, address_of::name_table_lookup,
    address_of::pak_probe, address_of::pak_check, address_of::pak_reprobe, address_of::pak_open_save, address_of::pak_read_save,
    address_of::pak_write_save, address_of::pak_status_clear, address_of::pak_free_pages, address_of::pak_note_count,
    address_of::pak_delete_note, address_of::pak_note_name_text, address_of::pak_encode_name, address_of::pak_decode_name,
    address_of::inflate_from_memory, address_of::inflate_from_rom, address_of::inflate_from_rom_limited, address_of::inflate_stream,
    address_of::inflate_setup, address_of::inflate_refill, address_of::inflate_stored, address_of::inflate_fixed,
    address_of::inflate_dynamic, address_of::inflate_codes, address_of::inflate_build_tables, address_of::inflate_alloc,
    address_of::inflate_release, address_of::inflate_drop_fixed_tables,
    // clang-format on
};

// Works in two passes: the first gathers the addresses that the function table serves, the second
// looks up each listed address among them. No routine is run, so the test needs no game memory and
// no fixture. The check goes one way: a listed address must be in the table, while a table entry
// that is absent from the list passes unnoticed. A routine added to the engine base is therefore
// covered once its address is put in the list by hand, and taking a name out of the list narrows
// the test without a failure.
TEST(EngineBaseRoutinesTest, EveryRoutineIsTranslatedAtItsAddress) {
    // Holds console addresses, not table entries, because the comparison below is by address. The
    // set must be complete before the second loop starts, since nothing ties the order of the
    // table to the order of the list. Two table entries with the same address fall together into
    // one element, so the lookup answers whether an address is served and cannot tell how many
    // entries serve it.
    std::set<std::uint32_t> translated;
    // Reads two fields of an entry, its size and its offset. The function that the entry points to
    // is neither compared nor called here, so the test says that a translated routine stands at
    // the address and leaves its behaviour to the tests that call it. The values put in the set
    // are plain integers, which means nothing in it refers back to the table once this loop has
    // ended.
    for (const func_entry& e : korvalis::translated_functions()) {
        // A size of zero marks an entry that does not count as translated, so its address stays
        // out of the set. Merely having an entry in the table is thus not enough: a listed routine
        // whose single entry has rom_size 0 is reported as missing by the second loop, just like
        // one with no entry. Without this condition such entries would satisfy the test.
        if (e.rom_size != 0) {
            // The table stores offsets from the start of the linked code, while the list holds
            // full console addresses, so the link address is added before the two can be compared.
            // An entry with offset 0x40, for example, is stored as code_link_address + 0x40. The
            // set's element type is the list's own 32-bit unsigned type, which keeps both sides of
            // the lookup in the same form, with no sign extension of addresses from 0x80000000 up.
            translated.insert(korvalis::code_link_address + e.offset);
        }
    }
    // Walks the list and not the set, so that a failure points at the routine that is missing. The
    // order of the names does not matter, and a name listed twice would just be looked up twice.
    // An empty function table cannot slip through: the set would then be empty and each listed
    // address would fail.
    for (const std::uint32_t address : engine_base_routines) {
        // In a set, count gives 1 for an address that is present and 0 for one that is not, so a
        // failure here means absent or of size zero, never duplicated. EXPECT lets the loop go on
        // after a failure, so one run reports all the missing routines together. The text after
        // the comparison is built on failure alone. std::hex stays in force for the numbers that
        // follow it in the message, and the literal 0x supplies the prefix that it does not print.
        EXPECT_EQ(translated.count(address), 1u) << std::hex << "0x" << address << " " << harness::routine_name(address);
    }
}

} // namespace
