#include "studio/online/api/Validator.h"

#include <cstdint>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "platform/AssetStore.h"
#include "platform/Package.h"
#include "platform/PlaceLoader.h"
#include "studio/online/api/ValidationReport.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectMeta.h"
#include "studio/scripting/tools/LuauTools.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr std::uint64_t kMaxPackageBytes = 2147483648ull;  // 2 GiB passes; one byte more does not
constexpr std::size_t kMaxAssetIdDigits = 18;
constexpr std::string_view kPlatformAssetScheme = "bvassetid://";
constexpr std::string_view kCoreAssetScheme = "bvcore://";
constexpr std::string_view kPackageAssetScheme = "bvasset://";

void addIssue(ValidationReport& report, bool error, std::string area, std::string message, std::int32_t line = 0) {
    report.issues.push_back(ValidationIssue{error, std::move(area), std::move(message), line});
}

void checkGameSettings(const ProjectMeta& meta, ValidationReport& report) {
    if (meta.name.empty()) addIssue(report, true, "Game", "the game needs a name");
    if (meta.serverMode != "singleplayer" && meta.serverMode != "dedicated")
        addIssue(report, true, "Game", "server mode must be singleplayer or dedicated");
    if (meta.maxPlayers < kMinPlayers || meta.maxPlayers > kMaxPlayers)
        addIssue(report, true, "Game",
                 "max players must be between " + std::to_string(kMinPlayers) + " and " + std::to_string(kMaxPlayers));
    if (meta.maxWalkSpeed < 0 || meta.maxWalkSpeed > kMaxWalkSpeedLimit)
        addIssue(report, true, "Game", "max walk speed must be between 0 and " + std::to_string(kMaxWalkSpeedLimit));
}

bool isContentIdProperty(const brivel::PropertyInfo& property) {
    return property.type == brivel::ValueType::String &&
           (endsWith(property.name, "Id") || endsWith(property.name, "ID"));
}

// The string properties of a class (its bases' included) whose names end in "Id" or "ID", worked
// out once per class for the run: a place holds many instances of few classes.
class ContentIdProperties {
public:
    const std::vector<const brivel::PropertyInfo*>& of(const brivel::ClassInfo& info) {
        const auto found = byClass_.find(&info);
        if (found != byClass_.end()) return found->second;
        std::vector<const brivel::PropertyInfo*> all;
        info.collectProperties(all);
        std::vector<const brivel::PropertyInfo*> kept;
        for (const brivel::PropertyInfo* property : all)
            if (isContentIdProperty(*property)) kept.push_back(property);
        return byClass_.emplace(&info, std::move(kept)).first->second;
    }

private:
    std::unordered_map<const brivel::ClassInfo*, std::vector<const brivel::PropertyInfo*>> byClass_;
};

void checkScript(const brivel::LuaSourceContainer& script, ValidationReport& report) {
    const std::vector<LuauDiagnostic> diagnostics = LuauTools::check(script.Source);
    std::string fullName;
    if (!diagnostics.empty()) fullName = script.getFullName();
    for (const LuauDiagnostic& diagnostic : diagnostics)
        addIssue(report, diagnostic.error, fullName, "line " + std::to_string(diagnostic.line) + ": " + diagnostic.message,
                 diagnostic.line);
    const std::string note = Validator::scriptRunNote(script);
    if (!note.empty() && note != "disabled") addIssue(report, false, script.getFullName(), "will not run: " + note);
}

void checkContentIds(const brivel::Instance& instance, ContentIdProperties& properties, const PackageFiles& files,
                     ValidationReport& report) {
    for (const brivel::PropertyInfo* property : properties.of(instance.classInfo())) {
        const brivel::Value value = property->getter(instance);
        if (value.type() != brivel::ValueType::String) continue;
        const std::string& id = value.get<std::string>();
        std::string problem;
        bool isError = true;
        if (Validator::checkContentId(id, files, problem, isError)) continue;
        addIssue(report, isError, instance.getFullName(), property->name + " '" + id + "': " + problem);
    }
}

bool allDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// True when the engine's asset folder beside the program holds a file at `path`. A folder does
// not count: the client cannot load one as an asset.
bool coreAssetExists(std::string_view path) {
    std::error_code error;
    const std::filesystem::path file = exeDirectory() / "assets" / std::filesystem::path(std::string(path));
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The unsigned package of the files and its digest, or why it cannot be built.
struct PackageBuild {
    bool ok = false;
    std::string body;
    std::string sha512;
    std::string error;
};

// Never throws: a failure to allocate the body is reported as the build's error.
void buildPackage(const PackageFiles& files, PackageBuild& build) {
    try {
        build.ok = Bvpk::buildBody(files, build.body, build.error);
        if (build.ok) build.sha512 = brivel::Package::sha512Hex(build.body);
    } catch (const std::bad_alloc&) {
        build.ok = false;
        build.error = "not enough memory to build the package";
    }
    if (!build.ok) build.body.clear();
}

bool underAny(const brivel::Instance* start, std::initializer_list<const char*> services) {
    for (const char* service : services)
        if (under(start, service)) return true;
    return false;
}

}  // namespace

bool under(const brivel::Instance* start, const char* className) {
    for (const brivel::Instance* node = start; node; node = node->parentRaw())
        if (node->className() == className && node->classInfo().isService) return true;
    return false;
}

