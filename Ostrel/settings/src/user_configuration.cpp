/*
 * Loads and saves the user's settings as JSON, brings them into range and works out from them how
 * a frame is scaled and presented. read() parses a stream and hands the "configuration" member to
 * from_json, which builds a fresh record and copies it over once it is complete; write() goes the
 * other way through to_json. Loading converts types but does not limit values: that is the job of
 * validate(), a separate call. deriveFrameParameters changes nothing in the record and combines
 * the settings with the sizes and display rate passed in.
 */
#include "ostrel/settings/user_configuration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

// Whether this build has a Direct3D 12 backend (set by the build: Windows only).
#ifndef OSTREL_HAS_D3D12
#error "OSTREL_HAS_D3D12 must be defined by the build"
#endif

namespace Ostrel {

using json = nlohmann::json;
using Config = UserConfiguration;

namespace {

// ---- Enumerations and their strings ----------------------------------------------

template <typename E> struct EnumNames;
// In these tables the position of a string is the numeric value of its enumerator, and the table's
// length is the upper limit used by clampEnum. A new enumerator therefore needs its string at the
// matching position. The strings are also what saved files contain: after a rename, the old
// spelling reads as the first enumerator.
template <> struct EnumNames<Config::GraphicsAPI> {
    // "Metal" has to keep its place even though validate() replaces that choice, because removing
    // it would move "Automatic" from 3 to 2.
    static constexpr std::array<const char*, 4> names{"D3D12", "Vulkan", "Metal", "Automatic"};
};
template <> struct EnumNames<Config::Resolution> {
    static constexpr std::array<const char*, 3> names{"Original", "WindowIntegerScale", "Manual"};
};
template <> struct EnumNames<Config::Antialiasing> {
    static constexpr std::array<const char*, 4> names{"None", "MSAA2X", "MSAA4X", "MSAA8X"};
};
template <> struct EnumNames<Config::Filtering> {
    static constexpr std::array<const char*, 3> names{"Nearest", "Linear", "AntiAliasedPixelScaling"};
};
template <> struct EnumNames<Config::AspectRatio> {
    static constexpr std::array<const char*, 3> names{"Original", "Expand", "Manual"};
};
template <> struct EnumNames<Config::Upscale2D> {
    static constexpr std::array<const char*, 3> names{"Original", "ScaledOnly", "All"};
};
template <> struct EnumNames<Config::RefreshRate> {
    static constexpr std::array<const char*, 3> names{"Original", "Display", "Manual"};
};
template <> struct EnumNames<Config::InternalColorFormat> {
    static constexpr std::array<const char*, 3> names{"Standard", "High", "Automatic"};
};
template <> struct EnumNames<Config::HardwareResolve> {
    static constexpr std::array<const char*, 3> names{"Disabled", "Enabled", "Automatic"};
};
template <> struct EnumNames<Config::PresentWait> {
    static constexpr std::array<const char*, 3> names{"Disabled", "Enabled", "Automatic"};
};

// A value outside the table is written as its first string.
template <typename E> void enumToJson(json& j, E value) {
    const auto& names = EnumNames<E>::names;
    // The unsigned cast turns a negative value into a very large one, so a single comparison
    // catches both ends.
    const auto index = static_cast<std::uint32_t>(value);
    j = index < names.size() ? names[index] : names[0];
}

// Anything that is not one of the table's strings (another string, a number,
// null) reads as the first enumerator.
template <typename E> void enumFromJson(const json& j, E& value) {
    const auto& names = EnumNames<E>::names;
    // Set before the type check so that each early return leaves a defined value.
    value = static_cast<E>(0);
    if (!j.is_string()) {
        return;
    }
    const std::string& text = j.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); i++) {
        // The comparison is exact, including case: "vulkan" is not "Vulkan" and reads as the first
        // entry, D3D12.
        if (text == names[i]) {
            value = static_cast<E>(i);
            return;
        }
    }
}

