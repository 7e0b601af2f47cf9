#pragma once
// The "brivel" link scheme for the current user, the XDG way: a desktop entry that handles
// x-scheme-handler/brivel, made the default in mimeapps.list.
// The launcher's registration and window: docs/client-and-launcher.md.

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

// The entry's Exec value: the launcher path and the link placeholder, "<path> %u". The path is
// quoted only when it holds a character the desktop entry rules reserve (a blank, a quote, "$"
// and the like), since some openers (xdg-open's generic mode) cannot start a quoted program.
std::string commandFor(const std::filesystem::path& launcher);

// Writes the desktop entry and makes it the scheme's default in mimeapps.list, keeping every
// other line of the list. A list that is a link is written through it, to its target. False, with
// a sentence in `why` when given, when a file cannot be read or written or the path holds a
// control character; a list that exists but cannot be read is left alone, with nothing written.
bool registerScheme(const SchemeFiles& files, const std::filesystem::path& launcher, std::string* why = nullptr);

// Removes the desktop entry and the scheme's lines from mimeapps.list (through a link, as above);
// true also when nothing was registered. False, with `why` when given, on a failure.
bool unregisterScheme(const SchemeFiles& files, std::string* why = nullptr);

// The Exec value of the registered entry, or empty when there is none.
std::string registeredCommand(const SchemeFiles& files);

bool equalsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace brivel::launcher
