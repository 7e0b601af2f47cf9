#pragma once

#include <string>

namespace brivel {

// What a load read from the place file's root.
struct PlaceInfo {
    std::string name;  // "name", default "Untitled"
    int format = 1;    // "format", default 1
};

}  // namespace brivel
