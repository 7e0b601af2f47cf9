#include "studio/projects/Bvpk.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "platform/AssetStore.h"
#include "platform/Crypto.h"
#include "platform/Hex.h"
#include "platform/LittleEndian.h"
#include "platform/Package.h"
#include "platform/Prefault.h"
#include "platform/TrustedKeyStore.h"
#include "studio/projects/Background.h"
#include "studio/projects/BvpkLayout.h"

namespace studio {
namespace {

constexpr std::size_t kMaxFiles = Bvpk::kMaxFiles;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kSignatureSize = 64;
// From this size on, parsing takes the package's digest on a second thread while it copies the
// entries out.
constexpr std::size_t kDigestBesideFrom = 1u << 20;
// "BSIG", the key id's length byte, the longest key id and the signature: the room a body keeps
// so that signing it in place never moves it.
constexpr std::size_t kLargestSignatureBlock = 4 + 1 + 255 + kSignatureSize;

using brivel::append16;
using brivel::append32;
using brivel::read16;
using brivel::read32;

std::string sha512Hex(std::string_view bytes) {
    const brivel::crypto::Sha512Digest digest = brivel::crypto::sha512(bytes.data(), bytes.size());
    return brivel::toHex(digest.data(), digest.size());
}

// The keys of a key file's text; a fault keeps the keys read before it.
brivel::TrustedKeyStore keyStore(const std::string& json) {
    brivel::TrustedKeyStore store;
    std::string ignored;
    if (!json.empty()) store.loadJson(json, ignored);
    return store;
}

// The body of `files` (path to bytes or a view of them, in path order).
template <class Files>
bool buildBodyOf(const Files& files, std::string& body, std::string& error) {
    if (files.size() > kMaxFiles) {
        error = "too many files for a package (" + std::to_string(files.size()) + ")";
        return false;
    }
    std::size_t size = kHeaderSize;
    for (const auto& [path, data] : files) {
        if (!brivel::AssetStore::isSafeRelativePath(path)) {
            error = "unsafe package path '" + path + "'";
            return false;
        }
        if (path.size() > std::numeric_limits<std::uint16_t>::max() ||
            data.size() > std::numeric_limits<std::uint32_t>::max()) {
            error = "package entry too large: " + path;
            return false;
        }
        size += 6 + path.size() + data.size();
    }
    body.clear();
    body.reserve(size + kLargestSignatureBlock);
    brivel::prefaultForWriting(body.data(), size);
    body.append("BVPK", 4);
    append32(body, brivel::Package::kVersion);
    append32(body, files.size());
    for (const auto& [path, data] : files) {
        append16(body, path.size());
        body.append(path);
        append32(body, data.size());
        body.append(data);
    }
    return true;
}

}  // namespace

bool buildBodyOfViews(const std::map<std::string, std::string_view>& files, std::string& body, std::string& error) {
    return buildBodyOf(files, body, error);
}

bool Bvpk::beginsLikePackage(std::string_view head) {
    std::string start("BVPK", 4);
    append32(start, brivel::Package::kVersion);
    return head.size() < start.size() ? start.starts_with(head) : head.starts_with(start);
}

bool Bvpk::buildBody(const PackageFiles& files, std::string& body, std::string& error) {
    return buildBodyOf(files, body, error);
}

void appendSignatureBlock(std::string& body, const std::string& keyId, const std::array<std::uint8_t, 64>& signature) {
    body.reserve(body.size() + 5 + keyId.size() + signature.size());
    body.append("BSIG", 4);
    body.push_back(static_cast<char>(keyId.size() & 0xff));
    body.append(keyId);
    body.append(reinterpret_cast<const char*>(signature.data()), signature.size());
}

void Bvpk::appendSignature(std::string& body, const std::string& keyId,
                           const std::array<std::uint8_t, 64>& secretKey) {
    appendSignatureBlock(body, keyId, brivel::crypto::ed25519Sign(body.data(), body.size(), secretKey));
}

std::string Bvpk::sign(std::string_view body, const std::string& keyId, const std::array<std::uint8_t, 64>& secretKey) {
    std::string out;
    out.reserve(body.size() + 5 + keyId.size() + kSignatureSize);
    out.append(body);
    appendSignature(out, keyId, secretKey);
    return out;
}

bool readLayout(std::string_view bytes, BvpkLayout& layout, std::string& error) {
    layout = BvpkLayout();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < kHeaderSize || std::memcmp(data, "BVPK", 4) != 0) {
        error = "not a Brivel package (missing BVPK header)";
        return false;
    }
    layout.version = read32(data + 4);
    if (layout.version != brivel::Package::kVersion) {
        error = "unsupported package format version " + std::to_string(layout.version);
        return false;
    }
    const std::uint32_t count = read32(data + 8);
    if (count > kMaxFiles) {
        error = "package declares too many files";
        return false;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    layout.entries.reserve(count);
    // Every bound is checked as "bytes left", so no offset sum can overflow.
    std::size_t offset = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (size - offset < 2) {
            error = "package truncated";
            return false;
        }
        const std::size_t pathLength = read16(data + offset);
        if (size - offset - 2 < pathLength + 4) {
            error = "package truncated";
            return false;
        }
        const std::size_t pathOffset = offset + 2;
        const std::size_t dataLength = read32(data + pathOffset + pathLength);
        const std::size_t dataOffset = pathOffset + pathLength + 4;
        if (size - dataOffset < dataLength) {
            error = "package truncated";
            return false;
        }
        const std::string_view path = bytes.substr(pathOffset, pathLength);
        if (!brivel::AssetStore::isSafeRelativePath(path)) {
            error = "package contains an unsafe path: " + std::string(path);
            return false;
        }
        if (!seen.insert(path).second) {
            error = "package contains a duplicate path: " + std::string(path);
            return false;
        }
        layout.entries.push_back({path, bytes.substr(dataOffset, dataLength)});
        offset = dataOffset + dataLength;
    }

