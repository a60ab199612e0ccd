/*
 * Recognises a controller by a hash of its ids and remembers which input profile goes with it.
 * get_controller_identity asks SDL for the serial and the ids and hashes the ids; that hash is the
 * key in the shared store, where a map leads from it to a position in the list of records.
 * set_controller_profile writes list and map, the lookups read them, and each takes the store's
 * lock itself, so none may be called with that lock held.
 */
#include "talvexinput/controller_identity.h"

#include "input_store.h"

#include <SDL_joystick.h>
#include <xxhash.h>

#include <array>
#include <mutex>
#include <shared_mutex>

namespace talvexinput {

namespace {

using detail::input_store;
using detail::InputStore;

// Prints the 32 bits as a signed number: 4294967295 becomes "-1".
std::string signed_decimal(std::uint32_t value) {
    return std::to_string(static_cast<std::int32_t>(value));
}

} // namespace

std::string ControllerIdentity::to_string() const {
    return "SERIAL_" + serial + "_VID_" + signed_decimal(vendor) + "_PID_" + signed_decimal(product) + "_VERSION_" +
        signed_decimal(version) + "_CRC16_" + signed_decimal(crc16);
}

// The serial is not hashed, so two controllers with equal ids share one hash and therefore one
// record.
std::uint64_t controller_identity_hash(const ControllerIdentity& identity) {
    std::array<std::uint8_t, 16> bytes {};
    const std::array<std::uint32_t, 4> ids = {identity.vendor, identity.product, identity.version, identity.crc16};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Lowest byte first whatever the host's byte order: 0x1234 is stored as 34 12 00 00.
            bytes[4 * i + b] = static_cast<std::uint8_t>(ids[i] >> (8 * b));
        }
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::int32_t set_controller_profile(const ControllerIdentity& identity, std::int32_t profile) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    if (const auto found = store.controller_by_hash.find(identity.hash); found != store.controller_by_hash.end()) {
        // Only the profile changes; the record keeps the identity, serial included, that it was
        // first added with.
        store.controllers[static_cast<std::size_t>(found->second)].profile = profile;
        return found->second;
    }
    // Taken before the push, the size is the new record's position, and the map must store exactly
    // that.
    const auto index = static_cast<std::int32_t>(store.controllers.size());
    store.controllers.push_back({identity, profile});
    store.controller_by_hash.emplace(identity.hash, index);
    return index;
}

std::int32_t find_controller_record(const ControllerIdentity& identity) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const auto found = store.controller_by_hash.find(identity.hash);
    return found == store.controller_by_hash.end() ? -1 : found->second;
}

std::vector<ControllerRecord> get_controller_records() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.controllers;
}

ControllerIdentity get_controller_identity(SDL_GameController* controller) {
    ControllerIdentity identity;
    SDL_Joystick* joystick = controller != nullptr ? SDL_GameControllerGetJoystick(controller) : nullptr;
    if (joystick == nullptr) {
        return identity;
    }
    // SDL returns null when there is no serial, and a std::string must not be assigned null.
    if (const char* serial = SDL_JoystickGetSerial(joystick)) {
        identity.serial = serial;
    }
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::uint16_t crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    identity.vendor = vendor;
    identity.product = product;
    identity.version = version;
    identity.crc16 = crc16;
    // Comes after the ids are filled in, since they are what it hashes.
    identity.hash = controller_identity_hash(identity);
    return identity;
}

std::int32_t get_controller_profile(SDL_GameController* controller) {
    if (controller == nullptr) {
        return -1;
    }
    const ControllerIdentity identity = get_controller_identity(controller);
    // A zero hash counts as no identity, so it is never looked up.
    if (identity.hash == 0) {
        return -1;
    }
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const auto found = store.controller_by_hash.find(identity.hash);
    return found == store.controller_by_hash.end() ? -1 : store.controllers[static_cast<std::size_t>(found->second)].profile;
}

} // namespace talvexinput
