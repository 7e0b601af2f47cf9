#pragma once
// A fresh folder per test with the per-user variables (LOCALAPPDATA, XDG_*, HOME) pointed into it,
// so the studio's data folder is the test's own; everything is undone afterwards.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace studio::test {

class TempDataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "studio-shell-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
            const char* value = std::getenv(name);
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::setenv("LOCALAPPDATA", (folder / "local").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "xdg-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "xdg-config").c_str(), 1);
        ::setenv("HOME", (folder / "home").c_str(), 1);
        std::filesystem::create_directories(folder / "home");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The studio data folder these variables give: "BrivelStudio" under LOCALAPPDATA.
    std::filesystem::path dataFolder() const { return folder / "local" / "BrivelStudio"; }

    std::filesystem::path folder;

private:
    std::map<std::string, std::optional<std::string>> saved;
};

}  // namespace studio::test
