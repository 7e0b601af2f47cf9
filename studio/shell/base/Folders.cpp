#include "studio/shell/base/Folders.h"

#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "platform/UserFolder.h"

namespace studio {
namespace {

// The variables the data folder is chosen by: the user folder's and the temporary folder's.
constexpr const char* kFolderVariables[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR", "TMP", "TEMP", "TEMPDIR"};

// Given mid-run when the folder given before is lost and no other can be had: the null device is
// no folder, so nothing can be made below it and every read and write there fails.
const std::filesystem::path kNowhere = "/dev/null/BrivelStudio";

// The data folder as chosen for one set of the variables, kept for the rest of the run: later
// calls give the same absolute path, made again when it has gone.
struct Choice {
    std::string variables;       // the values it was chosen by
    bool chosen = false;
    std::filesystem::path base;  // absolute: the user folder, or the temporary folder
    bool temporary = false;      // `base` is the temporary folder
    std::filesystem::path given; // the folder last given; empty before the first
};

std::mutex gMutex;
Choice gChoice;

// A copy of the process forked to keep unsaved work has one thread: a lock another thread held
// at the fork would never be let go there, so the copy starts with it free.
void freeInForkedCopy() { new (&gMutex) std::mutex; }
[[maybe_unused]] const int gForkHandler = pthread_atfork(nullptr, nullptr, freeInForkedCopy);

std::string folderVariables() {
    std::string values;
    for (const char* name : kFolderVariables) {
        const char* value = std::getenv(name);
        values += value ? value : "";
        values += '\0';
    }
    return values;
}

// In the temporary folder: its "BrivelStudio" while it is this user's own (the client's rule for
// its folder there); otherwise a private folder of this run's own beside it. The folder given
// before stays while it is this user's (made again, privately, when it has gone); empty with
// `failure` when nothing can be had.
std::filesystem::path temporaryDataDir(Choice& choice, std::string& failure) {
    std::string lost;
    if (!choice.given.empty()) {
        brivel::createPrivateFolders(choice.given);
        if (brivel::isPrivateFolder(choice.given, lost)) return choice.given;
    }
    const std::filesystem::path shared = choice.base / "BrivelStudio";
    brivel::createPrivateFolders(shared);
    std::string reason;
    if (brivel::isPrivateFolder(shared, reason)) return choice.given = shared;

    std::string pattern = (choice.base / "BrivelStudio-XXXXXX").string();
    // mkdtemp makes a new folder with mode 0700 under a name nobody had.
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int cause = errno;
        failure = "no folder for its files: " + reason + ", and no private folder can be made in " +
                  choice.base.string() + " (" + std::strerror(cause) + ")";
        return {};
    }
    const std::filesystem::path before = choice.given;
    choice.given = pattern;
    if (before.empty()) {
        std::fprintf(stderr, "The shared studio folder cannot be used (%s); this run keeps its files in %s\n",
                     reason.c_str(), choice.given.c_str());
    } else {
        std::fprintf(stderr, "The studio folder cannot be used any more (%s); from now on this run keeps its files in %s\n",
                     lost.c_str(), choice.given.c_str());
    }
    return choice.given;
}

}  // namespace

std::filesystem::path exeDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    return std::filesystem::current_path(error);
}

std::filesystem::path studioDataDir(std::string& reason) {
    std::lock_guard<std::mutex> lock(gMutex);
    Choice& choice = gChoice;
    std::string variables = folderVariables();
    if (!choice.chosen || choice.variables != variables) {
        std::filesystem::path base = brivel::userDataBaseFromEnvironment();
        const bool temporary = base.empty();
        if (temporary) base = brivel::userDataBase();
        // A relative variable is taken against the working folder of this moment, once: a later
        // change of the working folder never moves the data folder.
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(base, error);
        if (error) {
            reason = "no folder for its files: the working folder cannot be read to place " + base.string() +
                     " (" + error.message() + ")";
            return {};
        }
        choice = Choice{std::move(variables), true, std::move(absolute), temporary, {}};
    }
    if (!choice.temporary) {
        choice.given = choice.base / "BrivelStudio";
        std::error_code ignored;
        std::filesystem::create_directories(choice.given, ignored);
        return choice.given;
    }
    const bool running = !choice.given.empty();
    std::filesystem::path folder = temporaryDataDir(choice, reason);
    if (!folder.empty() || !running) return folder;
    // Mid-run, files never go to the working folder or to a folder that was refused. While nothing
    // is at the old path it stays: writes there fail until it can be made again.
    if (choice.given == kNowhere) return kNowhere;
    struct stat info {};
    if (::lstat(choice.given.c_str(), &info) != 0) return choice.given;
    std::fprintf(stderr,
                 "The studio folder %s is no longer this user's own and no other can be made (%s); "
                 "this run keeps no more files\n",
                 choice.given.c_str(), reason.c_str());
    choice.given = kNowhere;
    return kNowhere;
}

std::filesystem::path studioDataDir() {
    std::string ignored;
    return studioDataDir(ignored);
}

}  // namespace studio
