// The studio's package opener on hostile bytes, with the rule that whatever opens can be saved:
// an opened project must build a package, and that package must open again. The first byte picks
// the mode: bit 0 clear, the rest is a whole package file (container and signature block); bit 0
// set, the rest is split at zero bytes into place.json, project.json, terrain/terrain.json and a
// script file, packed as a package here; with bit 1 also set that package is signed by a key the
// development key file lists.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "classes/AllClasses.h"
#include "platform/Crypto.h"
#include "platform/Hex.h"
#include "platform/Package.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"

namespace {

struct Keys {
    brivel::crypto::Ed25519SecretKey secretKey{};
    std::string devKeys;

    Keys() {
        brivel::crypto::Ed25519Seed seed{};
        seed.fill(9);
        brivel::crypto::Ed25519PublicKey publicKey{};
        brivel::Package::keyPairFromSeed(seed, secretKey, publicKey);
        devKeys = R"({"keys": [{"id": "dev", "publicKey": ")" + brivel::toHex(publicKey.data(), publicKey.size()) +
                  R"("}]})";
    }
};

std::string packageOfParts(std::string_view rest, bool sign, const Keys& keys) {
    static constexpr const char* kPaths[] = {"place.json", "project.json", "terrain/terrain.json",
                                             "scripts/Main-0123456789abcdef.luau"};
    std::map<std::string, std::string> files;
    for (const char* path : kPaths) {
        const std::size_t end = rest.find('\0');
        files[path] = std::string(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    std::string body;
    std::string error;
    if (!studio::Bvpk::buildBody(files, body, error)) return body;
    if (sign) body = studio::Bvpk::sign(body, "dev", keys.secretKey);
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brivel::registerAllClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Keys keys;
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string bytes = (data[0] & 1) ? packageOfParts(rest, (data[0] & 2) != 0, keys) : std::string(rest);

    studio::Project project;
    studio::OpenReport report;
    std::string error;
    if (!studio::openPackage(bytes, "", keys.devKeys, project, report, error)) {
        if (error.empty()) __builtin_trap();  // a failure always says why
        return 0;
    }
    // Whatever opens, saves; and what was saved opens again.
    std::string saved;
    if (!studio::ProjectIO::buildPackage(project, nullptr, saved, error)) __builtin_trap();
    studio::Project reopened;
    if (!studio::openPackage(saved, "", keys.devKeys, reopened, report, error)) __builtin_trap();
    return 0;
}
