#include "studio/projects/DevSigningKey.h"

#include <sodium.h>

#include <vector>

#include "platform/Hex.h"
#include "platform/Package.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {

DevSigningKey::~DevSigningKey() { sodium_memzero(secretKey.data(), secretKey.size()); }

std::filesystem::path DevSigningKey::seedPath() { return exeDirectory() / "studio" / "dev_signing_seed.hex"; }

bool DevSigningKey::load(std::string& error) { return loadFile(seedPath(), error); }

bool DevSigningKey::loadFile(const std::filesystem::path& path, std::string& error) {
    std::string text;
    if (!readFile(path, text)) {
        error = "development signing seed not found at " + pathToUtf8(path);
        return false;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    std::vector<std::uint8_t> bytes;
    const bool decoded = brivel::fromHex(text, bytes) && bytes.size() == 32;
    sodium_memzero(text.data(), text.size());
    if (!decoded) {
        sodium_memzero(bytes.data(), bytes.size());
        error = "development signing seed is not 64 hex characters";
        return false;
    }
    brivel::crypto::Ed25519Seed seed;
    std::copy(bytes.begin(), bytes.end(), seed.begin());
    sodium_memzero(bytes.data(), bytes.size());
    brivel::Package::keyPairFromSeed(seed, secretKey, publicKey);
    sodium_memzero(seed.data(), seed.size());
    loaded = true;
    return true;
}

}  // namespace studio
