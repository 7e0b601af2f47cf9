// Templates, the places new projects start from, and the key files beside the program.
#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/DataModel.h"
#include "core/Enums.h"
#include "platform/JsonNumbers.h"
#include "platform/PlaceLoader.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/Guid.h"
#include "studio/shell/base/TextEncoding.h"
#include "studio/shell/base/TimeStamps.h"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::uint16_t kGrass = 1280;

// Baseplate first, Flat Terrain second, every other name after them in byte order.
int listingRank(const std::string& name) {
    if (name == "Baseplate") return 0;
    if (name == "Flat Terrain") return 1;
    return 2;
}

// A whole number of the terrain options; the default for a value of another type.
int optionInteger(const Json& options, const char* key, int fallback) {
    const auto it = options.find(key);
    return it != options.end() && it->is_number() ? brivel::jsonInteger<int>(*it) : fallback;
}

double optionNumber(const Json& options, const char* key, double fallback) {
    const auto it = options.find(key);
    return it != options.end() && it->is_number() ? it->get<double>() : fallback;
}

std::uint16_t optionMaterial(const Json& options) {
    const auto it = options.find("material");
    const std::string name = it != options.end() && it->is_string() ? it->get<std::string>() : "Grass";
    const brivel::EnumType* type = brivel::Enums::find("Material");
    const brivel::EnumItemInfo* item = type ? type->byName(name) : nullptr;
    return item && item->value >= 0 && item->value <= 0xFFFF ? static_cast<std::uint16_t>(item->value) : kGrass;
}

// The "studioTemplate"."terrain" object of a template, or null. Options of another shape are
// passed over: a template never fails for them.
const Json* terrainOptions(const Json& document) {
    if (!document.is_object()) return nullptr;
    const auto options = document.find("studioTemplate");
    if (options == document.end() || !options->is_object()) return nullptr;
    const auto terrain = options->find("terrain");
    return terrain != options->end() && terrain->is_object() ? &*terrain : nullptr;
}

// A name that stays inside the templates folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::vector<std::string> templateNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->path().extension() != ".json" || !it->is_regular_file(ignored)) continue;
        names.push_back(narrow(it->path().stem().string()));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int rankA = listingRank(a);
        const int rankB = listingRank(b);
        return rankA != rankB ? rankA < rankB : a < b;
    });
    return names;
}

bool createFromTemplateFile(const fs::path& file, Project& project, std::string& error) {
    try {
        std::string text;
        if (!readFile(file, text)) {
            error = "template not found: " + pathToUtf8(file);
            return false;
        }
        Project created;
        Json document;
        try {
            document = Json::parse(text);
        } catch (const Json::exception& failure) {
            error = std::string("template is not valid JSON: ") + failure.what();
            return false;
        }
        brivel::PlaceInfo info;
        if (!loadPlace(created, text, *created.files, info, error)) return false;
        PlaceWriter::attachIds(*created.dataModel, document, created.ids);

        created.meta.projectId = newGuid();
        created.meta.name = "Untitled";
        created.meta.modifiedAt = nowIso8601();
        created.meta.createdAt = created.meta.modifiedAt;
        created.dataModel->setName(created.meta.name);

        if (const Json* options = terrainOptions(document)) {
            created.terrain.create(optionInteger(*options, "cellsX", 128), optionInteger(*options, "cellsZ", 128),
                                   optionNumber(*options, "cellSize", 4.0), optionNumber(*options, "baseHeight", 0.0),
                                   optionMaterial(*options));
            TerrainBaker::bake(created.terrain, *created.dataModel, ChunkPartIds(created.ids), *created.files, {}, true,
                               created.terrainRevision);
        }
        created.dirty = false;
        project = std::move(created);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

fs::path ProjectIO::templatesDirectory() { return exeDirectory() / "studio" / "templates"; }

std::vector<std::string> ProjectIO::templateNames() { return templateNamesIn(templatesDirectory()); }

bool ProjectIO::createFromTemplate(const std::string& name, Project& project, std::string& error) {
    const fs::path file = templatesDirectory() / (widen(name) + ".json");
    if (!isPlainName(name)) {
        error = "template not found: " + pathToUtf8(file);
        return false;
    }
    return createFromTemplateFile(file, project, error);
}

std::string ProjectIO::clientConfigFile(const std::string& name) {
    std::string bytes;
    if (!readFile(exeDirectory() / "config" / widen(name), bytes)) return {};
    return bytes;
}

}  // namespace studio
