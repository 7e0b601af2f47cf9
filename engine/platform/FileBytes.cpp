#include "platform/FileBytes.h"

#include <fstream>
#include <iterator>

namespace brivel {

bool readFileBytes(const std::filesystem::path& path, std::string& bytes) {
    // Only regular files: a folder is never what was asked for, and a pipe or device would block.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace brivel
