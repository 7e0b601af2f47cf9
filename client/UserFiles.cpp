#include "client/UserFiles.h"

#include "platform/FileBytes.h"
#include "platform/UserFolder.h"

namespace brivel {

std::filesystem::path localAppData() { return userDataBase() / "Brivel"; }

bool readFile(const std::filesystem::path& path, std::string& out) { return readFileBytes(path, out); }

}  // namespace brivel
