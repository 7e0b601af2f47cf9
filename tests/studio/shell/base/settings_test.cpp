// The studio's preferences in "settings.json": defaults, the exact file written, reading back,
// and files that are corrupt or hold a key of the wrong type.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Settings.h"

namespace studio::test {
namespace {

using nlohmann::json;

class SettingsTest : public TempDataFolder {
protected:
    void writeSettings(const std::string& text) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(settingsFile(), text, error)) << error;
    }
    std::string settingsText() {
        std::string text;
        EXPECT_TRUE(readFile(settingsFile(), text));
        return text;
    }
};

// A record holding a value other than the default in every field that is read back.
Settings changedSettings() {
    Settings settings;
    settings.recentProjects = {"/p/a.bvpk", "/p/b.bvpk"};
    settings.autosaveIntervalSec = 30;
    settings.autosaveToProjectFile = true;
    settings.keepBackups = 3;
    settings.moveSnap = 0.25;
    settings.rotateSnap = 45;
    settings.showGrid = false;
    settings.showGuiPreview = false;
    settings.darkTheme = false;
    settings.uiScale = 1.25f;
    settings.cameraSpeed = 80.0f;
    settings.sendScriptErrors = false;
    settings.showToolbarLabels = false;
    return settings;
}

// The thirteen keys the reader takes, in its order, each compared between two records.
struct ReadKey {
    const char* key;
    bool (*same)(const Settings&, const Settings&);
};
const ReadKey kReadKeys[] = {
    {"recentProjects", [](const Settings& a, const Settings& b) { return a.recentProjects == b.recentProjects; }},
    {"autosaveIntervalSec", [](const Settings& a, const Settings& b) { return a.autosaveIntervalSec == b.autosaveIntervalSec; }},
    {"autosaveToProjectFile", [](const Settings& a, const Settings& b) { return a.autosaveToProjectFile == b.autosaveToProjectFile; }},
    {"keepBackups", [](const Settings& a, const Settings& b) { return a.keepBackups == b.keepBackups; }},
    {"moveSnap", [](const Settings& a, const Settings& b) { return a.moveSnap == b.moveSnap; }},
    {"rotateSnap", [](const Settings& a, const Settings& b) { return a.rotateSnap == b.rotateSnap; }},
    {"showGrid", [](const Settings& a, const Settings& b) { return a.showGrid == b.showGrid; }},
    {"showGuiPreview", [](const Settings& a, const Settings& b) { return a.showGuiPreview == b.showGuiPreview; }},
    {"darkTheme", [](const Settings& a, const Settings& b) { return a.darkTheme == b.darkTheme; }},
    {"uiScale", [](const Settings& a, const Settings& b) { return a.uiScale == b.uiScale; }},
    {"cameraSpeed", [](const Settings& a, const Settings& b) { return a.cameraSpeed == b.cameraSpeed; }},
    {"sendScriptErrors", [](const Settings& a, const Settings& b) { return a.sendScriptErrors == b.sendScriptErrors; }},
    {"showToolbarLabels", [](const Settings& a, const Settings& b) { return a.showToolbarLabels == b.showToolbarLabels; }},
};

TEST_F(SettingsTest, WithoutAFileTheDefaultsHoldAndTheFirstSaveWritesAllSixteenKeysInOrder) {
    Settings settings;
    settings.load();
    EXPECT_TRUE(settings.recentProjects.empty());
    EXPECT_EQ(settings.autosaveIntervalSec, 120);
    EXPECT_EQ(settings.keepBackups, 10);
    EXPECT_TRUE(settings.darkTheme);
    EXPECT_EQ(settings.uiScale, 1.0f);

    settings.save();
    EXPECT_EQ(settingsText(),
              "{\n"
              "  \"apiBase\": \"https://api.brivel.net\",\n"
              "  \"autosaveIntervalSec\": 120,\n"
              "  \"autosaveToProjectFile\": false,\n"
              "  \"cameraSpeed\": 40.0,\n"
              "  \"darkTheme\": true,\n"
              "  \"gameServerBase\": \"https://games.brivel.net\",\n"
              "  \"keepBackups\": 10,\n"
              "  \"moveSnap\": 1.0,\n"
              "  \"recentProjects\": [],\n"
              "  \"rotateSnap\": 15.0,\n"
              "  \"sendScriptErrors\": true,\n"
              "  \"showGrid\": true,\n"
              "  \"showGuiPreview\": true,\n"
              "  \"showToolbarLabels\": true,\n"
              "  \"signInUrl\": \"https://www.brivel.net/studio/signin\",\n"
              "  \"uiScale\": 1.0\n"
              "}");
    EXPECT_TRUE(Settings().signInUrl.ends_with("/studio/signin"));
}

