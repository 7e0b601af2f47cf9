// The file dialogs on a real folder: what the browser lists and does, and the dialog itself driven
// frame by frame with typed names and keys, scripted answers and its wait behind another modal.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/imgui/ImGuiHarness.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include "studio/shell/FileBrowser.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/FileFilter.h"

namespace fs = std::filesystem;
using studio::BrowserOutcome;
using studio::FileBrowser;
using studio::FileDialogKind;
using studio::FileFilter;

namespace {

using Kind = BrowserOutcome::Kind;

// A folder of packages, pictures, a note, hidden entries and subfolders; HOME and the current
// folder point into it (HOME at its hidden ".home"), and no scripted answers are set.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "studio-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = fs::path(pattern).string();
        for (const char* name : {"a.bvpk", "b.BVPK", "c.png", "d.jpg", "notes.txt", ".hidden.bvpk"}) write(name, name);
        fs::create_directories(root + "/sub");
        fs::create_directories(root + "/Zeta");
        fs::create_directories(root + "/.secret");
        fs::create_directories(root + "/.home");
        write("sub/inner.bvpk", "inner");
        saveVariable("HOME");
        saveVariable(studio::kDialogAnswersVariable);
        setenv("HOME", (root + "/.home").c_str(), 1);
        unsetenv(studio::kDialogAnswersVariable);
        oldFolder = fs::current_path();
        fs::current_path(root);
    }

    void TearDown() override {
        studio::discardFileDialogs();
        fs::current_path(oldFolder);
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(root + "/" + name) << text; }
    void saveVariable(const char* name) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string at(const std::string& name) const { return root + "/" + name; }

    static std::vector<std::string> names(const FileBrowser& browser) {
        std::vector<std::string> out;
        for (const studio::FolderEntry& entry : browser.entries()) out.push_back(entry.name);
        return out;
    }

    std::string root;
    fs::path oldFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

const std::vector<FileFilter> kPackagesAssetsAll{
    {"Brivel package", "*.bvpk"}, {"Assets", "*.png;*.jpg"}, {"All files", "*.*"}};

TEST(FileFilters, PatternsMatchLikeTheDialogsDo) {
    struct Case {
        const char* name;
        const char* patterns;
        bool matches;
    };
    const Case cases[] = {
        {"castle.bvpk", "*.bvpk", true},   {"CASTLE.BVPK", "*.bvpk", true},       {"castle.bvpk.bak", "*.bvpk", false},
        {"castle.bvpkx", "*.bvpk", false}, {"a.jpg", "*.png;*.jpg", true},         {"a.jpg", " *.png ; *.jpg ", true},
        {"a.gif", "*.png;*.jpg", false},   {"Makefile", "*.*", true},              {"Makefile", "*", true},
        {"abc", "a?c", true},              {"aéc", "a?c", true},                   {"ac", "a?c", false},
        {"a.png", "", false},              {"a.tar.gz", "*.t*.gz", true},          {"aaa.b", "*a.b", true},
    };
    for (const Case& c : cases) EXPECT_EQ(studio::matchesPattern(c.name, c.patterns), c.matches) << c.name << " ~ " << c.patterns;
    EXPECT_EQ(studio::filterLabel({"Assets", "*.png;*.jpg"}), "Assets (*.png;*.jpg)");
    ASSERT_EQ(studio::kBvpkFilter.size(), 1u);
    EXPECT_EQ(studio::filterLabel(studio::kBvpkFilter.front()), "Brivel package (*.bvpk)");
}

TEST_F(FileDialogs, ListsFoldersFirstThenFilesOfTheChosenType) {
    FileBrowser browser(FileDialogKind::Open, kPackagesAssetsAll);
    std::string error;
    ASSERT_TRUE(browser.openFolder(root, error)) << error;
    EXPECT_EQ(browser.folder(), root);
    EXPECT_EQ(names(browser), (std::vector<std::string>{"sub", "Zeta", "a.bvpk", "b.BVPK"}));
    EXPECT_EQ(browser.entries()[2].size, 6u);
    EXPECT_GT(browser.entries()[2].modified, 0);
    browser.setFilterIndex(1);
    EXPECT_EQ(names(browser), (std::vector<std::string>{"sub", "Zeta", "c.png", "d.jpg"}));
    browser.setFilterIndex(2);
    EXPECT_EQ(names(browser), (std::vector<std::string>{"sub", "Zeta", "a.bvpk", "b.BVPK", "c.png", "d.jpg", "notes.txt"}));
    browser.setFilterIndex(7);
    EXPECT_EQ(browser.filterIndex(), 2);

    // A folder that cannot be read leaves the browser where it was.
    EXPECT_FALSE(browser.openFolder(at("missing"), error));
    EXPECT_NE(error.find(at("missing")), std::string::npos) << error;
    EXPECT_EQ(browser.folder(), root);
}

