#include "client/UserFiles.h"

#include "platform/UserFolder.h"

namespace brivel {

std::filesystem::path localAppData() { return userDataBase() / "Brivel"; }

std::filesystem::path usableAppData(std::string& refusal) {
    const std::filesystem::path folder = localAppData();
    if (!userDataBaseFromEnvironment().empty()) return folder;
    createPrivateFolders(folder);
    std::string reason;
    if (isPrivateFolder(folder, reason)) return folder;
    refusal = "The shared per-user folder cannot be used (" + reason + "); no log file or package cache is kept.";
    return {};
}

}  // namespace brivel
