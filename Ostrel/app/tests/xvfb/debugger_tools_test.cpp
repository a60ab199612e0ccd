// The debugger's tools on a running frame: DL-A in a window on lavapipe,
// its texture in the application's texture cache and its recorded
// Workload, the tools drawn in a GUI context of the test's own (the
// harness has no overlay) and clicked by label; dialogs answered by the
// test.
//
// The texture row: "Replace" without a single pack folder, or with an
// outdated database, only opens its popup; in a folder pack a chosen image
// inside the folder becomes the hash's replacement (the picture shows it in
// the next frames) and the property combos change the entry, while a file
// outside it, or one whose path the file system cannot resolve, opens
// "Replace error". "Copy hash" fills the clipboard. The dumps: the PNG holds
// the texture's texels and the TMEM file its 4096 bytes; a texture without a
// TMEM copy, one not in the cache or a file that cannot be opened writes
// nothing and the pending path goes. Picking lists the calls under a point
// of the recorded frame.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bare_gui_context.h"
#include "fake_services.h"
#include "first_picture.h"
#include "first_picture_calls.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "image_support.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/debugger_texture_tools.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/frame_debugger.h"
#include "ostrel/app/game_editor.h"
#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/memory/tmem_decode.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/gpu_workload_queue.h"
#include "overlay_driver.h"
#include "pack_fixtures.h"
#include "pack_pictures.h"
#include "scripted_dialogs.h"
#include "suite_first_picture.h"
#include "vantil/vulkan/vulkan_interface.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;
using Results = DebuggerInspector::FileDialogResults;

constexpr const char* directoryOnly = "Replace directory only";
constexpr const char* outdated = "Replace outdated";
constexpr const char* replaceError = "Replace error";

// A GUI context on the test thread with one window, the size of the
// display, in which each frame draws the tools.
class ToolWindow {
public:
    explicit ToolWindow(std::function<void()> draw) : draw(std::move(draw)) {
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame();
        frame();
    }
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("Tools");
        draw();
        for (const char* popup : {directoryOnly, outdated, replaceError}) {
            open[popup] = ImGui::IsPopupOpen(popup);
        }
        ImGui::End();
        ImGui::Render();
    }
    void click(const char* label) { driver.click(label, -1, false); }
    void choose(const char* combo, const char* item) { driver.choose(combo, item); }

    // Which of the three popups were open at the end of the last frame.
    std::map<std::string, bool> open;

private:
    test::BareGuiContext context {1280, 720};
    std::function<void()> draw;
    test::InspectorDriver driver {[this] { frame(); }};
};

std::map<std::string, bool> onlyOpen(const char* popup) {
    std::map<std::string, bool> open = {{directoryOnly, false}, {outdated, false}, {replaceError, false}};
    if (popup != nullptr) {
        open[popup] = true;
    }
    return open;
}

// One application running DL-A for the whole suite (starting one is most
// of a window test's time); each test starts with no packs loaded, a fresh
// dialog script and its own dialog results.
class DebuggerToolsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!vantil::test::TestWindow::displayAvailable()) {
            return;
        }
        test_hooks::resetAppState();
        test_hooks::setFileDialogBackend([] { return std::make_unique<test::ScriptedDialogs>(script()); });
        Application::Services services = Application::defaultServices();
        services.createInterface = [](UserConfiguration::GraphicsAPI api) -> std::unique_ptr<vantil::RenderInterface> {
            if (api != UserConfiguration::GraphicsAPI::Vulkan) {
                return nullptr;
            }
            return vantil::createVulkanInterfaceWithValidation(vantil::test::ValidationRecorder::callback, &validation());
        };
        if (!suite.start(services)) {
            return;
        }
        suite.harness->runFrame(suite.list->start());
        suite.harness->waitForPresents();
        suite.harness->app->textureCache->waitForGPUUploads();
        std::lock_guard lock(suite.harness->app->textureCache->textureMapMutex);
        if (suite.harness->app->textureCache->textureMap.hashMap.size() == 1) {
            hash = suite.harness->app->textureCache->textureMap.hashMap.begin()->first;
        }
    }
    static void TearDownTestSuite() {
        suite.end();
        test_hooks::resetAppState();
    }
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display";
        }
        ASSERT_TRUE(suite.ready());
        ASSERT_NE(hash, 0u) << "DL-A's texture is the only one the cache holds";
        test_hooks::forgetGameEditorHistory();
        ASSERT_TRUE(cache().loadReplacementDirectories({})) << "no packs: what an earlier test loaded goes";
        std::scoped_lock lock(script()->mutex);
        script()->answers.clear();
        script()->asked.clear();
        script()->requests.clear();
    }
    void TearDown() override {
        for (const std::string& error : validation().errors()) {
            ADD_FAILURE() << "validation: " << error;
        }
        validation().clear();
    }

    static const std::shared_ptr<test::DialogScript>& script() {
        static const auto shared = std::make_shared<test::DialogScript>();
        return shared;
    }
    static vantil::test::ValidationRecorder& validation() {
        static vantil::test::ValidationRecorder recorder;
        return recorder;
    }

    GPUTextureCache& cache() { return *suite.harness->app->textureCache; }
    static void answer(std::initializer_list<fs::path> paths) {
        std::scoped_lock lock(script()->mutex);
        script()->answers.assign(paths);
    }
    static std::vector<FileDialogRequest> requests() {
        std::scoped_lock lock(script()->mutex);
        return script()->requests;
    }
    // A pack folder replacing nothing of DL-A, of the given hash version,
    // with a flat teal image not in its database.
    static fs::path folderPack(const std::string& name, std::uint32_t hashVersion) {
        const fs::path folder = test::freshPackFolder(name) / "pack";
        test::writeReplaceablePack(folder, hash, hashVersion);
        return folder;
    }
    std::optional<ReplacementCheck> lookup(std::uint64_t key) {
        std::lock_guard lock(cache().textureMapMutex);
        for (const auto& map : cache().textureMap.replacementMap.lookupMaps) {
            const auto found = map.find(key);
            if (found != map.end()) {
                return found->second;
            }
        }
        return std::nullopt;
    }

    static inline test::SuiteFirstPicture suite;
    static inline std::uint64_t hash = 0;
    std::shared_ptr<Results> results = std::make_shared<Results>();
};

