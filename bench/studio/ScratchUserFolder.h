#pragma once
// LOCALAPPDATA (the renderer's shader cache) in a folder of the run's own, removed at the end.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace studio::bench {

struct ScratchUserFolder {
    explicit ScratchUserFolder(const std::string& name) {
        path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        setenv("LOCALAPPDATA", path.c_str(), 1);
    }
    ~ScratchUserFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchUserFolder(const ScratchUserFolder&) = delete;
    ScratchUserFolder& operator=(const ScratchUserFolder&) = delete;
    std::filesystem::path path;
};

}  // namespace studio::bench