TEST_F(FileDialogs, BrowserNavigatesByNameClickAndUp) {
    FileBrowser browser(FileDialogKind::Open, studio::kBvpkFilter);
    std::string error;
    ASSERT_TRUE(browser.openFolder(root, error));
    browser.nameField() = "sub";
    EXPECT_EQ(browser.submit().kind, Kind::Navigated);
    EXPECT_EQ(browser.folder(), at("sub"));
    EXPECT_EQ(names(browser), std::vector<std::string>{"inner.bvpk"});
    EXPECT_TRUE(browser.nameField().empty());

    browser.nameField() = "..";
    EXPECT_EQ(browser.submit().kind, Kind::Navigated);
    EXPECT_EQ(browser.folder(), root);
    EXPECT_EQ(browser.activate(1).kind, Kind::Navigated);  // "Zeta"
    EXPECT_EQ(browser.folder(), at("Zeta"));
    ASSERT_TRUE(browser.up(error));
    EXPECT_EQ(browser.folder(), root);
    browser.nameField() = "~";
    EXPECT_EQ(browser.submit().kind, Kind::Navigated);
    EXPECT_EQ(browser.folder(), at(".home"));

    // Open with nothing typed and only a folder selected opens that folder.
    ASSERT_TRUE(browser.openFolder(root, error));
    browser.click(0, false, false);
    EXPECT_EQ(browser.submit().kind, Kind::Navigated);
    EXPECT_EQ(browser.folder(), at("sub"));
    EXPECT_FALSE(FileBrowser(FileDialogKind::Open, {}).up(error));
}

TEST_F(FileDialogs, OpeningTakesExistingFilesOneOrSeveral) {
    FileBrowser browser(FileDialogKind::Open, kPackagesAssetsAll);
    std::string error;
    ASSERT_TRUE(browser.openFolder(root, error));
    browser.setFilterIndex(2);  // sub, Zeta, a.bvpk, b.BVPK, c.png, d.jpg, notes.txt

    browser.click(2, false, false);
    EXPECT_EQ(browser.nameField(), "a.bvpk");
    BrowserOutcome one = browser.submit();
    EXPECT_EQ(one.kind, Kind::Chosen);
    EXPECT_EQ(one.paths, std::vector<std::string>{at("a.bvpk")});

    browser.click(4, true, false);
    EXPECT_EQ(browser.nameField(), "\"a.bvpk\" \"c.png\"");
    browser.click(5, false, true);  // the run from c.png to d.jpg
    EXPECT_EQ(browser.nameField(), "\"c.png\" \"d.jpg\"");
    browser.click(2, false, true);  // the run from c.png back to a.bvpk
    EXPECT_EQ(browser.nameField(), "\"a.bvpk\" \"b.BVPK\" \"c.png\"");
    BrowserOutcome three = browser.submit();
    EXPECT_EQ(three.kind, Kind::Chosen);
    EXPECT_EQ(three.paths, (std::vector<std::string>{at("a.bvpk"), at("b.BVPK"), at("c.png")}));

    browser.nameField() = at("sub/inner.bvpk");
    EXPECT_EQ(browser.submit().paths, std::vector<std::string>{at("sub/inner.bvpk")});
    browser.nameField() = "sub/inner.bvpk";
    EXPECT_EQ(browser.submit().paths, std::vector<std::string>{at("sub/inner.bvpk")});

    browser.nameField() = "nope.bvpk";
    BrowserOutcome missing = browser.submit();
    EXPECT_EQ(missing.kind, Kind::Problem);
    EXPECT_TRUE(missing.paths.empty());
    EXPECT_NE(missing.message.find("nope.bvpk"), std::string::npos);
    browser.nameField() = "\"a.bvpk\" \"nope.bvpk\"";
    EXPECT_EQ(browser.submit().kind, Kind::Problem);
    browser.nameField() = "   ";
    EXPECT_EQ(browser.submit().kind, Kind::Nothing);

    EXPECT_EQ(browser.activate(3).paths, std::vector<std::string>{at("b.BVPK")});
}

