#pragma once
// The mod list file "mods.json" and the saver thread that writes it.
//
// "mods.json" is one JSON object: "enabled_mods" (array of the ids the user
// enabled; mods enabled only as dependencies are not written), "mod_order"
// (array of every opened mod's id, first to last) and "latest_game_mode" (the
// id of the game mode started last, "" for none). Other members are ignored.
// It is written with four spaces of indentation, members in name order,
// through ".temp" and ".bak".
//
// Nobody writes it but the saver thread: enabling, moving and starting a game
// mode only queue a record (ModConfigQueueItem), and the saver writes once a
// burst of records has been quiet for 1000 ms, from a copy of the context's
// state taken under its locks.

#include "talvex/mods/mod_context.h"
#include "talvex/safe_file.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace talvex::mods {

// How long a burst of save requests must be quiet before the saver writes.
inline constexpr std::uint64_t mod_config_quiet_ns = 1'000'000'000;

// `out` receives the elements of a JSON array of strings, in order. False,
// with `out` empty, for anything else (an array with one element that is not
// a string included); an empty array is true.
bool get_string_vector(const nlohmann::json& value, std::vector<std::string>& out);

// Reads "mods.json" at `path`, or its ".bak" when the file cannot be opened,
// read (a failing disk, a folder in its place) or parsed. False, changing
// nothing, when neither parses. Otherwise true, and member by member:
// "enabled_mods" as an array of strings adds its ids to `enabled` (any other
// value adds nothing); "mod_order" replaces `order` (a value of another kind
// leaves it empty; an absent member leaves it as it was);
// "latest_game_mode" as a string replaces `latest_game_mode` (any other value
// makes it ""). A top-level value that is not an object changes nothing.
// Never throws. A file that opens but cannot be read or parsed is named on
// standard error ("[WARN] Mod list file "<path>" ... is ignored"), one line
// each; members of the wrong type print nothing. `unusable_file`, when
// given, tells whether the backup was read because the file itself was
// there but unusable.
bool read_mods_json(const std::filesystem::path& path, std::string& latest_game_mode, std::unordered_set<std::string>& enabled,
    std::vector<std::string>& order, bool* unusable_file = nullptr);

// Writes the three members through ".temp" and ".bak" (`old` as the safe
// file commit takes it); false when the temporary file cannot be written or
// the commit fails. "enabled_mods" lists the set in its iteration order.
// Text that is not UTF-8 is written with replacement characters.
bool write_mods_json(const std::filesystem::path& path, const std::string& latest_game_mode, const std::unordered_set<std::string>& enabled,
    const std::vector<std::string>& order, OldFile old = OldFile::becomes_backup);

// Body of the saver thread, started by the context's constructor. Waits for a
// record without a time limit, then collects records until none has come for
// mod_config_quiet_ns, then writes the requested option files (in id order)
// and "mods.json". The end record stops the collecting at once: what was
// collected is written, then the thread returns. Write failures are ignored
// (the next request writes the whole state again).
void mod_config_saver_thread(ModSystemContext& context);

} // namespace talvex::mods
