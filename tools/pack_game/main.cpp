// brivel_pack_game --seed FILE --key-id ID --keys-out FILE --out FILE
//                  [--extra-key-id ID] [--seed-hex-out FILE] FOLDER
//
// Signs every file below FOLDER (paths relative to it, "/"-separated) into a game package. The
// signing key comes from a 32-byte seed file, made from system random bytes (readable by its
// owner only) when it does not exist yet. The key's public half is written as a key file that
// the client reads as its development keys file; with --extra-key-id the same public key is listed
// a second time under that id (the id the studio signs with). --seed-hex-out writes the seed as 64
// hexadecimal digits and a line feed, readable by its owner only: the studio's signing seed.
#include <sys/random.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "platform/FileBytes.h"
#include "platform/Hex.h"
#include "platform/Package.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "brivel_pack_game: %s\n", message.c_str());
    return 1;
}

// Each file has its mode exactly, whatever the umask, from the moment it exists: the key seed is
// never readable by others, even briefly.
bool writeFile(const fs::path& path, const std::string& bytes, fs::perms mode) {
    return brivel::writeFileAtomically(path, bytes, mode, brivel::FileMode::Exact);
}

bool loadSeed(const fs::path& path, brivel::crypto::Ed25519Seed& seed) {
    std::string bytes;
    if (brivel::readFileBytes(path, bytes)) {
        if (bytes.size() != seed.size()) return false;
        std::copy(bytes.begin(), bytes.end(), seed.begin());
        return true;
    }
    if (getrandom(seed.data(), seed.size(), 0) != ssize_t(seed.size())) return false;
    return writeFile(path, std::string(seed.begin(), seed.end()), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            options[arg] = argv[++i];
        } else if (folder.empty()) {
            folder = arg;
        } else {
            return fail("unexpected argument " + arg);
        }
    }
    for (const char* required : {"--seed", "--key-id", "--keys-out", "--out"})
        if (!options.count(required)) return fail(std::string("missing ") + required);
    if (folder.empty() || !fs::is_directory(folder)) return fail("no place folder given");

    brivel::crypto::Ed25519Seed seed{};
    if (!loadSeed(options["--seed"], seed)) return fail("cannot read or make the key seed " + options["--seed"]);
    brivel::crypto::Ed25519SecretKey secretKey{};
    brivel::crypto::Ed25519PublicKey publicKey{};
    brivel::Package::keyPairFromSeed(seed, secretKey, publicKey);

    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes;
        if (!brivel::readFileBytes(entry.path(), bytes)) return fail("cannot read " + entry.path().string());
        files[entry.path().lexically_relative(folder).generic_string()] = std::move(bytes);
    }

    const std::string keyId = options["--key-id"];
    const std::string publicHex = brivel::toHex(publicKey.data(), publicKey.size());
    std::string keys = "{\n  \"keys\": [\n    {\"id\": \"" + keyId + "\", \"publicKey\": \"" + publicHex + "\"}";
    if (options.count("--extra-key-id"))
        keys += ",\n    {\"id\": \"" + options["--extra-key-id"] + "\", \"publicKey\": \"" + publicHex + "\"}";
    keys += "\n  ]\n}\n";
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read;
    if (!writeFile(options["--keys-out"], keys, readable)) return fail("cannot write " + options["--keys-out"]);
    if (options.count("--seed-hex-out")) {
        const fs::path seedOut = options["--seed-hex-out"];
        const std::string hex = brivel::toHex(seed.data(), seed.size()) + "\n";
        if (!writeFile(seedOut, hex, fs::perms::owner_read | fs::perms::owner_write))
            return fail("cannot write " + seedOut.string());
    }
    const std::string package = brivel::Package::build(files, keyId, secretKey);
    if (!writeFile(options["--out"], package, readable)) return fail("cannot write " + options["--out"]);
    return 0;
}