TEST_F(DebuggerToolsTest, ReplaceOpensItsPopupsWithoutAFolderPackOfTheNewestHashes) {
    ToolWindow window([&] { inspectTextureHash(cache(), results, hash, ReplacementShift::Auto); });
    const fs::path root = test::freshPackFolder("texture_tools_popups");

    struct Case {
        const char* name;
        std::function<void()> load;
        const char* popup; // null: the image dialog opens instead
        const char* close;
    };
    const Case cases[] = {
        {"nothing loaded", [] {}, directoryOnly, "Close##replaceDirectoryOnly"},
        {"an archive pack",
            [&] {
                test::writeFixtureFile(root / "pack.osz",
                    test::zipArchive({{.name = "ostrel.json", .method = 8, .content = test::packDatabase(hash ^ 1)},
                        {.name = "tex/a.png", .content = test::flatPng(root, test::orange)}}));
                ASSERT_TRUE(cache().loadReplacementDirectory({(root / "pack.osz").wstring(), ""}));
            },
            directoryOnly, "Close##replaceDirectoryOnly"},
        {"hash version 4",
            [&] {
                ASSERT_TRUE(cache().loadReplacementDirectory({folderPack("texture_tools_v4", 4).wstring(), ""}));
            },
            outdated, "Close##replaceOutdated"},
        {"hash version 5",
            [&] {
                ASSERT_TRUE(cache().loadReplacementDirectory({folderPack("texture_tools_v5", 5).wstring(), ""}));
            },
            nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.load();
        const std::size_t asked = requests().size();
        window.click("Replace");
        EXPECT_EQ(window.open, onlyOpen(c.popup));
        if (c.popup != nullptr) {
            EXPECT_EQ(requests().size(), asked) << "no dialog";
            window.frame(); // the modal takes clicks from its second frame
            window.click(c.close);
            EXPECT_EQ(window.open, onlyOpen(nullptr));
        } else {
            const std::vector<FileDialogRequest> asked_ = requests();
            ASSERT_EQ(asked_.size(), asked + 1);
            EXPECT_EQ(asked_.back().kind, FileDialogKind::OpenFile);
            ASSERT_EQ(asked_.back().filters.size(), 1u);
            EXPECT_EQ(asked_.back().filters[0], toNativeFilter(FileFilter("Image Files", "dds,png")));
            std::lock_guard lock(results->mutex);
            EXPECT_TRUE(results->replacePath.empty()) << "cancelled: nothing pending";
        }
    }
    EXPECT_FALSE(lookup(hash).has_value()) << "nothing was replaced";

    // An archive pack's entry for the hash is shown, but its combos are
    // disabled: a click opens no list.
    test::writeFixtureFile(root / "entry.osz",
        test::zipArchive({{.name = "ostrel.json", .method = 8, .content = test::packDatabase(hash)},
            {.name = "tex/a.png", .content = test::flatPng(root, test::orange)}}));
    ASSERT_TRUE(cache().loadReplacementDirectory({(root / "entry.osz").wstring(), ""}));
    const std::optional<ReplacementCheck> before = lookup(hash);
    ASSERT_TRUE(before.has_value());
    test_hooks::forgetGameEditorHistory();
    window.frame();
    ASSERT_NE(test_hooks::lastItemRect("Shift"), nullptr);
    window.click("Shift");
    window.frame();
    EXPECT_EQ(test_hooks::lastItemRect("None"), nullptr) << "the disabled combo does not open";
    EXPECT_EQ(lookup(hash), before);
}

TEST_F(DebuggerToolsTest, ReplaceTakesImagesInsideThePackFolderOnly) {
    ToolWindow window([&] { inspectTextureHash(cache(), results, hash, ReplacementShift::Half); });
    const fs::path pack = folderPack("texture_tools_replace", 5);
    ASSERT_TRUE(cache().loadReplacementDirectory({pack.wstring(), ""}));
    window.frame();
    EXPECT_EQ(test_hooks::lastItemRect("Shift"), nullptr) << "no entry for the hash: no properties";

    // Outside the folder, a name too long for the file system to resolve,
    // the folder itself: the error popup, nothing replaced, nothing pending.
    const fs::path outside = pack.parent_path() / "outside.png";
    test::writeFixtureFile(outside, test::flatPng(pack.parent_path(), test::orange));
    std::vector<fs::path> refused {outside, pack / ".." / "outside.png", pack};
    const fs::path unresolvable = pack / "tex" / (std::string(300, 'n') + ".png");
    std::error_code resolveError;
    static_cast<void>(fs::weakly_canonical(unresolvable, resolveError));
    if (resolveError) {
        // POSIX systems refuse the name; Windows' library resolves a missing
        // tail by its spelling alone, so there the name is an ordinary one.
        refused.push_back(unresolvable);
    }
    for (const fs::path& chosen : refused) {
        SCOPED_TRACE(chosen.string());
        answer({chosen});
        window.click("Replace");
        EXPECT_EQ(window.open, onlyOpen(replaceError));
        {
            std::lock_guard lock(results->mutex);
            EXPECT_TRUE(results->replacePath.empty());
        }
        EXPECT_FALSE(lookup(hash).has_value());
        window.frame();
        window.click("Close##replaceError");
        EXPECT_EQ(window.open, onlyOpen(nullptr));
    }

    // A choice pending for another hash is left for that hash's row.
    {
        std::lock_guard lock(results->mutex);
        results->replacePath = pack / "tex" / "new.png";
        results->replaceHash = hash ^ 1;
    }
    window.frame();
    EXPECT_FALSE(lookup(hash).has_value());
    {
        std::lock_guard lock(results->mutex);
        EXPECT_FALSE(results->replacePath.empty());
        results->replacePath.clear();
    }

    // Inside the folder, reached through "..": the path relative to it.
    answer({pack / "tex" / ".." / "tex" / "new.png"});
    window.click("Replace");
    EXPECT_EQ(window.open, onlyOpen(nullptr));
    std::optional<ReplacementCheck> entry = lookup(hash);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->relativePath, "tex/new.png");
    EXPECT_EQ(entry->configuredShift, std::uint32_t(ReplacementShift::Half)) << "the row's shift";
    EXPECT_TRUE(test::framesShow(*suite.harness, suite.list->start(), "texture_tools_replaced", test::teal));

    // The properties of the entry, edited through their combos.
    window.frame();
    ASSERT_NE(test_hooks::lastItemRect("Shift"), nullptr);
    window.choose("Shift", "None");
    window.choose("Operation", "Stall");
    entry = lookup(hash);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->configuredShift, std::uint32_t(ReplacementShift::None));
    EXPECT_EQ(entry->configuredOperation, std::uint32_t(ReplacementOperation::Stall));
    {
        std::lock_guard lock(cache().textureMapMutex);
        const ReplacementTexture stored = cache().textureMap.replacementMap.database.getReplacement(hash);
        EXPECT_EQ(stored.path, "tex/new");
        EXPECT_EQ(stored.shift, ReplacementShift::None);
        EXPECT_EQ(stored.operation, ReplacementOperation::Stall);
    }

    window.click("Copy hash");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), hashToString(hash));
    EXPECT_EQ(hashToString(hash).size(), 16u);
}

