#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivel {

// A public key that packages may be signed with, named by the id packages carry.
struct TrustedKey {
    std::string id;
    std::vector<std::uint8_t> publicKey;  // 32 bytes, Ed25519
};

// The trusted package keys in load order. Filled once at start, then only read (shareable
// between threads).
struct TrustedKeyStore {
    std::vector<TrustedKey> keys;

    // Appends the keys of a key file's JSON text ({"keys": [{"id", "publicKey"}...]}). On false,
    // the keys before the failing element stay appended and error says why.
    bool loadJson(const std::string& text, std::string& error);

    // loadJson on the file's bytes; "cannot open " + path when it cannot be read.
    bool loadFile(const std::string& path, std::string& error);

    // The first key with exactly this id, or null.
    const TrustedKey* find(const std::string& id) const;
};

}  // namespace brivel
