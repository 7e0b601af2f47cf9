#include "platform/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms mode, FileMode how) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);  // a failure shows as a failed open
    // The process id and a count make the name unique; O_EXCL steps past one a crashed writer left.
    static std::atomic<unsigned> counter{0};
    const auto bits = static_cast<mode_t>(mode & fs::perms::mask);
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = path;
        temporary += "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = how != FileMode::Exact || ::fchmod(fd, bits) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        ok = written > 0;
        if (ok) done += static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0) ok = false;
    if (ok) {
        fs::rename(temporary, path, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temporary, ec);  // the name is this call's alone
    return ok;
}

}  // namespace brivel
