#include "studio/shell/base/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/JsonNesting.h"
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

// Whether the text can name a file again: UTF-8 (what the file is written as) without a NUL byte.
bool canNameAFile(std::string_view path) { return isValidUtf8(path) && path.find('\0') == std::string_view::npos; }

// An absolute path without "." and doubled slashes, and with each "name/.." taken out where that
// still names the same file. Where "name" is a link, ".." is the folder above what it points to,
// so the path up to it is resolved first; after a link that cannot be resolved (it points nowhere,
// or in a loop) the rest stays as given. A relative path stays as given.
std::filesystem::path normalRecentPath(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    if (!path.is_absolute()) return path;
    fs::path normal = path.root_path();
    bool asGiven = false;
    for (const fs::path& part : path.relative_path()) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") continue;
        if (name != ".." || asGiven) {
            normal /= part;
            continue;
        }
        if (normal == normal.root_path()) continue;  // "/.." is "/"
        struct stat info {};
        if (::lstat(normal.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            normal = normal.parent_path();
            continue;
        }
        std::error_code error;
        const fs::path target = fs::canonical(normal, error);
        if (error) {
            normal /= part;
            asGiven = true;
        } else {
            normal = target.parent_path();
        }
    }
    return normal;
}

// The first entries of a list in the form the list keeps them (normalRecentPath), so that one file
// has one entry; the first of equal entries stays, and an entry that cannot name a file goes. Only
// the first kMaxRecentProjects entries are looked at: a list is never longer.
void normaliseRecent(std::vector<std::string>& list) {
    std::vector<std::string> normal;
    const std::size_t looked = std::min(list.size(), Settings::kMaxRecentProjects);
    for (std::size_t index = 0; index < looked; ++index) {
        if (!canNameAFile(list[index])) continue;
        std::string entry = pathToUtf8(normalRecentPath(u8path(list[index])));
        if (std::find(normal.begin(), normal.end(), entry) == normal.end()) normal.push_back(std::move(entry));
    }
    list = std::move(normal);
}

// Reads the keys of the document into the record in a fixed order. A missing key keeps its value;
// the first key of the wrong type, or one left out for nesting too deeply (`tooDeep`), ends the
// reading there.
void readKeys(const json& document, const std::vector<std::string>& tooDeep, Settings& settings) {
    auto read = [&](const char* key, auto& field) {
        const auto found = document.find(key);
        if (found != document.end()) return take(*found, field);
        return std::find(tooDeep.begin(), tooDeep.end(), key) == tooDeep.end();
    };
    read("recentProjects", settings.recentProjects) && read("autosaveIntervalSec", settings.autosaveIntervalSec) &&
        read("autosaveToProjectFile", settings.autosaveToProjectFile) && read("keepBackups", settings.keepBackups) &&
        read("moveSnap", settings.moveSnap) && read("rotateSnap", settings.rotateSnap) &&
        read("showGrid", settings.showGrid) && read("showGuiPreview", settings.showGuiPreview) &&
        read("darkTheme", settings.darkTheme) && read("uiScale", settings.uiScale) &&
        read("cameraSpeed", settings.cameraSpeed) && read("sendScriptErrors", settings.sendScriptErrors) &&
        read("showToolbarLabels", settings.showToolbarLabels);
    normaliseRecent(settings.recentProjects);
}

// The settings file's text as a JSON object: false when it is no JSON or not an object. Entries
// nested deeper than the bound are left out (named in `tooDeep`), since copying, comparing or
// printing them would recurse once per level.
bool parseSettings(std::string_view text, json& document, std::vector<std::string>& tooDeep) {
    std::string ignored;
    return parseJsonKeepingWithin(text, kMetadataNesting, document, tooDeep, ignored) && document.is_object();
}

// The most copies of unreadable settings files kept beside one file: "<name>.bad", then
// "<name>.bad-2" up to this number.
constexpr int kMaxKeptCopies = 99;