TEST_F(FileDialogs, SavingAddsTheDefaultExtensionAndAsksBeforeReplacing) {
    FileBrowser browser(FileDialogKind::Save, studio::kBvpkFilter, "bvpk");
    std::string error;
    ASSERT_TRUE(browser.openFolder(root, error));
    struct Case {
        const char* typed;
        Kind kind;
        std::string path;
    };
    const Case cases[] = {
        {"Castle", Kind::Chosen, at("Castle.bvpk")},
        {"  Castle  ", Kind::Chosen, at("Castle.bvpk")},
        {"\"Castle\"", Kind::Chosen, at("Castle")},
        {"Castle.txt", Kind::Chosen, at("Castle.txt")},
        {"sub/Keep", Kind::Chosen, at("sub/Keep.bvpk")},
        {"a", Kind::AskReplace, at("a.bvpk")},
        {"notes.txt", Kind::AskReplace, at("notes.txt")},
        {"nowhere/Castle", Kind::Problem, ""},
        {"\"a.bvpk\" \"c.png\"", Kind::Problem, ""},
        {"", Kind::Nothing, ""},
    };
    for (const Case& c : cases) {
        browser.nameField() = c.typed;
        const BrowserOutcome outcome = browser.submit();
        EXPECT_EQ(outcome.kind, c.kind) << c.typed;
        if (!c.path.empty()) {
            EXPECT_EQ(outcome.paths, std::vector<std::string>{c.path}) << c.typed;
        }
        EXPECT_EQ(browser.folder(), root) << c.typed;
    }
    browser.nameField() = "a";
    EXPECT_EQ(browser.submit().message, "a.bvpk already exists.\nDo you want to replace it?");

    // Clicking a file names it; Ctrl does not select a second one.
    browser.click(2, false, false);
    browser.click(3, true, false);
    EXPECT_EQ(browser.nameField(), "b.BVPK");
    EXPECT_FALSE(browser.isSelected(2));
    EXPECT_EQ(browser.activate(2).kind, Kind::AskReplace);

    browser.nameField() = "sub";
    EXPECT_EQ(browser.submit().kind, Kind::Navigated);
    EXPECT_EQ(browser.folder(), at("sub"));
}

// The dialog in frames: drawFileDialogs once per frame, as the studio's frame calls it.
class DialogFrames : public FileDialogs {
protected:
    static void drawDialogs() { studio::drawFileDialogs(); }
    void frames(int count) { imgui.frames(count, drawDialogs); }
    static bool windowShown(const char* name) {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window != nullptr && window->Active;
    }
    static bool dialogShown() { return windowShown("###BrivelFileDialog"); }
    static bool questionShown() { return windowShown("###BrivelFileDialogReplace"); }
    void typeLine(const char* text) {
        imgui.typeText(text);
        frames(1);
        imgui.tapKey(GLFW_KEY_ENTER, drawDialogs);
    }

    studio::test::ImGuiHarness imgui;
};

TEST_F(DialogFrames, SaveTypedNameGetsTheDefaultExtension) {
    std::optional<std::string> answer;
    studio::saveFileDialog(studio::kBvpkFilter, "Save Brivel project", root + "/", "bvpk",
                           [&](std::string path) { answer = path; });
    EXPECT_TRUE(studio::fileDialogsPending());
    frames(3);
    EXPECT_TRUE(dialogShown());
    EXPECT_FALSE(answer);
    typeLine("Castle");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, at("Castle.bvpk"));
    EXPECT_FALSE(studio::fileDialogsPending());
    frames(2);
    EXPECT_FALSE(dialogShown());

    // An initial name is cut to its first 4095 bytes.
    answer.reset();
    const std::string longName = root + "/" + std::string(5000, 'x');
    studio::saveFileDialog(studio::kBvpkFilter, "Save Brivel project", longName, "bvpk", [&](std::string path) { answer = path; });
    frames(3);
    imgui.tapKey(GLFW_KEY_ENTER, drawDialogs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, longName.substr(0, 4095) + ".bvpk");
}

TEST_F(DialogFrames, SaveOverAnExistingFileAsksFirst) {
    std::optional<std::string> answer;
    studio::saveFileDialog(studio::kBvpkFilter, "Save Brivel project", at("a.bvpk"), "bvpk",
                           [&](std::string path) { answer = path; });
    frames(3);
    imgui.tapKey(GLFW_KEY_ENTER, drawDialogs);
    EXPECT_TRUE(questionShown());
    EXPECT_FALSE(answer);

    imgui.typeText("n");
    frames(3);
    EXPECT_FALSE(questionShown());
    EXPECT_TRUE(dialogShown());
    EXPECT_FALSE(answer);

    imgui.tapKey(GLFW_KEY_ENTER, drawDialogs);
    EXPECT_TRUE(questionShown());
    imgui.tapKey(GLFW_KEY_ESCAPE, drawDialogs);  // Escape says no, and leaves the dialog open
    frames(1);
    EXPECT_FALSE(questionShown());
    EXPECT_TRUE(dialogShown());

    imgui.tapKey(GLFW_KEY_ENTER, drawDialogs);
    imgui.typeText("y");
    frames(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, at("a.bvpk"));
}

TEST_F(DialogFrames, NavigatesByTypedFolderNamesThenOpens) {
    std::optional<std::vector<std::string>> answer;
    studio::openFilesDialog(studio::kBvpkFilter, "Import", [&](std::vector<std::string> paths) { answer = paths; });
    frames(3);
    typeLine("sub");
    frames(2);
    EXPECT_FALSE(answer);
    typeLine("..");
    frames(2);
    typeLine("sub");
    frames(2);
    typeLine("inner.bvpk");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::vector<std::string>{at("sub/inner.bvpk")});
}