// The texture's decoded texels, red in the lowest byte.
vantil::test::Image expectedTexels() {
    vantil::test::Image image(16, 16);
    for (std::uint32_t t = 0; t < 16; t++) {
        for (std::uint32_t s = 0; s < 16; s++) {
            const std::uint16_t texel = test::FirstPicture::texel(s, t);
            const auto widen = [](std::uint32_t v) { return std::uint8_t((v << 3) | (v >> 2)); };
            image.set(s, t, {widen(texel >> 11), widen((texel >> 6) & 31), widen((texel >> 1) & 31), std::uint8_t(texel & 1 ? 255 : 0)});
        }
    }
    return image;
}

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DebuggerToolsTest, DumpsWriteTheTexturesTexelsAndItsTmem) {
    // DL-A's tile as the cache keeps it with the texture.
    CallTile tile;
    DrawCall call;
    std::vector<std::uint8_t> tmem;
    {
        std::lock_guard lock(cache().textureMapMutex);
        const Texture& texture = *cache().textureMap.textures[cache().textureMap.hashMap.at(hash)];
        tile.tile = texture.loadTile;
        call.otherModeH = texture.tlut;
        tmem = texture.bytesTMEM;
    }
    tile.texture = hash;
    Workload workload;
    workload.frameNumber = 1;
    ToolWindow window([&] { inspectTextureDumps(cache(), results, workload, call, tile); });

    const fs::path png = vantil::test::outputPath("debugger_dump_png.png");
    const fs::path bin = test::freshPackFolder("texture_tools_dumps") / "dump.bin";
    fs::remove(png);
    answer({png});
    window.click("Dump PNG");
    const vantil::test::Image dumped = vantil::test::readPng(png.string());
    const vantil::test::Image expected = expectedTexels();
    ASSERT_EQ(dumped.width, 16u);
    ASSERT_EQ(dumped.height, 16u);
    EXPECT_EQ(dumped.rgba, expected.rgba);
    std::vector<std::uint32_t> decoded;
    decodeTMEM(tmem.data(), tile.tile, 16, 16, call.otherModeH, decoded);
    ASSERT_EQ(decoded.size() * 4, dumped.rgba.size());
    EXPECT_EQ(std::memcmp(decoded.data(), dumped.rgba.data(), dumped.rgba.size()), 0) << "decodeTMEM's pixels, red first";

    answer({bin});
    window.click("Dump TMEM");
    const std::vector<std::uint8_t> written = fileBytes(bin);
    ASSERT_EQ(written.size(), 4096u);
    EXPECT_EQ(written, tmem);
    const std::size_t first = std::size_t {tile.tile.tmem} * 8;
    EXPECT_EQ(written[first], test::FirstPicture::texel(0, 0) >> 8) << "the first texel, high byte first";
    EXPECT_EQ(written[first + 1], test::FirstPicture::texel(0, 0) & 0xFF);
    {
        std::lock_guard lock(results->mutex);
        EXPECT_TRUE(results->dumpPngPath.empty());
        EXPECT_TRUE(results->dumpTmemPath.empty());
    }

    const std::vector<FileDialogRequest> asked = requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, FileDialogKind::SaveFile);
    EXPECT_EQ(asked[0].filters, std::vector {toNativeFilter(FileFilter("PNG Files", "png"))});
    EXPECT_EQ(asked[1].filters, std::vector {toNativeFilter(FileFilter("BIN Files", "bin"))});
}

