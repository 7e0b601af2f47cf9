#include "platform/Package.h"

#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/AssetStore.h"
#include "platform/Hex.h"
#include "platform/LittleEndian.h"
#include "platform/Prefault.h"
#include "platform/TrustedKeyStore.h"

namespace brivel {
namespace {

// An entry found by the walk; its bytes stay in the caller's buffer until the signature holds.
struct EntrySpan {
    std::size_t pathOffset;
    std::size_t pathLength;
    std::size_t dataOffset;
    std::size_t dataLength;
};

// What the checks after the digest found: the entries, the key id once the signature block was
// read (empty before), and the first failure.
struct Layout {
    std::vector<EntrySpan> entries;
    std::string keyId;
    std::string error;  // empty: the structure is valid and the signature verifies
};

// The structural checks in their order, then the key and the signature.
Layout checkLayout(const std::string& file, const TrustedKeyStore& keys) {
    Layout layout;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const std::size_t size = file.size();
    if (size < Package::kMinSize || std::memcmp(bytes, "BVPK", 4) != 0) {
        layout.error = "Not a Brivel package";
        return layout;
    }
    if (const std::uint32_t version = read32(bytes + 4); version != Package::kVersion) {
        layout.error = "Unsupported package format version " + std::to_string(version);
        return layout;
    }
    const std::uint32_t count = read32(bytes + 8);
    if (count > Package::kMaxFiles) {
        layout.error = "Package declares too many files";
        return layout;
    }

    // Every bound below is checked as "bytes left", so no offset sum can overflow.
    auto& entries = layout.entries;
    entries.reserve(count);
    std::size_t offset = 12;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (size - offset < 2) {
            layout.error = "Package truncated";
            return layout;
        }
        const std::size_t pathLength = read16(bytes + offset);
        if (size - offset - 2 < pathLength + 4) {
            layout.error = "Package truncated";
            return layout;
        }
        const std::size_t pathOffset = offset + 2;
        const std::size_t dataLength = read32(bytes + pathOffset + pathLength);
        const std::size_t dataOffset = pathOffset + pathLength + 4;
        if (size - dataOffset < dataLength) {
            layout.error = "Package truncated";
            return layout;
        }
        const std::string_view path(file.data() + pathOffset, pathLength);
        if (!AssetStore::isSafeRelativePath(path)) {
            layout.error = "Package contains an unsafe path: " + std::string(path);
            return layout;
        }
        total += dataLength;
        if (total > Package::kMaxTotalData) {
            layout.error = "Package too large";
            return layout;
        }
        entries.push_back({pathOffset, pathLength, dataOffset, dataLength});
        offset = dataOffset + dataLength;
    }

