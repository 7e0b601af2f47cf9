// The studio's package routines: bodies built and read back, signed and unsigned, every malformed
// form refused with its message, and signatures classified against the two key files.
#include <cstring>
#include <string>
#include <vector>

#include "platform/TrustedKeyStore.h"
#include "project_test_support.h"
#include "studio/projects/Bvpk.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

using projecttest::body;
using projecttest::keyFile;
using projecttest::keyFromSeed;

std::string le32(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i) & 0xff);
    return out;
}

// A header and entries written by hand, to make packages the builder never would.
std::string rawPackage(std::uint32_t version, std::uint32_t count,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = "BVPK" + le32(version) + le32(count);
    for (const auto& [path, data] : entries) {
        out.push_back(static_cast<char>(path.size() & 0xff));
        out.push_back(static_cast<char>(path.size() >> 8));
        out += path + le32(static_cast<std::uint32_t>(data.size())) + data;
    }
    return out;
}

TEST(Bvpk, AnEmptyMapIsTheTwelveByteHeader) {
    const std::string bytes = body({});
    EXPECT_EQ(bytes, std::string("BVPK\x01\0\0\0\0\0\0\0", 12));
    BvpkArchive archive;
    std::string error;
    ASSERT_TRUE(Bvpk::parse(bytes, archive, error)) << error;
    EXPECT_TRUE(archive.files.empty());
    EXPECT_FALSE(archive.isSigned);
    EXPECT_EQ(archive.keyId, "");
    EXPECT_EQ(archive.sha512, brivel::Package::sha512Hex(bytes));
}

TEST(Bvpk, SignedPackagesReadBackHereAndInTheEngine) {
    const std::map<std::string, std::string> files = {
        {"place.json", "{}"}, {"b/data.bin", std::string("\0\1\2\xff", 4)}, {"a.txt", ""}};
    const std::string unsigned_ = body(files);
    // Byte for byte what the engine's writer makes, apart from the signature block.
    const DevSigningKey key = keyFromSeed(3, "studio-key");
    const std::string engineBuilt = brivel::Package::build(files, "studio-key", key.secretKey);
    const std::string signed_ = Bvpk::sign(unsigned_, "studio-key", key.secretKey);
    EXPECT_EQ(signed_, engineBuilt);

    BvpkArchive archive;
    std::string error;
    ASSERT_TRUE(Bvpk::parse(signed_, archive, error)) << error;
    EXPECT_EQ(archive.files, files);
    EXPECT_TRUE(archive.isSigned);
    EXPECT_EQ(archive.keyId, "studio-key");
    EXPECT_EQ(archive.version, 1);
    EXPECT_EQ(archive.sha512, brivel::Package::sha512Hex(signed_));

    brivel::TrustedKeyStore keys;
    ASSERT_TRUE(keys.loadJson(keyFile(key, "studio-key"), error)) << error;
    brivel::PackageContents contents;
    ASSERT_TRUE(brivel::Package::open(signed_, keys, "", contents, error)) << error;
    EXPECT_EQ(*contents.files, files);

    // Entries out of path order are read as well.
    const std::string shuffled = rawPackage(1, 2, {{"z", "1"}, {"a", "2"}});
    ASSERT_TRUE(Bvpk::parse(shuffled, archive, error)) << error;
    EXPECT_EQ(archive.files, (std::map<std::string, std::string>{{"a", "2"}, {"z", "1"}}));
}