// Largest enumerator of a table.
template <typename E> constexpr std::uint32_t lastEnumerator() {
    return static_cast<std::uint32_t>(EnumNames<E>::names.size() - 1);
}

// Out-of-range values go to the last enumerator, unlike in enumToJson, which falls back to the
// first. A GraphicsAPI of 7 becomes min(7, 3) = 3, Automatic; an Antialiasing of 7 becomes MSAA8X.
template <typename E> E clampEnum(E value) {
    return static_cast<E>(std::min(static_cast<std::uint32_t>(value), lastEnumerator<E>()));
}

// ---- Numbers -------------------------------------------------------------------------

[[noreturn]] void throwNotANumber(const json& j) {
    throw json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
}

// Any JSON number, a fractional one cut toward zero. Values beyond the 32-bit
// range saturate (validate clamps them further) instead of wrapping around.
std::int32_t readInteger(const json& j) {
    if (!j.is_number()) {
        throwNotANumber(j);
    }
    // Both limits fit exactly in a double, so a value clamped to them can be cast to 32 bits
    // without overflow.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // Has to come before the integer test, which is true for unsigned numbers too. Read as signed,
    // 18446744073709551615 would turn into -1; here it becomes 2147483647.
    if (j.is_number_unsigned()) {
        return static_cast<std::int32_t>(std::min<std::uint64_t>(j.get<std::uint64_t>(), std::numeric_limits<std::int32_t>::max()));
    }
    if (j.is_number_integer()) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(j.get<std::int64_t>(), std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    }
    // -2.9 is cut to -2 and 1e12 stops at 2147483647. The clamp comes before the cast because
    // converting an out-of-range double to an integer is undefined.
    return static_cast<std::int32_t>(std::clamp(std::trunc(j.get<double>()), lowest, highest));
}

double readFloating(const json& j) {
    if (!j.is_number()) {
        throwNotANumber(j);
    }
    return j.get<double>();
}

// Converts the member `key` of `object` when it is present.
template <typename Read> void readKey(const json& object, const char* key, Read&& read) {
    // An absent key leaves the field alone, whereas a key that is present with null is passed to
    // `read`: the number and flag readers throw on it, and the enumeration reader picks the first
    // enumerator.
    const auto it = object.find(key);
    if (it != object.end()) {
        read(*it);
    }
}

} // namespace

// The JSON library finds these functions by argument-dependent lookup, so they must sit in the
// namespace of UserConfiguration and not in the unnamed one above. An enumeration without its line
// here would be stored as a bare number by the library's default conversion.
#define OSTREL_DEFINE_ENUM_JSON(Type)                                                                          \
    void to_json(json& j, UserConfiguration::Type value) { enumToJson(j, value); }                              \
    void from_json(const json& j, UserConfiguration::Type& value) { enumFromJson(j, value); }
OSTREL_DEFINE_ENUM_JSON(GraphicsAPI)
OSTREL_DEFINE_ENUM_JSON(Resolution)
OSTREL_DEFINE_ENUM_JSON(Antialiasing)
OSTREL_DEFINE_ENUM_JSON(Filtering)
OSTREL_DEFINE_ENUM_JSON(AspectRatio)
OSTREL_DEFINE_ENUM_JSON(Upscale2D)
OSTREL_DEFINE_ENUM_JSON(RefreshRate)
OSTREL_DEFINE_ENUM_JSON(InternalColorFormat)
OSTREL_DEFINE_ENUM_JSON(HardwareResolve)
OSTREL_DEFINE_ENUM_JSON(PresentWait)
#undef OSTREL_DEFINE_ENUM_JSON

