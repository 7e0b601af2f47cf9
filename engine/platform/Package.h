#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/Crypto.h"
#include "platform/PackageContents.h"

namespace brivel {

struct TrustedKeyStore;

// The signed game package (.bvpk): "BVPK", version 1, file count, entries (u16 path length,
// path, u32 data length, data), then "BSIG", u8 key id length, key id and an Ed25519
// signature of everything before "BSIG". Integers are little-endian. Stateless and thread-safe.
class Package {
public:
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kMaxFiles = 100000;
    static constexpr std::uint64_t kMaxTotalData = 2147483648ull;
    static constexpr std::size_t kMinSize = 81;

    // Verifies and unpacks a whole package file. expectedSha512 empty skips the digest check.
    // On false, error holds the first failing check; only result.sha512 (always set) and
    // result.signingKeyId (once the signature block was read) are meaningful then.
    static bool open(const std::string& file, const TrustedKeyStore& keys,
                     const std::string& expectedSha512, PackageContents& result, std::string& error);

    // The checks of open without unpacking and without the digest: the layout, the key and the
    // signature. On false, error holds the first failing check. keyId receives the signature
    // block's key id once it was read (empty before).
    static bool verify(const std::string& file, const TrustedKeyStore& keys, std::string& keyId, std::string& error);

    // Writes a signed package with the entries in path order. Checks nothing: the caller keeps
    // to the format's limits (file count, safe paths, sizes, key id of at most 255 bytes).
    static std::string build(const std::map<std::string, std::string>& files, const std::string& keyId,
                             const crypto::Ed25519SecretKey& secretKey);

    // 128 lower-case hex digits of the bytes' SHA-512.
    static std::string sha512Hex(const std::string& bytes);

    // The development key pair of a 32-byte seed; the seed is not changed.
    static void keyPairFromSeed(const crypto::Ed25519Seed& seed, crypto::Ed25519SecretKey& secretKey,
                                crypto::Ed25519PublicKey& publicKey);
};

}  // namespace brivel
