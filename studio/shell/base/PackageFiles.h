#pragma once
// The files of a project package, as the studio holds them between opening and saving.

#include <map>
#include <string>

namespace studio {

// Package path (relative, "/"-separated, such as "textures/grass.png") to the file's bytes,
// ordered by path byte by byte. The same form as the engine's package file map, so the studio
// can hand it to the asset store and the place loader unchanged.
using PackageFiles = std::map<std::string, std::string>;

}  // namespace studio
