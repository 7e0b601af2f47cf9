#pragma once
// A play runtime over the program folder's real "lua" and "assets", its output captured, and
// file maps built from the sample game or from small places.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/DataModel.h"
#include "render/Renderer.h"
#include "render/render_test_support.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/projects/play/PlayRuntimeImpl.h"

namespace studio::test {

// One forwarded line.
struct OutputLine {
    PlayOutputLevel level = PlayOutputLevel::Info;
    std::string category;
    std::string text;
};

// The lines a runtime forwarded, from any thread.
class OutputCapture {
public:
    PlayOutput sink() {
        return [this](PlayOutputLevel level, const std::string& category, const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, category, text});
        };
    }
    std::vector<OutputLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines whose text contains `part`.
    std::vector<OutputLine> containing(const std::string& part) const {
        std::vector<OutputLine> found;
        for (const OutputLine& line : lines()) {
            if (line.text.find(part) != std::string::npos) found.push_back(line);
        }
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<OutputLine> lines_;
};

// The user folders of the whole test program (the shader cache among them) in a folder of its own.
class UserFolders : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<brivel::test::ScratchFolder>();
        for (const char* name : {"LOCALAPPDATA", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const std::filesystem::path path = folder->path / name;
            std::filesystem::create_directories(path);
            setenv(name, path.c_str(), 1);
        }
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<brivel::test::ScratchFolder> folder;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample game's package files, as the checkout holds them: its place and its scripts folder.
inline std::shared_ptr<PackageFiles> sampleFiles() {
    auto files = std::make_shared<PackageFiles>();
    const std::filesystem::path root = std::filesystem::path(BRIVEL_SOURCE_DIR) / "data" / "sample";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        (*files)[entry.path().lexically_relative(root).generic_string()] = readText(entry.path());
    }
    return files;
}

// A package of one place document whose Workspace holds a baseplate and `workspaceChildren`
// (JSON objects, comma-separated) and whose ServerScriptService holds `serverScripts`.
inline std::shared_ptr<PackageFiles> placeFiles(const std::string& workspaceChildren, const std::string& serverScripts,
                                               const std::string& moreServices = "") {
    std::string workspace = R"({"class": "Part", "name": "Baseplate", "properties": {"Anchored": true,
        "Size": [64, 2, 64], "CFrame": [0, -1, 0]}})";
    if (!workspaceChildren.empty()) workspace += ", " + workspaceChildren;
    std::string place = R"({"format": 1, "name": "Test Place", "services": {"Workspace": {"children": [)" + workspace +
                        R"(]}, "ServerScriptService": {"children": [)" + serverScripts + "]}";
    if (!moreServices.empty()) place += ", " + moreServices;
    place += "}}";
    auto files = std::make_shared<PackageFiles>();
    (*files)["place.json"] = place;
    return files;
}

// A Script entry of a place document whose source is the package file `path`, which `files` gets.
inline std::string scriptEntry(PackageFiles& files, const std::string& className, const std::string& name,
                               const std::string& source) {
    const std::string path = "scripts/" + name + ".luau";
    files[path] = source;
    return R"({"class": ")" + className + R"(", "name": ")" + name + R"(", "source": ")" + path + "\"}";
}

class PlayFixture : public ::testing::Test {
protected:
    PlayFixture() {
        runtime.programFolder = BRIVEL_PROGRAM_DIR;
        runtime.output = output.sink();
    }

    // Starts a play test of `files`; fails the test when the start fails.
    void start(std::shared_ptr<const PackageFiles> files, PlayOptions options = {}) {
        std::string error;
        ASSERT_TRUE(runtime.start(std::move(files), options, error)) << error;
        ASSERT_EQ(runtime.state, PlayState::Running);
    }

    // The shared offscreen renderer; its shaders are compiled once per test program.
    static brivel::Renderer& renderer() {
        static brivel::Renderer* shared = [] {
            auto* made = new brivel::Renderer();
            brivel::RenderSettings settings;
            settings.msaa = 1;
            settings.shadowMapSize = 512;
            std::string error;
            if (!made->initHeadless(160, 90, settings, error)) ADD_FAILURE() << "renderer: " << error;
            return made;
        }();
        return *shared;
    }

    // `count` viewport frames of `dt` seconds each.
    void frames(int count, double dt = 3.0 / 60.0) {
        for (int i = 0; i < count; ++i) runtime.frame(renderer(), 160, 90, dt);
    }

    // `count` steps of the session alone, without drawing (faster where pixels do not matter).
    void steps(int count, double dt = 3.0 / 60.0) {
        for (int i = 0; i < count; ++i) runtime.session()->step(dt);
    }

    OutputCapture output;
    PlayRuntime runtime;
};

}  // namespace studio::test
