#pragma once
// Stand-ins for the code-handle and binding parts of the mod system in tests
// of the load sequence: a code handle whose functions are host functions of
// the test, and a context that makes such handles, records every call of the
// parts it stands in for, and fails where a test asks it to.

#include "talvex/mods/mod_context.h"

#include "n64talvex/context.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talvex_test {

// Mod function n of a fake handle: v0 = 1000 + n.
template <int N>
void fake_mod_function(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = 1000 + N;
}
inline translated_func* const fake_mod_functions[] = {
    fake_mod_function<0>, fake_mod_function<1>, fake_mod_function<2>, fake_mod_function<3>};

class FakeCodeHandle final : public talvex::mods::ModCodeHandle {
public:
    FakeCodeHandle(bool good, std::uint32_t api_version, std::uint32_t base_event_index)
        : good_(good), api_version_(api_version), base_event_index_(base_event_index) {}
    bool good() override { return good_; }
    std::uint32_t get_api_version() override { return api_version_; }
    void set_imported_function(std::size_t, talvex::mods::GenericFunction) override {}
    talvex::mods::CodeModLoadError populate_reference_symbols(const N64Talvex::Context&, std::string&) override {
        return talvex::mods::CodeModLoadError::Good;
    }
    std::uint32_t get_base_event_index() override { return base_event_index_; }
    void set_local_section_address(std::size_t, std::int32_t) override {}
    talvex::mods::GenericFunction get_function_handle(std::size_t index) override {
        return fake_mod_functions[index % std::size(fake_mod_functions)];
    }

private:
    bool good_;
    std::uint32_t api_version_;
    std::uint32_t base_event_index_;
};

// What one make_*_code_handle call was given.
struct HandleRequest {
    std::string kind; // "live" or "offline"
    std::filesystem::path library;
    talvex::mods::ModCodeHandleInputs inputs;
    talvex::mods::HookSlotMap entry_hooks;
    talvex::mods::HookSlotMap return_hooks;
};

class FakeCodeContext : public talvex::mods::ModSystemContext {
public:
    // Handles made from now on are not good / report this API version.
    bool handles_good = true;
    std::uint32_t api_version = 1;
    // Mods (by id) whose binding fails with InvalidImport and detail "missing_function".
    std::set<std::string> failing_binds;
    // Run for each bound mod (before its result), e.g. to replace a function.
    std::function<void(FakeCodeContext&, talvex::mods::ModHandle&)> on_bind;
    // What regeneration returns.
    std::vector<talvex::mods::ModLoadErrorRecord> regeneration_records;

    std::vector<std::string> calls;
    std::vector<HandleRequest> handle_requests;
    std::vector<std::vector<talvex::mods::PendingHook>> regenerations;

    std::unique_ptr<talvex::mods::ModCodeHandle> make_offline_code_handle(
        const std::filesystem::path& library, N64Talvex::Context&, const talvex::mods::ModCodeHandleInputs& inputs) override {
        calls.push_back("offline handle " + library.filename().string());
        handle_requests.push_back(HandleRequest {"offline", library, inputs, {}, {}});
        return std::make_unique<FakeCodeHandle>(handles_good, api_version, inputs.base_event_index);
    }
    std::unique_ptr<talvex::mods::ModCodeHandle> make_live_code_handle(N64Talvex::Context& context,
        const talvex::mods::ModCodeHandleInputs& inputs, talvex::mods::HookSlotMap entry_hooks, talvex::mods::HookSlotMap return_hooks,
        std::vector<std::uint16_t>, bool regenerating) override {
        calls.push_back("live handle of " + std::to_string(context.functions.size()) + " functions" + (regenerating ? " (game)" : ""));
        handle_requests.push_back(HandleRequest {"live", {}, inputs, std::move(entry_hooks), std::move(return_hooks)});
        return std::make_unique<FakeCodeHandle>(handles_good, 1, inputs.base_event_index);
    }
    talvex::mods::CodeModLoadError load_native_library(
        talvex::mods::ModHandle& mod, const talvex::mods::NativeLibraryManifest& library, std::string& detail) override {
        calls.push_back("native " + mod.manifest.mod_id + " " + library.name);
        if (library.name == "missing") {
            detail = library.name + std::string(talvex::mods::native_library_extension);
            return talvex::mods::CodeModLoadError::FailedToLoadModLibrary;
        }
        return talvex::mods::CodeModLoadError::Good;
    }
    talvex::mods::CodeModLoadError bind_code_mod(
        talvex::mods::ModHandle& mod, std::size_t, const talvex::mods::BasePatchedFunctions&, std::string& detail) override {
        calls.push_back("bind " + mod.manifest.mod_id);
        if (on_bind) {
            on_bind(*this, mod);
        }
        if (failing_binds.contains(mod.manifest.mod_id)) {
            detail = "missing_function";
            return talvex::mods::CodeModLoadError::InvalidImport;
        }
        return talvex::mods::CodeModLoadError::Good;
    }
    std::vector<talvex::mods::ModLoadErrorRecord> regenerate_hooked_functions(const std::vector<talvex::mods::PendingHook>& hooks,
        const talvex::mods::SectionRomMap&, const talvex::mods::BasePatchedFunctions&, std::span<const std::uint8_t>) override {
        calls.push_back("regenerate");
        regenerations.push_back(hooks);
        return regeneration_records;
    }
};

} // namespace talvex_test
