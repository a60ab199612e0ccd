#pragma once
// A mod context on a fresh application folder, with fixture mods written into
// its "mods" folder by modtools and opened by a scan. The application folder
// outlives the context, whose saver may write into it until it stops.

#include "talvex/mods/code_handle.h"
#include "talvex/mods/mod_context.h"

#include "file_test_support.h"
#include "modtools/mod_builder.h"

#include "nucleon/time_source.h"
#include "talvex/game_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvex::mods {
inline void PrintTo(const ModLoadErrorRecord& r, std::ostream* os) {
    *os << "{" << r.mod_id << ", " << static_cast<int>(r.code) << ", \"" << r.detail << "\"}";
}
} // namespace talvex::mods

namespace talvex_test {

// A native library's file name on this system ("name.so", "name.dll").
inline std::string library_file(const std::string& name) {
    return name + std::string(talvex::mods::native_library_extension);
}

// The detail of a FailedToLoadCode record.
inline std::string code_text(talvex::mods::CodeModLoadError error, const std::string& detail = "") {
    return talvex::mods::code_mod_load_error_to_string(error) + (detail.empty() ? "" : ":" + detail);
}

class ModContextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        install_clock();
        talvex::set_app_folder_path(app_.path());
        std::filesystem::create_directories(mods_folder());
        std::filesystem::create_directories(app_ / "mod_config");
        make_context();
    }
    void TearDown() override {
        context_.reset();
        nucleon::test_hooks::set_time_source(nullptr);
        talvex::set_app_folder_path({});
    }

    // Tests of the saver install a hand-moved clock here, before the first
    // context starts its saver thread: every wait of the saver goes to it.
    virtual void install_clock() {}
    // Tests of the load sequence make a context with stand-ins for the code
    // handles and binding.
    virtual std::unique_ptr<talvex::mods::ModSystemContext> new_context() { return std::make_unique<talvex::mods::ModSystemContext>(); }

    // A new context (the previous one stops its saver first) that knows the
    // game "korvalis64" (index 0) and "other-game" (index 1).
    talvex::mods::ModSystemContext& make_context() {
        context_.reset();
        context_ = new_context();
        context_->register_game("korvalis64");
        context_->register_game("other-game");
        return *context_;
    }
    talvex::mods::ModSystemContext& context() { return *context_; }

    std::filesystem::path mods_folder() const { return app_ / "mods"; }
    std::filesystem::path mods_json() const { return app_ / "mods.json"; }

    // A folder mod "<id>" with its manifest and extra files.
    void add_mod(const modtools::ModJson& manifest, modtools::ModFiles files = {}) {
        const std::string id = manifest.value().at("id").get<std::string>();
        files.emplace_back("mod.json", manifest.text());
        modtools::write_folder_mod(mods_folder() / id, files);
    }

    // Scans the mods folder quietly; every fixture mod must open.
    void scan() {
        ::testing::internal::CaptureStdout();
        const auto errors = context_->scan_mod_folder(mods_folder());
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(errors.empty()) << "a fixture mod did not open: " << errors.front().mod_path;
    }

    // Ids in mod order.
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const std::size_t index : context_->get_mod_order()) {
            ids.push_back(context_->get_opened_mods()[index].manifest.mod_id);
        }
        return ids;
    }

    // The opened index of a mod id.
    std::size_t index_of(const std::string& mod_id) const {
        const auto& mods = context_->get_opened_mods();
        for (std::size_t i = 0; i < mods.size(); ++i) {
            if (mods[i].manifest.mod_id == mod_id) {
                return i;
            }
        }
        ADD_FAILURE() << "not opened: " << mod_id;
        return mods.size();
    }

    TempFolder app_;
    std::unique_ptr<talvex::mods::ModSystemContext> context_;
};

} // namespace talvex_test
