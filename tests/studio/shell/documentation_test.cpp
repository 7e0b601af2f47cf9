// Help > Documentation: the build puts the file it opens beside the programs, the desktop's opener
// is handed it, and a failure is said in the Output panel instead of nothing happening.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "studio/shell/OutputLines.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/OutputLog.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;

class DocumentationTest : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        const char* path = std::getenv("PATH");
        savedPath = path ? std::optional<std::string>(path) : std::nullopt;
        OutputLog::get().clear();
    }
    void TearDown() override {
        if (savedPath) {
            ::setenv("PATH", savedPath->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
        OutputLog::get().clear();
        TempDataFolder::TearDown();
    }
    std::optional<std::string> savedPath;
};

TEST_F(DocumentationTest, TheBuildInstallsWhatHelpOpensAndAFailureIsSaid) {
    const fs::path readme = exeDirectory() / "studio" / "README.md";
    ASSERT_TRUE(fs::is_regular_file(readme)) << readme;
    std::string text;
    ASSERT_TRUE(readFile(readme, text));
    EXPECT_NE(text.find("Brivel"), std::string::npos);

    // An opener that notes what it was given.
    const fs::path opened = folder / "opened.txt";
    fs::create_directories(folder / "bin");
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "bin" / "xdg-open",
                                "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".part'\n/bin/mv '" +
                                    opened.string() + ".part' '" + opened.string() + "'\n",
                                error))
        << error;
    fs::permissions(folder / "bin" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (folder / "bin").c_str(), 1);
    StudioApp app;
    OutputLog::get().clear();
    app.openDocumentation(readme);
    for (int wait = 0; wait < 500 && !fs::exists(opened); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string given;
    ASSERT_TRUE(readFile(opened, given));
    EXPECT_EQ(given, readme.string());
    EXPECT_TRUE(outputLines().empty());

    // No opener to start, and a file that is not there: each is an error line.
    fs::create_directories(folder / "empty");
    ::setenv("PATH", (folder / "empty").c_str(), 1);
    app.openDocumentation(readme);
    EXPECT_EQ(outputLines(), std::vector<std::string>{"Error Cannot open the documentation: xdg-open could not be "
                                                      "started for " + readme.string()});
    OutputLog::get().clear();
    ::setenv("PATH", (folder / "bin").c_str(), 1);
    app.openDocumentation(folder / "missing.md");
    EXPECT_EQ(outputLines(), std::vector<std::string>{"Error Cannot open the documentation: " +
                                                      (folder / "missing.md").string() + " is missing"});
}

// The README links to the notes under docs; the studio's copy has them beside it, so each link
// of every page leads to a file there.
TEST_F(DocumentationTest, EveryLinkOfTheInstalledPagesLeadsToAFileBesideThem) {
    const fs::path studioFolder = exeDirectory() / "studio";
    std::vector<fs::path> pages{studioFolder / "README.md"};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(studioFolder / "docs", error)) {
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    ASSERT_GT(pages.size(), 1u) << "no notes beside " << pages.front();

    const std::regex link(R"(\]\(([^)#\s]*)(#[^)\s]*)?\))");
    int readmeLinks = 0;
    for (const fs::path& page : pages) {
        std::string text;
        ASSERT_TRUE(readFile(page, text)) << page;
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1];
            if (target.empty() || target.find("://") != std::string::npos) continue;
            if (page == pages.front()) ++readmeLinks;
            EXPECT_TRUE(fs::is_regular_file(page.parent_path() / target)) << page << " links to " << target;
        }
    }
    EXPECT_GT(readmeLinks, 0);
}

}  // namespace
}  // namespace studio::test
