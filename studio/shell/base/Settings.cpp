#include "studio/shell/base/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

using nlohmann::json;

// Each reader takes the value when it has the field's type and says whether it did. Numbers of
// either JSON kind count for numeric fields, as long as the value fits the field.
bool take(const json& value, std::vector<std::string>& field) {
    if (!value.is_array()) return false;
    std::vector<std::string> list;
    for (const json& item : value) {
        if (!item.is_string()) return false;
        list.push_back(item.get<std::string>());
    }
    field = std::move(list);
    return true;
}

bool take(const json& value, bool& field) {
    if (!value.is_boolean()) return false;
    field = value.get<bool>();
    return true;
}

bool take(const json& value, int& field) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
            field = static_cast<int>(number);
            return true;
        }
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return false;
        field = static_cast<int>(number);
        return true;
    }
    if (value.is_number_float()) {
        // Truncated toward zero, as a JSON library's conversion does, but only when it fits.
        const double number = std::trunc(value.get<double>());
        if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())) return false;
        field = static_cast<int>(number);
        return true;
    }
    return false;
}

bool take(const json& value, double& field) {
    if (!value.is_number()) return false;
    field = value.get<double>();
    return true;
}

bool take(const json& value, float& field) {
    if (!value.is_number()) return false;
    const double number = value.get<double>();
    if (!(std::fabs(number) <= std::numeric_limits<float>::max())) return false;
    field = static_cast<float>(number);
    return true;
}

// Each path in the form the list keeps it: lexically normal ("." and ".." resolved, doubled
// slashes single), so that one file has one entry; the first of equal entries stays.
void normaliseRecent(std::vector<std::string>& list) {
    std::vector<std::string> normal;
    for (const std::string& path : list) {
        std::string entry = pathToUtf8(u8path(path).lexically_normal());
        if (std::find(normal.begin(), normal.end(), entry) == normal.end()) normal.push_back(std::move(entry));
    }
    list = std::move(normal);
}

// A float as the JSON number of its shortest decimal text, so 1.1f is written 1.1, not
// 1.100000023841858.
json floatValue(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double number = value;
    std::from_chars(text, result.ptr, number);
    return number;
}

}  // namespace

std::filesystem::path settingsFile() { return studioDataDir() / "settings.json"; }

void Settings::load() {
    std::string text;
    if (readFile(settingsFile(), text)) {
        loadFromText(text);
        recentInFile = recentProjects;
        recentAdded.clear();
    }
    valuesInFile = toText();
}

void Settings::loadFromText(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return;
    // The first key of the wrong type ends the reading; a missing key keeps its value.
    auto read = [&document](const char* key, auto& field) {
        const auto found = document.find(key);
        return found == document.end() || take(*found, field);
    };
    read("recentProjects", recentProjects) && read("autosaveIntervalSec", autosaveIntervalSec) &&
        read("autosaveToProjectFile", autosaveToProjectFile) && read("keepBackups", keepBackups) &&
        read("moveSnap", moveSnap) && read("rotateSnap", rotateSnap) && read("showGrid", showGrid) &&
        read("showGuiPreview", showGuiPreview) && read("darkTheme", darkTheme) && read("uiScale", uiScale) &&
        read("cameraSpeed", cameraSpeed) && read("sendScriptErrors", sendScriptErrors) &&
        read("showToolbarLabels", showToolbarLabels);
    normaliseRecent(recentProjects);
}

std::string Settings::toText() const {
    // nlohmann's object keeps its keys sorted by their bytes, which is the file's order.
    json document = json::object();
    document["recentProjects"] = recentProjects;
    document["autosaveIntervalSec"] = autosaveIntervalSec;
    document["autosaveToProjectFile"] = autosaveToProjectFile;
    document["keepBackups"] = keepBackups;
    document["apiBase"] = apiBase;
    document["moveSnap"] = moveSnap;
    document["rotateSnap"] = rotateSnap;
    document["showGrid"] = showGrid;
    document["showGuiPreview"] = showGuiPreview;
    document["darkTheme"] = darkTheme;
    document["uiScale"] = floatValue(uiScale);
    document["cameraSpeed"] = floatValue(cameraSpeed);
    document["gameServerBase"] = gameServerBase;
    document["signInUrl"] = signInUrl;
    document["sendScriptErrors"] = sendScriptErrors;
    document["showToolbarLabels"] = showToolbarLabels;
    // Invalid UTF-8 in a path is replaced rather than thrown on.
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

void Settings::save() {
    mergeRecentFromFile();
    Settings written = *this;
    std::string text;
    if (!valuesInFile.empty() && readFile(settingsFile(), text)) {
        // The file's values, then this record's changes over them, key by key.
        json merged = json::parse(text, nullptr, false);
        const json before = json::parse(valuesInFile, nullptr, false);
        const json now = json::parse(toText(), nullptr, false);
        if (!merged.is_discarded() && merged.is_object() && before.is_object()) {
            for (const auto& [key, value] : now.items()) {
                const auto old = before.find(key);
                if (old == before.end() || *old != value) merged[key] = value;
            }
            merged["recentProjects"] = recentProjects;
            written.loadFromText(merged.dump(-1, ' ', false, json::error_handler_t::replace));
        }
    }
    std::string error;
    // Changes that could not be written stay changes for the next save.
    if (writeFileAtomic(settingsFile(), written.toText(), error)) valuesInFile = toText();
}

void Settings::mergeRecentFromFile() {
    std::vector<std::string> inFile = recentInFile;
    std::string text;
    if (readFile(settingsFile(), text)) {
        const json document = json::parse(text, nullptr, false);
        if (!document.is_discarded() && document.is_object()) {
            const auto found = document.find("recentProjects");
            if (found != document.end() && take(*found, inFile)) normaliseRecent(inFile);
        }
    }
    const auto contains = [](const std::vector<std::string>& list, const std::string& path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    std::vector<std::string> merged;
    const auto add = [&](const std::string& path) {
        if (merged.size() < kMaxRecentProjects && !contains(merged, path)) merged.push_back(path);
    };
    for (const std::string& path : recentProjects) {
        if (contains(recentAdded, path) || !contains(recentInFile, path)) add(path);
    }
    for (const std::string& path : inFile) {
        if (contains(recentProjects, path) || !contains(recentInFile, path)) add(path);
    }
    recentProjects = merged;
    recentInFile = std::move(merged);
    recentAdded.clear();
}

void Settings::addRecent(const std::string& path) {
    if (!isValidUtf8(path)) return;
    std::filesystem::path given = u8path(path);
    if (given.is_relative()) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(given, error);
        if (!error) given = std::move(absolute);
    }
    // One file, one entry, however its path was spelt.
    const std::string entry = pathToUtf8(given.lexically_normal());
    recentProjects.erase(std::remove(recentProjects.begin(), recentProjects.end(), entry), recentProjects.end());
    recentProjects.insert(recentProjects.begin(), entry);
    if (recentProjects.size() > kMaxRecentProjects) recentProjects.resize(kMaxRecentProjects);
    recentAdded.push_back(entry);
    save();
}

}  // namespace studio
