#include "launcher/SchemeRegistration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Where a file's bytes live: the end of the chain of links from path (the path itself when it is
// no link), so that writing there keeps the links. A link to a missing file leads to where the file
// is to be made.
fs::path linkTarget(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(path, error)) break;
        const fs::path next = fs::read_symlink(path, error);
        if (error) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// The list's lines (without their line feeds); none for a list that does not exist. False with a
// sentence when it exists but cannot be read: rewriting it then would lose the user's lines.
bool readList(const fs::path& path, std::vector<std::string>& lines, std::string& why) {
    lines.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        why = "cannot read " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = "cannot read " + path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return true;
}

// Replaces the list with the lines, keeping the permission bits of the list it replaces.
bool writeList(const fs::path& path, const std::vector<std::string>& lines, std::string& why) {
    struct stat info {};
    const bool existed = ::stat(path.c_str(), &info) == 0;
    const auto mode = existed ? fs::perms(info.st_mode & 07777) : fs::perms(0666);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (writeFileAtomically(path, text, mode, existed ? FileMode::Exact : FileMode::LessUmask)) return true;
    why = "cannot write " + path.string();
    return false;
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
    std::string path;
    for (char c : launcher.string()) path += c == '%' ? std::string("%%") : std::string(1, c);
    // The characters after which an argument must be quoted.
    if (launcher.string().find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) return path + " %u";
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

bool registerScheme(const SchemeFiles& files, const fs::path& launcher, std::string* why) {
    std::string reason;
    auto failed = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (launcher.empty() || hasControlCharacter(launcher.string()))
        return failed("the launcher's path is empty or holds a control character");
    const fs::path list = linkTarget(files.mimeApps);
    std::vector<std::string> lines;
    if (!readList(list, lines, reason)) return failed(reason);
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Brivel Launcher\n"
                              "Comment=URL:Brivel Protocol\n"
                              "Exec=" + commandFor(launcher) + "\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "MimeType=" + std::string(kSchemeType) + ";\n";
    if (!writeFileAtomically(files.desktopFile, entry)) return failed("cannot write " + files.desktopFile.string());

    const std::string wanted = std::string(kSchemeType) + "=" + kDesktopId;
    bool inDefaults = false;
    bool placed = false;
    std::vector<std::string> out;
    // At the end of the defaults group, in front of the blank lines that part it from the next.
    auto placeAtGroupEnd = [&] {
        auto at = out.end();
        while (at != out.begin() && trim(*(at - 1)).empty()) --at;
        out.insert(at, wanted);
        placed = true;
    };
    for (const std::string& line : lines) {
        if (isGroupHeader(line)) {
            if (inDefaults && !placed) placeAtGroupEnd();
            inDefaults = trim(line) == "[Default Applications]";
        } else if (inDefaults && keyOf(line) == kSchemeType) {
            if (!placed) out.push_back(wanted);
            placed = true;
            continue;
        }
        out.push_back(line);
    }
    if (inDefaults && !placed) placeAtGroupEnd();
    if (!placed) {
        if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
        out.emplace_back("[Default Applications]");
        out.push_back(wanted);
    }
    return writeList(list, out, reason) || failed(reason);
}

bool unregisterScheme(const SchemeFiles& files, std::string* why) {
    std::string reason;
    auto failed = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    const fs::path list = linkTarget(files.mimeApps);
    std::vector<std::string> lines;
    if (!readList(list, lines, reason)) return failed(reason);
    std::error_code error;
    fs::remove(files.desktopFile, error);
    if (error) return failed("cannot remove " + files.desktopFile.string() + ": " + error.message());

    // Our entry leaves every association list of the scheme; other handlers stay.
    std::vector<std::string> out;
    bool changed = false;
    for (const std::string& line : lines) {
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
    return !changed || writeList(list, out, reason) || failed(reason);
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