std::string Validator::scriptRunNote(const brivel::Instance& instance) {
    if (instance.className() == "ModuleScript") return {};
    const auto* script = dynamic_cast<const brivel::BaseScript*>(&instance);
    if (!script) return {};
    if (!script->Enabled) return "disabled";
    const brivel::Instance* parent = instance.parentRaw();
    if (instance.className() == "LocalScript") {
        for (const brivel::Instance* node = parent; node; node = node->parentRaw()) {
            const std::string& name = node->className();
            if (name == "StarterPlayerScripts" || name == "StarterCharacterScripts") return {};
        }
        if (underAny(parent, {"ReplicatedFirst", "StarterGui"})) return {};
        return "LocalScripts only run from StarterPlayerScripts, StarterCharacterScripts or ReplicatedFirst";
    }
    switch (script->RunContext) {
        case brivel::RunContext::Client:
            if (underAny(parent, {"Workspace", "ReplicatedStorage", "ReplicatedFirst"})) return {};
            return "Client scripts only run in Workspace, ReplicatedStorage or ReplicatedFirst";
        case brivel::RunContext::Server:
            if (underAny(parent, {"Workspace", "ServerScriptService", "ReplicatedStorage"})) return {};
            return "Server scripts only run in Workspace, ServerScriptService or ReplicatedStorage";
        case brivel::RunContext::Legacy:
            if (underAny(parent, {"Workspace", "ServerScriptService"})) return {};
            return "Scripts (RunContext Legacy) only run in Workspace or ServerScriptService";
    }
    return {};
}

bool Validator::checkContentId(const std::string& id, const PackageFiles& files, std::string& problem, bool& isError) {
    isError = true;
    if (id.empty()) return true;
    const std::string_view text = id;
    if (startsWith(text, kPlatformAssetScheme)) {
        const std::string_view number = text.substr(kPlatformAssetScheme.size());
        if (number.empty() || number.size() > kMaxAssetIdDigits || !allDigits(number)) {
            problem = "platform asset ids are written bvassetid://<number>";
            return false;
        }
        return true;
    }
    if (startsWith(text, kCoreAssetScheme)) {
        const std::string_view path = text.substr(kCoreAssetScheme.size());
        if (!brivel::AssetStore::isSafeRelativePath(path)) {
            problem = "invalid engine asset path";
            return false;
        }
        if (!coreAssetExists(path)) {
            problem = "engine asset not found in this client build's assets/ folder";
            isError = false;
            return false;
        }
        return true;
    }
    if (text.find("://") != std::string_view::npos && !startsWith(text, kPackageAssetScheme)) {
        problem = "unsupported content id scheme (use bvasset://, bvcore:// or bvassetid://)";
        return false;
    }
    const std::string_view path = startsWith(text, kPackageAssetScheme) ? text.substr(kPackageAssetScheme.size()) : text;
    if (!brivel::AssetStore::isSafeRelativePath(path)) {
        problem = "invalid package path";
        return false;
    }
    if (files.find(std::string(path)) == files.end()) {
        problem = "file '" + std::string(path) + "' is not in the package";
        return false;
    }
    return true;
}

bool Validator::run(Project& project, ValidationReport& report) {
    report = ValidationReport();
    checkGameSettings(project.meta, report);

    std::vector<std::string> warnings;
    std::string error;
    if (!ProjectIO::assembleFiles(project, report.files, warnings, error)) {
        addIssue(report, true, "Package", error);
        return false;
    }
    for (std::string& warning : warnings) addIssue(report, false, "Package", std::move(warning));

    // Building and hashing the body reads the files as the place load does, so the two run side
    // by side; the build's findings still come first.
    PackageBuild build;
    std::future<void> building;
    try {
        building = std::async(std::launch::async, [&report, &build] { buildPackage(report.files, build); });
    } catch (const std::system_error&) {
        buildPackage(report.files, build);
    }
    const std::shared_ptr<brivel::DataModel> loaded = brivel::DataModel::create();
    const auto place = report.files.find("place.json");
    brivel::PlaceInfo info;
    std::string loadError;
    const bool placeLoaded = brivel::PlaceLoader::load(
        *loaded, place == report.files.end() ? std::string() : place->second, report.files, info, loadError);
    if (building.valid()) building.get();

    if (!build.ok) {
        addIssue(report, true, "Package", build.error);
        return false;
    }
    report.packageBody = std::move(build.body);
    report.packageSha512 = std::move(build.sha512);
    if (report.packageBody.size() > kMaxPackageBytes) addIssue(report, true, "Package", "package exceeds 2 GB");
    if (!placeLoaded) {
        addIssue(report, true, "place.json", loadError);
        return false;
    }

    ContentIdProperties contentIdProperties;
    bool spawnSeen = false;
    for (const std::shared_ptr<brivel::Instance>& service : loaded->children()) {
        for (const std::shared_ptr<brivel::Instance>& instance : service->getDescendants()) {
            if (instance->className() == "SpawnLocation") spawnSeen = true;
            if (const auto* script = dynamic_cast<const brivel::LuaSourceContainer*>(instance.get()))
                checkScript(*script, report);
            checkContentIds(*instance, contentIdProperties, report.files, report);
        }
    }
    if (!spawnSeen) addIssue(report, false, "Workspace", "no SpawnLocation: characters spawn at the origin");
    return report.errors() == 0;
}

}  // namespace studio
