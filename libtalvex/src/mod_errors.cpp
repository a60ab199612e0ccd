// The user-facing texts of the mod system's error codes. The runtime prints
// opening errors and shows loading errors with them, so they live beside the
// mod context interface rather than in the mod system.
#include "talvex/mod_interface.h"

namespace talvex::mods {

// The text is fixed for each code and carries no mod name, file or field, so a caller that wants
// to show which mod failed has to add that itself.
std::string mod_open_error_to_string(ModOpenError error) {
    // With no default label, a value that has no case leaves the switch and reaches the return
    // below it, and a compiler that checks enum switches can still warn when an enumerator lacks a
    // text. A default here would hide that warning.
    switch (error) {
    case ModOpenError::Good:
        // Success has a text too, not an empty string, so a caller has to test the code itself to
        // know whether opening worked.
        return "Good";
    case ModOpenError::DoesNotExist:
        return "Mod does not exist";
    case ModOpenError::NotAFileOrFolder:
        return "Mod is not a file or folder";
    case ModOpenError::FileError:
        return "Error reading mod file(s)";
    case ModOpenError::InvalidZip:
        return "Mod is an invalid zip file";
    case ModOpenError::NoManifest:
        return "Mod is missing a mod.json";
    case ModOpenError::FailedToParseManifest:
        return "Failed to parse mod's mod.json";
    case ModOpenError::InvalidManifestSchema:
        return "Mod's mod.json has an invalid schema";
    case ModOpenError::IncorrectManifestFieldType:
        return "Incorrect type for field in mod.json";
    case ModOpenError::MissingConfigSchemaField:
        return "Missing required field in config schema in mod.json";
    case ModOpenError::IncorrectConfigSchemaType:
        return "Incorrect type for field in config schema in mod.json";
    case ModOpenError::InvalidConfigSchemaDefault:
        return "Invalid default for option in config schema in mod.json";
    case ModOpenError::InvalidVersionString:
        return "Invalid version string in mod.json";
    case ModOpenError::InvalidMinimumTalvexVersionString:
        return "Invalid minimum talvex version string in mod.json";
    case ModOpenError::InvalidDependencyString:
        return "Invalid dependency string in mod.json";
    case ModOpenError::MissingManifestField:
        return "Missing required field in mod.json";
    case ModOpenError::DuplicateMod:
        return "Duplicate mod found";
    case ModOpenError::WrongGame:
        return "Mod is for a different game";
    case ModOpenError::InvalidDisableOptionDependency:
        return "Invalid disable option dependency in mod.json";
    case ModOpenError::InvalidHiddenOptionDependency:
        return "Invalid hidden option dependency in mod.json";
    case ModOpenError::DuplicateEnumStrings:
        return "Duplicate enum strings found in mod.json (enum strings are case insensitive)";
    }
    // The number keeps codes without a case apart: a value of 99 with no case gives "Unknown mod
    // opening error: 99". The cast is needed if the enum is scoped, as such an enum does not
    // convert to an integer for std::to_string by itself.
    return "Unknown mod opening error: " + std::to_string(static_cast<std::int32_t>(error));
}

// Works like mod_open_error_to_string(), with the number as the answer for a value that has no
// case. The two enums are separate types, so a bare number means something only together with the
// wording around it.
std::string mod_load_error_to_string(ModLoadError error) {
    switch (error) {
    case ModLoadError::Good:
        return "Good";
    case ModLoadError::InvalidGame:
        return "Invalid game";
    case ModLoadError::MinimumTalvexVersionNotMet:
        return "Mod requires a newer version of this project";
    case ModLoadError::MissingDependency:
        return "Missing dependency";
    case ModLoadError::WrongDependencyVersion:
        return "Wrong dependency version";
    case ModLoadError::FailedToLoadCode:
        return "Failed to load mod code";
    case ModLoadError::RomPatchConflict:
        return "ROM patch mod conflict";
    case ModLoadError::InvalidRomPatch:
        return "Invalid ROM patch";
    }
    // No colon: the text users have always seen for it.
    return "Unknown mod loading error " + std::to_string(static_cast<std::int32_t>(error));
}

// ModLoadError has a single text for code that failed to load; the texts here are finer and tell
// the causes apart.
std::string code_mod_load_error_to_string(CodeModLoadError error) {
    switch (error) {
    case CodeModLoadError::Good:
        return "Good";
    case CodeModLoadError::InternalError:
        return "Code mod loading internal error";
    case CodeModLoadError::HasSymsButNoBinary:
        // This text and the next form a pair that says which of the two files is absent, so
        // swapping them would send the user after the wrong file.
        return "Mod has a symbol file but no binary file";
    case CodeModLoadError::HasBinaryButNoSyms:
        return "Mod has a binary file but no symbol file";
    case CodeModLoadError::FailedToParseSyms:
        return "Failed to parse mod symbol file";
    case CodeModLoadError::MissingDependencyInManifest:
        return "Dependency is present in mod symbols but not in the manifest";
    case CodeModLoadError::FailedToLoadOfflineLibrary:
        return "Failed to load offline mod library";
    case CodeModLoadError::FailedToLoadModLibrary:
        return "Failed to load mod library";
    case CodeModLoadError::FailedToFindNativeExport:
        return "Failed to find native export";
    case CodeModLoadError::FailedToTalvexile:
        return "Failed to talvexile mod";
    case CodeModLoadError::InvalidReferenceSymbol:
        return "Reference symbol does not exist";
    case CodeModLoadError::InvalidImport:
        return "Imported function not found";
    case CodeModLoadError::InvalidCallbackEvent:
        return "Event for callback not found";
    case CodeModLoadError::InvalidFunctionReplacement:
        // Concerns the target of a replacement; FailedToFindReplacement further down concerns the
        // function meant to take its place.
        return "Function to be replaced does not exist";
    case CodeModLoadError::HooksUnavailable:
        // Says that hooks cannot be used at all, whereas the two texts after it are about one
        // particular function.
        return "Function hooks are currently unavailable in this project";
    case CodeModLoadError::InvalidHook:
        return "Function to be hooked does not exist";
    case CodeModLoadError::CannotBeHooked:
        return "Function is not hookable";
    case CodeModLoadError::FailedToFindReplacement:
        return "Failed to find replacement function";
    case CodeModLoadError::BaseTalvexConflict:
        return "Attempted to replace a function that's been patched by the base talvex";
    case CodeModLoadError::ModConflict:
        return "Conflicts with other mod";
    case CodeModLoadError::DuplicateExport:
        return "Duplicate exports in mod";
    case CodeModLoadError::OfflineModHooked:
        return "Offline talvexed mod has a function hooked by another mod";
    case CodeModLoadError::NoSpecifiedApiVersion:
        return "Mod DLL does not specify an API version";
    case CodeModLoadError::UnsupportedApiVersion:
        return "Mod DLL has an unsupported API version";
    }
    // As for loading errors, no colon comes before the number: 99 without a case ends in "error
    // 99".
    return "Unknown code mod loading error " + std::to_string(static_cast<std::int32_t>(error));
}

} // namespace talvex::mods