TEST(Bvpk, BuildingRefusesWhatThePackageCannotHold) {
    std::map<std::string, std::string> many;
    for (int i = 0; i < 100000; ++i) many.emplace_hint(many.end(), "f/" + std::to_string(1000000 + i), "");
    std::string bytes;
    std::string error;
    EXPECT_TRUE(Bvpk::buildBody(many, bytes, error)) << error;
    many["g"] = "";
    EXPECT_FALSE(Bvpk::buildBody(many, bytes, error));
    EXPECT_EQ(error, "too many files for a package (100001)");

    struct Case {
        std::map<std::string, std::string> files;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"a/../b.png", "x"}}, "unsafe package path 'a/../b.png'"},
        {{{"a//b.png", "x"}}, "unsafe package path 'a//b.png'"},
        {{{"/etc/passwd", "x"}}, "unsafe package path '/etc/passwd'"},
        {{{"c:/x", "x"}}, "unsafe package path 'c:/x'"},
        {{{"", "x"}}, "unsafe package path ''"},
        {{{"a", "x"}, {"b/./c", "x"}, {"d/..", "x"}}, "unsafe package path 'b/./c'"},  // the first decides
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(Bvpk::buildBody(c.files, bytes, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(Bvpk, MalformedPackagesGiveTheirMessagesAndNoFiles) {
    const DevSigningKey key = keyFromSeed(5);
    const std::string good = body({{"place.json", "{}"}, {"a.png", "abc"}});
    const std::string signed_ = Bvpk::sign(good, key.keyId, key.secretKey);
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "not a Brivel package (missing BVPK header)"},
        {"short header", good.substr(0, 11), "not a Brivel package (missing BVPK header)"},
        {"wrong magic", "BVPX" + good.substr(4), "not a Brivel package (missing BVPK header)"},
        {"version 2", rawPackage(2, 0, {}), "unsupported package format version 2"},
        {"version 0", rawPackage(0, 0, {}), "unsupported package format version 0"},
        {"huge version", rawPackage(0xfffffffe, 0, {}), "unsupported package format version 4294967294"},
        {"too many files", rawPackage(1, 100001, {}), "package declares too many files"},
        {"counts 3, holds 2", rawPackage(1, 3, {{"a", "1"}, {"b", "2"}}), "package truncated"},
        {"cut in a path", good.substr(0, 15), "package truncated"},
        {"cut in data", good.substr(0, good.size() - 1), "package truncated"},
        {"data length past the end", rawPackage(1, 1, {}) + std::string("\1\0a\xff\xff\xff\x7f", 7), "package truncated"},
        {"escaping path", rawPackage(1, 1, {{"../evil.luau", "x"}}), "package contains an unsafe path: ../evil.luau"},
        {"absolute path", rawPackage(1, 1, {{"/tmp/x", "x"}}), "package contains an unsafe path: /tmp/x"},
        {"duplicate path", rawPackage(1, 2, {{"a", "1"}, {"a", "2"}}), "package contains a duplicate path: a"},
        {"trailing bytes", good + "JUNK", "unexpected data after the package body"},
        {"a few trailing bytes", good + "BS", "unexpected data after the package body"},
        {"signature cut by one byte", signed_.substr(0, signed_.size() - 1), "package signature block is malformed"},
        {"signature with one more byte", signed_ + "x", "package signature block is malformed"},
    };
    for (const Case& c : cases) {
        BvpkArchive archive;
        archive.files["stale"] = "from before";
        archive.keyId = "stale";
        std::string error;
        EXPECT_FALSE(Bvpk::parse(c.bytes, archive, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_TRUE(archive.files.count("stale") == 0 && archive.keyId.empty()) << c.what;
    }
}

TEST(Bvpk, SignaturesAreClassifiedAgainstTheKeyFiles) {
    const DevSigningKey dev = keyFromSeed(1, "kcrfco-qbb");
    const DevSigningKey production = keyFromSeed(2, "prod-1");
    const DevSigningKey stranger = keyFromSeed(9, "someone");
    const std::string unsignedBody = body({{"place.json", "{}"}, {"textures/a.png", "pixels"}});
    const std::string devSigned = Bvpk::sign(unsignedBody, dev.keyId, dev.secretKey);
    const std::string trustedSigned = Bvpk::sign(unsignedBody, production.keyId, production.secretKey);
    std::string tampered = devSigned;
    tampered[tampered.find("pixels")] = 'P';

    const std::string trustedFile = keyFile(production, "prod-1");
    const std::string devFile = keyFile(dev, "kcrfco-qbb");
    struct Case {
        const char* what;
        std::string bytes;
        std::string trusted;
        std::string development;
        SignatureStatus status;
        std::string keyId;
    };
    const std::vector<Case> cases = {
        {"unsigned", unsignedBody, trustedFile, devFile, SignatureStatus::Unsigned, ""},
        {"development key", devSigned, trustedFile, devFile, SignatureStatus::Development, "kcrfco-qbb"},
        {"trusted key", trustedSigned, trustedFile, devFile, SignatureStatus::Trusted, "prod-1"},
        {"unknown key", Bvpk::sign(unsignedBody, stranger.keyId, stranger.secretKey), trustedFile, devFile,
         SignatureStatus::UnknownKey, "someone"},
        {"no key files", devSigned, "", "", SignatureStatus::UnknownKey, "kcrfco-qbb"},
        {"one byte changed", tampered, trustedFile, devFile, SignatureStatus::Invalid, "kcrfco-qbb"},
        {"listed with another public key", devSigned, trustedFile, keyFile(stranger, "kcrfco-qbb"),
         SignatureStatus::Invalid, "kcrfco-qbb"},
        {"trusted wins over development", devSigned, keyFile(dev, "kcrfco-qbb"), keyFile(stranger, "kcrfco-qbb"),
         SignatureStatus::Trusted, "kcrfco-qbb"},
        {"broken key file keeps its earlier keys", devSigned, "",
         R"({"keys": [{"id": "kcrfco-qbb", "publicKey": ")" +
             brivel::toHex(dev.publicKey.data(), dev.publicKey.size()) + R"("}, {"id": 5}]})",
         SignatureStatus::Development, "kcrfco-qbb"},
    };
    for (const Case& c : cases) {
        std::string keyId = "stale";
        EXPECT_EQ(Bvpk::verify(c.bytes, c.trusted, c.development, keyId), c.status) << c.what;
        EXPECT_EQ(keyId, c.keyId) << c.what;
    }
    std::string keyId;
    EXPECT_EQ(Bvpk::verify("not a package", trustedFile, devFile, keyId), SignatureStatus::Invalid);
}

}  // namespace
}  // namespace studio
