// The renderer application's device choice on fake descriptions: the
// workaround and hardware-resolve tables, the MSAA clamp, the fall-back
// between the two APIs and its messages.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "described_device.h"
#include "ostrel/app/device_selection.h"

namespace Ostrel {
namespace {

using API = UserConfiguration::GraphicsAPI;
using vantil::RenderDeviceDescription;

// Fields other than these three keep their defaults. The default name is for cases decided by
// vendor and driver alone.
RenderDeviceDescription describe(std::uint32_t vendor, std::uint64_t driver, const std::string& name = "Test GPU") {
    RenderDeviceDescription description;
    description.name = name;
    description.vendorId = vendor;
    description.driverVersion = driver;
    return description;
}

// The API set here is what the user asked for. The API actually being tried is passed separately
// to the functions under test, because Automatic and an explicit choice can lead to different
// results for the same device.
UserConfiguration configured(API api, UserConfiguration::InternalColorFormat format = UserConfiguration::InternalColorFormat::Automatic) {
    UserConfiguration configuration;
    configuration.graphicsAPI = api;
    configuration.internalColorFormat = format;
    return configuration;
}

// Checks the workaround decision as a pure function of description, capabilities, tried API and
// configuration. Most driver rules are tested on both sides of their limit, so a comparison that
// is off by one fails a row.
TEST(DeviceWorkaroundTest, Table) {
    using Format = UserConfiguration::InternalColorFormat;
    struct Row {
        // Printed when the row fails, since the loop would otherwise not say which row it was.
        const char* what;
        RenderDeviceDescription description;
        // What the user configured, as against `chosen`, the API whose device is being judged.
        // Automatic with D3D12 chosen is a different case from D3D12 configured.
        API configuredAPI;
        API chosen;
        Format format;
        bool preferHDR;
        bool expected;
    };
    // The limit for the RX 9070 rows with D3D12 configured: this version is accepted and the one
    // just below it, 32.0.31041.1004, is not. Under Automatic the RX 9070 is turned away even at
    // this version.
    const std::uint64_t recentAMD = driverVersion(32, 0, 31041, 1005);
    // The rows come in groups that change one input at a time. The RX 7900 group needs Automatic
    // API, Automatic colour format and an HDR preference together; taking away any one of them
    // turns the result to false. The Intel limit also holds for an explicit D3D12, while NVIDIA
    // 7514 is turned away under Automatic and accepted when D3D12 is configured.
    const Row rows[] = {
        {"AMD old driver", describe(vendorAMD, driverVersion(24, 20, 11016, 4)), API::D3D12, API::D3D12, Format::Standard, false, true},
        {"AMD first good driver", describe(vendorAMD, driverVersion(24, 20, 11016, 5)), API::D3D12, API::D3D12, Format::Standard, false, false},
        {"RX 9070 recent, Automatic", describe(vendorAMD, recentAMD, "AMD Radeon RX 9070 XT"), API::Automatic, API::D3D12, Format::Standard,
            false, true},
        {"RX 9070 recent, D3D12", describe(vendorAMD, recentAMD, "AMD Radeon RX 9070 XT"), API::D3D12, API::D3D12, Format::Standard, false,
            false},
        {"RX 9070 older driver, D3D12", describe(vendorAMD, recentAMD - 1, "AMD Radeon RX 9070"), API::D3D12, API::D3D12, Format::Standard,
            false, true},
        {"RX 9070 under Vulkan", describe(vendorAMD, recentAMD - 1, "AMD Radeon RX 9070"), API::Automatic, API::Vulkan, Format::Standard,
            false, false},
        {"name test is case-sensitive", describe(vendorAMD, recentAMD, "amd radeon rx 9070"), API::Automatic, API::D3D12, Format::Standard,
            false, false},
        {"RX 7900 Automatic, prefers HDR", describe(vendorAMD, recentAMD, "AMD Radeon RX 7900"), API::Automatic, API::D3D12,
            Format::Automatic, true, true},
        {"RX 7900 (TM) Automatic, prefers HDR", describe(vendorAMD, recentAMD, "AMD Radeon(TM) RX 7600"), API::Automatic, API::D3D12,
            Format::Automatic, true, true},
        {"RX 7900 without HDR preference", describe(vendorAMD, recentAMD, "AMD Radeon RX 7900"), API::Automatic, API::D3D12,
            Format::Automatic, false, false},
        {"RX 7900 with Standard colour", describe(vendorAMD, recentAMD, "AMD Radeon RX 7900"), API::Automatic, API::D3D12,
            Format::Standard, true, false},
        {"RX 7900 with D3D12 configured", describe(vendorAMD, recentAMD, "AMD Radeon RX 7900"), API::D3D12, API::D3D12,
            Format::Automatic, true, false},
        {"Intel 2115, D3D12", describe(vendorIntel, driverVersion(31, 0, 101, 2115)), API::D3D12, API::D3D12, Format::Standard, false,
            true},
        {"Intel 2116", describe(vendorIntel, driverVersion(31, 0, 101, 2116)), API::D3D12, API::D3D12, Format::Standard, false, false},
        {"NVIDIA 7514, Automatic", describe(vendorNVIDIA, driverVersion(30, 0, 14, 7514)), API::Automatic, API::D3D12, Format::Standard,
            false, true},
        {"NVIDIA 7515, Automatic", describe(vendorNVIDIA, driverVersion(30, 0, 14, 7515)), API::Automatic, API::D3D12, Format::Standard,
            false, false},
        {"NVIDIA 7514, D3D12", describe(vendorNVIDIA, driverVersion(30, 0, 14, 7514)), API::D3D12, API::D3D12, Format::Standard, false,
            false},
        {"other vendor, any driver", describe(0x5143, 0), API::Automatic, API::D3D12, Format::Automatic, true, false},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so the HDR preference of one row cannot leak into the next.
        vantil::RenderDeviceCapabilities capabilities;
        capabilities.preferHDR = row.preferHDR;
        EXPECT_EQ(deviceWorkaroundApplies(row.description, capabilities, row.chosen, configured(row.configuredAPI, row.format)), row.expected)
            << row.what;
    }
    // Each of the four parts takes 16 bits, the first one highest: 24 is 0x0018, 20 is 0x0014,
    // 11016 is 0x2B08 and 5 is 0x0005. Packed this way, comparing two integers orders them as
    // versions, which the driver limits rely on.
    EXPECT_EQ(driverVersion(24, 20, 11016, 5), 0x001800142B080005u);
    EXPECT_EQ(driverVersion(31, 0, 101, 2116), 0x001F000000650844u);
}

// Enabled and Disabled win over vendor and driver. Automatic gives true except for NVIDIA under
// D3D12 from a certain driver on.
TEST(HardwareResolveTest, Table) {
    using Resolve = UserConfiguration::HardwareResolve;
    struct Row {
        Resolve configured;
        std::uint32_t vendor;
        std::uint64_t driver;
        API chosen;
        bool expected;
    };
    // The first NVIDIA driver for which Automatic gives up the hardware resolve under D3D12.
    // Subtracting 1 gives 32.0.15.6589, which still uses it.
    const std::uint64_t first = driverVersion(32, 0, 15, 6590);
    // The first four rows start from the one failing combination and change the driver, the API or
    // the vendor in turn, each of which brings the resolve back.
    const Row rows[] = {
        {Resolve::Automatic, vendorNVIDIA, first, API::D3D12, false},
        {Resolve::Automatic, vendorNVIDIA, first - 1, API::D3D12, true},
        {Resolve::Automatic, vendorNVIDIA, first, API::Vulkan, true},
        {Resolve::Automatic, vendorAMD, first, API::D3D12, true},
        {Resolve::Enabled, vendorNVIDIA, first, API::D3D12, true},
        {Resolve::Disabled, vendorAMD, 0, API::Vulkan, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hardwareResolveFor(row.configured, describe(row.vendor, row.driver), row.chosen), row.expected)
            << static_cast<int>(row.configured) << " " << std::hex << row.vendor << " " << row.driver;
    }
    // Pins the packed form of the limit: 32 is 0x20, 15 is 0x000F and 6590 is 0x19BE.
    EXPECT_EQ(first, 0x200000000F19BEu);
}

// An antialiasing mode is kept only if both sets of sample counts contain it. Otherwise the result
// is None, not the next lower mode.
TEST(MultisamplingClampTest, AnUnsupportedCountBecomesNone) {
    using AA = UserConfiguration::Antialiasing;
    using Counts = vantil::RenderSampleCounts;
    const Counts upTo4 = Counts::COUNT_1 | Counts::COUNT_2 | Counts::COUNT_4;
    const Counts upTo8 = upTo4 | Counts::COUNT_8;
    // 8X is in the first set but not the second. Both sets contain 4, yet the answer is None and
    // not MSAA4X.
    EXPECT_EQ(supportedAntialiasing(AA::MSAA8X, upTo8, upTo4), AA::None);
    // The same with the sets exchanged, so an implementation that looked at just one argument
    // would fail here or above.
    EXPECT_EQ(supportedAntialiasing(AA::MSAA8X, upTo4, upTo8), AA::None);
    EXPECT_EQ(supportedAntialiasing(AA::MSAA8X, upTo8, upTo8), AA::MSAA8X);
    EXPECT_EQ(supportedAntialiasing(AA::MSAA4X, upTo8, upTo4), AA::MSAA4X);
    EXPECT_EQ(supportedAntialiasing(AA::None, Counts::COUNT_1, Counts::COUNT_1), AA::None);
    EXPECT_EQ(swapChainTextureCount(1), 3u);
    EXPECT_EQ(swapChainTextureCount(0), 2u);
}

// Interfaces made per API by the test, with what each was asked.
class FakeFactory {
public:
    // No entry for an API: no interface.
    std::map<API, RenderDeviceDescription> devices;
    // No entry means the interface does make devices. False gives an interface whose createDevice
    // returns null, which is a different failure from having no interface at all.
    std::map<API, bool> makesDevices;
    // Without an entry the format stays at its default, which does not trigger the exchange for
    // Vulkan that DXIL does.
    std::map<API, vantil::RenderShaderFormat> formats;
    // In order of asking, including APIs that have no entry, so tests can check both the fall-back
    // order and that nothing further was tried.
    std::vector<API> requests;

