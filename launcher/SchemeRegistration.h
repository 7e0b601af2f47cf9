#pragma once
// The "brivel" link scheme for the current user, the XDG way: a desktop entry that handles
// x-scheme-handler/brivel, made the default in mimeapps.list.

#include <filesystem>
#include <string>

namespace brivel::launcher {

inline constexpr const char* kDesktopId = "brivel-launcher.desktop";
inline constexpr const char* kSchemeType = "x-scheme-handler/brivel";

struct SchemeFiles {
    std::filesystem::path desktopFile;  // <data home>/applications/brivel-launcher.desktop
    std::filesystem::path mimeApps;     // <config home>/mimeapps.list

    // From XDG_DATA_HOME and XDG_CONFIG_HOME (absolute paths only), else ~/.local/share and
    // ~/.config.
    static SchemeFiles forUser();
};

// Where an installed launcher lives: <base>/Brivel/BrivelLauncher, the base being the value of
// BRIVEL_PROGRAM_FILES when set, else "/opt".
std::filesystem::path installedLauncher();

// The entry's Exec value: the quoted launcher path and the link placeholder, "\"<path>\" %u".
std::string commandFor(const std::filesystem::path& launcher);

// Writes the desktop entry and makes it the scheme's default, keeping the rest of mimeapps.list.
// False when a file cannot be written or the path holds a control character.
bool registerScheme(const SchemeFiles& files, const std::filesystem::path& launcher);

// Removes the desktop entry and the scheme's lines from mimeapps.list; true also when nothing was
// registered.
bool unregisterScheme(const SchemeFiles& files);

// The Exec value of the registered entry, or empty when there is none.
std::string registeredCommand(const SchemeFiles& files);

bool equalsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace brivel::launcher
