#include "launcher/SchemeRegistration.h"

#include <algorithm>

#include "launcher/ControlCharacters.h"
#include "platform/UserFolder.h"
#include "platform/XdgScheme.h"

namespace brivel::launcher {
namespace {

namespace fs = std::filesystem;

constexpr XdgScheme kScheme{kDesktopId, kSchemeType, "Brivel Launcher", "URL:Brivel Protocol"};

}  // namespace

SchemeFiles SchemeFiles::forUser() { return {xdgDesktopFile(kDesktopId), xdgMimeAppsList()}; }

fs::path installedLauncher() {
    fs::path base = "/opt";
    if (const char* value = environmentValue("BRIVEL_PROGRAM_FILES")) base = value;
    return base / "Brivel" / "BrivelLauncher";
}

std::string commandFor(const fs::path& launcher) { return xdgExecCommand(launcher); }

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool registerScheme(const SchemeFiles& files, const fs::path& launcher, std::string* why) {
    std::string reason;
    fs::path failedFile;
    if (launcher.empty() || hasControlCharacter(launcher.string())) {
        reason = "the launcher's path is empty or holds a control character";
    } else if (registerXdgScheme(kScheme, files.desktopFile, files.mimeApps, launcher, reason, failedFile)) {
        return true;
    }
    if (why) *why = reason;
    return false;
}

bool unregisterScheme(const SchemeFiles& files, std::string* why) {
    std::string reason;
    if (unregisterXdgScheme(kScheme, files.desktopFile, files.mimeApps, reason)) return true;
    if (why) *why = reason;
    return false;
}

std::string registeredCommand(const SchemeFiles& files) { return registeredXdgCommand(files.desktopFile); }

}  // namespace brivel::launcher
