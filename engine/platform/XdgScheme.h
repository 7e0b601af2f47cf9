#pragma once
// A link scheme registered for the current user the XDG way: a desktop entry that handles
// x-scheme-handler/<scheme>, made the default in mimeapps.list. The launcher registers "brivel",
// the studio "brivel-studio".

#include <filesystem>
#include <string>

namespace brivel {

struct XdgScheme {
    const char* desktopId;  // "brivel-launcher.desktop"
    const char* mimeType;   // "x-scheme-handler/brivel"
    const char* name;       // the entry's Name
    const char* comment;    // the entry's Comment
};

// <data home>/applications/<desktopId> and <config home>/mimeapps.list: from XDG_DATA_HOME and
// XDG_CONFIG_HOME (absolute paths only), else ~/.local/share and ~/.config.
std::filesystem::path xdgDesktopFile(const char* desktopId);
std::filesystem::path xdgMimeAppsList();

// The entry's Exec value: the program's path and the link placeholder, "<path> %u". The path is
// quoted (and escaped as the desktop entry format wants) only when it holds a character the
// format reserves (a blank, a quote, "$" and the like), since some openers (xdg-open's generic
// mode) cannot start a quoted program.
std::string xdgExecCommand(const std::filesystem::path& program);

// Writes the desktop entry and makes it the scheme's default in the list, keeping every other
// line of the list and the files' permission bits. A list that is a link is written through it,
// to its target. False when a file cannot be read or written, with a sentence in `why` and that
// file in `failed`; a list that exists but cannot be read is left alone, with nothing written.
// The caller checks the program's path.
bool registerXdgScheme(const XdgScheme& scheme, const std::filesystem::path& desktopFile,
                       const std::filesystem::path& mimeApps, const std::filesystem::path& program, std::string& why,
                       std::filesystem::path& failed);

// Removes the desktop entry and the entry's id from the scheme's lines of the list (through a
// link, as above); true also when nothing was registered. False with `why` on a failure.
bool unregisterXdgScheme(const XdgScheme& scheme, const std::filesystem::path& desktopFile,
                         const std::filesystem::path& mimeApps, std::string& why);

// The Exec value of the desktop entry, or empty when there is none.
std::string registeredXdgCommand(const std::filesystem::path& desktopFile);

// True when the list's default applications name the scheme's entry first.
bool xdgSchemeIsDefault(const XdgScheme& scheme, const std::filesystem::path& mimeApps);

}  // namespace brivel
