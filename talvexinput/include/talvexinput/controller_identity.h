#pragma once
// The identity of a physical game controller and the controller records that
// associate controllers with profiles.
//
// The identity's text is the key of the controller's own profile; its hash,
// over the four ids only, keys the records. Two controllers of one model
// (same vendor, product, version and CRC-16, different serials) therefore
// share one record and one profile.
//
// The record table lives in the profile store under the store's lock (see
// profiles.h). Identities are built on the main thread (device events) and on
// the UI thread (the controls page asks for a controller's profile).

#include <SDL_gamecontroller.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talvexinput {

struct ControllerIdentity {
    std::uint64_t hash = 0; // controller_identity_hash of the four ids; 0 for no controller
    std::string serial;     // empty when the device reports none
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::uint32_t crc16 = 0;

    // "SERIAL_<serial>_VID_<vendor>_PID_<product>_VERSION_<version>_CRC16_<crc16>",
    // the numbers in signed decimal.
    std::string to_string() const;
};

// XXH3-64 (seed 0) of vendor, product, version and crc16, each a
// little-endian u32, in that order. The serial is not part of it.
std::uint64_t controller_identity_hash(const ControllerIdentity& identity);

struct ControllerRecord {
    ControllerIdentity identity;
    std::int32_t profile = -1;
};

// Associates the identity's hash with a profile. An existing record with this
// hash gets the profile and keeps the identity it was first recorded with
// (serial included); otherwise a record is appended. Returns the record's
// index. Records are never removed.
std::int32_t set_controller_profile(const ControllerIdentity& identity, std::int32_t profile);
// Index of the record with the identity's hash, -1 when none.
std::int32_t find_controller_record(const ControllerIdentity& identity);
// Copies of every record, in record order.
std::vector<ControllerRecord> get_controller_records();

// The identity SDL reports for an open controller: serial (empty when SDL has
// none), and vendor, product, version and CRC-16 from the joystick GUID. A
// null controller, or one without a joystick, gives the zero identity.
ControllerIdentity get_controller_identity(SDL_GameController* controller);
// The profile recorded for the controller's identity; -1 for a null
// controller, the zero identity or an identity without a record.
std::int32_t get_controller_profile(SDL_GameController* controller);

} // namespace talvexinput
