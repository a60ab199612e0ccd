// The parts of the load sequence that code handles, binding and hook
// regeneration supply. Until those parts exist, no code handle can be made
// (the load reports FailedToTalvexile or FailedToLoadOfflineLibrary for each
// code mod), no native library loads, and binding and regeneration report an
// internal error; tests derive from the context to stand in for them.
#include "talvex/mods/mod_context.h"

namespace talvex::mods {

std::unique_ptr<ModCodeHandle> ModSystemContext::make_offline_code_handle(
    const std::filesystem::path&, N64Talvex::Context&, const ModCodeHandleInputs&) {
    return nullptr;
}

std::unique_ptr<ModCodeHandle> ModSystemContext::make_live_code_handle(
    N64Talvex::Context&, const ModCodeHandleInputs&, HookSlotMap, HookSlotMap, std::vector<std::uint16_t>, bool) {
    return nullptr;
}

CodeModLoadError ModSystemContext::load_native_library(ModHandle&, const NativeLibraryManifest& library, std::string& detail) {
    detail = library.name + std::string(native_library_extension);
    return CodeModLoadError::FailedToLoadModLibrary;
}

CodeModLoadError ModSystemContext::bind_code_mod(ModHandle&, std::size_t, const BasePatchedFunctions&, std::string& detail) {
    detail.clear();
    return CodeModLoadError::InternalError;
}

std::vector<ModLoadErrorRecord> ModSystemContext::regenerate_hooked_functions(
    const std::vector<PendingHook>&, const SectionRomMap&, const BasePatchedFunctions&, std::span<const std::uint8_t>) {
    return {ModLoadErrorRecord {"", ModLoadError::FailedToLoadCode, code_mod_load_error_to_string(CodeModLoadError::InternalError)}};
}

} // namespace talvex::mods
