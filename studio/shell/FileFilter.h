#pragma once
// One entry of a file dialog's list of file types, and how file names are matched against it.

#include <string>
#include <string_view>
#include <vector>

namespace studio {

struct FileFilter {
    std::string name;     // shown in the list, e.g. "Brivel package"
    std::string pattern;  // wildcard patterns separated by ";", e.g. "*.bvpk" or "*.png;*.jpg"
};

// The project dialogs' list: one filter, "Brivel package" with "*.bvpk".
extern const std::vector<FileFilter> kBvpkFilter;

// The entry as the dialog shows it: name, " (", pattern, ")".
std::string filterLabel(const FileFilter& filter);

// True when the file name matches one of the ";"-separated patterns: "*" stands for any run of
// characters, "?" for one character, letters match in either case, and "*.*" matches every name.
// An empty pattern list matches nothing.
bool matchesPattern(std::string_view fileName, std::string_view patterns);

}  // namespace studio
