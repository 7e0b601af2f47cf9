#pragma once
// "project.json" read and written: the reading and writing rules of the metadata, the upgrade of
// format 0, and the asset manifest. Used by the opener and the saver only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "studio/projects/ProjectMeta.h"
#include "studio/projects/SavedPackage.h"
#include "studio/shell/base/PackageFiles.h"

namespace studio {

// "studioFormat" of the document: 0 when missing. Throws the JSON library's type error when it is
// not a number (a boolean included), like every reader below.
std::int32_t projectFormat(const nlohmann::json& document);

// The metadata a "project.json" object holds, with the defaults for what is missing and every key
// it does not know in `extra`. Throws the JSON library's error (whose text the opener shows) for a
// document that is not an object or a known key of the wrong type.
ProjectMeta metaFromJson(const nlohmann::json& document);

// Upgrades a format-0 object in place to format 1 ("projectName" becomes "name", a "game" object is
// made from the top-level game keys, which stay). Nothing for anything but an object.
void migrateFromFormat0(nlohmann::json& document);

// The "kind" of a manifest entry from the path's extension: "texture", "mesh", "audio",
// "script", "data" or "file".
const char* assetKind(std::string_view path);

// Package path to the SHA-512 of the file's bytes (128 lower-case hexadecimal digits).
using FileDigests = std::map<std::string, std::string>;

// The text of "project.json": `extra`'s keys with the ten known keys set over them, the manifest
// listing every file of `files` (which must not hold "project.json"), one tab per level. Digests
// missing from `digests` are taken here.
std::string projectDocumentText(const ProjectMeta& meta, const PackageFiles& files, const FileDigests& digests);

// The same with the manifest given by path, size and digest: nothing is hashed here.
std::string projectDocumentText(const ProjectMeta& meta, const std::map<std::string, SavedFile>& manifest);

}  // namespace studio
