#include "studio/online/LinkScheme.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/XdgScheme.h"

extern char** environ;

namespace studio {
namespace {

namespace fs = std::filesystem;

constexpr brivel::XdgScheme kScheme{kStudioDesktopId, kStudioSchemeType, "Brivel Studio", "URL:Brivel Studio"};

bool hasControlCharacter(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

StudioSchemeFiles StudioSchemeFiles::forUser() { return {brivel::xdgDesktopFile(kStudioDesktopId), brivel::xdgMimeAppsList()}; }

std::string schemeCommandFor(const fs::path& program) { return brivel::xdgExecCommand(program); }

std::string registeredSchemeCommand(const StudioSchemeFiles& files) {
    return brivel::registeredXdgCommand(files.desktopFile);
}

bool schemeIsDefault(const StudioSchemeFiles& files) { return brivel::xdgSchemeIsDefault(kScheme, files.mimeApps); }

bool registerStudioScheme(const StudioSchemeFiles& files, const fs::path& program, std::string& error) {
    if (program.empty() || hasControlCharacter(program.string())) {
        error = "the studio's path is empty or holds a control character";
        return false;
    }
    std::string why;
    fs::path failed;
    if (brivel::registerXdgScheme(kScheme, files.desktopFile, files.mimeApps, program, why, failed)) return true;
    error = "writing " + failed.string() + " failed";
    return false;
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
