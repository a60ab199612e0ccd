#pragma once
// How the renderer application picks its graphics interface and device, and
// the decisions it takes from the device it got: the one fall-back between
// the two APIs, the table of device workarounds, the hardware-resolve rule,
// the MSAA clamp and the swap chain's image count.
//
// Everything here is a function of the configuration and of what the device
// describes, so it runs on fake descriptions and interface factories in
// tests; the application (application.h) calls it during its set-up.

#include <cstdint>
#include <functional>
#include <memory>

#include "ostrel/settings/user_configuration.h"
#include "vantil/render_interface.h"

namespace Ostrel {

// The application's set-up result; the UI's render context passes the number
// on unchanged.
enum class SetupResult : std::uint32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPINotFound = 3,
    GraphicsDeviceNotFound = 4,
};

// Makes the render interface of an API (D3D12 or Vulkan); null when it
// cannot be made.
using InterfaceFactory = std::function<std::unique_ptr<vantil::RenderInterface>(UserConfiguration::GraphicsAPI api)>;

// The program's factory: the Vulkan interface, and the Direct3D 12 one where
// it is built (Windows); null for any other API.
std::unique_ptr<vantil::RenderInterface> createRenderInterface(UserConfiguration::GraphicsAPI api);

// The program's interface made ahead: makeInterfaceAhead() starts making, on
// a thread of its own, the interface of the API an automatic choice resolves
// to (which opens the graphics driver: its libraries loaded, relocated and
// initialised), while the program's start-up goes on; the application's
// set-up through the program's services takes it (takeInterfaceMadeAhead,
// waiting for it when it is not made yet) instead of making one. A set-up
// for another API takes nothing and makes its own. endInterfaceAhead() waits
// for the thread and releases an interface no set-up took; the program calls
// it after the runtime returned. Thread: the three may be called from any
// thread; one interface is made ahead per call of makeInterfaceAhead (a
// second call while one is held does nothing).
void makeInterfaceAhead();
std::unique_ptr<vantil::RenderInterface> takeInterfaceMadeAhead(UserConfiguration::GraphicsAPI api);
void endInterfaceAhead();

// Driver versions are four 16-bit fields, the most significant first.
constexpr std::uint64_t driverVersion(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return (std::uint64_t(a) << 48) | (std::uint64_t(b) << 32) | (std::uint64_t(c) << 16) | d;
}

inline constexpr std::uint32_t vendorAMD = 0x1002;
inline constexpr std::uint32_t vendorIntel = 0x8086;
inline constexpr std::uint32_t vendorNVIDIA = 0x10DE;

// Whether multisampled targets use the device's own resolve: the setting,
// and for Automatic yes except on NVIDIA under Direct3D 12 with a driver from
// 32.0.15.6590 on.
bool hardwareResolveFor(UserConfiguration::HardwareResolve configured, const vantil::RenderDeviceDescription& description,
    UserConfiguration::GraphicsAPI chosen);

// Whether a Direct3D 12 device must be given up for Vulkan (the known driver
// faults, by vendor, name and driver version). `configuration` is the
// configured record (its graphicsAPI and internalColorFormat are read).
bool deviceWorkaroundApplies(const vantil::RenderDeviceDescription& description, const vantil::RenderDeviceCapabilities& capabilities,
    UserConfiguration::GraphicsAPI chosen, const UserConfiguration& configuration);

// The configured antialiasing when both the colour and the depth format
// support its sample count, else None.
UserConfiguration::Antialiasing supportedAntialiasing(
    UserConfiguration::Antialiasing configured, vantil::RenderSampleCounts colorCounts, vantil::RenderSampleCounts depthCounts);

// Three swap-chain images with display buffering 1, two otherwise.
constexpr std::uint32_t swapChainTextureCount(std::int32_t displayBuffering) {
    return displayBuffering == 1 ? 3 : 2;
}

// What the device choice leaves the application.
struct DeviceChoice {
    SetupResult result = SetupResult::Success;
    std::unique_ptr<vantil::RenderInterface> renderInterface;
    std::unique_ptr<vantil::RenderDevice> device;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    bool hardwareResolve = true;
};

// Creates the interface and device for `chosen` (the configured API already
// resolved), with the one fall-back of a configured Automatic to the other
// API, exchanges a device whose interface takes DXIL for a Vulkan one (the
// renderer's programs exist as SPIR-V only; one message on standard error,
// whatever API was configured), prints the device's name, vendor and
// driver, works out the
// hardware-resolve flag and applies the device workarounds (a D3D12 device
// they match is replaced by a Vulkan one). Messages go to standard error
// (failures, the fall-back) and standard output (the device, the
// workaround). On a failure the interface and device made so far stay in
// the result.
DeviceChoice chooseDevice(const UserConfiguration& configuration, UserConfiguration::GraphicsAPI chosen, const InterfaceFactory& factory);

} // namespace Ostrel