TEST_F(SettingsTest, SavedValuesReadBackButTheServerAddressesAlwaysStartFromTheDefaults) {
    Settings saved = changedSettings();
    saved.apiBase = "https://elsewhere.example";
    saved.gameServerBase = "https://games.elsewhere.example";
    saved.signInUrl = "https://elsewhere.example/studio/signin";
    saved.save();
    // Floats are written as their shortest text, not as the double nearest the float.
    EXPECT_NE(settingsText().find("\"uiScale\": 1.25"), std::string::npos);

    Settings loaded;
    loaded.load();
    for (const ReadKey& key : kReadKeys) EXPECT_TRUE(key.same(loaded, saved)) << key.key;
    EXPECT_EQ(loaded.apiBase, Settings::kDefaultApiBase);
    EXPECT_EQ(loaded.gameServerBase, Settings::kDefaultGameServerBase);
    EXPECT_EQ(loaded.signInUrl, Settings::kDefaultSignInUrl);
    // ...and the next save puts the defaults back.
    loaded.save();
    EXPECT_EQ(json::parse(settingsText())["apiBase"], Settings::kDefaultApiBase);
}

TEST_F(SettingsTest, AKeyOfTheWrongTypeEndsTheReadingAtThatKey) {
    // The case of the documentation: recentProjects and the two autosave keys come from the file;
    // keepBackups holds a string, so it and every later key (the grid among them) keep their defaults.
    writeSettings(R"({"recentProjects": ["/a.bvpk"], "autosaveIntervalSec": 30, "autosaveToProjectFile": true,
                      "keepBackups": "ten", "showGrid": false, "darkTheme": false})");
    Settings settings;
    settings.load();
    EXPECT_EQ(settings.recentProjects, std::vector<std::string>{"/a.bvpk"});
    EXPECT_EQ(settings.autosaveIntervalSec, 30);
    EXPECT_TRUE(settings.autosaveToProjectFile);
    EXPECT_EQ(settings.keepBackups, 10);
    EXPECT_TRUE(settings.showGrid);
    EXPECT_TRUE(settings.darkTheme);

    // Every key in turn: the keys before it are read, it and the keys after it are not.
    const Settings changed = changedSettings();
    const json wrongValues[] = {json("text"), json::array({1}), json(nullptr), json::object()};
    for (std::size_t wrong = 0; wrong < std::size(kReadKeys); ++wrong) {
        json document = json::parse(changed.toText());
        document[kReadKeys[wrong].key] = wrongValues[wrong % std::size(wrongValues)];
        Settings read;
        read.loadFromText(document.dump());
        for (std::size_t key = 0; key < std::size(kReadKeys); ++key) {
            const bool expectRead = key < wrong;
            EXPECT_EQ(kReadKeys[key].same(read, expectRead ? changed : Settings()), true)
                << "wrong key " << kReadKeys[wrong].key << ", key " << kReadKeys[key].key;
        }
    }
}

TEST_F(SettingsTest, NumbersAreTakenOnlyWhereTheyFitTheField) {
    struct Case {
        const char* text;
        int keepBackups;   // the value read, or 10 (default) when refused
        bool darkTheme;    // false when reading went on past keepBackups
    };
    const Case cases[] = {
        {R"({"keepBackups": 3.9, "darkTheme": false})", 3, false},
        {R"({"keepBackups": -4, "darkTheme": false})", -4, false},
        {R"({"keepBackups": 1e20, "darkTheme": false})", 10, true},
        {R"({"keepBackups": 4294967296, "darkTheme": false})", 10, true},
        {R"({"keepBackups": true, "darkTheme": false})", 10, true},
        {R"({"keepBackups": 5, "darkTheme": 0})", 5, true},
    };
    for (const Case& test : cases) {
        Settings settings;
        settings.loadFromText(test.text);
        EXPECT_EQ(settings.keepBackups, test.keepBackups) << test.text;
        EXPECT_EQ(settings.darkTheme, test.darkTheme) << test.text;
    }
    Settings huge;
    huge.loadFromText(R"({"uiScale": 1e300, "cameraSpeed": 7})");
    EXPECT_EQ(huge.uiScale, 1.0f);
    EXPECT_EQ(huge.cameraSpeed, 40.0f);
}

