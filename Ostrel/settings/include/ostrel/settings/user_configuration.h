#pragma once
// The renderer's persistent settings record and its JSON form ("ostrel.json"
// in the renderer's data folder, used only while the application's
// configuration file is turned on).
//
// A plain value record, copied by value: the application keeps the live one
// (read and changed on the graphics thread only) and hands copies to the
// workload and present threads through their shared state. The live one is
// the program's only record of these settings: its host changes it in place
// (the UI's render context fills it from the runtime's graphics settings)
// rather than keeping a copy of its own.
//
// JSON form: a root object whose member "configuration" holds the twenty
// fields under their own names; enumerations as the strings of their
// enumerators, the three integers and three floating values as numbers, the
// three flags as booleans. Written with 4-space indentation, keys in byte
// order, and one final newline. Reading takes each present key and the fresh
// record's default for each absent one; an enumeration string that is none of
// its table's gives the table's first enumerator. A syntax or type error
// prints "JSON parsing error: <message>" and leaves every field at its
// default. Reading does not validate; the caller does.

#include <cstdint>
#include <iosfwd>

#include <nlohmann/json_fwd.hpp>

namespace Ostrel {

// What the workload thread derives for a frame from the record, the frame's
// framebuffer size and the last published swap-chain size.
struct FrameParameters {
    double aspectRatio = 0.0;    // target width-to-height ratio of the picture
    double extendedShare = 0.0;  // 0 to 1: how far extended-GBI games may draw into the widened picture
    double scaleX = 1.0;         // resolution scale of the render targets
    double scaleY = 1.0;
    std::int32_t downsampleMultiplier = 1;
    std::uint32_t presentationRate = 0; // Hz; 0 = no rate of the renderer's own
};

struct UserConfiguration {
    enum class GraphicsAPI : std::uint32_t { D3D12, Vulkan, Metal, Automatic };
    enum class Resolution : std::uint32_t { Original, WindowIntegerScale, Manual };
    enum class Antialiasing : std::uint32_t { None, MSAA2X, MSAA4X, MSAA8X };
    enum class Filtering : std::uint32_t { Nearest, Linear, AntiAliasedPixelScaling };
    enum class AspectRatio : std::uint32_t { Original, Expand, Manual };
    enum class Upscale2D : std::uint32_t { Original, ScaledOnly, All };
    enum class RefreshRate : std::uint32_t { Original, Display, Manual };
    enum class InternalColorFormat : std::uint32_t { Standard, High, Automatic };
    enum class HardwareResolve : std::uint32_t { Disabled, Enabled, Automatic };
    enum class PresentWait : std::uint32_t { Disabled, Enabled, Automatic };

    // 16/9 and 0.1 as single-precision values widened to double, as the file
    // carries them.
    static constexpr double defaultAspectTarget = static_cast<double>(16.0f / 9.0f);
    static constexpr double minimumAspectTarget = static_cast<double>(0.1f);

    // Read only at set-up: the device's graphics interface.
    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    // How the internal resolution scale is chosen.
    Resolution resolution = Resolution::WindowIntegerScale;
    // Read only at set-up: 1 = three swap-chain images, 0 = two.
    std::int32_t displayBuffering = 0;
    Antialiasing antialiasing = Antialiasing::None;
    // The scale with `resolution` Manual.
    double resolutionMultiplier = 2.0;
    std::int32_t downsampleMultiplier = 1;
    // Read by the present thread when it draws the picture into the swap chain.
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = defaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = defaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    std::int32_t refreshRateTarget = 60;
    // Read only at set-up: the render targets' colour format.
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    // Read only at set-up: whether the swap chain waits for presents.
    PresentWait presentWait = PresentWait::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    // Clamps every field into its range (bounds inclusive); Metal becomes
    // Automatic. The three flags are left alone.
    void validate();

    // 2, 4 or 8 for MSAA2X, MSAA4X, MSAA8X; 1 for anything else.
    std::uint32_t msaaSampleCount() const { return msaaSampleCountFor(antialiasing); }
    static std::uint32_t msaaSampleCountFor(Antialiasing antialiasing);

    // The API itself unless it is Automatic. Automatic is Vulkan where no
    // Direct3D 12 exists (every build but Windows) or under Wine, else D3D12.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);
    // False for Metal only.
    static bool isGraphicsAPISupported(GraphicsAPI api);

    // Replaces the record with the stream's document (Reading above). False
    // after a JSON error (the record then holds the defaults) or a hard
    // input/output failure of the stream.
    bool read(std::istream& stream);
    // Writes the record (an enumeration outside its table as the table's first
    // string) and flushes; false when the stream failed.
    bool write(std::ostream& stream) const;

    // The frame parameters for a framebuffer of frameWidth × frameHeight (0 ×
    // 0 when the VI shows nothing: taken as 4:3 and 240 lines) in a swap
    // chain of swapChainWidth × swapChainHeight (0 while unknown), on a
    // display of displayRefreshRate Hz (0 while unknown).
    FrameParameters deriveFrameParameters(std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t swapChainWidth,
                                          std::uint32_t swapChainHeight, std::uint32_t displayRefreshRate) const;

    friend bool operator==(const UserConfiguration&, const UserConfiguration&) = default;
};

// Conversions the JSON library finds by argument-dependent lookup.
void to_json(nlohmann::json& json, const UserConfiguration& config);
void from_json(const nlohmann::json& json, UserConfiguration& config);

#define OSTREL_DECLARE_ENUM_JSON(Type)                                \
    void to_json(nlohmann::json& json, UserConfiguration::Type value); \
    void from_json(const nlohmann::json& json, UserConfiguration::Type& value);
OSTREL_DECLARE_ENUM_JSON(GraphicsAPI)
OSTREL_DECLARE_ENUM_JSON(Resolution)
OSTREL_DECLARE_ENUM_JSON(Antialiasing)
OSTREL_DECLARE_ENUM_JSON(Filtering)
OSTREL_DECLARE_ENUM_JSON(AspectRatio)
OSTREL_DECLARE_ENUM_JSON(Upscale2D)
OSTREL_DECLARE_ENUM_JSON(RefreshRate)
OSTREL_DECLARE_ENUM_JSON(InternalColorFormat)
OSTREL_DECLARE_ENUM_JSON(HardwareResolve)
OSTREL_DECLARE_ENUM_JSON(PresentWait)
#undef OSTREL_DECLARE_ENUM_JSON

} // namespace Ostrel
