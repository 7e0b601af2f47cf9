#include "studio/online/LinkScheme.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "studio/shell/base/Files.h"

extern char** environ;

namespace studio {
namespace {

namespace fs = std::filesystem;

fs::path baseFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute()) return value;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / fallback;
}

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isGroupHeader(const std::string& line) {
    const std::string t = trim(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

std::string keyOf(const std::string& line) {
    const std::size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : trim(line.substr(0, equals));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Where a file's bytes live: the end of the chain of links from the path, so writing there keeps
// the links.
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

bool hasControlCharacter(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

StudioSchemeFiles StudioSchemeFiles::forUser() {
    return {baseFolder("XDG_DATA_HOME", ".local/share") / "applications" / kStudioDesktopId,
            baseFolder("XDG_CONFIG_HOME", ".config") / "mimeapps.list"};
}

std::string schemeCommandFor(const fs::path& program) {
    const std::string text = program.string();
    std::string path;
    for (const char c : text) path += c == '%' ? std::string("%%") : std::string(1, c);
    if (text.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) return path + " %u";
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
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

std::string registeredSchemeCommand(const StudioSchemeFiles& files) {
    std::string text;
    if (!readFile(files.desktopFile, text)) return {};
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

bool schemeIsDefault(const StudioSchemeFiles& files) {
    std::string text;
    if (!readFile(files.mimeApps, text)) return false;
    bool inDefaults = false;
    for (const std::string& line : splitLines(text)) {
        if (isGroupHeader(line)) {
            inDefaults = trim(line) == "[Default Applications]";
        } else if (inDefaults && keyOf(line) == kStudioSchemeType) {
            const std::string value = line.substr(line.find('=') + 1);
            return trim(value.substr(0, value.find(';'))) == kStudioDesktopId;
        }
    }
    return false;
}

bool registerStudioScheme(const StudioSchemeFiles& files, const fs::path& program, std::string& error) {
    if (program.empty() || hasControlCharacter(program.string())) {
        error = "the studio's path is empty or holds a control character";
        return false;
    }
    const fs::path list = linkTarget(files.mimeApps);
    std::string listText;
    std::error_code missing;
    if (!readFile(list, listText) && fs::exists(list, missing)) {
        // A list we cannot read is left alone: rewriting it would lose the user's lines.
        error = "writing " + list.string() + " failed";
        return false;
    }
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Brivel Studio\n"
                              "Comment=URL:Brivel Studio\n"
                              "Exec=" + schemeCommandFor(program) + "\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "MimeType=" + std::string(kStudioSchemeType) + ";\n";
    std::string ignored;
    if (!writeFileAtomic(files.desktopFile, entry, ignored)) {
        error = "writing " + files.desktopFile.string() + " failed";
        return false;
    }
    const std::string wanted = std::string(kStudioSchemeType) + "=" + kStudioDesktopId;
    bool inDefaults = false;
    bool placed = false;
    std::vector<std::string> out;
    auto placeAtGroupEnd = [&] {
        auto at = out.end();
        while (at != out.begin() && trim(*(at - 1)).empty()) --at;
        out.insert(at, wanted);
        placed = true;
    };
    for (const std::string& line : splitLines(listText)) {
        if (isGroupHeader(line)) {
            if (inDefaults && !placed) placeAtGroupEnd();
            inDefaults = trim(line) == "[Default Applications]";
        } else if (inDefaults && keyOf(line) == kStudioSchemeType) {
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
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    if (!writeFileAtomic(list, text, ignored)) {
        error = "writing " + list.string() + " failed";
        return false;
    }
    return true;
}

bool openInBrowser(const std::string& url) {
    std::string program = "xdg-open";
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The opener is reaped in the background so it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace studio
