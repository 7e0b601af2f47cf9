// The studio's own files that a user or another program may have changed: settings.json and
// layout.ini. The first byte picks which. Settings read from any text write out as text that
// reads back to the same settings; settings.json on disk, read at the start or replaced while the
// studio runs, never stops the studio's saves and never costs it its own changes; layout.ini goes
// through Dear ImGui's reader as the studio gives it, with the layout's entry handler attached, and
// is written out again.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Settings.h"

namespace {

void readSettings(const std::string& text) {
    studio::Settings settings;
    settings.loadFromText(text);
    const std::string written = settings.toText();
    studio::Settings again;
    again.loadFromText(written);
    if (again.toText() != written) __builtin_trap();
}

// A data folder of this run's own, removed at the end.
struct OwnDataFolder {
    std::filesystem::path path;
    OwnDataFolder() {
        std::string made = (std::filesystem::temp_directory_path() / "studio-settings-fuzz-XXXXXX").string();
        if (!::mkdtemp(made.data())) __builtin_trap();
        path = made;
        ::setenv("LOCALAPPDATA", made.c_str(), 1);
        // The saves' lines about the files they kept would flood the fuzzer's own output.
        brivel::Log::init("", false, false);
    }
    ~OwnDataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path ownSettingsFile() {
    static const OwnDataFolder folder;
    return studio::settingsFile();
}

void putSettingsFile(const std::string& text) {
    std::string error;
    if (!studio::writeFileAtomic(ownSettingsFile(), text, error)) __builtin_trap();
}

// The copies of unreadable settings files that saves keep beside settings.json: each input starts
// without them, so the names never run out.
void removeKeptCopies() {
    std::error_code error;
    for (std::filesystem::directory_iterator it(ownSettingsFile().parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().rfind("settings.json.bad", 0) == 0) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// The text as settings.json, read at the start (`atStart`) or written over the file while the
// studio runs; the studio then changes a key and adds a recent project, each saved, and the file
// holds both. Text that is no JSON is kept byte for byte in settings.json.bad.
void saveOverSettings(const std::string& text, bool atStart) {
    std::error_code ignored;
    std::filesystem::remove(ownSettingsFile(), ignored);
    removeKeptCopies();
    if (atStart) putSettingsFile(text);
    studio::Settings settings;
    settings.load();
    if (!atStart) putSettingsFile(text);
    settings.darkTheme = !settings.darkTheme;
    settings.save();
    settings.addRecent("/fuzz/Game.bvpk");
    studio::Settings read;
    read.load();
    if (read.darkTheme != settings.darkTheme) __builtin_trap();
    if (read.recentProjects.empty() || read.recentProjects.front() != "/fuzz/Game.bvpk") __builtin_trap();
    std::string kept;
    const bool wasKept = studio::readFile(ownSettingsFile().string() + ".bad", kept);
    if (wasKept && kept != text) __builtin_trap();
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!wasKept && !blank && !nlohmann::json::accept(text)) __builtin_trap();
}

void readLayout(const std::string& text) {
    static ImGuiContext* context = [] {
        ImGuiContext* made = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        return made;
    }();
    ImGui::SetCurrentContext(context);
    studio::ui::DockLayout layout;
    layout.attach();
    const std::string readable = studio::ui::readableLayoutText(text);
    ImGui::LoadIniSettingsFromMemory(readable.data(), readable.size());
    std::size_t size = 0;
    const char* written = ImGui::SaveIniSettingsToMemory(&size);
    if (!written) __builtin_trap();
    for (int region = 0; region < 5; ++region) {
        (void)layout.frontTab(static_cast<studio::ui::DockRegion>(region));
    }
    if (!(layout.ratios.left >= 0 && layout.ratios.left <= 1)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) readLayout(text);
    else if (data[0] & 2) saveOverSettings(text, (data[0] & 4) != 0);
    else readSettings(text);
    return 0;
}
