#pragma once
// The toolbox against a real editor: a temporary folder for the per-user variables and the files
// to import, the output log's new lines, and real asset files made by the test.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AssetStore.h"
#include "studio/editing/Toolbox.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Settings.h"

namespace studio::test {

// Real files of every kind the toolbox reads, made in memory.
namespace assets {
// An RGBA image, every pixel (r, g, b, 255).
std::string png(int width, int height, std::uint8_t r = 200, std::uint8_t g = 40, std::uint8_t b = 10);
std::string jpeg(int width, int height);
std::string bmp(int width, int height);
std::string tga(int width, int height);
// One triangle spanning 2 x 1 x 0.
std::string obj();
// The same triangle as a binary glTF with indices.
std::string glb();
// 16-bit mono PCM at 22050 Hz.
std::string wav(double seconds);
// Through libsndfile's encoders.
std::string flac(double seconds);
std::string mp3(double seconds);
// A subtree document: one Part named `name`.
std::string model(const std::string& name);
}  // namespace assets

class ToolboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file under the test's folder and returns its path.
    std::filesystem::path writeFile(const std::string& name, const std::string& bytes);
    // The output lines added since SetUp or the last call, as "<level>|<text>".
    std::vector<std::string> newLines();
    // An instance created by the editor under the workspace, outside any undo step.
    std::shared_ptr<brivel::Instance> addToWorkspace(const std::string& className, const std::string& name);

    std::filesystem::path folder;
    Editor editor;
    Settings settings;
    StudioContext ctx;
    brivel::AssetStore store;
    Toolbox toolbox;

private:
    std::map<std::string, std::optional<std::string>> saved_;
    std::uint64_t seenRevision_ = 0;
};

}  // namespace studio::test
