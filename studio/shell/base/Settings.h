#pragma once
// The studio's preferences and their file, "settings.json" in the studio data folder.

#include <filesystem>
#include <string>
#include <vector>

namespace studio {

// The path of "settings.json" in studioDataDir().
std::filesystem::path settingsFile();

// The preferences, each field named as its key in "settings.json". A default-constructed record
// holds the defaults. One instance lives in the application; the UI thread alone uses it.
struct Settings {
    std::vector<std::string> recentProjects;  // newest first, at most kMaxRecentProjects
    int autosaveIntervalSec = 120;            // 0 or less: no autosave
    bool autosaveToProjectFile = false;
    int keepBackups = 10;
    std::string apiBase = kDefaultApiBase;
    double moveSnap = 1.0;     // studs, 0: off
    double rotateSnap = 15.0;  // degrees, 0: off
    bool showGrid = true;
    bool showGuiPreview = true;
    bool darkTheme = true;
    float uiScale = 1.0f;
    float cameraSpeed = 40.0f;  // studs per second
    std::string gameServerBase = kDefaultGameServerBase;
    std::string signInUrl = kDefaultSignInUrl;
    bool sendScriptErrors = true;
    bool showToolbarLabels = true;

    static constexpr const char* kDefaultApiBase = "https://api.brivel.net";
    static constexpr const char* kDefaultGameServerBase = "https://games.brivel.net";
    static constexpr const char* kDefaultSignInUrl = "https://www.brivel.net/studio/signin";
    static constexpr std::size_t kMaxRecentProjects = 12;

    // Reads settingsFile() over the current values. An unreadable file or a JSON syntax error
    // changes nothing; keys are read in a fixed order and the first one that is not an object's
    // key of the field's type, or that nests deeper than the metadata bound, ends the reading
    // (earlier keys keep what was read). apiBase, gameServerBase and signInUrl are never read.
    // Never fails loudly.
    void load();
    // load() from the given JSON text instead of the file.
    void loadFromText(const std::string& text);
    // Writes all sixteen keys (sorted, two-blank indent, no final line feed) with writeFileAtomic;
    // a failure is ignored and the next save tries again. Another studio may have written the
    // file meanwhile: the recent list is merged first (mergeRecent), and of the other keys
    // the file read back only takes this record's values where they differ from `valuesInFile`
    // (this record's changes), keeping the file's own elsewhere; what the file nests deeper than
    // the bound counts as absent. A file that holds something other than a JSON object (a hand edit
    // cut short, text that is no JSON) cannot be merged: before the write replaces it, its bytes are
    // copied beside the file the path leads to, named as that file with ".bad" after it (or the
    // first free ".bad-2" to ".bad-99") unless such a copy holds them already, and a log line names
    // both; where they cannot be kept, nothing is written. An empty file is simply replaced. This
    // record keeps its values.
    void save();
    // The text save() writes.
    std::string toText() const;
    // Makes `path` the newest recent project (an equal entry moves, byte-exact comparison), keeps
    // the first kMaxRecentProjects, then saves. A relative path is made absolute against the
    // working folder, and every path normal ("." and doubled slashes gone, "name/.." taken out,
    // through a link to the folder above its target), here and in the lists read from the file,
    // so one file has one entry and an entry never names another file than its path did; a path
    // that is not valid UTF-8 or holds a NUL byte is left out, since the list could not name that
    // file again.
    void addRecent(const std::string& path);
    // The recent list of the file as it is now (`inFile`; recentInFile for an unreadable file,
    // which counts as unchanged), merged with this record's: the paths this record added since it
    // last read or wrote the file come first, then the file's list less the paths this record took
    // out; paths another studio took out of the file stay out.
    void mergeRecent(std::vector<std::string> inFile);

    // The recent list as this record last read it from the file or wrote it there, and the paths
    // addRecent put at the front since: what the merge tells this record's changes by.
    std::vector<std::string> recentInFile;
    std::vector<std::string> recentAdded;
    // The text of this record's values as load() left them or save() last wrote them: a key whose
    // value differs from it was changed here. Empty (never loaded nor saved): every key counts as
    // changed.
    std::string valuesInFile;
};

}  // namespace studio
