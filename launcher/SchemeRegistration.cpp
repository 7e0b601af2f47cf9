#include "launcher/SchemeRegistration.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "launcher/ControlCharacters.h"
#include "platform/FileBytes.h"
#include "platform/UserFolder.h"

namespace brivel::launcher {
namespace {

namespace fs = std::filesystem;

fs::path baseFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute()) return value;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / fallback;
}

std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isGroupHeader(const std::string& line) {
    const std::string t = trim(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// The key of a "key=value" line, or empty.
std::string keyOf(const std::string& line) {
    const size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : trim(line.substr(0, equals));
}

std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

SchemeFiles SchemeFiles::forUser() {
    return {baseFolder("XDG_DATA_HOME", ".local/share") / "applications" / kDesktopId,
            baseFolder("XDG_CONFIG_HOME", ".config") / "mimeapps.list"};
}

fs::path installedLauncher() {
    fs::path base = "/opt";
    if (const char* value = environmentValue("BRIVEL_PROGRAM_FILES")) base = value;
    return base / "Brivel" / "BrivelLauncher";
}

std::string commandFor(const fs::path& launcher) {
    // Quoted as the desktop entry format wants it, then escaped once more as a value string.
    std::string quoted = "\"";
    for (char c : launcher.string()) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";  // the quoting's backslash, itself escaped in the value
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\" %u";
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool registerScheme(const SchemeFiles& files, const fs::path& launcher) {
    if (launcher.empty() || hasControlCharacter(launcher.string())) return false;
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Brivel Launcher\n"
                              "Comment=URL:Brivel Protocol\n"
                              "Exec=" + commandFor(launcher) + "\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "MimeType=" + std::string(kSchemeType) + ";\n";
    if (!writeFileAtomically(files.desktopFile, entry)) return false;

    std::vector<std::string> lines = readLines(files.mimeApps);
    const std::string wanted = std::string(kSchemeType) + "=" + kDesktopId;
    bool inDefaults = false;
    bool placed = false;
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (isGroupHeader(line)) {
            if (inDefaults && !placed) {
                out.push_back(wanted);
                placed = true;
            }
            inDefaults = trim(line) == "[Default Applications]";
        } else if (inDefaults && keyOf(line) == kSchemeType) {
            if (!placed) out.push_back(wanted);
            placed = true;
            continue;
        }
        out.push_back(line);
    }
    if (inDefaults && !placed) {
        out.push_back(wanted);
        placed = true;
    }
    if (!placed) {
        if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
        out.emplace_back("[Default Applications]");
        out.push_back(wanted);
    }
    return writeFileAtomically(files.mimeApps, join(out));
}

bool unregisterScheme(const SchemeFiles& files) {
    std::error_code error;
    fs::remove(files.desktopFile, error);
    if (error) return false;
    if (!fs::exists(files.mimeApps, error)) return !error;

    // Our entry leaves every association list of the scheme; other handlers stay.
    std::vector<std::string> out;
    bool changed = false;
    for (const std::string& line : readLines(files.mimeApps)) {
        if (isGroupHeader(line) || keyOf(line) != kSchemeType) {
            out.push_back(line);
            continue;
        }
        std::stringstream values(line.substr(line.find('=') + 1));
        std::string kept;
        for (std::string id; std::getline(values, id, ';');) {
            if (trim(id).empty() || trim(id) == kDesktopId) continue;
            kept += trim(id) + ";";
        }
        changed = true;
        if (!kept.empty()) out.push_back(std::string(kSchemeType) + "=" + kept);
    }
    return !changed || writeFileAtomically(files.mimeApps, join(out));
}

std::string registeredCommand(const SchemeFiles& files) {
    bool inEntry = false;
    for (const std::string& line : readLines(files.desktopFile)) {
        if (isGroupHeader(line)) {
            inEntry = trim(line) == "[Desktop Entry]";
        } else if (inEntry && line.rfind("Exec=", 0) == 0) {
            return line.substr(5);
        }
    }
    return {};
}

}  // namespace brivel::launcher