    // The lambda holds `this`, so the FakeFactory must outlive it and stay in place. The maps are
    // read when an interface is asked for, so a test can edit them between two choices.
    InterfaceFactory factory() {
        return [this](API api) -> std::unique_ptr<vantil::RenderInterface> {
            requests.push_back(api);
            const auto found = devices.find(api);
            if (found == devices.end()) {
                return nullptr;
            }
            // The null interface makes the devices pure descriptions, so no graphics driver is
            // needed.
            auto made = std::make_unique<test::DescribedInterface>(nullptr, found->second);
            // The count test must come first: operator[] would insert false for a missing API and
            // so turn the default from making devices into refusing them.
            made->makeDevices = makesDevices.count(api) == 0 || makesDevices[api];
            if (const auto format = formats.find(api); format != formats.end()) {
                made->capabilities.shaderFormat = format->second;
            }
            return made;
        };
    }
};

// Holds the interface and device along with the captured text, so tests can still query the device
// after the call.
struct Choice {
    DeviceChoice choice;
    std::string out;
    std::string err;
};

Choice choose(const UserConfiguration& configuration, API chosen, FakeFactory& fake) {
    Choice result;
    // Captured apart because the tests expect device details on stdout and failures on stderr.
    // GoogleTest allows one capture per stream at a time, so both are ended before returning and
    // choose can be called again in the same test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.choice = chooseDevice(configuration, chosen, fake.factory());
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

TEST(DeviceChoiceTest, AutomaticFallsBackOnceToTheOtherAPI) {
    FakeFactory fake;
    fake.devices[API::D3D12] = describe(vendorAMD, driverVersion(32, 0, 31041, 1005), "D3D12 GPU");
    fake.devices[API::Vulkan] = describe(vendorAMD, driverVersion(32, 0, 31041, 1005), "Vulkan GPU");
    // The D3D12 interface exists but gives no device, so the fall-back here starts from a missing
    // device; the second half starts from a missing interface.
    fake.makesDevices[API::D3D12] = false;
    const Choice made = choose(configured(API::Automatic), API::D3D12, fake);
    EXPECT_EQ(made.choice.result, SetupResult::Success);
    EXPECT_EQ(made.choice.chosenGraphicsAPI, API::Vulkan);
    ASSERT_NE(made.choice.device, nullptr);
    EXPECT_EQ(made.choice.device->getDescription().name, "Vulkan GPU");
    EXPECT_EQ(made.err, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
    // Only the Vulkan device is listed, as D3D12 never produced one. The version is the packed
    // number without leading zeros: 0x20, 0x0000, 0x7941 and 0x03ed stand for 32.0.31041.1005.
    EXPECT_EQ(made.out, "Device Name: Vulkan GPU\nDevice Vendor: 0x1002\nDriver Version: 0x200000794103ed\n");
    EXPECT_EQ(fake.requests, (std::vector<API> {API::D3D12, API::Vulkan}));

    // The other direction, and never a second fall-back.
    FakeFactory none;
    // This factory knows no API, so both attempts fail. Two requests and a single fall-back line
    // show that the choice does not swing back to Vulkan.
    const Choice failed = choose(configured(API::Automatic), API::Vulkan, none);
    EXPECT_EQ(failed.choice.result, SetupResult::GraphicsAPINotFound);
    EXPECT_EQ(failed.err, "Unable to initialize a Vulkan device. Falling back to D3D12.\nUnable to initialize graphics API.\n");
    EXPECT_EQ(none.requests, (std::vector<API> {API::Vulkan, API::D3D12}));
}

TEST(DeviceChoiceTest, AnExplicitAPIDoesNotFallBack) {
    FakeFactory fake;
    fake.devices[API::D3D12] = describe(vendorAMD, 0);
    // Vulkan would work if it were asked, so the single request checked below proves that it was
    // not tried.
    fake.devices[API::Vulkan] = describe(vendorAMD, 0);
    fake.makesDevices[API::D3D12] = false;
    const Choice made = choose(configured(API::D3D12), API::D3D12, fake);
    EXPECT_EQ(made.choice.result, SetupResult::GraphicsDeviceNotFound);
    EXPECT_EQ(made.err, "Unable to find compatible graphics device.\n");
    EXPECT_EQ(fake.requests, std::vector<API> {API::D3D12});
    // The interface is kept in the result although no device was found with it.
    EXPECT_NE(made.choice.renderInterface, nullptr);
}

TEST(DeviceChoiceTest, MetalAndUnknownAPIsAreInvalid) {
    FakeFactory fake;
    const Choice metal = choose(configured(API::Metal), API::Metal, fake);
    EXPECT_EQ(metal.choice.result, SetupResult::InvalidGraphicsAPI);
    EXPECT_EQ(metal.err, "Metal is not supported on this platform. Please select a different Graphics API.\n");
    // The configuration names a valid API, so it is the `chosen` argument that gets rejected.
    const Choice unknown = choose(configured(API::D3D12), static_cast<API>(7), fake);
    EXPECT_EQ(unknown.choice.result, SetupResult::InvalidGraphicsAPI);
    EXPECT_EQ(unknown.err, "Unknown Graphics API specified in configuration.\n");
    // Both calls share this factory, and an empty list shows that they were refused before any
    // interface was asked for.
    EXPECT_TRUE(fake.requests.empty());
}

TEST(DeviceChoiceTest, AWorkaroundReplacesTheD3D12DeviceWithAVulkanOne) {
    FakeFactory fake;
    // 2115 is the last Intel driver the workaround covers; 2116 would keep the D3D12 device.
    fake.devices[API::D3D12] = describe(vendorIntel, driverVersion(31, 0, 101, 2115), "Intel D3D12");
    fake.devices[API::Vulkan] = describe(vendorIntel, driverVersion(31, 0, 101, 2115), "Intel Vulkan");
    // Explicit D3D12 still falls back for this driver.
    const Choice made = choose(configured(API::D3D12), API::D3D12, fake);
    EXPECT_EQ(made.choice.result, SetupResult::Success);
    EXPECT_EQ(made.choice.chosenGraphicsAPI, API::Vulkan);
    EXPECT_EQ(made.choice.device->getDescription().name, "Intel Vulkan");
    // The D3D12 device was created and listed before the workaround replaced it, and the Vulkan
    // device gets no listing of its own. This notice goes to stdout, unlike the fall-back after a
    // failed start, which goes to stderr.
    EXPECT_EQ(made.out, "Device Name: Intel D3D12\nDevice Vendor: 0x8086\nDriver Version: 0x1f000000650843\n"
                        "Falling back to Vulkan due to device workaround.\n");
    EXPECT_EQ(made.err, "");

    // No Vulkan interface, then none of its devices.
    fake.devices.erase(API::Vulkan);
    // The D3D12 device exists but may not be used, so a missing Vulkan interface ends the choice
    // with an error instead of returning to D3D12.
    EXPECT_EQ(choose(configured(API::D3D12), API::D3D12, fake).choice.result, SetupResult::GraphicsAPINotFound);
    fake.devices[API::Vulkan] = describe(vendorIntel, 0);
    // Now the interface is there and its device is not, which must give the device error instead
    // of the API error.
    fake.makesDevices[API::Vulkan] = false;
    const Choice noDevice = choose(configured(API::D3D12), API::D3D12, fake);
    EXPECT_EQ(noDevice.choice.result, SetupResult::GraphicsDeviceNotFound);
    EXPECT_EQ(noDevice.err, "Unable to find compatible graphics device.\n");
}

// The renderer's programs exist as SPIR-V only: a device whose interface
// takes DXIL would show a window without a picture, so it is exchanged for
// Vulkan with one message, configured or automatic.
TEST(DeviceChoiceTest, ADXILDeviceIsExchangedForVulkanWithOneMessage) {
    const std::string message = "The renderer's shaders have no Direct3D 12 form in this build. Falling back to Vulkan.\n";
    // With D3D12 configured explicitly the exchange still happens, although an explicit API does
    // not fall back when its device is merely missing.
    for (const API configuredAPI : {API::Automatic, API::D3D12}) {
        // A new factory for each pass, so the request list checked at the end holds this pass
        // alone.
        FakeFactory fake;
        fake.devices[API::D3D12] = describe(vendorAMD, driverVersion(32, 0, 31041, 1005), "D3D12 GPU");
        fake.devices[API::Vulkan] = describe(vendorAMD, driverVersion(32, 0, 31041, 1005), "Vulkan GPU");
        fake.formats[API::D3D12] = vantil::RenderShaderFormat::DXIL;
        fake.formats[API::Vulkan] = vantil::RenderShaderFormat::SPIRV;
        const Choice made = choose(configured(configuredAPI), API::D3D12, fake);
        EXPECT_EQ(made.choice.result, SetupResult::Success);
        EXPECT_EQ(made.choice.chosenGraphicsAPI, API::Vulkan);
        ASSERT_NE(made.choice.device, nullptr);
        // The interface must be exchanged together with the device; a Vulkan device beside the old
        // DXIL interface would pass the API check above.
        EXPECT_EQ(made.choice.renderInterface->getCapabilities().shaderFormat, vantil::RenderShaderFormat::SPIRV);
        EXPECT_EQ(made.err, message);
        // The D3D12 device is not listed, which differs from the workaround case, where its
        // details are printed first.
        EXPECT_EQ(made.out, "Device Name: Vulkan GPU\nDevice Vendor: 0x1002\nDriver Version: 0x200000794103ed\n");
        EXPECT_EQ(fake.requests, (std::vector<API> {API::D3D12, API::Vulkan}));
    }

    // Without Vulkan the choice fails rather than keep a device that cannot
    // draw.
    FakeFactory noVulkan;
    noVulkan.devices[API::D3D12] = describe(vendorAMD, 0);
    noVulkan.formats[API::D3D12] = vantil::RenderShaderFormat::DXIL;
    const Choice failed = choose(configured(API::Automatic), API::D3D12, noVulkan);
    EXPECT_EQ(failed.choice.result, SetupResult::GraphicsAPINotFound);
    // The exchange is announced before Vulkan is tried, so its message comes first and the failure
    // follows.
    EXPECT_EQ(failed.err, message + "Unable to initialize graphics API.\n");
}

// Follows the resolve flag through two NVIDIA drivers, one that loses its D3D12 device to the
// workaround and one that keeps it.
TEST(DeviceChoiceTest, TheHardwareResolveFlagOutlivesTheWorkaround) {
    FakeFactory fake;
    // NVIDIA 30.0.14.7514 under Automatic: faulty resolve is not asked
    // (driver too old), the workaround applies and the flag stays.
    fake.devices[API::D3D12] = describe(vendorNVIDIA, driverVersion(30, 0, 14, 7514));
    fake.devices[API::Vulkan] = describe(vendorNVIDIA, driverVersion(30, 0, 14, 7514));
    Choice made = choose(configured(API::Automatic), API::D3D12, fake);
    EXPECT_EQ(made.choice.chosenGraphicsAPI, API::Vulkan);
    // 30.0.14.7514 is below 32.0.15.6590, where Automatic starts giving up the resolve, so the
    // flag is true and remains so after the change to Vulkan.
    EXPECT_TRUE(made.choice.hardwareResolve);

    // A recent NVIDIA D3D12 driver keeps its device but loses the resolve.
    fake.devices[API::D3D12] = describe(vendorNVIDIA, driverVersion(32, 0, 15, 6590));
    made = choose(configured(API::Automatic), API::D3D12, fake);
    EXPECT_EQ(made.choice.chosenGraphicsAPI, API::D3D12);
    EXPECT_FALSE(made.choice.hardwareResolve);
}

} // namespace
} // namespace Ostrel
