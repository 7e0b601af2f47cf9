#pragma once
// What opening a package found, for the user.

#include <cstdint>
#include <string>
#include <vector>

namespace studio {

// What is known about a package's signature.
enum class SignatureStatus : std::int32_t {
    Unsigned = 0,
    Trusted = 1,      // signed by a key of "trusted_keys.json"
    Development = 2,  // signed by a key of "dev_keys.json" (plays with BrivelClient --debug)
    UnknownKey = 3,   // signed by a key listed in neither file
    Invalid = 4,      // the package is malformed or the signature does not verify
};

// The status as the user reads it; "?" for a value outside the enumeration. Never null.
const char* signatureStatusName(SignatureStatus status);

// Filled by opening a package, shown by the shell; a new report is the reset state.
struct OpenReport {
    SignatureStatus signature = SignatureStatus::Unsigned;
    std::string keyId;               // the signing key's id; empty when unsigned or unreadable
    std::int32_t fromFormat = 1;     // "studioFormat" found in "project.json" (0: missing)
    bool migrated = false;           // the metadata was upgraded; saving keeps the upgrade
    std::vector<std::string> notes;  // warnings for the user, in the order they arose
    // The record a recovery copy carries in its "project.json" (its sidecar's fields), as JSON
    // text; empty for any other package. The open takes it out of the project's metadata.
    std::string recoveryRecord;
};

}  // namespace studio