// File names with "##" or "###" are listed whole.
TEST_F(DialogFrames, ListsNamesWithHashesWhole) {
    const std::vector<std::string> names = {"Door##2.bvpk", "Gate###3.bvpk", "a##b###c.bvpk"};
    for (const std::string& name : names) write(name, name);
    studio::openFileDialog(studio::kBvpkFilter, "Open", [](std::string) {});
    frames(3);
    ASSERT_TRUE(dialogShown());
    const std::string listed = imgui.loggedFrame(drawDialogs);
    for (const std::string& name : names) EXPECT_NE(listed.find(name), std::string::npos) << name << " in " << listed;
}

TEST_F(DialogFrames, MissingFileKeepsTheDialogAndEscapeCancelsToEmpty) {
    std::vector<std::string> answers;
    int calls = 0;
    studio::openFileDialog(studio::kBvpkFilter, "Open Brivel project", [&](std::string path) {
        answers.push_back(path);
        ++calls;
    });
    studio::openFileDialog(studio::kBvpkFilter, "Second", [&](std::string path) {
        answers.push_back("second:" + path);
        ++calls;
    });
    frames(3);
    typeLine("nope.bvpk");
    frames(2);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(dialogShown());

    imgui.tapKey(GLFW_KEY_ESCAPE, drawDialogs);
    EXPECT_EQ(answers, std::vector<std::string>{""});
    // The next request shows once the first is answered.
    frames(3);
    EXPECT_TRUE(dialogShown());
    typeLine("a.bvpk");
    EXPECT_EQ(answers, (std::vector<std::string>{"", "second:" + at("a.bvpk")}));
    EXPECT_EQ(calls, 2);
}

TEST_F(DialogFrames, ScriptedAnswersReplaceTheDialogInRequestOrder) {
    const std::string value = "Castle\n\n" + at("c.png") + "|d.jpg\n";
    setenv(studio::kDialogAnswersVariable, value.c_str(), 1);
    std::vector<std::string> got;
    studio::saveFileDialog(studio::kBvpkFilter, "Save", "Untitled.bvpk", "bvpk", [&](std::string p) { got.push_back("save:" + p); });
    studio::openFileDialog(studio::kBvpkFilter, "Open", [&](std::string p) { got.push_back("open:" + p); });
    studio::openFilesDialog({}, "Import", [&](std::vector<std::string> paths) {
        for (const std::string& p : paths) got.push_back("many:" + p);
    });
    studio::openFileDialog(studio::kBvpkFilter, "Open", [&](std::string p) { got.push_back("open:" + p); });
    studio::openFileDialog(studio::kBvpkFilter, "Open", [&](std::string p) { got.push_back("open:" + p); });
    EXPECT_TRUE(got.empty());  // answered in the dialog pass, not at the request
    frames(1);
    EXPECT_EQ(got, (std::vector<std::string>{"save:" + at("Castle.bvpk"), "open:", "many:" + at("c.png"), "many:" + at("d.jpg"),
                                             "open:", "open:"}));
    EXPECT_FALSE(dialogShown());
    EXPECT_FALSE(studio::fileDialogsPending());

    // A new value starts from its first answer.
    setenv(studio::kDialogAnswersVariable, "sub/inner.bvpk", 1);
    studio::openFileDialog(studio::kBvpkFilter, "Open", [&](std::string p) { got.push_back("again:" + p); });
    frames(1);
    EXPECT_EQ(got.back(), "again:" + at("sub/inner.bvpk"));
}

// A request made while another modal is open waits for it instead of closing it.
TEST_F(DialogFrames, WaitsBehindAnotherModal) {
    bool otherOpen = true;
    bool openOther = true;
    auto frame = [&] {
        if (openOther) ImGui::OpenPopup("Unsaved changes");
        openOther = false;
        if (ImGui::BeginPopupModal("Unsaved changes")) {
            if (!otherOpen) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        studio::drawFileDialogs();
    };
    imgui.frames(2, frame);
    std::optional<std::string> answer;
    studio::openFileDialog(studio::kBvpkFilter, "Open", [&](std::string path) { answer = path; });
    imgui.frames(3, frame);
    EXPECT_FALSE(dialogShown());
    EXPECT_TRUE(windowShown("Unsaved changes"));
    EXPECT_TRUE(studio::fileDialogsPending());

    otherOpen = false;
    imgui.frames(3, frame);
    EXPECT_FALSE(windowShown("Unsaved changes"));
    EXPECT_TRUE(dialogShown());
    imgui.tapKey(GLFW_KEY_ESCAPE, frame);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->empty());
}

}  // namespace