// Whether the file's bytes hold nothing a user could lose: none, or JSON white space alone.
bool holdsNothing(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Whether `kept` is a file of its own (not a link) that holds exactly `text`.
bool keptAlready(const std::filesystem::path& kept, const struct stat& info, std::string_view text) {
    std::string held;
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == text.size() && readFile(kept, held) &&
           held == text;
}

// A save replaces the file with the record's keys; what the file holds is merged in only where it
// is a settings object. Any other bytes, `text` as read from `path` (cut short, not JSON, not an
// object), are copied beside the file the path leads to first, as "<name>.bad" or the first free "<name>.bad-<n>", unless such a
// copy holds them already. False when they could not be kept: the file must then stay as it is.
bool keepUnreadableSettings(const std::filesystem::path& path, std::string_view text) {
    if (holdsNothing(text)) return true;
    int code = 0;
    const std::filesystem::path file = fileBehindLinks(path, code);
    struct stat info {};
    // Nothing is replaced where the write would fail anyway: a file without write permission stays.
    if (file.empty() || ::stat(file.c_str(), &info) != 0 || (info.st_mode & 0222) == 0) return true;
    const auto kept = [&](const std::filesystem::path& copy, bool already) {
        brivel::Log::write(brivel::LogLevel::Warn, "Studio",
                           "The settings file " + pathToUtf8(path) +
                               " holds no settings the studio can read; its bytes are kept as " + pathToUtf8(copy) +
                               (already ? " already" : "") + ", and the file is written anew with the studio's settings");
        return true;
    };
    const std::string name = file.filename().native() + ".bad";
    for (int number = 1; number <= kMaxKeptCopies; ++number) {
        const std::filesystem::path copy =
            file.parent_path() / (number == 1 ? name : name + "-" + std::to_string(number));
        struct stat existing {};
        if (::lstat(copy.c_str(), &existing) == 0) {
            if (keptAlready(copy, existing, text)) return kept(copy, true);
            continue;
        }
        // Another process may take the name meanwhile: the copy never replaces what it finds.
        const CopyResult copied = copyFileExclusive(file, copy, code);
        if (copied == CopyResult::Copied) return kept(copy, false);
        if (copied == CopyResult::Failed) break;
        code = 0;
    }
    const std::string reason =
        code != 0 ? fileErrorText(code) : "every name up to " + name + "-" + std::to_string(kMaxKeptCopies) + " is taken";
    brivel::Log::write(brivel::LogLevel::Warn, "Studio",
                       "The settings file " + pathToUtf8(path) +
                           " holds no settings the studio can read, and its bytes could not be kept beside it (" +
                           reason + "); the studio's settings are not saved over it");
    return false;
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
    json document;
    std::vector<std::string> tooDeep;
    if (parseSettings(text, document, tooDeep)) readKeys(document, tooDeep, *this);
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
    // The file as it is now, read once for all that follows.
    std::string text;
    json merged;
    std::vector<std::string> tooDeep;
    const bool read = readFile(settingsFile(), text);
    const bool parsed = read && parseSettings(text, merged, tooDeep);
    if (read && !parsed && !keepUnreadableSettings(settingsFile(), text)) return;
    std::vector<std::string> recentOfFile = recentInFile;
    if (parsed) {
        const auto found = merged.find("recentProjects");
        if (found != merged.end() && take(*found, recentOfFile)) normaliseRecent(recentOfFile);
    }
    mergeRecent(std::move(recentOfFile));
    Settings written = *this;
    if (!valuesInFile.empty() && parsed) {
        // The file's values, then this record's changes over them, key by key. What the file nests
        // too deeply counts as absent: this record's value is written for it.
        const json before = json::parse(valuesInFile, nullptr, false);
        const json now = json::parse(toText(), nullptr, false);
        if (before.is_object()) {
            for (const auto& [key, value] : now.items()) {
                const auto old = before.find(key);
                if (old == before.end() || *old != value) merged[key] = value;
            }
            merged["recentProjects"] = recentProjects;
            readKeys(merged, tooDeep, written);
        }
    }
    std::string error;
    // Changes that could not be written stay changes for the next save.
    if (writeFileAtomic(settingsFile(), written.toText(), error)) valuesInFile = toText();
}

void Settings::mergeRecent(std::vector<std::string> inFile) {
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
    if (!canNameAFile(path)) return;
    std::filesystem::path given = u8path(path);
    if (given.is_relative()) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(given, error);
        if (!error) given = std::move(absolute);
    }
    // One file, one entry, however its path was spelt; never an entry for another file.
    const std::string entry = pathToUtf8(normalRecentPath(given));
    recentProjects.erase(std::remove(recentProjects.begin(), recentProjects.end(), entry), recentProjects.end());
    recentProjects.insert(recentProjects.begin(), entry);
    if (recentProjects.size() > kMaxRecentProjects) recentProjects.resize(kMaxRecentProjects);
    recentAdded.push_back(entry);
    save();
}

}  // namespace studio