void to_json(json& j, const UserConfiguration& config) {
    // Starts from an empty object, so whatever `j` held is dropped. The enumeration members go
    // through the overloads generated above and come out as strings.
    j = json::object();
    j["graphicsAPI"] = config.graphicsAPI;
    j["resolution"] = config.resolution;
    j["displayBuffering"] = config.displayBuffering;
    j["antialiasing"] = config.antialiasing;
    j["resolutionMultiplier"] = config.resolutionMultiplier;
    j["downsampleMultiplier"] = config.downsampleMultiplier;
    j["filtering"] = config.filtering;
    j["aspectRatio"] = config.aspectRatio;
    j["aspectTarget"] = config.aspectTarget;
    j["extAspectRatio"] = config.extAspectRatio;
    j["extAspectTarget"] = config.extAspectTarget;
    j["upscale2D"] = config.upscale2D;
    j["threePointFiltering"] = config.threePointFiltering;
    j["refreshRate"] = config.refreshRate;
    j["refreshRateTarget"] = config.refreshRateTarget;
    j["internalColorFormat"] = config.internalColorFormat;
    j["hardwareResolve"] = config.hardwareResolve;
    j["presentWait"] = config.presentWait;
    j["idleWorkActive"] = config.idleWorkActive;
    j["developerMode"] = config.developerMode;
}

void from_json(const json& j, UserConfiguration& config) {
    if (!j.is_object()) {
        throw json::type_error::create(302, std::string("type must be object, but is ") + j.type_name(), &j);
    }
    // Absent keys keep a fresh record's defaults, whatever `config` held.
    UserConfiguration c;
    // Each helper returns a reader bound to one field of the local record `c`. It keeps a
    // reference, which is fine because readKey runs it straight away and does not store it.
    const auto integer = [](std::int32_t& field) { return [&field](const json& v) { field = readInteger(v); }; };
    const auto floating = [](double& field) { return [&field](const json& v) { field = readFloating(v); }; };
    // Flags must be true or false; a number such as 1 throws.
    const auto flag = [](bool& field) { return [&field](const json& v) { field = v.get<bool>(); }; };
    const auto enumeration = [](auto& field) { return [&field](const json& v) { from_json(v, field); }; };
    readKey(j, "graphicsAPI", enumeration(c.graphicsAPI));
    readKey(j, "resolution", enumeration(c.resolution));
    readKey(j, "displayBuffering", integer(c.displayBuffering));
    readKey(j, "antialiasing", enumeration(c.antialiasing));
    readKey(j, "resolutionMultiplier", floating(c.resolutionMultiplier));
    readKey(j, "downsampleMultiplier", integer(c.downsampleMultiplier));
    readKey(j, "filtering", enumeration(c.filtering));
    readKey(j, "aspectRatio", enumeration(c.aspectRatio));
    readKey(j, "aspectTarget", floating(c.aspectTarget));
    readKey(j, "extAspectRatio", enumeration(c.extAspectRatio));
    readKey(j, "extAspectTarget", floating(c.extAspectTarget));
    readKey(j, "upscale2D", enumeration(c.upscale2D));
    readKey(j, "threePointFiltering", flag(c.threePointFiltering));
    readKey(j, "refreshRate", enumeration(c.refreshRate));
    readKey(j, "refreshRateTarget", integer(c.refreshRateTarget));
    readKey(j, "internalColorFormat", enumeration(c.internalColorFormat));
    readKey(j, "hardwareResolve", enumeration(c.hardwareResolve));
    readKey(j, "presentWait", enumeration(c.presentWait));
    readKey(j, "idleWorkActive", flag(c.idleWorkActive));
    readKey(j, "developerMode", flag(c.developerMode));
    // Copied last, so a conversion that throws partway leaves the caller's record as it was.
    config = c;
}

// ---- The record --------------------------------------------------------------------

