#include "studio/shell/base/Folders.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/UserFolder.h"

namespace studio {
namespace {

// The temporary folder's "BrivelStudio" while it is this user's own (the client's rule for its
// folder there); otherwise a private folder of this run's own beside it, the same one for every
// call while the temporary folder stays the same; empty with `failure` when neither can be had.
std::filesystem::path temporaryDataDir(std::string& failure) {
    const std::filesystem::path temporary = brivel::userDataBase();
    const std::filesystem::path shared = temporary / "BrivelStudio";
    brivel::createPrivateFolders(shared);
    std::string reason;
    if (brivel::isPrivateFolder(shared, reason)) return shared;

    static std::mutex mutex;
    static std::filesystem::path madeIn;
    static std::filesystem::path own;
    std::lock_guard<std::mutex> lock(mutex);
    std::string ignored;
    if (madeIn == temporary && !own.empty() && brivel::isPrivateFolder(own, ignored)) return own;
    std::string pattern = (temporary / "BrivelStudio-XXXXXX").string();
    // mkdtemp makes a new folder with mode 0700 under a name nobody had.
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int cause = errno;
        failure = "no folder for its files: " + reason + ", and no private folder can be made in " +
                  temporary.string() + " (" + std::strerror(cause) + ")";
        return {};
    }
    madeIn = temporary;
    own = pattern;
    std::fprintf(stderr, "The shared studio folder cannot be used (%s); this run keeps its files in %s\n",
                 reason.c_str(), own.c_str());
    return own;
}

}  // namespace

std::filesystem::path exeDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    return std::filesystem::current_path(error);
}

std::filesystem::path studioDataDir(std::string& reason) {
    const std::filesystem::path base = brivel::userDataBaseFromEnvironment();
    if (base.empty()) return temporaryDataDir(reason);
    std::filesystem::path folder = base / "BrivelStudio";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::filesystem::path studioDataDir() {
    std::string ignored;
    return studioDataDir(ignored);
}

}  // namespace studio