TEST_F(DebuggerToolsTest, DumpsWithoutAWholeTmemCopyWriteNothing) {
    // A texture known only by its hash: queued without TMEM bytes.
    const std::uint64_t bare = hash ^ 0x1234;
    LoadTile loadTile;
    loadTile.siz = 2;
    loadTile.line = 4;
    cache().queueGPUUploadTMEM(bare, 1, nullptr, 0, 16, 16, 0, loadTile, false);
    cache().waitForGPUUploads();
    ASSERT_TRUE(cache().hasTexture(bare));

    const fs::path folder = test::freshPackFolder("texture_tools_no_tmem");
    struct Case {
        const char* name;
        std::uint64_t texture;
        fs::path png;
        fs::path bin;
    };
    const Case cases[] = {
        {"no TMEM copy", bare, folder / "bare.png", folder / "bare.bin"},
        {"not in the cache", hash ^ 0x777, folder / "gone.png", folder / "gone.bin"},
        {"a file that cannot be opened", hash, folder / "missing" / "x.png", folder / "missing" / "x.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallTile tile;
        tile.tile = loadTile;
        tile.texture = c.texture;
        const DrawCall call;
        Workload workload;
        ToolWindow window([&] { inspectTextureDumps(cache(), results, workload, call, tile); });
        answer({c.png, c.bin});
        window.click("Dump PNG");
        window.click("Dump TMEM");
        EXPECT_FALSE(fs::exists(c.png));
        EXPECT_FALSE(fs::exists(c.bin));
        std::lock_guard lock(results->mutex);
        EXPECT_TRUE(results->dumpPngPath.empty());
        EXPECT_TRUE(results->dumpTmemPath.empty());
    }

    // A dump pending for another hash waits for that hash's tile.
    CallTile tile;
    tile.texture = hash;
    const DrawCall call;
    Workload workload;
    {
        std::lock_guard lock(results->mutex);
        results->dumpPngPath = folder / "other.png";
        results->dumpHash = bare;
    }
    ToolWindow window([&] { inspectTextureDumps(cache(), results, workload, call, tile); });
    std::lock_guard lock(results->mutex);
    EXPECT_EQ(results->dumpPngPath, folder / "other.png");
    EXPECT_FALSE(fs::exists(folder / "other.png"));
}

// Reached as the debugger reaches them: on the cache interface, with the
// debugger's own dialog results. A cache other than the GPU one draws
// nothing.
TEST_F(DebuggerToolsTest, TheDebuggerReachesTheToolsThroughTheCacheInterface) {
    DebuggerInspector debugger;
    CallTile tile;
    DrawCall call;
    {
        std::lock_guard lock(cache().textureMapMutex);
        const Texture& texture = *cache().textureMap.textures[cache().textureMap.hashMap.at(hash)];
        tile.tile = texture.loadTile;
        call.otherModeH = texture.tlut;
    }
    tile.texture = hash;
    Workload workload;
    test::CallLog log;
    test::FakeTextureCache fake(log);
    TextureCache* shown = &cache();
    ToolWindow window([&] {
        inspectTextureHash(debugger, *shown, hash, ReplacementShift::Auto);
        inspectTextureDumps(debugger, *shown, workload, call, tile);
    });
    ASSERT_NE(test_hooks::lastItemRect("Copy hash"), nullptr);
    const fs::path png = test::freshPackFolder("texture_tools_interface") / "dump.png";
    answer({png});
    window.click("Dump PNG");
    EXPECT_EQ(vantil::test::readPng(png.string()).rgba, expectedTexels().rgba);

    test_hooks::forgetGameEditorHistory();
    shown = &fake;
    window.frame();
    EXPECT_EQ(test_hooks::lastItemRect("Copy hash"), nullptr);
    EXPECT_EQ(test_hooks::lastItemRect("Dump PNG"), nullptr);
}

// Picking on the recorded frame: DL-A's published Workload picked at points
// of the picture. Over the textured square its call comes first and the
// clear (the whole picture's fill rectangle, the first call, farthest)
// last; the shaded square likewise; elsewhere only the clear; outside the
// picture nothing, and the list of the last hit stays.
TEST_F(DebuggerToolsTest, PickingListsTheCallsUnderAPointOfTheRecordedFrameNearestFirst) {
    suite.harness->runFrame(suite.list->start());
    suite.harness->waitForPresents();
    const Workload& workload = suite.harness->app->workloadQueue->slot(suite.harness->app->state->workloadSlot);

    // DL-A's calls: the clear in a rectangle projection, the two squares in
    // the orthographic one, the textured one with a tile.
    const test::FirstPictureCalls calls = test::firstPictureCalls(workload);
    ASSERT_TRUE(calls.found());
    const CallIndices clear = calls.clear, textured = calls.textured, shaded = calls.shaded;

    DebuggerInspector inspector;
    struct Case {
        const char* name;
        float x;
        float y;
        std::vector<CallIndices> expected;
    };
    using test::FirstPicture;
    const Case cases[] = {
        {"textured square", FirstPicture::texturedLeft + 8.5f, FirstPicture::texturedTop + 8.5f, {textured, clear}},
        {"shaded square", (FirstPicture::gouraudLeft + FirstPicture::gouraudRight) / 2.0f,
            (FirstPicture::gouraudTop + FirstPicture::gouraudBottom) / 2.0f, {shaded, clear}},
        {"background", 10.0f, 10.0f, {clear}},
        {"outside the picture: the last list stays", 400.0f, 300.0f, {clear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh GUI context each time: no popup left open by the last pick.
        const test::BareGuiContext context(320, 240);
        ImGui::NewFrame();
        pickCallsAt(inspector, workload, c.x, c.y);
        EXPECT_EQ(ImGui::IsPopupOpen("##popupCallindices"), c.x < 320.0f);
        ImGui::EndFrame();
        EXPECT_EQ(inspector.popupCallIndices, c.expected);
    }
}

} // namespace
} // namespace Ostrel