void UserConfiguration::validate() {
    // Forces each setting into its allowed range, replacing bad values without reporting them. The
    // requested API is remembered for the Metal check at the end.
    const GraphicsAPI requested = graphicsAPI;
    graphicsAPI = clampEnum(graphicsAPI);
    resolution = clampEnum(resolution);
    // Stored as an integer but reduced to two states: anything above 0 becomes 1, anything else 0.
    displayBuffering = displayBuffering > 0 ? 1 : 0;
    antialiasing = clampEnum(antialiasing);
    aspectRatio = clampEnum(aspectRatio);
    extAspectRatio = clampEnum(extAspectRatio);
    upscale2D = clampEnum(upscale2D);
    presentWait = clampEnum(presentWait);
    // 0 is accepted here, and deriveFrameParameters then draws at 1x for it.
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, 32.0);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    filtering = clampEnum(filtering);
    aspectTarget = std::clamp(aspectTarget, minimumAspectTarget, 100.0);
    extAspectTarget = std::clamp(extAspectTarget, minimumAspectTarget, 100.0);
    refreshRate = clampEnum(refreshRate);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    internalColorFormat = clampEnum(internalColorFormat);
    hardwareResolve = clampEnum(hardwareResolve);
    // Metal lies inside the enumeration's range, so clamping does not remove it. It is the one API
    // that isGraphicsAPISupported refuses, and Automatic lets resolveGraphicsAPI choose instead.
    if (requested == GraphicsAPI::Metal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

// None, and any value outside the enumeration, gives 1 sample per pixel.
std::uint32_t UserConfiguration::msaaSampleCountFor(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X:
        return 2;
    case Antialiasing::MSAA4X:
        return 4;
    case Antialiasing::MSAA8X:
        return 8;
    default:
        return 1;
    }
}

UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    // An explicit choice is returned as it is, without asking whether this build or machine can
    // use it.
    if (api != GraphicsAPI::Automatic) {
        return api;
    }
    // Asked once per process; the answer cannot change.
    static const bool underWine = platform::running_under_wine();
    constexpr bool direct3d12Available = OSTREL_HAS_D3D12;
    // Automatic means Direct3D 12 when the build has that backend and is not running under Wine,
    // and Vulkan otherwise.
    return (direct3d12Available && !underWine) ? GraphicsAPI::D3D12 : GraphicsAPI::Vulkan;
}

bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI api) {
    return api != GraphicsAPI::Metal;
}

// Replaces the whole record. Invalid JSON, which includes an empty stream, or a member of the
// wrong type resets it to defaults and returns false. If just the stream reports an error, the
// result is also false, but the parsed settings stay in place.
bool UserConfiguration::read(std::istream& stream) {
    // The JSON library reads the stream's buffer directly and clears the
    // stream's error bits afterwards: a failure is seen on either side.
    const bool failedBefore = stream.bad();
    try {
        json root;
        // One value; text after it is not read.
        stream >> root;
        // Without this test a root such as [] would pass as success with default settings, since
        // find() on a non-object simply reports nothing found.
        if (!root.is_object()) {
            throw json::type_error::create(302, std::string("type must be object, but is ") + root.type_name(), &root);
        }
        UserConfiguration result;
        const auto it = root.find("configuration");
        // A root without "configuration" is valid and gives the defaults.
        if (it != root.end()) {
            from_json(*it, result);
        }
        *this = result;
    } catch (const json::exception& error) {
        std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
        *this = UserConfiguration();
        // The return value tells the caller that the defaults came from a failure and not from the
        // file.
        return false;
    }
    return !failedBefore && !stream.bad();
}

bool UserConfiguration::write(std::ostream& stream) const {
    json root = json::object();
    root["configuration"] = *this;
    stream << root.dump(4) << '\n';
    // Buffered output may not fail until it is flushed, so flushing first lets the check below
    // notice, for example, a full disk.
    stream.flush();
    return !stream.fail();
}