    const std::size_t signedSize = offset;
    if (size - signedSize < 5 || std::memcmp(bytes + signedSize, "BSIG", 4) != 0) {
        layout.error = "Package is not signed";
        return layout;
    }
    const std::size_t keyIdLength = bytes[signedSize + 4];
    if (size - signedSize != 5 + keyIdLength + 64) {
        layout.error = "Package signature block is malformed";
        return layout;
    }
    layout.keyId.assign(file, signedSize + 5, keyIdLength);
    const TrustedKey* key = keys.find(layout.keyId);
    if (!key) {
        layout.error = "Package is signed by an untrusted key ('" + layout.keyId + "')";
        return layout;
    }
    if (key->publicKey.size() != 32 ||
        !crypto::ed25519Verify(bytes, signedSize, bytes + signedSize + 5 + keyIdLength, key->publicKey.data())) {
        layout.error = "Package signature is invalid";
        return layout;
    }
    return layout;
}

// From this size on, the digest is computed on a second thread while this one checks the layout
// and the signature: both hash (nearly) every byte, and with two cores they take the time of one.
constexpr std::size_t kDigestThreadFrom = 1u << 20;

// The digest of a large file, computed on its own thread; join() waits for it. When no thread can
// be started, join() computes it here instead.
class DigestThread {
public:
    explicit DigestThread(const std::string& file) : file_(file) {
        try {
            thread_ = std::thread([this] {
                try {
                    digest_ = Package::sha512Hex(file_);
                } catch (...) {
                    failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
        }
    }
    DigestThread(const DigestThread&) = delete;
    DigestThread& operator=(const DigestThread&) = delete;
    ~DigestThread() {
        if (thread_.joinable()) thread_.join();
    }

    std::string join() {
        if (!thread_.joinable()) return Package::sha512Hex(file_);
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return std::move(digest_);
    }

private:
    const std::string& file_;
    std::string digest_;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace

bool Package::open(const std::string& file, const TrustedKeyStore& keys, const std::string& expectedSha512,
                   PackageContents& result, std::string& error) {
    result.files = std::make_shared<std::map<std::string, std::string>>();
    result.signingKeyId.clear();
    result.sha512.clear();

    // The checks after the digest only read the bytes, so for a large file they run alongside it;
    // their outcome is looked at only once the digest has passed, which keeps the order of the
    // messages and leaves the key id unset after a digest failure.
    Layout layout;
    if (file.size() >= kDigestThreadFrom) {
        DigestThread digest(file);
        layout = checkLayout(file, keys);
        result.sha512 = digest.join();
    } else {
        result.sha512 = sha512Hex(file);
    }
    if (!expectedSha512.empty() && expectedSha512 != result.sha512) {
        error = "Package integrity check failed: SHA-512 digest does not match the published value";
        return false;
    }
    if (file.size() < kDigestThreadFrom) layout = checkLayout(file, keys);
    result.signingKeyId = std::move(layout.keyId);
    if (!layout.error.empty()) {
        error = std::move(layout.error);
        return false;
    }

    auto& files = *result.files;
    for (const EntrySpan& entry : layout.entries) {
        auto [it, inserted] = files.try_emplace(file.substr(entry.pathOffset, entry.pathLength));
        if (!inserted) {
            error = "Package contains duplicate path " + it->first;
            return false;
        }
        std::string& data = it->second;
        data.reserve(entry.dataLength);
        prefaultForWriting(data.data(), entry.dataLength);
        data.assign(file, entry.dataOffset, entry.dataLength);
    }
    return true;
}

bool Package::verify(const std::string& file, const TrustedKeyStore& keys, std::string& keyId, std::string& error) {
    Layout layout = checkLayout(file, keys);
    keyId = std::move(layout.keyId);
    if (layout.error.empty()) return true;
    error = std::move(layout.error);
    return false;
}

std::string Package::build(const std::map<std::string, std::string>& files, const std::string& keyId,
                           const crypto::Ed25519SecretKey& secretKey) {
    std::size_t signedSize = 12;
    for (const auto& [path, data] : files) signedSize += 6 + path.size() + data.size();

    std::string out;
    out.reserve(signedSize + 5 + keyId.size() + 64);
    out.append("BVPK", 4);
    append32(out, kVersion);
    append32(out, files.size());
    for (const auto& [path, data] : files) {
        append16(out, path.size());
        out.append(path);
        append32(out, data.size());
        out.append(data);
    }
    const crypto::Ed25519Signature signature = crypto::ed25519Sign(out.data(), out.size(), secretKey);
    out.append("BSIG", 4);
    out.push_back(static_cast<char>(keyId.size() & 0xff));
    out.append(keyId);
    out.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    return out;
}

std::string Package::sha512Hex(const std::string& bytes) {
    const crypto::Sha512Digest digest = crypto::sha512(bytes.data(), bytes.size());
    return toHex(digest.data(), digest.size());
}

void Package::keyPairFromSeed(const crypto::Ed25519Seed& seed, crypto::Ed25519SecretKey& secretKey,
                              crypto::Ed25519PublicKey& publicKey) {
    crypto::ed25519KeyPair(seed, secretKey, publicKey);
}

}  // namespace brivel
