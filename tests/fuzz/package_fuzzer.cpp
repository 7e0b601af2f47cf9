// The package reader on hostile bytes. The first byte picks the mode: even, the rest is a whole
// package file; odd, the rest is the signed part and gets a valid signature by a trusted key, so
// the checks after the signature (duplicate paths, the contents) are reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Crypto.h"
#include "platform/Package.h"
#include "platform/PackageContents.h"
#include "platform/TrustedKeyStore.h"

namespace {

struct Keys {
    brivel::crypto::Ed25519SecretKey secretKey{};
    brivel::TrustedKeyStore store;

    Keys() {
        brivel::crypto::Ed25519Seed seed{};
        seed.fill(7);
        brivel::crypto::Ed25519PublicKey publicKey{};
        brivel::Package::keyPairFromSeed(seed, secretKey, publicKey);
        store.keys.push_back({"dev", {publicKey.begin(), publicKey.end()}});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Keys keys;
    if (size == 0) return 0;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const auto signature = brivel::crypto::ed25519Sign(file.data(), file.size(), keys.secretKey);
        file.append("BSIG", 4);
        file.push_back(3);
        file.append("dev");
        file.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    }
    brivel::PackageContents contents;
    std::string error;
    const bool opened = brivel::Package::open(file, keys.store, "", contents, error);
    if (!opened && error.empty()) __builtin_trap();  // a failure always says why
    return 0;
}
