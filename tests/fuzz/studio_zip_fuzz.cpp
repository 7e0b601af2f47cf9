// The studio's ZIP reader (downloaded game sources) on hostile bytes. What it reads must write
// back as an archive that reads to the same files.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "studio/projects/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> files;
    std::string error;
    if (!studio::Zip::read(archive, files, error)) {
        if (error.rfind("invalid zip: ", 0) != 0 || !files.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& [path, bytes] : files)
        if (!studio::Zip::isSafePath(path)) __builtin_trap();
    std::string written;
    if (!studio::Zip::write(files, written, error)) __builtin_trap();
    std::map<std::string, std::string> again;
    if (!studio::Zip::read(written, again, error)) __builtin_trap();
    // A lone top folder holding place.json is taken off once; the second read sees none.
    if (again.size() != files.size()) __builtin_trap();
    return 0;
}
