#pragma once
// Which lines of the output log the Output panel shows.

#include <string_view>

namespace studio {

struct OutputEntry;

// The panel's level check boxes and filter text.
struct OutputFilter {
    bool info = true;      // info and success lines
    bool prints = true;    // print lines
    bool warnings = true;  // warnings
    bool errors = true;    // errors
    // Shown only when the text, or else the category, holds it; compared in ASCII lower case.
    // Empty: no filtering by text.
    std::string_view text;

    // True when the entry's level is ticked and the filter text matches. Allocates nothing.
    bool shows(const OutputEntry& entry) const;
};

// True when `text` contains `needle`, both compared with the ASCII letters in lower case; an empty
// needle is always contained. Allocates nothing.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle);

}  // namespace studio
