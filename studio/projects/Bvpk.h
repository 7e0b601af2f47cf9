#pragma once
// The studio's own routines for the package format: unlike the client's reader, they also build
// and read packages without a signature, and say what they know of a signature without refusing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "studio/projects/OpenReport.h"
#include "studio/shell/base/PackageFiles.h"

namespace studio {

// A parsed package; a new record is the reset state.
struct BvpkArchive {
    std::int32_t version = 1;
    PackageFiles files;
    bool isSigned = false;  // ends in a signature block (not checked by parsing)
    std::string keyId;      // the signature block's key id; empty when unsigned
    std::string sha512;     // of the whole package, signature included: 128 lower-case hex digits
};

// Static operations that keep no state; any thread.
class Bvpk {
public:
    Bvpk() = delete;

    // The most files a package holds.
    static constexpr std::size_t kMaxFiles = 100000;

    // The unsigned package of `files` (entries in path order) into `body`, reserved at its exact
    // size. False with "too many files for a package (<n>)", "unsafe package path '<path>'" or
    // "package entry too large: <path>" (the first offending entry), `body` then unspecified.
    static bool buildBody(const PackageFiles& files, std::string& body, std::string& error);

    // `body` followed by a signature block over all of it. The key id must be under 256 bytes.
    static std::string sign(std::string_view body, const std::string& keyId,
                            const std::array<std::uint8_t, 64>& secretKey);
    // The same, appending the block to `body` itself (no second copy of a large package).
    static void appendSignature(std::string& body, const std::string& keyId,
                                const std::array<std::uint8_t, 64>& secretKey);

    // True when `head`, the first bytes of a file, begins as every package built here begins
    // ("BVPK" and this format's version), or is as much of that beginning as a write cut short
    // left, down to nothing at all.
    static bool beginsLikePackage(std::string_view head);

    // Reads a whole package, signed or not, into `archive` (reset first). False with the reason
    // on a malformed package; never reads past the end of `bytes`.
    static bool parse(std::string_view bytes, BvpkArchive& archive, std::string& error);

    // The signature's status against the texts of "trusted_keys.json" and "dev_keys.json" (either
    // may be empty; a broken file gives the keys read before the fault): Invalid when the bytes do
    // not parse or the engine's reader refuses them under the signing key, Unsigned, Trusted
    // (a trusted id wins over the same id for development), Development, or UnknownKey.
    // `keyId` receives the signature's key id.
    static SignatureStatus verify(const std::string& bytes, const std::string& trustedKeysJson,
                                  const std::string& devKeysJson, std::string& keyId);
};

}  // namespace studio