TEST_F(SettingsTest, ACorruptOrUnexpectedFileKeepsEveryValue) {
    for (const char* text : {"{\"keepBackups\": 3", "", "[1, 2]", "\"text\"", "null", "\xff\xfe{"}) {
        writeSettings(text);
        Settings settings = changedSettings();
        settings.load();
        for (const ReadKey& key : kReadKeys) EXPECT_TRUE(key.same(settings, changedSettings())) << text << " " << key.key;
    }
    // Keys the reader does not know are ignored; the order of the keys does not matter.
    writeSettings(R"({"somethingNew": 1, "showGrid": false, "recentProjects": ["x"]})");
    Settings settings;
    settings.load();
    EXPECT_FALSE(settings.showGrid);
    EXPECT_EQ(settings.recentProjects, std::vector<std::string>{"x"});
}

TEST_F(SettingsTest, EachStudioWritesOnlyTheKeysItChangedOverWhatIsOnDisk) {
    // Studio A changes one key and closes; studio B, started before that, changes another and
    // closes later. Both changes stay. Then B changes A's key too: the later change wins.
    struct Row {
        const char* key;
        void (*changeInA)(Settings&);
        void (*changeInB)(Settings&);
    };
    const Row rows[] = {
        {"darkTheme", [](Settings& s) { s.darkTheme = false; }, [](Settings& s) { s.darkTheme = false; }},
        {"keepBackups", [](Settings& s) { s.keepBackups = 3; }, [](Settings& s) { s.keepBackups = 7; }},
        {"autosaveToProjectFile", [](Settings& s) { s.autosaveToProjectFile = true; },
         [](Settings& s) { s.autosaveToProjectFile = true; }},
        {"moveSnap", [](Settings& s) { s.moveSnap = 0.25; }, [](Settings& s) { s.moveSnap = 2.0; }},
        {"uiScale", [](Settings& s) { s.uiScale = 1.5f; }, [](Settings& s) { s.uiScale = 1.1f; }},
        {"showToolbarLabels", [](Settings& s) { s.showToolbarLabels = false; }, [](Settings& s) { s.showToolbarLabels = false; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const ReadKey& key = *std::find_if(std::begin(kReadKeys), std::end(kReadKeys),
                                           [&](const ReadKey& candidate) { return std::string(candidate.key) == row.key; });
        std::filesystem::remove(settingsFile());
        Settings a;
        a.load();
        Settings b;
        b.load();
        row.changeInA(a);
        a.save();  // the menu saves at once
        a.save();  // A closes
        b.cameraSpeed = 10.0f;
        b.save();
        b.save();  // B closes

        Settings expected;
        row.changeInA(expected);
        expected.cameraSpeed = 10.0f;
        Settings loaded;
        loaded.load();
        for (const ReadKey& each : kReadKeys) EXPECT_TRUE(each.same(loaded, expected)) << each.key;
        // Each studio keeps running with its own values.
        EXPECT_TRUE(key.same(a, expected));
        EXPECT_TRUE(key.same(b, Settings()));

        row.changeInB(b);
        b.save();
        loaded.load();
        EXPECT_TRUE(key.same(loaded, b));
        EXPECT_EQ(loaded.cameraSpeed, 10.0f);
    }
}

TEST_F(SettingsTest, RecentProjectsKeepTwelveNewestFirstWithoutDuplicatesAndAreSaved) {
    Settings settings;
    for (int index = 1; index <= 13; ++index) settings.addRecent("/games/" + std::to_string(index) + ".bvpk");
    ASSERT_EQ(settings.recentProjects.size(), 12u);
    EXPECT_EQ(settings.recentProjects.front(), "/games/13.bvpk");
    EXPECT_EQ(settings.recentProjects.back(), "/games/2.bvpk");

    settings.addRecent("/games/5.bvpk");
    ASSERT_EQ(settings.recentProjects.size(), 12u);
    EXPECT_EQ(settings.recentProjects[0], "/games/5.bvpk");
    EXPECT_EQ(std::count(settings.recentProjects.begin(), settings.recentProjects.end(), "/games/5.bvpk"), 1);

    // A path differing only in case is another entry.
    settings.addRecent("/games/5.BVPK");
    EXPECT_EQ(settings.recentProjects[0], "/games/5.BVPK");
    EXPECT_EQ(settings.recentProjects[1], "/games/5.bvpk");

    Settings loaded;
    loaded.load();
    EXPECT_EQ(loaded.recentProjects, settings.recentProjects);
}

TEST_F(SettingsTest, RecentPathsAreStoredAbsoluteAndOnlyWhenTheyCanBeNamedAgain) {
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::create_directories(folder / "work");
    std::filesystem::current_path(folder / "work");
    Settings settings;
    settings.addRecent("Castle.bvpk");
    settings.addRecent("./games/../Keep.bvpk");
    // Bytes that are not UTF-8 would be written as U+FFFD, which names another file.
    settings.addRecent("/games/Caf\xE9.bvpk");
    std::filesystem::current_path(working);
    const std::vector<std::string> expected = {(folder / "work" / "Keep.bvpk").string(),
                                               (folder / "work" / "Castle.bvpk").string()};
    EXPECT_EQ(settings.recentProjects, expected);
    Settings loaded;
    loaded.load();
    EXPECT_EQ(loaded.recentProjects, expected);
    EXPECT_EQ(settingsText().find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(SettingsTest, OneFileHasOneRecentEntryHoweverItsPathIsSpelt) {
    const std::string games = (folder / "games").string();
    const std::string plain = games + "/Rel.bvpk";
    const std::string spellings[] = {games + "/../games/Rel.bvpk", games + "/./Rel.bvpk", "/" + games + "//Rel.bvpk",
                                     plain};
    Settings settings;
    settings.load();
    for (const std::string& spelling : spellings) {
        settings.addRecent(spelling);
        EXPECT_EQ(settings.recentProjects, std::vector<std::string>{plain}) << spelling;
    }
    settings.addRecent(games + "/Other.bvpk");
    settings.addRecent(spellings[0]);
    EXPECT_EQ(settings.recentProjects, (std::vector<std::string>{plain, games + "/Other.bvpk"}));

    // A list written with such spellings (by an older studio, or by hand) reads as one entry per
    // file, and another studio's spelling of a file this one has does not come back beside it.
    json document = json::parse(settingsText());
    document["recentProjects"] = {spellings[1], spellings[2], games + "/New.bvpk", spellings[0]};
    writeSettings(document.dump());
    Settings other;
    other.load();
    EXPECT_EQ(other.recentProjects, (std::vector<std::string>{plain, games + "/New.bvpk"}));
    settings.addRecent(games + "/Other.bvpk");
    EXPECT_EQ(settings.recentProjects, (std::vector<std::string>{games + "/Other.bvpk", plain, games + "/New.bvpk"}));
    Settings loaded;
    loaded.load();
    EXPECT_EQ(loaded.recentProjects, settings.recentProjects);
}

TEST_F(SettingsTest, ARecentEntryThroughALinkNamesTheFileThatWasOpened) {
    // d/lnk -> other/sub, d/dangling -> a folder that does not exist, d/loop -> itself, and a decoy
    // d/x.bvpk: what "d/lnk/../x.bvpk" would be if ".." were taken out without looking.
    namespace fs = std::filesystem;
    const fs::path root = folder / "links";
    fs::create_directories(root / "d" / "sub");
    fs::create_directories(root / "other" / "sub" / "deeper");
    fs::create_directory_symlink(root / "other" / "sub", root / "d" / "lnk");
    fs::create_directory_symlink("../other/sub/deeper", root / "d" / "relative");
    fs::create_directory_symlink(root / "missing" / "sub", root / "d" / "dangling");
    fs::create_directory_symlink(root / "d" / "loop", root / "d" / "loop");
    for (const fs::path& file : {root / "other" / "x.bvpk", root / "other" / "sub" / "x.bvpk", root / "d" / "x.bvpk"}) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(file, "package", error)) << error;
    }
    const std::string r = fs::canonical(root).string();
    struct Row {
        const char* what;
        std::string opened;
        std::string stored;
    };
    const Row rows[] = {
        {"a link in the middle stays as written", r + "/d/lnk/x.bvpk", r + "/d/lnk/x.bvpk"},
        {"'..' after a link leaves the link's target", r + "/d/lnk/../x.bvpk", r + "/other/x.bvpk"},
        {"'..' twice through a link", r + "/d/lnk/deeper/../../x.bvpk", r + "/other/x.bvpk"},
        {"a link to a relative target", r + "/d/relative/../x.bvpk", r + "/other/sub/x.bvpk"},
        {"'./' and doubled slashes before a link", r + "/d/.//lnk/./../x.bvpk", r + "/other/x.bvpk"},
        {"a link that points nowhere keeps the rest as given", r + "/d/dangling/../x.bvpk", r + "/d/dangling/../x.bvpk"},
        {"a link that loops keeps the rest as given", r + "/d/loop/../x.bvpk", r + "/d/loop/../x.bvpk"},
        {"plain '../' is taken out", r + "/d/sub/../x.bvpk", r + "/d/x.bvpk"},
        {"plain './' is taken out", r + "/d/./x.bvpk", r + "/d/x.bvpk"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(settingsFile());
        Settings settings;
        settings.load();
        settings.addRecent(row.opened);
        EXPECT_EQ(settings.recentProjects, std::vector<std::string>{row.stored});
        // Where the opened path names a file, the entry names that same file.
        std::error_code error;
        if (fs::exists(row.opened, error)) {
            EXPECT_TRUE(fs::equivalent(row.opened, row.stored)) << row.stored;
        }
        // The same holds for a list written by hand (or by an older studio) and read back.
        writeSettings(json{{"recentProjects", {row.opened}}}.dump());
        Settings loaded;
        loaded.load();
        EXPECT_EQ(loaded.recentProjects, std::vector<std::string>{row.stored});
    }

    // Spellings of one file still share one entry.
    Settings settings;
    for (const Row& row : rows) settings.addRecent(row.opened);
    const std::vector<std::string> expected = {r + "/d/x.bvpk", r + "/d/loop/../x.bvpk", r + "/d/dangling/../x.bvpk",
                                               r + "/other/x.bvpk", r + "/other/sub/x.bvpk", r + "/d/lnk/x.bvpk"};
    EXPECT_EQ(settings.recentProjects, expected);
}

// A settings file far deeper than any reader's bound: each level one more array.
std::string deeplyNested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(SettingsTest, AHostileSettingsFileNeverStopsASaveAndTheStudiosOwnKeysStay) {
    std::string paths = "[";
    for (int index = 0; index < 200000; ++index) paths += (index ? ",\"/games/" : "\"/games/") + std::to_string(index) + ".bvpk\"";
    paths += "]";
    const std::string deep = deeplyNested(100000);
    struct Row {
        const char* what;
        std::string text;
        int keepBackups;  // in the file after the save: the file's own 3 where it could be read, else the studio's 10
    };
    const Row rows[] = {
        {"an unknown key nested deeply", R"({"keepBackups": 3, "zzz": )" + deep + "}", 3},
        {"an unknown key nested deeply before the others", R"({"aaa": )" + deep + R"(, "keepBackups": 3})", 3},
        {"an unknown key nested just within the bound", R"({"keepBackups": 3, "zzz": )" + deeplyNested(999) + "}", 3},
        {"the studio's first key nested deeply", R"({"keepBackups": 3, "recentProjects": [)" + deep + "]}", 3},
        {"a deep key of the studio's own", R"({"keepBackups": 3, "showGrid": )" + deep + "}", 3},
        {"a key of the wrong type", R"({"keepBackups": "ten", "showGrid": false})", 10},
        {"a list of the wrong type", R"({"recentProjects": {"a": 1}, "keepBackups": 3})", 3},
        {"cut short", R"({"keepBackups": 3, "darkTheme": tr)", 10},
        {"cut short inside a deep key", R"({"keepBackups": 3, "zzz": )" + deep.substr(0, 150000), 10},
        {"not an object", R"([{"keepBackups": 3}])", 10},
        {"a number", "3", 10},
        {"empty", "", 10},
        {"a huge recent list", R"({"keepBackups": 3, "recentProjects": )" + paths + "}", 3},
        {"a huge unknown array", R"({"keepBackups": 3, "zzz": )" + paths + "}", 3},
        {"a NUL byte", std::string(R"({"keepBackups": 3, "zzz": "a)") + '\0' + R"(b"})", 10},
        {"a NUL character in a recent path", R"({"recentProjects": ["/games/a\u0000b.bvpk"], "keepBackups": 3})", 3},
        {"bytes that are not UTF-8", R"({"keepBackups": 3, "zzz": "caf)" + std::string("\xE9") + R"("})", 10},
        {"bytes that are not UTF-8 in a recent path",
         R"({"keepBackups": 3, "recentProjects": ["/games/caf)" + std::string("\xE9") + R"(.bvpk"]})", 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A studio that starts with the file, and one that was running when the file became so.
        for (const bool startsWithIt : {true, false}) {
            SCOPED_TRACE(startsWithIt ? "read at the start" : "written while it ran");
            std::filesystem::remove(settingsFile());
            if (startsWithIt) writeSettings(row.text);
            Settings settings;
            settings.load();
            if (!startsWithIt) writeSettings(row.text);
            // The studio's own changes: each saves at once, as the menus do, and at the exit.
            settings.darkTheme = false;
            settings.save();
            settings.addRecent("/games/Mine.bvpk");
            settings.save();

            std::string text = settingsText();
            json written;
            ASSERT_NO_THROW(written = json::parse(text)) << text.substr(0, 200);
            ASSERT_TRUE(written.is_object());
            EXPECT_EQ(written.size(), 16u);
            Settings loaded;
            loaded.load();
            EXPECT_FALSE(loaded.darkTheme);
            ASSERT_FALSE(loaded.recentProjects.empty());
            EXPECT_EQ(loaded.recentProjects.front(), "/games/Mine.bvpk");
            EXPECT_LE(loaded.recentProjects.size(), Settings::kMaxRecentProjects);
            for (const std::string& path : loaded.recentProjects) {
                EXPECT_EQ(path.find('\0'), std::string::npos);
            }
            EXPECT_EQ(loaded.keepBackups, row.keepBackups);
            EXPECT_EQ(settings.darkTheme, false);
        }
    }
}

// The studio's log lines while it lives.
class LogLines {
public:
    LogLines() {
        brivel::Log::setSink([this](brivel::LogLevel, std::string_view, std::string_view message) {
            lines.emplace_back(message);
        });
    }
    ~LogLines() { brivel::Log::setSink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    std::vector<std::string> lines;
};

// The names in the folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string bytesOf(const std::filesystem::path& path) {
    std::string bytes;
    EXPECT_TRUE(readFile(path, bytes)) << path;
    return bytes;
}

// A settings file as the save left it: one JSON object of the sixteen keys.
void expectSettingsWritten(const std::filesystem::path& path) {
    const json written = json::parse(bytesOf(path), nullptr, false);
    ASSERT_TRUE(written.is_object()) << path;
    EXPECT_EQ(written.size(), 16u);
}

TEST_F(SettingsTest, AFileThatHoldsNoSettingsIsKeptBesideItBeforeASaveReplacesIt) {
    struct Row {
        const char* what;
        std::string text;
        bool kept;  // false: the save may replace it (nothing to lose, or merged key by key)
    };
    const std::string deep = deeplyNested(100000);
    const Row rows[] = {
        {"a hand edit cut short", "{\n  \"darkTheme\": false,\n  \"keepBackups\": 3,\n  \"moveS", true},
        {"a lone high surrogate escape", R"({"darkTheme": false, "zzz": "\ud800"})", true},
        {"a number no double holds", R"({"darkTheme": false, "moveSnap": 1e400})", true},
        {"a NUL byte in the middle", std::string(R"({"darkTheme": false,)") + '\0' + R"( "keepBackups": 3})", true},
        {"bytes that are not UTF-8", R"({"darkTheme": false, "zzz": "caf)" + std::string("\xE9") + R"("})", true},
        {"cut short inside a deep key", R"({"darkTheme": false, "zzz": )" + deep.substr(0, 150000), true},
        {"an array, not an object", R"([{"darkTheme": false}])", true},
        {"an array nested deeply", deep, true},
        {"a number alone", "3", true},
        {"null", "null", true},
        {"empty", "", false},
        {"blanks alone", " \n\t\r\n", false},
        {"a key of the wrong type", R"({"darkTheme": false, "keepBackups": "ten"})", false},
        {"an unknown key nested deeply", R"({"darkTheme": false, "zzz": )" + deep + "}", false},
    };
    const std::filesystem::path kept = dataFolder() / "settings.json.bad";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A studio that starts with the file, and one that was running when the file became so.
        for (const bool startsWithIt : {true, false}) {
            SCOPED_TRACE(startsWithIt ? "read at the start" : "written while it ran");
            std::filesystem::remove_all(dataFolder());
            if (startsWithIt) writeSettings(row.text);
            LogLines log;
            Settings settings;
            settings.load();
            if (!startsWithIt) writeSettings(row.text);
            settings.save();

            expectSettingsWritten(settingsFile());
            if (!row.kept) {
                EXPECT_EQ(namesIn(dataFolder()), std::vector<std::string>{"settings.json"});
                EXPECT_TRUE(log.lines.empty()) << log.lines.front();
                continue;
            }
            EXPECT_EQ(namesIn(dataFolder()), (std::vector<std::string>{"settings.json", "settings.json.bad"}));
            EXPECT_EQ(bytesOf(kept), row.text);
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find(settingsFile().string() + " holds no settings"), std::string::npos)
                << log.lines[0];
            EXPECT_NE(log.lines[0].find("kept as " + kept.string() + ","), std::string::npos) << log.lines[0];
            // The file holds settings again: later saves merge over it and keep nothing more.
            settings.darkTheme = false;
            settings.save();
            settings.addRecent("/games/Mine.bvpk");
            EXPECT_EQ(namesIn(dataFolder()), (std::vector<std::string>{"settings.json", "settings.json.bad"}));
            EXPECT_EQ(bytesOf(kept), row.text);
            EXPECT_EQ(log.lines.size(), 1u);
            Settings loaded;
            loaded.load();
            EXPECT_FALSE(loaded.darkTheme);
            EXPECT_EQ(loaded.recentProjects, std::vector<std::string>{"/games/Mine.bvpk"});
        }
    }
}

TEST_F(SettingsTest, AKeptCopyNeverReplacesAnotherFileAndGoesBesideTheFileALinkLeadsTo) {
    namespace fs = std::filesystem;
    const std::string unreadable = R"({"darkTheme": false, "keepBackups": 3)";
    const fs::path data = dataFolder();
    const fs::path elsewhere = folder / "dotfiles";
    const auto put = [](const fs::path& path, const std::string& bytes) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(path, bytes, error)) << error;
    };
    struct Row {
        const char* what;
        std::function<void()> arrange;  // after settings.json (or what it leads to) holds `unreadable`
        std::vector<std::pair<fs::path, std::string>> files;  // every file afterwards, with its bytes
        std::vector<fs::path> links;                          // still links afterwards
        const char* logged;  // what the log line says after the kept copy's name, or "" for no copy
    };
    const std::string settingsLike = "{\"darkTheme\": false}";
    const Row rows[] = {
        {"an earlier copy of other bytes stays; the new one takes the next free name",
         [&] {
             put(data / "settings.json.bad", "an earlier edit");
             fs::create_directory(data / "settings.json.bad-2");
             put(data / "settings.json.bad-3", "another earlier edit");
         },
         {{data / "settings.json.bad", "an earlier edit"},
          {data / "settings.json.bad-3", "another earlier edit"},
          {data / "settings.json.bad-4", unreadable}},
         {}, ","},
        {"an earlier copy of the same bytes is the copy",
         [&] { put(data / "settings.json.bad", unreadable); },
         {{data / "settings.json.bad", unreadable}}, {}, " already,"},
        {"a link that names a file of the same bytes is not a copy, and what it leads to stays",
         [&] {
             put(elsewhere / "mine.txt", unreadable);
             fs::create_symlink(elsewhere / "mine.txt", data / "settings.json.bad");
         },
         {{elsewhere / "mine.txt", unreadable}, {data / "settings.json.bad-2", unreadable}},
         {data / "settings.json.bad"}, ","},
        {"the user's look-alike files stay as they are",
         [&] {
             put(data / "settings.json.bak", settingsLike);
             put(data / "settings.json.bad.old", "old");
             put(data / "Settings.json.bad", "case");
             put(data / "settings.bad", "short");
         },
         {{data / "settings.json.bak", settingsLike},
          {data / "settings.json.bad.old", "old"},
          {data / "Settings.json.bad", "case"},
          {data / "settings.bad", "short"},
          {data / "settings.json.bad", unreadable}},
         {}, ","},
        {"through a link into another folder the copy goes beside the file it leads to",
         [&] {
             fs::rename(data / "settings.json", elsewhere / "studio.json");
             fs::create_symlink(elsewhere / "studio.json", data / "settings.json");
         },
         {{elsewhere / "studio.json.bad", unreadable}}, {data / "settings.json"}, ","},
        {"through a relative link and a second one",
         [&] {
             fs::rename(data / "settings.json", elsewhere / "studio.json");
             fs::create_symlink("studio.json", elsewhere / "current.json");
             fs::create_symlink("../../dotfiles/current.json", data / "settings.json");
         },
         {{elsewhere / "studio.json.bad", unreadable}}, {data / "settings.json", elsewhere / "current.json"}, ","},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(data);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        writeSettings(unreadable);
        row.arrange();
        const fs::path written = fs::canonical(settingsFile());
        LogLines log;
        Settings settings;
        settings.load();
        settings.save();

        expectSettingsWritten(settingsFile());
        for (const auto& [path, bytes] : row.files) {
            EXPECT_FALSE(fs::is_symlink(path)) << path;
            EXPECT_EQ(bytesOf(path), bytes) << path;
        }
        for (const fs::path& link : row.links) EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::canonical(settingsFile()), written);
        // Nothing else was made or removed: the files above, the links and the settings file.
        std::vector<fs::path> expected = {settingsFile(), written};
        for (const auto& [path, bytes] : row.files) expected.push_back(path);
        expected.insert(expected.end(), row.links.begin(), row.links.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<fs::path> found;
        for (const fs::path& where : {data, elsewhere}) {
            for (const auto& entry : fs::directory_iterator(where)) {
                if (entry.is_symlink() || !entry.is_directory()) found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(settingsFile().string() + " holds no settings"), std::string::npos) << log.lines[0];
        const fs::path copy = row.files.back().first;
        EXPECT_NE(log.lines[0].find("kept as " + copy.string() + row.logged), std::string::npos) << log.lines[0];
    }
}

TEST_F(SettingsTest, BytesThatCannotBeKeptAreNotSavedOver) {
    namespace fs = std::filesystem;
    const std::string unreadable = R"({"darkTheme": false, "keepBackups": 3)";
    struct Row {
        const char* what;
        std::function<void()> arrange;
        bool logged;  // a line says the settings were not saved
    };
    const Row rows[] = {
        {"every name for a copy is taken",
         [&] {
             std::ofstream(dataFolder() / "settings.json.bad") << "1";
             for (int number = 2; number <= 99; ++number) {
                 std::ofstream(dataFolder() / ("settings.json.bad-" + std::to_string(number))) << number;
             }
         },
         true},
        // The write itself leaves a file without write permission as it is.
        {"a read-only settings file", [&] { fs::permissions(settingsFile(), fs::perms::owner_read); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dataFolder());
        writeSettings(unreadable);
        row.arrange();
        const std::vector<std::string> before = namesIn(dataFolder());
        LogLines log;
        Settings settings;
        settings.load();
        settings.darkTheme = false;
        settings.save();
        EXPECT_EQ(bytesOf(settingsFile()), unreadable);
        EXPECT_EQ(namesIn(dataFolder()), before);
        ASSERT_EQ(log.lines.size(), row.logged ? 1u : 0u);
        if (row.logged) {
            EXPECT_NE(log.lines[0].find("settings.json.bad-99 is taken); the studio's settings are not saved over it"),
                      std::string::npos)
                << log.lines[0];
        }
    }
}

TEST_F(SettingsTest, TwoStudiosKeepEachOthersRecentProjects) {
    writeSettings(R"({"recentProjects": ["/games/Old.bvpk", "/games/Gone.bvpk"]})");
    Settings first;
    first.load();
    Settings second;
    second.load();
    first.addRecent("/games/First.bvpk");
    second.addRecent("/games/Second.bvpk");
    // The first one's exit writes everything again: the second one's project stays.
    first.save();
    Settings loaded;
    loaded.load();
    EXPECT_EQ(loaded.recentProjects,
              (std::vector<std::string>{"/games/Second.bvpk", "/games/First.bvpk", "/games/Old.bvpk", "/games/Gone.bvpk"}));
    EXPECT_EQ(first.recentProjects, loaded.recentProjects);

    // What one studio takes out stays out; what the other still had is not brought back by it.
    second.recentProjects.erase(std::remove(second.recentProjects.begin(), second.recentProjects.end(), "/games/Gone.bvpk"),
                                second.recentProjects.end());
    second.save();
    first.addRecent("/games/Old.bvpk");
    first.save();
    loaded.load();
    EXPECT_EQ(loaded.recentProjects,
              (std::vector<std::string>{"/games/Old.bvpk", "/games/Second.bvpk", "/games/First.bvpk"}));

    // Clearing the list clears what this studio knew of; a project another studio added since stays.
    second.addRecent("/games/Late.bvpk");
    first.recentProjects.clear();
    first.save();
    loaded.load();
    EXPECT_EQ(loaded.recentProjects, std::vector<std::string>{"/games/Late.bvpk"});
}

}  // namespace
}  // namespace studio::test
