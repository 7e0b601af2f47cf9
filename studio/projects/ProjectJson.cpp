#include "studio/projects/ProjectJson.h"

#include <array>
#include <string>
#include <unordered_set>

#include "platform/JsonNumbers.h"
#include "platform/Package.h"

namespace studio {
namespace {

using Json = nlohmann::json;

// Built on first use and kept for the process's life.
const std::unordered_set<std::string>& knownKeys() {
    static const std::unordered_set<std::string> kKeys = {
        "assets", "createdAt", "editor", "engineCompatibility", "game",
        "modifiedAt", "name", "projectId", "studioFormat", "studioVersion"};
    return kKeys;
}

std::string readString(const Json& object, const char* key, const std::string& fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->get<std::string>();
}

// A whole number of T from a JSON number; a boolean is refused (the library would convert it).
template <typename T>
T readInteger(const Json& object, const char* key, T fallback) {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_boolean()) throw Json::type_error::create(302, "type must be number, but is boolean", &*it);
    if (it->is_number()) return brivel::jsonInteger<T>(*it);
    return it->template get<T>();  // not a number: the library's own type error
}

}  // namespace

std::int32_t projectFormat(const Json& document) { return readInteger<std::int32_t>(document, "studioFormat", 0); }

ProjectMeta metaFromJson(const Json& document) {
    if (!document.is_object())
        throw Json::type_error::create(306, std::string("cannot use value() with ") + document.type_name(), &document);
    ProjectMeta meta;
    meta.createdAt = readString(document, "createdAt", "");
    meta.modifiedAt = readString(document, "modifiedAt", "");
    meta.name = readString(document, "name", "Untitled");
    meta.projectId = readString(document, "projectId", "");
    meta.studioVersion = readString(document, "studioVersion", "");
    if (const auto editor = document.find("editor"); editor != document.end() && editor->is_object()) {
        if (const auto camera = editor->find("camera"); camera != editor->end()) meta.editorCamera = *camera;
    }
    if (const auto game = document.find("game"); game != document.end() && game->is_object()) {
        meta.description = readString(*game, "description", "");
        meta.gameId = readInteger<std::int64_t>(*game, "gameId", 0);
        meta.publishedVersion = readInteger<std::int64_t>(*game, "publishedVersion", 0);
        meta.serverMode = readString(*game, "serverMode", "singleplayer");
        // Values out of range are brought into it, as the settings' widgets would.
        meta.maxPlayers = clampMaxPlayers(readInteger<std::int64_t>(*game, "maxPlayers", 12));
        meta.maxWalkSpeed = clampMaxWalkSpeed(readInteger<std::int64_t>(*game, "maxWalkSpeed", 0));
    }
    // The format is checked, not kept: what is read is always upgraded to the current one.
    static_cast<void>(projectFormat(document));
    for (const auto& [key, value] : document.items()) {
        if (!knownKeys().contains(key)) meta.extra[key] = value;
    }
    return meta;
}

void migrateFromFormat0(Json& document) {
    if (!document.is_object()) return;
    if (document.contains("projectName") && !document.contains("name")) document["name"] = document["projectName"];
    if (!document.contains("game")) {
        Json game = Json::object();
        for (const char* key : {"description", "gameId", "serverMode", "maxPlayers"}) {
            if (const auto it = document.find(key); it != document.end()) game[key] = *it;
        }
        document["game"] = std::move(game);
    }
    document.erase("projectName");
    document["studioFormat"] = 1;
}

const char* assetKind(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "file";
    std::string extension(name.substr(dot));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    struct Kind {
        const char* extension;
        const char* kind;
    };
    static constexpr std::array<Kind, 15> kKinds = {{{".png", "texture"}, {".jpg", "texture"}, {".jpeg", "texture"},
                                                     {".bmp", "texture"}, {".tga", "texture"}, {".obj", "mesh"},
                                                     {".glb", "mesh"},    {".gltf", "mesh"},   {".wav", "audio"},
                                                     {".mp3", "audio"},   {".ogg", "audio"},   {".flac", "audio"},
                                                     {".lua", "script"},  {".luau", "script"}, {".json", "data"}}};
    for (const Kind& kind : kKinds) {
        if (extension == kind.extension) return kind.kind;
    }
    return "file";
}

std::string projectDocumentText(const ProjectMeta& meta, const PackageFiles& files, const FileDigests& digests) {
    std::map<std::string, SavedFile> manifest;
    for (const auto& [path, bytes] : files) {
        const auto known = digests.find(path);
        manifest.emplace_hint(manifest.end(), path,
                              SavedFile{bytes.size(), known != digests.end() ? known->second
                                                                             : brivel::Package::sha512Hex(bytes)});
    }
    return projectDocumentText(meta, manifest);
}

std::string projectDocumentText(const ProjectMeta& meta, const std::map<std::string, SavedFile>& manifest) {
    Json document = meta.extra.is_object() ? meta.extra : Json::object();
    Json assets = Json::array();
    for (const auto& [path, file] : manifest) {
        assets.push_back(Json{{"kind", assetKind(path)}, {"path", path}, {"sha512", file.sha512}, {"size", file.size}});
    }
    document["assets"] = std::move(assets);
    document["createdAt"] = meta.createdAt;
    document["editor"] = Json{{"camera", meta.editorCamera}};
    document["engineCompatibility"] = "bvpk:1;place:1;BrivelClient>=0.1.0";
    document["game"] = Json{{"description", meta.description}, {"gameId", meta.gameId},
                            {"maxPlayers", meta.maxPlayers},   {"maxWalkSpeed", meta.maxWalkSpeed},
                            {"publishedVersion", meta.publishedVersion}, {"serverMode", meta.serverMode}};
    document["modifiedAt"] = meta.modifiedAt;
    document["name"] = meta.name;
    document["projectId"] = meta.projectId;
    document["studioFormat"] = 1;
    document["studioVersion"] = "1.0.0";
    // Text that is not UTF-8 (a name, a path of an opened package) is written with replacement
    // characters rather than failing every save.
    return document.dump(1, '\t', false, Json::error_handler_t::replace);
}

}  // namespace studio