FrameParameters UserConfiguration::deriveFrameParameters(std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t swapChainWidth,
                                                         std::uint32_t swapChainHeight, std::uint32_t displayRefreshRate) const {
    FrameParameters params;
    // The frame's own aspect ratio and the reference height of the integer scale.
    double frameAspect = 4.0 / 3.0;
    // Used with the 4:3 aspect when the frame size is not known, that is, when either dimension is
    // 0.
    std::uint32_t referenceHeight = 240;
    if (frameWidth != 0 && frameHeight != 0) {
        frameAspect = static_cast<double>(frameWidth) / static_cast<double>(frameHeight);
        // The floor of 60 limits the integer scale for very small frames: in a 1080-line window a
        // 20-line frame is scaled 18 times instead of 54.
        referenceHeight = std::max<std::uint32_t>(frameHeight, 60);
    }
    const bool windowKnown = swapChainWidth != 0 && swapChainHeight != 0;

    switch (aspectRatio) {
    case AspectRatio::Expand:
        // Expand can widen the picture but not narrow it. For a 4:3 frame, a 1920x1080 window
        // gives 1.778, while a square window leaves it at 1.333.
        params.aspectRatio = windowKnown ? std::max(frameAspect, static_cast<double>(swapChainWidth) / swapChainHeight) : frameAspect;
        break;
    case AspectRatio::Manual:
        params.aspectRatio = aspectTarget;
        break;
    default:
        params.aspectRatio = frameAspect;
        break;
    }

    // Uses the aspect ratio chosen just above, so this switch has to follow it.
    switch (extAspectRatio) {
    case AspectRatio::Expand:
        params.extendedShare = 1.0;
        break;
    case AspectRatio::Manual: {
        const double wanted = extAspectTarget - frameAspect;
        const double available = params.aspectRatio - frameAspect;
        // The share says how much of the added width is used. With a 4:3 frame shown at 16:9 and a
        // target of 1.5, wanted is 0.167 and available 0.444, giving 0.375; a target of 16:9 or
        // wider gives 1. Testing available > 0 also keeps the division away from zero.
        params.extendedShare = (windowKnown && wanted > 0.0 && available > 0.0) ? std::min(1.0, wanted / available) : 0.0;
        break;
    }
    default:
        params.extendedShare = 0.0;
        break;
    }

    double scale = 1.0;
    switch (resolution) {
    case Resolution::WindowIntegerScale:
        // Integer division rounded up: 1080 lines over 240 is (1080 + 239) / 240 = 5, so the image
        // covers at least the window height. A window smaller than the frame stays at 1.
        scale = swapChainHeight == 0 ? 1.0 : std::max<double>(1.0, (swapChainHeight + referenceHeight - 1) / referenceHeight);
        break;
    case Resolution::Manual:
        // A stored 0 (or less) would make empty render targets: drawn at 1x.
        scale = resolutionMultiplier > 0.0 ? resolutionMultiplier : 1.0;
        break;
    default:
        break;
    }
    // The extra width goes into the horizontal scale alone. A 320x240 frame at scale 5 and 16:9
    // gets 5 x 1.778 / 1.333 = 6.67, making about 2133x1200.
    params.scaleX = scale * params.aspectRatio / frameAspect;
    params.scaleY = scale;
    params.downsampleMultiplier = downsampleMultiplier;

    switch (refreshRate) {
    case RefreshRate::Display:
        // Passes the display's rate on as it is, so an unknown rate of 0 ends up the same as
        // Original.
        params.presentationRate = displayRefreshRate;
        break;
    case RefreshRate::Manual: {
        // Raised to 0 before the cast because a negative target would otherwise wrap to a huge
        // unsigned rate.
        const auto target = static_cast<std::uint32_t>(std::max(refreshRateTarget, 0));
        // The target is capped by the display when its rate is known: 120 on a 60 Hz display gives
        // 60, and 120 with an unknown rate stays 120.
        params.presentationRate = displayRefreshRate != 0 ? std::min(target, displayRefreshRate) : target;
        break;
    }
    default:
        params.presentationRate = 0;
        break;
    }
    return params;
}

} // namespace Ostrel
