#pragma once
// Installing dropped or picked mods: a list of paths becomes a pending
// installation whose files wait in the mods folder under staging names
// ("<target>.new"); the caller then commits it (each staged file replaces its
// target, the previous file moved aside to "<target>.old" for the swap) or
// cancels it (the staged files are deleted). Installed files are never
// touched while staging.
//
// Staging files are created new and exclusively, never through a link: a
// dropped file's copy fails on any entry at its staging name, an extracted
// member replaces what is there (a link is removed, not followed). A commit
// moves only a plain file at the staging name; anything else (a link, a
// folder) is refused with a message naming the file and left alone.
//
// Everything runs on the calling thread and reports problems as messages for
// the user, never by exceptions. The exclusion queries take the mod system's
// lock; the caller closes the opened mods (talvex::mods::close_mods) before
// it commits over installed files, and has the mods folder scanned again
// afterwards.

#include "talvex/version.h"

#include <filesystem>
#include <string>
#include <vector>

namespace talvex::mods {
class ZipModFileHandle;
}

namespace talvexui {

// One staged mod or texture pack.
struct StagedMod {
    std::string mod_id;       // the manifest's id; a texture pack's file stem
    std::string display_name; // the manifest's display name; a texture pack's file stem
    talvex::Version version {-1, -1, -1, ""};
    std::filesystem::path mod_path;                      // final location in the mods folder
    std::vector<std::filesystem::path> additional_files; // native libraries installed with it
    bool needs_overwrite_confirmation = false;           // a final location existed at staging
};

struct ModInstallation {
    std::vector<std::string> errors; // for the user, in the order they arose
    std::vector<StagedMod> staged_mods;
};

// Empties `installation`, then stages every path. A list holding a native
// library refuses the whole drop with one message; an ".ntm" or ".osz" is
// copied; any other zip archive has its ".ntm" and ".osz" members extracted,
// with the native libraries it holds attached to its first code mod.
void stage_mod_installation(const std::vector<std::filesystem::path>& paths, ModInstallation& installation);
// Empties `messages`, then commits every staged file (a failed file does not
// stop the others; each failure adds one message).
void finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& messages);
// Empties `messages` and deletes every staged file; reports nothing.
void cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& messages);
// Moves the staged file of `target` into place; at most one message
// ("Unable to rename <target>." or "Refusing to install <target>: ...").
void commit_staged_file(std::vector<std::string>& messages, const std::filesystem::path& target);

// The parts of staging, for the drop flow's own use.
void stage_mod_file(const std::filesystem::path& path, talvex::mods::ZipModFileHandle& archive, ModInstallation& installation);
void stage_mods_from_zip(const std::filesystem::path& path, talvex::mods::ZipModFileHandle& archive, ModInstallation& installation);
// Whether the path names a native library (this platform's extension).
bool is_dll_path(const std::filesystem::path& path);

} // namespace talvexui
