#include "platform/XdgScheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/FileBytes.h"

namespace brivel {
namespace {

namespace fs = std::filesystem;

fs::path baseFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute()) return value;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / fallback;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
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

// The file's lines (without their line feeds); none for a file that does not exist. False with a
// sentence when it exists but cannot be read: rewriting it then would lose the user's lines.
bool readLines(const fs::path& path, std::vector<std::string>& lines, std::string& why) {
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
    lines = splitLines(text);
    return true;
}

// Replaces the file with the text, keeping the permission bits of the file it replaces.
bool writeKeepingMode(const fs::path& path, const std::string& text, std::string& why) {
    struct stat info {};
    const bool existed = ::stat(path.c_str(), &info) == 0;
    const auto mode = existed ? fs::perms(info.st_mode & 07777) : fs::perms(0666);
    if (writeFileAtomically(path, text, mode, existed ? FileMode::Exact : FileMode::LessUmask)) return true;
    why = "cannot write " + path.string();
    return false;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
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

fs::path xdgDesktopFile(const char* desktopId) {
    return baseFolder("XDG_DATA_HOME", ".local/share") / "applications" / desktopId;
}

fs::path xdgMimeAppsList() { return baseFolder("XDG_CONFIG_HOME", ".config") / "mimeapps.list"; }

std::string xdgExecCommand(const fs::path& program) {
    std::string path;
    for (char c : program.string()) path += c == '%' ? std::string("%%") : std::string(1, c);
    // The characters after which an argument must be quoted.
    if (program.string().find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) return path + " %u";
    // Quoted as the desktop entry format wants it, then escaped once more as a value string.
    std::string quoted = "\"";
    for (char c : program.string()) {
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

bool registerXdgScheme(const XdgScheme& scheme, const fs::path& desktopFile, const fs::path& mimeApps,
                       const fs::path& program, std::string& why, fs::path& failed) {
    const fs::path list = linkTarget(mimeApps);
    std::vector<std::string> lines;
    if (!readLines(list, lines, why)) {
        failed = list;
        return false;
    }
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" + std::string(scheme.name) + "\n"
                              "Comment=" + scheme.comment + "\n"
                              "Exec=" + xdgExecCommand(program) + "\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "MimeType=" + scheme.mimeType + ";\n";
    if (!writeKeepingMode(desktopFile, entry, why)) {
        failed = desktopFile;
        return false;
    }

    const std::string wanted = std::string(scheme.mimeType) + "=" + scheme.desktopId;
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
        } else if (inDefaults && keyOf(line) == scheme.mimeType) {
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
    if (writeKeepingMode(list, joinLines(out), why)) return true;
    failed = list;
    return false;
}

bool unregisterXdgScheme(const XdgScheme& scheme, const fs::path& desktopFile, const fs::path& mimeApps,
                         std::string& why) {
    const fs::path list = linkTarget(mimeApps);
    std::vector<std::string> lines;
    if (!readLines(list, lines, why)) return false;
    std::error_code error;
    fs::remove(desktopFile, error);
    if (error) {
        why = "cannot remove " + desktopFile.string() + ": " + error.message();
        return false;
    }

    // Our entry leaves every association list of the scheme; other handlers stay.
    std::vector<std::string> out;
    bool changed = false;
    for (const std::string& line : lines) {
        if (isGroupHeader(line) || keyOf(line) != scheme.mimeType) {
            out.push_back(line);
            continue;
        }
        std::stringstream values(line.substr(line.find('=') + 1));
        std::string kept;
        for (std::string id; std::getline(values, id, ';');) {
            if (trim(id).empty() || trim(id) == scheme.desktopId) continue;
            kept += trim(id) + ";";
        }
        changed = true;
        if (!kept.empty()) out.push_back(std::string(scheme.mimeType) + "=" + kept);
    }
    return !changed || writeKeepingMode(list, joinLines(out), why);
}

std::string registeredXdgCommand(const fs::path& desktopFile) {
    std::string text;
    if (!readFileBytes(desktopFile, text)) return {};
    bool inEntry = false;
    for (const std::string& line : splitLines(text)) {
        if (isGroupHeader(line)) {
            inEntry = trim(line) == "[Desktop Entry]";
        } else if (inEntry && line.rfind("Exec=", 0) == 0) {
            return line.substr(5);
        }
    }
    return {};
}

bool xdgSchemeIsDefault(const XdgScheme& scheme, const fs::path& mimeApps) {
    std::string text;
    if (!readFileBytes(mimeApps, text)) return false;
    bool inDefaults = false;
    for (const std::string& line : splitLines(text)) {
        if (isGroupHeader(line)) {
            inDefaults = trim(line) == "[Default Applications]";
        } else if (inDefaults && keyOf(line) == scheme.mimeType) {
            const std::string value = line.substr(line.find('=') + 1);
            return trim(value.substr(0, value.find(';'))) == scheme.desktopId;
        }
    }
    return false;
}

}  // namespace brivel
