#pragma once
// What the studio takes from its command line.

#include <string>
#include <string_view>
#include <vector>

namespace studio {

struct StudioCommandLine {
    // The last argument that isStudioLink, as written.
    std::string link;
    // Every argument whose extension is exactly ".bvpk" (case-sensitive), in order.
    std::vector<std::string> projects;
};

// True for a studio link: an argument whose ASCII lower-case form begins with "brivel-studio:".
bool isStudioLink(std::string_view argument);

// Reads the arguments after the program's own path (index 0, never looked at).
StudioCommandLine parseStudioCommandLine(const std::vector<std::string>& args);

}  // namespace studio
