#pragma once
// The package reading steps that the opener and the save's check share with Bvpk: the structure
// read without copying, and the signature classified for a package already read.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "studio/projects/Bvpk.h"

namespace studio {

// One entry of a package, pointing into the package's bytes.
struct BvpkEntry {
    std::string_view path;
    std::string_view data;
};

// A package's structure; the views stay valid while its bytes do.
struct BvpkLayout {
    std::uint32_t version = 1;
    std::vector<BvpkEntry> entries;  // in file order
    bool isSigned = false;
    std::string_view keyId;
};

// Every check of Bvpk::parse, in its order and with its messages, copying nothing.
bool readLayout(std::string_view bytes, BvpkLayout& layout, std::string& error);

// Where an entry's bytes lie in a package file.
struct BvpkFileEntry {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The entries of the package file open at `fd` (`fileSize` bytes), by path, read from the entry
// headers alone: the checks of readLayout on the structure (header, version, count, bounds, safe
// and unique paths), none on the signature block or what follows the entries. False with
// readLayout's message, or "cannot read the file (<reason>)".
bool readFileEntries(int fd, std::uint64_t fileSize, std::map<std::string, BvpkFileEntry>& entries, std::string& error);

// Bvpk::buildBody of files whose bytes are held elsewhere (views that stay valid for the call), so
// that a package of some of a project's files copies each of them once, into the body.
bool buildBodyOfViews(const std::map<std::string, std::string_view>& files, std::string& body, std::string& error);

// Appends the signature block of a signature made over all of `body`.
void appendSignatureBlock(std::string& body, const std::string& keyId, const std::array<std::uint8_t, 64>& signature);

// The signature status of `bytes`, which parsed into `archive`, against the two key files' texts.
SignatureStatus classifySignature(const std::string& bytes, const BvpkArchive& archive,
                                  const std::string& trustedKeysJson, const std::string& devKeysJson);

}  // namespace studio