    if (offset != size) {
        if (size - offset < 5 || std::memcmp(data + offset, "BSIG", 4) != 0) {
            error = "unexpected data after the package body";
            return false;
        }
        const std::size_t keyIdLength = data[offset + 4];
        if (size - offset != 5 + keyIdLength + kSignatureSize) {
            error = "package signature block is malformed";
            return false;
        }
        layout.keyId = bytes.substr(offset + 5, keyIdLength);
        layout.isSigned = true;
    }
    return true;
}

bool Bvpk::parse(std::string_view bytes, BvpkArchive& archive, std::string& error) {
    archive = BvpkArchive();
    std::future<std::string> digest;
    if (bytes.size() >= kDigestBesideFrom) digest = runBeside([bytes] { return sha512Hex(bytes); });
    BvpkLayout layout;
    const bool read = readLayout(bytes, layout, error);
    archive.version = static_cast<std::int32_t>(layout.version);
    if (!read) return false;
    for (const BvpkEntry& entry : layout.entries) {
        std::string& content = archive.files[std::string(entry.path)];
        content.reserve(entry.data.size());
        brivel::prefaultForWriting(content.data(), entry.data.size());
        content.assign(entry.data);
    }
    archive.isSigned = layout.isSigned;
    archive.keyId = layout.keyId;
    archive.sha512 = digest.valid() ? digest.get() : sha512Hex(bytes);
    return true;
}

bool readFileEntries(int fd, std::uint64_t fileSize, std::map<std::string, BvpkFileEntry>& entries,
                     std::string& error) {
    entries.clear();
    // Reads exactly `size` bytes at `offset`; false with `error` when the file ends or fails first.
    const auto readAt = [&](std::uint64_t offset, std::size_t size, unsigned char* into) {
        if (fileSize < offset || fileSize - offset < size) {
            error = "package truncated";
            return false;
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error = got == 0 ? std::string("package truncated")
                                 : "cannot read the file (" + std::string(std::strerror(errno)) + ")";
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    };
    unsigned char header[kHeaderSize];
    if (fileSize < kHeaderSize) {
        error = "not a Brivel package (missing BVPK header)";
        return false;
    }
    if (!readAt(0, kHeaderSize, header)) return false;
    if (std::memcmp(header, "BVPK", 4) != 0) {
        error = "not a Brivel package (missing BVPK header)";
        return false;
    }
    if (read32(header + 4) != brivel::Package::kVersion) {
        error = "unsupported package format version " + std::to_string(read32(header + 4));
        return false;
    }
    const std::uint32_t count = read32(header + 8);
    if (count > kMaxFiles) {
        error = "package declares too many files";
        return false;
    }
    std::uint64_t offset = kHeaderSize;
    std::string path;
    for (std::uint32_t index = 0; index < count; ++index) {
        unsigned char length[4];
        if (!readAt(offset, 2, length)) return false;
        path.resize(read16(length));
        if (!readAt(offset + 2, path.size(), reinterpret_cast<unsigned char*>(path.data()))) return false;
        if (!readAt(offset + 2 + path.size(), 4, length)) return false;
        const BvpkFileEntry entry{offset + 2 + path.size() + 4, read32(length)};
        if (fileSize - entry.offset < entry.size) {
            error = "package truncated";
            return false;
        }
        if (!brivel::AssetStore::isSafeRelativePath(path)) {
            error = "package contains an unsafe path: " + path;
            return false;
        }
        if (!entries.emplace(path, entry).second) {
            error = "package contains a duplicate path: " + path;
            return false;
        }
        offset = entry.offset + entry.size;
    }
    return true;
}

SignatureStatus Bvpk::verify(const std::string& bytes, const std::string& trustedKeysJson,
                             const std::string& devKeysJson, std::string& keyId) {
    BvpkArchive archive;
    std::string error;
    if (!parse(bytes, archive, error)) return SignatureStatus::Invalid;
    keyId = archive.keyId;
    return classifySignature(bytes, archive, trustedKeysJson, devKeysJson);
}

SignatureStatus classifySignature(const std::string& bytes, const BvpkArchive& archive,
                                  const std::string& trustedKeysJson, const std::string& devKeysJson) {
    if (!archive.isSigned) return SignatureStatus::Unsigned;
    const brivel::TrustedKeyStore trusted = keyStore(trustedKeysJson);
    const brivel::TrustedKeyStore development = keyStore(devKeysJson);
    const brivel::TrustedKeyStore* store = nullptr;
    SignatureStatus status = SignatureStatus::UnknownKey;
    if (trusted.find(archive.keyId)) {
        store = &trusted;
        status = SignatureStatus::Trusted;
    } else if (development.find(archive.keyId)) {
        store = &development;
        status = SignatureStatus::Development;
    }
    if (!store) return status;
    // The engine reader's own checks decide, as the client's open would (without unpacking).
    std::string keyId;
    std::string error;
    return brivel::Package::verify(bytes, *store, keyId, error) ? status : SignatureStatus::Invalid;
}

}  // namespace studio
