#include "platform/FileBytes.h"

#include <fstream>
#include <iterator>

#include "platform/Prefault.h"

namespace brivel {

bool readFileBytes(const std::filesystem::path& path, std::string& bytes) {
    // Only regular files: a folder is never what was asked for, and a pipe or device would block.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // One read of the size the file has now, then whatever it grew by meanwhile; growing the
    // string a character at a time costs about a second for 50 MB.
    std::string data;
    if (const std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size > 0) {
        data.reserve(size);
        prefaultForWriting(data.data(), size);
        data.resize(size);
        in.read(data.data(), static_cast<std::streamsize>(size));
        data.resize(static_cast<std::size_t>(in.gcount()));  // shorter when it shrank meanwhile
    }
    if (in) data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    bytes = std::move(data);
    return true;
}

}  // namespace brivel
