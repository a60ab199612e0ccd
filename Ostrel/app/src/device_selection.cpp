/*
 * Chooses the graphics API and opens the device the renderer will use, moving to another API when
 * the first cannot serve. An interface may be made early on a background thread and later taken or
 * released; a mutex guards that record, and joining the thread comes before its result is read.
 * chooseDevice creates interface and device through the factory it is given, falls back under the
 * Automatic setting, and exchanges a D3D12 device for Vulkan when shaders or a device workaround
 * call for it. Callers must check the result in the returned DeviceChoice before using its device.
 */
#include "ostrel/app/device_selection.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app_state_internal.h"
#include "ostrel/render/shader_library.h"
#include "vantil/vulkan/vulkan_interface.h"
#ifdef _WIN32
#include "vantil/d3d12/d3d12_interface.h"
#endif

namespace Ostrel {

using GraphicsAPI = UserConfiguration::GraphicsAPI;

namespace {

// Never destroyed (it lives in the application's record): a thread still
// running at the process's end must not find it gone, and the interface it
// may hold is released by endInterfaceAhead while the libraries it uses
// still exist.
detail::InterfaceAhead& interfaceAhead() {
    return detail::appState().interfaceAhead;
}

} // namespace

// Starts making the interface for whatever API Automatic resolves to and returns without waiting.
// Calling it again does nothing while a thread is unjoined or a finished interface is still
// untaken.
void makeInterfaceAhead() {
    detail::InterfaceAhead& ahead = interfaceAhead();
    std::lock_guard lock(ahead.mutex);
    // The order of the tests matters: the thread writes made without the lock, so made may be read
    // only once no thread is left to join.
    if (ahead.thread.joinable() || ahead.made != nullptr) {
        return;
    }
    ahead.api = UserConfiguration::resolveGraphicsAPI(GraphicsAPI::Automatic);
    // The thread gets its own copy of the API and never takes the mutex, so the functions below
    // can join it while holding the lock.
    ahead.thread = std::thread([&ahead, api = ahead.api] { ahead.made = createRenderInterface(api); });
}

// Waits for the thread and hands its interface over to the caller. Null means that none was made,
// that creation failed, that it was already taken, or that it was made for another API; in the
// last case it stays in the record until endInterfaceAhead() releases it.
std::unique_ptr<vantil::RenderInterface> takeInterfaceMadeAhead(GraphicsAPI api) {
    detail::InterfaceAhead& ahead = interfaceAhead();
    std::lock_guard lock(ahead.mutex);
    ahead.join();
    if (ahead.api != api) {
        return nullptr;
    }
    return std::move(ahead.made);
}

void endInterfaceAhead() {
    detail::InterfaceAhead& ahead = interfaceAhead();
    // Declared outside the locked block, so the interface is destroyed after the mutex is
    // released.
    std::unique_ptr<vantil::RenderInterface> left;
    {
        std::lock_guard lock(ahead.mutex);
        ahead.join();
        left = std::move(ahead.made);
    }
}

// Null covers an API without a backend here, such as D3D12 outside Windows. Automatic also ends in
// the default branch, so it has to be resolved to a real API before the call.
std::unique_ptr<vantil::RenderInterface> createRenderInterface(GraphicsAPI api) {
    switch (api) {
    case GraphicsAPI::Vulkan:
        return vantil::createVulkanInterface();
    case GraphicsAPI::D3D12:
#ifdef _WIN32
        return vantil::createD3D12Interface();
#else
        return nullptr;
#endif
    default:
        return nullptr;
    }
}

// An explicit Enabled or Disabled wins, even on a driver known to misbehave; only the remaining
// setting looks at the vendor, API and driver.
bool hardwareResolveFor(UserConfiguration::HardwareResolve configured, const vantil::RenderDeviceDescription& description, GraphicsAPI chosen) {
    switch (configured) {
    case UserConfiguration::HardwareResolve::Disabled:
        return false;
    case UserConfiguration::HardwareResolve::Enabled:
        return true;
    default:
        break;
    }
    // NVIDIA's Direct3D 12 resolve misbehaves from driver 32.0.15.6590 on.
    constexpr std::uint64_t firstFaultyDriver = driverVersion(32, 0, 15, 6590);
    // Adding 1 makes the bound inclusive: driver 32.0.15.6590 itself counts as faulty, since its
    // value plus 1 exceeds the limit.
    const bool faulty = description.vendorId == vendorNVIDIA && chosen == GraphicsAPI::D3D12 && description.driverVersion + 1 > firstFaultyDriver;
    return !faulty;
}

// Tells whether a D3D12 device should be given up for Vulkan. Some rules hold even when the user
// asked for D3D12, others only under Automatic. For any other API it is false, so a choice already
// moved to Vulkan is not moved again.
bool deviceWorkaroundApplies(const vantil::RenderDeviceDescription& description, const vantil::RenderDeviceCapabilities& capabilities,
    GraphicsAPI chosen, const UserConfiguration& configuration) {
    if (chosen != GraphicsAPI::D3D12) {
        return false;
    }
    const bool automatic = configuration.graphicsAPI == GraphicsAPI::Automatic;
    const std::string& name = description.name;
    const auto contains = [&name](const char* text) { return name.find(text) != std::string::npos; };
    const std::uint64_t driver = description.driverVersion;
    switch (description.vendorId) {
    case vendorAMD:
        // Applies to every AMD device, whatever the configuration; the named version itself
        // passes.
        if (driver < driverVersion(24, 20, 11016, 5)) {
            return true;
        }
        // For these cards an old driver is enough by itself, while Automatic picks Vulkan whatever
        // the driver. An explicit D3D12 setting is therefore kept from 32.0.31041.1005 on.
        if (contains("AMD Radeon RX 90") && (driver < driverVersion(32, 0, 31041, 1005) || automatic)) {
            return true;
        }
        // Both spellings of the name are tried because the search is for exact text. All the
        // conditions must hold, so choosing an internal colour format explicitly keeps D3D12.
        return automatic && (contains("AMD Radeon RX 7") || contains("AMD Radeon(TM) RX 7")) &&
            configuration.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic && capabilities.preferHDR;
    case vendorIntel:
        return driver < driverVersion(31, 0, 101, 2116);
    case vendorNVIDIA:
        // Unlike the AMD and Intel limits, this one is inclusive: 30.0.14.7514 still falls back.
        return automatic && driver <= driverVersion(30, 0, 14, 7514);
    default:
        return false;
    }
}

// Keeps the configured mode only if colour and depth targets both support its sample count; it
// does not try a lower one. Each count is its own bit: with colour counts 7 (1, 2, 4) and depth
// counts 3 (1, 2), the common mask is 3, so 4 samples give 3 & 4 = 0 and the result is None.
UserConfiguration::Antialiasing supportedAntialiasing(
    UserConfiguration::Antialiasing configured, vantil::RenderSampleCounts colorCounts, vantil::RenderSampleCounts depthCounts) {
    const std::uint32_t count = UserConfiguration::msaaSampleCountFor(configured);
    const std::uint32_t both = static_cast<std::uint32_t>(colorCounts) & static_cast<std::uint32_t>(depthCounts);
    return (both & count) != 0 ? configured : UserConfiguration::Antialiasing::None;
}

namespace {

// Creates the interface and its device for one API. InvalidGraphicsAPI for
// an API that is neither D3D12 nor Vulkan; Success otherwise, even when the
// interface or the device could not be made (the caller looks).
SetupResult createInterfaceAndDevice(GraphicsAPI api, const InterfaceFactory& factory, DeviceChoice& choice) {
    switch (api) {
    case GraphicsAPI::D3D12:
    case GraphicsAPI::Vulkan:
        choice.renderInterface = factory ? factory(api) : nullptr;
        break;
    case GraphicsAPI::Metal:
        std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
        return SetupResult::InvalidGraphicsAPI;
    default:
        std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
        return SetupResult::InvalidGraphicsAPI;
    }
    if (choice.renderInterface != nullptr) {
        choice.device = choice.renderInterface->createDevice(std::string());
    }
    return SetupResult::Success;
}

// No interface or no device: the message and the result.
SetupResult checkInterfaceAndDevice(const DeviceChoice& choice) {
    // Tested before the device, because a missing interface also leaves the device null and would
    // otherwise be reported as the wrong failure.
    if (choice.renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    if (choice.device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }
    return SetupResult::Success;
}

// Replaces the choice's interface and device with Vulkan ones.
SetupResult replaceWithVulkan(const InterfaceFactory& factory, DeviceChoice& choice) {
    // The device is released before the interface that created it. chosenGraphicsAPI becomes
    // Vulkan even if creation then fails, so the choice names the API last tried.
    choice.device.reset();
    choice.renderInterface = factory ? factory(GraphicsAPI::Vulkan) : nullptr;
    choice.chosenGraphicsAPI = GraphicsAPI::Vulkan;
    if (choice.renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    choice.device = choice.renderInterface->createDevice(std::string());
    if (choice.device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }
    return SetupResult::Success;
}

} // namespace

// Takes an already resolved API in chosen, while configuration still says whether the user left
// the choice open, which is what permits the first fallback. An empty factory yields no interface
// and ends as GraphicsAPINotFound. On every early return the result holds the reason.
DeviceChoice chooseDevice(const UserConfiguration& configuration, GraphicsAPI chosen, const InterfaceFactory& factory) {
    DeviceChoice choice;
    choice.chosenGraphicsAPI = chosen;
    choice.result = createInterfaceAndDevice(chosen, factory, choice);
    if (choice.result != SetupResult::Success) {
        return choice;
    }
    // One fall-back to the other API, never a second.
    if (configuration.graphicsAPI == GraphicsAPI::Automatic && choice.device == nullptr) {
        if (choice.chosenGraphicsAPI == GraphicsAPI::D3D12) {
            std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
            choice.chosenGraphicsAPI = GraphicsAPI::Vulkan;
        } else if (choice.chosenGraphicsAPI == GraphicsAPI::Vulkan) {
            std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
            choice.chosenGraphicsAPI = GraphicsAPI::D3D12;
        }
        // Drops the failed interface before the other API is started. If that one yields nothing
        // either, the check below reports whether the interface or the device is missing.
        choice.renderInterface.reset();
        choice.result = createInterfaceAndDevice(choice.chosenGraphicsAPI, factory, choice);
        if (choice.result != SetupResult::Success) {
            return choice;
        }
    }
    choice.result = checkInterfaceAndDevice(choice);
    if (choice.result != SetupResult::Success) {
        return choice;
    }
    // A device the renderer has no programs for would open a window without
    // a picture: the renderer's programs exist as SPIR-V only in this build
    // (no DXIL compiler here), so a DXIL device is exchanged for Vulkan,
    // whatever the configuration asked.
    if (choice.renderInterface->getCapabilities().shaderFormat == vantil::RenderShaderFormat::DXIL &&
        !ShaderLibrary::hasProgramsFor(vantil::RenderShaderFormat::DXIL)) {
        std::fprintf(stderr, "The renderer's shaders have no Direct3D 12 form in this build. Falling back to Vulkan.\n");
        choice.result = replaceWithVulkan(factory, choice);
        if (choice.result != SetupResult::Success) {
            return choice;
        }
    }

    // The reference may point into the device, so nothing reads it once replaceWithVulkan() below
    // has destroyed that device. The printed lines describe the device held before that exchange.
    const vantil::RenderDeviceDescription& description = choice.device->getDescription();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendorId);
    std::printf("Driver Version: 0x%" PRIx64 "\n", description.driverVersion);
    std::fflush(stdout);

    // Still right if the workaround below changes the API: under the driver-dependent setting
    // Vulkan always gives true, and the NVIDIA drivers exchanged there, up to 30.0.14.7514, lie
    // below the range where D3D12 gives false.
    choice.hardwareResolve = hardwareResolveFor(configuration.hardwareResolve, description, choice.chosenGraphicsAPI);

    if (deviceWorkaroundApplies(description, choice.device->getCapabilities(), choice.chosenGraphicsAPI, configuration)) {
        std::printf("Falling back to Vulkan due to device workaround.\n");
        std::fflush(stdout);
        // A failure here is not undone: the D3D12 device is already gone, and the returned result
        // carries the error.
        choice.result = replaceWithVulkan(factory, choice);
    }
    return choice;
}

} // namespace Ostrel
