#pragma once
// Bounds on how deeply the arrays and objects of a document from outside may nest. Copying,
// comparing and printing a JSON value recurse once per level, so a document past the bound must
// be refused before any of them sees it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace studio {

// The bound for metadata documents: project.json, terrain.json, settings.
constexpr int kMetadataNesting = 1000;
// The bound for documents of instances (model files, subtree documents): each instance level
// takes an object and a "children" array, and the place loader takes 1000 instance levels.
constexpr int kInstanceDocumentNesting = 2048;

// True when the arrays and objects of the JSON text nest at most `limit` levels deep (brackets
// inside strings do not count). Text that is not JSON may pass; the parser judges it.
bool jsonTextNestingWithin(std::string_view text, int limit);

// True when the value's arrays and objects nest at most `limit` levels deep. Never recurses.
bool jsonNestingWithin(const nlohmann::json& value, int limit);

// "nested deeper than <limit> levels": the reason given for a document past the bound.
std::string nestingError(int limit);

// Parses the text as the JSON library does, refusing text nested deeper than `limit`. False, with
// `error` set to the library's message or nestingError(limit), when it cannot be read.
bool parseJsonWithin(std::string_view text, int limit, nlohmann::json& document, std::string& error);

// Parses the text as parseJsonWithin does, but keeps what lies within the bound: each entry of the
// top-level object or array under which arrays or objects nest deeper than `limit` levels is left
// out whole, and `dropped` receives their keys (or "[n]" for an array's elements), once each in
// document order. False, with the library's message in `error`, only when the text is no JSON.
bool parseJsonKeepingWithin(std::string_view text, int limit, nlohmann::json& document,
                            std::vector<std::string>& dropped, std::string& error);

}  // namespace studio
