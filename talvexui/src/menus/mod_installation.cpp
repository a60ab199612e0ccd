// Staging, committing and cancelling the installation of dropped mods.
#include "talvexui/menus/mod_installation.h"

#include "talvex/mods/code_handle.h"
#include "talvex/mods/manifest.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_files.h"

#include "platform/platform.h"

#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace talvexui {

namespace fs = std::filesystem;

namespace {

const fs::path mod_extension = ".ntm";
const fs::path texture_pack_extension = ".osz";

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

fs::path with_suffix(const fs::path& path, const char* suffix) {
    return fs::path(path.u8string() + reinterpret_cast<const char8_t*>(suffix));
}
fs::path staging_name(const fs::path& path) {
    return with_suffix(path, ".new");
}
fs::path previous_name(const fs::path& path) {
    return with_suffix(path, ".old");
}

bool exists_quietly(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}
void remove_quietly(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
}

bool is_candidate_extension(const fs::path& path) {
    const fs::path extension = path.extension();
    return extension == mod_extension || extension == texture_pack_extension;
}

// Whether `target` (the mods folder joined with a member name) stays inside
// the mods folder: no root, no drive, no "..", and no link on the way that
// leads out of it.
bool inside_mods_folder(const fs::path& mods_folder, const fs::path& member) {
    if (member.empty() || member.has_root_name() || member.has_root_directory()) {
        return false;
    }
    for (const fs::path& element : member) {
        if (element == "..") {
            return false;
        }
    }
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(mods_folder, error);
    if (error) {
        return false;
    }
    const fs::path target = fs::weakly_canonical(mods_folder / member, error);
    if (error) {
        return false;
    }
    const fs::path relative = target.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// What the archive at final location `target` is: a mod (its manifest), a
// texture pack (its stem), or nothing.
std::optional<StagedMod> recognise(talvex::mods::ZipModFileHandle& archive, const fs::path& target, bool dropped_directly) {
    StagedMod staged;
    bool found = false;
    const std::vector<char> manifest_bytes = archive.read_file("mod.json", found);
    if (found) {
        talvex::mods::ModManifest manifest;
        std::string detail;
        if (talvex::mods::parse_mod_manifest(manifest, manifest_bytes, detail, nullptr) != talvex::mods::ModOpenError::Good) {
            return std::nullopt;
        }
        staged.mod_id = manifest.mod_id;
        staged.display_name = manifest.display_name;
        staged.version = manifest.version;
        staged.mod_path = target;
        return staged;
    }
    if (target.extension() == texture_pack_extension && archive.file_exists_ignoring_case("ostrel.json")) {
        staged.mod_id = utf8(target.stem());
        staged.display_name = staged.mod_id;
        staged.version = dropped_directly ? talvex::Version {0, 0, 0, ""} : talvex::Version {-1, -1, -1, ""};
        staged.mod_path = target;
        return staged;
    }
    return std::nullopt;
}

// "Ignoring <name> for installation. <reason>" when the mod version may not
// be installed.
std::optional<std::string> exclusion_message(const StagedMod& staged, const fs::path& file_name) {
    if (!talvex::mods::is_mod_version_excluded(staged.mod_id, staged.version)) {
        return std::nullopt;
    }
    return "Ignoring " + file_name.string() + " for installation. " +
        talvex::mods::exclusion_reason_to_string(talvex::mods::get_mod_exclusion_reason(staged.mod_id));
}

// Creates the staging file `staged` new. An entry already at that name (a
// file left from an earlier run, or a link planted there) is removed first,
// never followed; a folder there is left alone and the creation fails. The
// file is created exclusively and without following a link, so nothing is
// ever written outside the mods folder through that name.
std::unique_ptr<platform::NewFile> create_staging_file(const fs::path& staged) {
    std::error_code error;
    const fs::file_status existing = fs::symlink_status(staged, error);
    if (!error && fs::exists(existing) && !fs::is_directory(existing)) {
        fs::remove(staged, error);
    }
    return platform::NewFile::create(staged);
}

// Extracts member `index` into a new file `staged` (replacing what was at
// that name, see create_staging_file). False when the file cannot be
// created (`opened` false) or the extraction or the write fails; a failed
// extraction deletes the file.
bool extract_member(talvex::mods::ZipModFileHandle& archive, std::uint64_t index, const fs::path& staged, bool& opened) {
    std::unique_ptr<platform::NewFile> file = create_staging_file(staged);
    opened = file != nullptr;
    if (!opened) {
        return false;
    }
    const bool extracted = archive.extract_entry(
        index, [&](std::uint64_t offset, const char* data, std::size_t size) { return file->write_at(offset, data, size); });
    const bool closed = file->close();
    if (!extracted || !closed) {
        remove_quietly(staged);
        return false;
    }
    return true;
}

// Copies the dropped file `from` to the staging name `staged`, which must
// be free: an existing entry of any kind (a link included, never followed)
// fails the copy and is left as it was. A copy that fails after creating the
// file deletes it.
bool copy_to_staging_name(const fs::path& from, const fs::path& staged) {
    std::ifstream in(from, std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    std::unique_ptr<platform::NewFile> file = platform::NewFile::create(staged);
    if (file == nullptr) {
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    while (ok && in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())).gcount() > 0) {
        ok = file->write(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    ok = ok && !in.bad();
    ok = file->close() && ok;
    if (!ok) {
        remove_quietly(staged);
    }
    return ok;
}

// Puts the staging file `staged` at `target`, only when it is a plain file
// (no link, no folder) and the name still leads to that same file after the
// move. False, with nothing moved into place, otherwise.
enum class StagedMove { Moved, NotPlain, Failed };
StagedMove move_staged_into_place(const fs::path& staged, const fs::path& target) {
    const std::optional<platform::FileIdentity> identity = platform::plain_file_identity(staged);
    if (!identity) {
        return StagedMove::NotPlain;
    }
    std::error_code error;
    fs::rename(staged, target, error);
    if (error) {
        return StagedMove::Failed;
    }
    // Swapped between the check and the move: take back what was moved.
    if (platform::plain_file_identity(target) != identity) {
        remove_quietly(target);
        return StagedMove::NotPlain;
    }
    return StagedMove::Moved;
}

} // namespace

bool is_dll_path(const fs::path& path) {
    return path.extension() == fs::path(std::string(talvex::mods::native_library_extension));
}

void stage_mod_installation(const std::vector<fs::path>& paths, ModInstallation& installation) {
    installation.errors.clear();
    installation.staged_mods.clear();
    for (const fs::path& path : paths) {
        if (is_dll_path(path)) {
            installation.errors.emplace_back(
                "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP file(s) directly.");
            return;
        }
    }
    for (const fs::path& path : paths) {
        talvex::mods::ModOpenError error = talvex::mods::ModOpenError::Good;
        talvex::mods::ZipModFileHandle archive(path, error);
        if (error != talvex::mods::ModOpenError::Good) {
            installation.errors.push_back(path.filename().string() + " is not a valid zip or mod.");
            continue;
        }
        if (is_candidate_extension(path)) {
            stage_mod_file(path, archive, installation);
        } else {
            stage_mods_from_zip(path, archive, installation);
        }
    }
}

void stage_mod_file(const fs::path& path, talvex::mods::ZipModFileHandle& archive, ModInstallation& installation) {
    const fs::path target = talvex::get_mods_folder_path() / path.filename();
    const fs::path staged_path = staging_name(target);
    std::optional<StagedMod> staged = recognise(archive, target, true);
    const StagedMod& asked = staged ? *staged : StagedMod {};
    if (std::optional<std::string> message = exclusion_message(asked, path.filename())) {
        installation.errors.push_back(std::move(*message));
        return;
    }
    if (!staged) {
        installation.errors.push_back(path.string() + " is not a mod.");
        remove_quietly(staged_path);
        return;
    }
    if (!copy_to_staging_name(path, staged_path)) {
        installation.errors.push_back("Unable to install " + path.filename().string() + " to mod directory.");
        return;
    }
    staged->needs_overwrite_confirmation = exists_quietly(target);
    for (const fs::path& additional : staged->additional_files) {
        staged->needs_overwrite_confirmation = staged->needs_overwrite_confirmation || exists_quietly(additional);
    }
    installation.staged_mods.push_back(std::move(*staged));
}

void stage_mods_from_zip(const fs::path& path, talvex::mods::ZipModFileHandle& archive, ModInstallation& installation) {
    const fs::path mods_folder = talvex::get_mods_folder_path();
    const std::string zip_name = path.filename().string();
    const std::string install_failed = "Failed to install " + zip_name + " to mod directory.";
    std::vector<fs::path> libraries;
    std::optional<std::size_t> first_code_mod;
    bool candidate_met = false;

    const std::uint64_t count = archive.entry_count();
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::optional<std::string> name = archive.entry_name(index);
        if (!name) {
            continue;
        }
        const fs::path member = fs::u8path(*name);
        if (!inside_mods_folder(mods_folder, member)) {
            continue;
        }
        const fs::path target = mods_folder / member;
        const fs::path staged_path = staging_name(target);
        if (is_candidate_extension(target)) {
            candidate_met = true;
            const std::string invalid = "Invalid mod (" + target.filename().string() + ") in " + zip_name + ".";
            bool opened = false;
            if (!extract_member(archive, index, staged_path, opened)) {
                installation.errors.push_back(opened ? install_failed : "Unable to write to mod directory.");
                continue;
            }
            talvex::mods::ModOpenError error = talvex::mods::ModOpenError::Good;
            std::optional<StagedMod> staged;
            {
                talvex::mods::ZipModFileHandle inner(staged_path, error);
                if (error != talvex::mods::ModOpenError::Good) {
                    installation.errors.push_back(invalid);
                } else {
                    staged = recognise(inner, target, false);
                    const StagedMod& asked = staged ? *staged : StagedMod {};
                    if (std::optional<std::string> message = exclusion_message(asked, target.filename())) {
                        installation.errors.push_back(std::move(*message));
                        if (!staged) {
                            installation.errors.push_back(invalid);
                        }
                        staged.reset();
                    } else if (!staged) {
                        installation.errors.push_back(invalid);
                    }
                }
            }
            if (!staged) {
                remove_quietly(staged_path);
                continue;
            }
            staged->needs_overwrite_confirmation = exists_quietly(target);
            installation.staged_mods.push_back(std::move(*staged));
            if (!first_code_mod && target.extension() == mod_extension) {
                first_code_mod = installation.staged_mods.size() - 1;
            }
        } else if (is_dll_path(target)) {
            bool opened = false;
            if (!extract_member(archive, index, staged_path, opened)) {
                installation.errors.push_back(install_failed);
                continue;
            }
            libraries.push_back(target);
        }
    }

    if (!libraries.empty()) {
        if (!first_code_mod) {
            // Native libraries come only with a code mod of the same archive.
            for (const fs::path& library : libraries) {
                remove_quietly(staging_name(library));
            }
        } else {
            StagedMod& code_mod = installation.staged_mods[*first_code_mod];
            for (const fs::path& library : libraries) {
                code_mod.additional_files.push_back(library);
                code_mod.needs_overwrite_confirmation = code_mod.needs_overwrite_confirmation || exists_quietly(library);
            }
        }
    }
    if (!candidate_met) {
        installation.errors.push_back("No mods found in " + zip_name + ".");
    }
}

void commit_staged_file(std::vector<std::string>& messages, const fs::path& target) {
    const fs::path staged = staging_name(target);
    const fs::path previous = previous_name(target);
    const std::string failed = "Unable to rename " + target.filename().string() + ".";
    const std::string refused = "Refusing to install " + target.filename().string() + ": " + staged.filename().string() +
        " in the mods folder is not a file the installer staged.";
    // Only a plain file is ever moved into place: staging creates nothing
    // else, so a link or folder at the staging name was put there by someone
    // else and is left alone.
    if (!platform::plain_file_identity(staged)) {
        messages.push_back(refused);
        return;
    }
    std::error_code error;
    const bool had_target = exists_quietly(target);
    if (had_target) {
        remove_quietly(previous);
        fs::rename(target, previous, error);
        if (error) {
            remove_quietly(staged);
            messages.push_back(failed);
            return;
        }
    }
    const StagedMove moved = move_staged_into_place(staged, target);
    if (moved != StagedMove::Moved) {
        if (moved == StagedMove::Failed) {
            remove_quietly(staged);
        }
        if (had_target) {
            std::error_code ignored;
            fs::rename(previous, target, ignored);
        }
        messages.push_back(moved == StagedMove::Failed ? failed : refused);
        return;
    }
    remove_quietly(previous);
}

void finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& messages) {
    messages.clear();
    for (const StagedMod& staged : installation.staged_mods) {
        commit_staged_file(messages, staged.mod_path);
        for (const fs::path& additional : staged.additional_files) {
            commit_staged_file(messages, additional);
        }
    }
}

void cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& messages) {
    messages.clear();
    for (const StagedMod& staged : installation.staged_mods) {
        remove_quietly(staging_name(staged.mod_path));
        for (const fs::path& additional : staged.additional_files) {
            remove_quietly(staging_name(additional));
        }
    }
}

} // namespace talvexui
