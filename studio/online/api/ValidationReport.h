#pragma once
// What the pre-publish checks found, with the package they built on the way.

#include <cstdint>
#include <string>
#include <vector>

#include "studio/shell/base/PackageFiles.h"

namespace studio {

// One finding of the checks.
struct ValidationIssue {
    bool error = false;  // false: a warning
    // "Game", "Package", "place.json", "Workspace", or an instance's full name.
    std::string area;
    std::string message;
    std::int32_t line = 0;  // the script line of a script diagnostic; 0 otherwise
};

// The result of one validator run. A new record is empty; moving hands over everything.
struct ValidationReport {
    std::vector<ValidationIssue> issues;  // in the order found
    PackageFiles files;                   // the package files as a save would assemble them
    std::string packageBody;              // the unsigned package of `files`; its size is the package size
    std::string packageSha512;            // of packageBody: 128 lower-case hexadecimal digits

    // The number of issues that are errors.
    int errors() const;
    // The number of issues that are warnings.
    int warnings() const;
};

}  // namespace studio
