#pragma once
// Shared by the renderer tests: a per-process LOCALAPPDATA (so no test writes into the real
// user's folders) and pixel helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace brivel::test {

// A fresh folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivel-render-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

// Points LOCALAPPDATA at a folder of its own for the life of the test program.
class UserFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<ScratchFolder>();
        setenv("LOCALAPPDATA", folder->path.c_str(), 1);
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<ScratchFolder> folder;
};

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

inline Rgba pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

}  // namespace brivel::test
