#pragma once
// The "brivel-studio" link scheme for the current user, the XDG way (as the launcher registers
// "brivel"): a desktop entry that handles x-scheme-handler/brivel-studio, made the default in
// mimeapps.list.

#include <filesystem>
#include <string>

namespace studio {

inline constexpr const char* kStudioDesktopId = "brivel-studio.desktop";
inline constexpr const char* kStudioSchemeType = "x-scheme-handler/brivel-studio";

struct StudioSchemeFiles {
    std::filesystem::path desktopFile;  // <data home>/applications/brivel-studio.desktop
    std::filesystem::path mimeApps;     // <config home>/mimeapps.list

    // From XDG_DATA_HOME and XDG_CONFIG_HOME (absolute paths only), else ~/.local/share and
    // ~/.config.
    static StudioSchemeFiles forUser();
};

// The desktop entry's Exec value for the program: its path and "%u", the path quoted (and
// escaped as the desktop entry format wants) only when it holds a reserved character.
std::string schemeCommandFor(const std::filesystem::path& program);

// The Exec value of the registered entry, or empty when there is none.
std::string registeredSchemeCommand(const StudioSchemeFiles& files);

// True when mimeapps.list names our desktop entry first for the scheme.
bool schemeIsDefault(const StudioSchemeFiles& files);

// Writes the desktop entry and makes it the scheme's default in mimeapps.list, keeping every
// other line of the list (a list that is a link is written through it). False with `error`
// ("writing <path> failed") when a file cannot be read or written.
bool registerStudioScheme(const StudioSchemeFiles& files, const std::filesystem::path& program, std::string& error);

// Opens a web page in the user's browser with xdg-open (an argument vector, never a shell);
// false when xdg-open could not be started.
bool openInBrowser(const std::string& url);

}  // namespace studio
