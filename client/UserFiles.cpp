#include "client/UserFiles.h"

#include "platform/UserFolder.h"

namespace brivel {

std::filesystem::path localAppData() { return userDataBase() / "Brivel"; }

}  // namespace brivel
