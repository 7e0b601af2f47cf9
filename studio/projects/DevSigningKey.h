#pragma once
// The development key the studio signs packages with, so that BrivelClient --debug plays them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace studio {

// An Ed25519 key pair made from the seed of the developer's installation. The editor owns the one
// key of the process and hands it to save, recovery and export. Starts not loaded; only a
// successful load changes it. The secret half is wiped when the record goes.
struct DevSigningKey {
    DevSigningKey() = default;
    DevSigningKey(const DevSigningKey&) = default;
    DevSigningKey& operator=(const DevSigningKey&) = default;
    ~DevSigningKey();

    std::string keyId = "kcrfco-qbb";  // written into signature blocks; loading keeps it
    std::array<std::uint8_t, 64> secretKey{};  // the seed followed by the public key
    std::array<std::uint8_t, 32> publicKey{};
    bool loaded = false;

    // "studio/dev_signing_seed.hex" beside the program.
    static std::filesystem::path seedPath();

    // loadFile of seedPath().
    bool load(std::string& error);

    // Reads 64 hexadecimal digits (trailing blanks, carriage returns and line feeds ignored) and
    // derives the pair. False, the key unchanged, with "development signing seed not found at
    // <path>" or "development signing seed is not 64 hex characters".
    bool loadFile(const std::filesystem::path& path, std::string& error);
};

}  // namespace studio
