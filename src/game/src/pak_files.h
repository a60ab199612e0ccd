#pragma once
// The file services the controller pak writes through: the application
// folder and the safe replacement of a file (a temporary file replaces the
// target, whose previous version is kept as ".bak"; readers fall back to it).
//
// Interim: these stand in for the runtime's own services until they are
// linked in; the names and behaviour are the runtime's.

#include <filesystem>
#include <fstream>
#include <ios>

namespace game::pak_files {

std::filesystem::path get_app_folder_path();
void set_app_folder_path(const std::filesystem::path& path);

std::filesystem::path temp_file_path(const std::filesystem::path& path);
std::filesystem::path backup_file_path(const std::filesystem::path& path);
void open_temp_output_file(std::ofstream& out, const std::filesystem::path& path, std::ios::openmode mode);
bool commit_temp_output_file(const std::filesystem::path& path);
std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode);

} // namespace game::pak_files
