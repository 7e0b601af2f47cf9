#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Hex.h"
#include "platform/Package.h"
#include "platform/TrustedKeyStore.h"

namespace brivel {
namespace {

struct KeyPair {
    crypto::Ed25519SecretKey secret;
    crypto::Ed25519PublicKey pub;
};

KeyPair keyPair(std::uint8_t first) {
    crypto::Ed25519Seed seed;
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(first + i);
    KeyPair pair;
    Package::keyPairFromSeed(seed, pair.secret, pair.pub);
    return pair;
}

TrustedKey trusted(const std::string& id, const KeyPair& pair) {
    return TrustedKey{id, std::vector<std::uint8_t>(pair.pub.begin(), pair.pub.end())};
}

std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff), static_cast<char>(v >> 16 & 0xff),
            static_cast<char>(v >> 24 & 0xff)};
}

// Writes entries as given (any order, duplicates, unsafe paths), so the reader's checks can be
// reached behind a valid signature.
std::string rawBody(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string body = "BVPK" + le32(1) + le32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [path, data] : entries)
        body += le16(static_cast<std::uint32_t>(path.size())) + path + le32(static_cast<std::uint32_t>(data.size())) + data;
    return body;
}

std::string seal(const std::string& body, const std::string& keyId, const KeyPair& pair) {
    const auto sig = crypto::ed25519Sign(body.data(), body.size(), pair.secret);
    return body + "BSIG" + static_cast<char>(keyId.size()) + keyId +
           std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
}

class PackageTest : public ::testing::Test {
protected:
    PackageTest() : devKey(keyPair(0)), otherKey(keyPair(100)) {
        keys.keys.push_back(trusted("dev-1", devKey));
        keys.keys.push_back(trusted("other", otherKey));
    }

    bool open(const std::string& file, const std::string& expected = "") {
        return Package::open(file, keys, expected, contents, error);
    }

    KeyPair devKey;
    KeyPair otherKey;
    TrustedKeyStore keys;
    PackageContents contents;
    std::string error;
};

TEST_F(PackageTest, GoldenPackageFromFixedSeed) {
    const std::map<std::string, std::string> files = {{"scripts/main.lua", "print(\"hi\")\n"},
                                                      {"place.json", "{\"services\":{}}"}};
    const std::string built = Package::build(files, "dev-1", devKey.secret);

    std::vector<std::uint8_t> signature;
    ASSERT_TRUE(fromHex("530ba036efde8fe736b7f5dea7307f2ea7b9ff4a12c7f687d4af9f4aa0fb1710"
                        "1860ee815578d0d3256d71f130cd5eaf14da92663e98d2aa99a0f9d51a738100",
                        signature));
    const std::string expected = std::string("BVPK\x01\0\0\0\x02\0\0\0", 12) +
                                 std::string("\x0a\0", 2) + "place.json" + std::string("\x0f\0\0\0", 4) +
                                 "{\"services\":{}}" + std::string("\x10\0", 2) + "scripts/main.lua" +
                                 std::string("\x0c\0\0\0", 4) + "print(\"hi\")\n" + "BSIG\x05" + "dev-1" +
                                 std::string(signature.begin(), signature.end());
    ASSERT_EQ(built.size(), 151u);
    EXPECT_EQ(toHex(built.data(), built.size()), toHex(expected.data(), expected.size()));
    EXPECT_EQ(Package::build(files, "dev-1", devKey.secret), built);  // deterministic

    const std::string digest =
        "08d4820698dca4bc8e6e794a187bf8e4d2b6a29a14257f417e2361706e15f222"
        "08b809ab7a2eb7138518e8e809b075d0cc9147e13baf45595d07134a6b93f1cc";
    ASSERT_TRUE(open(built, digest)) << error;
    EXPECT_EQ(contents.sha512, digest);
    EXPECT_EQ(contents.signingKeyId, "dev-1");
    EXPECT_EQ(*contents.files, files);
}

TEST_F(PackageTest, BuildThenOpenRoundTrip) {
    std::map<std::string, std::string> files = {
        {"empty.bin", ""},
        {"meshes/rock.obj", std::string("v 0 0 0\0\xff\x01", 10)},
        {"textures/", "folder-like name"},
        {std::string(512, 'p'), "longest path"},
    };
    for (int i = 0; i < 50; ++i) files["sounds/s" + std::to_string(i) + ".wav"] = std::string(i * 37, static_cast<char>(i));

    for (const char* keyId : {"dev-1", "other"}) {
        const auto& pair = std::string(keyId) == "dev-1" ? devKey : otherKey;
        const std::string file = Package::build(files, keyId, pair.secret);
        ASSERT_TRUE(open(file)) << error;
        EXPECT_EQ(*contents.files, files);
        EXPECT_EQ(contents.signingKeyId, keyId);
        EXPECT_EQ(contents.sha512, Package::sha512Hex(file));
        ASSERT_TRUE(open(file, Package::sha512Hex(file))) << error;

        std::string upper = contents.sha512;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_FALSE(open(file, upper));
    }
}

TEST_F(PackageTest, SmallestPackageAndOneByteEitherSide) {
    const std::string smallest = seal(rawBody({}), "", devKey);
    ASSERT_EQ(smallest.size(), 81u);
    keys.keys.push_back(trusted("", devKey));
    ASSERT_TRUE(open(smallest)) << error;
    EXPECT_TRUE(contents.files->empty());
    EXPECT_EQ(contents.signingKeyId, "");

    EXPECT_FALSE(open(smallest.substr(0, 80)));
    EXPECT_EQ(error, "Not a Brivel package");
    EXPECT_FALSE(open(smallest + "x"));
    EXPECT_EQ(error, "Package signature block is malformed");
}

TEST_F(PackageTest, FileCountLimit) {
    std::map<std::string, std::string> files;
    char name[16];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(name, sizeof name, "f/%06d", i);
        files.emplace(name, "");
    }
    ASSERT_TRUE(open(Package::build(files, "dev-1", devKey.secret))) << error;
    EXPECT_EQ(contents.files->size(), 100000u);

    // 100001 declared with no entries at all: refused on the count, before any entry is read.
    std::string tooMany = rawBody({});
    tooMany.replace(8, 4, le32(100001));
    tooMany = seal(tooMany, "dev-1", devKey);
    EXPECT_FALSE(open(tooMany));
    EXPECT_EQ(error, "Package declares too many files");
}

struct Corruption {
    const char* name;
    std::function<std::string(const std::string& valid)> make;
    bool wrongDigest;
    std::string message;
};

TEST_F(PackageTest, CorruptionsInOrderOfChecks) {
    const std::string valid = seal(rawBody({{"a.txt", "alpha"}, {"b/c.txt", "beta"}}), "dev-1", devKey);
    const std::size_t firstData = 12 + 2 + 5 + 4;         // offset of "alpha"
    const std::size_t signatureBlock = 4 + 1 + 5 + 64;    // "BSIG", K, "dev-1", signature
    auto patched = [](std::string s, std::size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); };

    const std::vector<Corruption> cases = {
        {"wrong digest beats bad magic", [&](const std::string& v) { return patched(v, 0, "XXXX"); }, true,
         "Package integrity check failed: SHA-512 digest does not match the published value"},
        {"80 bytes", [&](const std::string& v) { return v.substr(0, 80); }, false, "Not a Brivel package"},
        {"bad magic", [&](const std::string& v) { return patched(v, 0, "BVPL"); }, false, "Not a Brivel package"},
        {"version 2", [&](const std::string& v) { return patched(v, 4, le32(2)); }, false,
         "Unsupported package format version 2"},
        {"largest version", [&](const std::string& v) { return patched(v, 4, le32(0xffffffffu)); }, false,
         "Unsupported package format version 4294967295"},
        {"bad version beats file count", [&](const std::string& v) { return patched(v, 4, le32(0) + le32(100001)); },
         false, "Unsupported package format version 0"},
        {"data one byte past the end",
         [&](const std::string&) {
             const std::string s = seal(rawBody({{"a.txt", "alpha"}}), "", devKey);
             return patched(s, 19, le32(static_cast<std::uint32_t>(s.size() - 23 + 1)));
         },
         false, "Package truncated"},
        {"ends inside a path length",
         [&](const std::string&) { return patched(rawBody({{"a", std::string(62, 'd')}}), 8, le32(2)) + "x"; }, false,
         "Package truncated"},
        {"ends inside a data length",
         [&](const std::string&) {
             return patched(rawBody({}), 8, le32(1)) + le16(66) + std::string(66, 'p') + std::string("\x01\0", 2);
         },
         false, "Package truncated"},
        {"no signature block", [&](const std::string& v) { return patched(v, v.size() - signatureBlock, "XSIG"); },
         false, "Package is not signed"},
        {"fewer than five bytes after the entries",
         [&](const std::string&) { return rawBody({{"a", std::string(62, 'd')}}) + "BSI"; }, false,
         "Package is not signed"},
        {"trailing byte", [&](const std::string& v) { return v + "!"; }, false, "Package signature block is malformed"},
        {"key id length past the block",
         [&](const std::string& v) { return patched(v, v.size() - signatureBlock + 4, "\x06"); }, false,
         "Package signature block is malformed"},
        {"untrusted key", [&](const std::string&) { return seal(rawBody({{"a.txt", "alpha"}}), "stranger", otherKey); },
         false, "Package is signed by an untrusted key ('stranger')"},
        {"data byte changed", [&](const std::string& v) { return patched(v, firstData + 2, "P"); }, false,
         "Package signature is invalid"},
        {"key id of another trusted key",
         [&](const std::string&) { return seal(rawBody({{"a.txt", "alpha"}}), "other", devKey); }, false,
         "Package signature is invalid"},
        {"signature byte changed",
         [&](const std::string& v) { return patched(v, v.size() - 1, std::string(1, static_cast<char>(v.back() ^ 1))); },
         false, "Package signature is invalid"},
        {"duplicate path",
         [&](const std::string&) { return seal(rawBody({{"a.txt", "1"}, {"b.txt", "2"}, {"a.txt", "3"}}), "dev-1", devKey); },
         false, "Package contains duplicate path a.txt"},
        // Pairs of faults: the earlier check must win.
        {"data past the end beats an unsafe path",
         [&](const std::string&) { return patched(rawBody({{"../x", std::string(70, 'd')}}), 18, le32(71)); }, false,
         "Package truncated"},
        {"unsafe path beats a missing signature",
         [&](const std::string&) { return rawBody({{"../x", std::string(70, 'd')}}); }, false,
         "Package contains an unsafe path: ../x"},
        {"malformed block beats an untrusted key",
         [&](const std::string&) { return seal(rawBody({{"a.txt", "alpha"}}), "stranger", otherKey) + "!"; }, false,
         "Package signature block is malformed"},
        {"untrusted key beats a bad signature",
         [&](const std::string&) { return patched(seal(rawBody({{"a.txt", "alpha"}}), "stranger", otherKey), 23, "A"); },
         false, "Package is signed by an untrusted key ('stranger')"},
        {"bad signature beats a duplicate path",
         [&](const std::string&) { return patched(seal(rawBody({{"a.txt", "1"}, {"a.txt", "2"}}), "dev-1", devKey), 23, "9"); },
         false, "Package signature is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.make(valid);
        EXPECT_FALSE(open(file, c.wrongDigest ? Package::sha512Hex(valid + "?") : ""));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(contents.sha512, Package::sha512Hex(file));
    }
}

// Large packages are checked while their digest is computed; the outcome must be the same as
// one check after the other, for small and large files alike.
TEST_F(PackageTest, OrderOfChecksHoldsForLargePackages) {
    for (const std::size_t size : {std::size_t{5}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string data(size, 'd');
        const std::string valid = seal(rawBody({{"a.bin", data}, {"b.bin", "b"}}), "dev-1", devKey);
        const std::string digest = Package::sha512Hex(valid);

        ASSERT_TRUE(open(valid, digest)) << error;
        EXPECT_EQ(contents.sha512, digest);
        EXPECT_EQ(contents.signingKeyId, "dev-1");
        EXPECT_EQ(contents.files->at("a.bin"), data);
        EXPECT_EQ(contents.files->at("b.bin"), "b");

        // A digest failure comes first, and the key id stays unread even though the block is valid.
        const std::string stranger = seal(rawBody({{"a.bin", data}}), "stranger", otherKey);
        EXPECT_FALSE(open(stranger, digest));
        EXPECT_EQ(error, "Package integrity check failed: SHA-512 digest does not match the published value");
        EXPECT_EQ(contents.signingKeyId, "");
        EXPECT_EQ(contents.sha512, Package::sha512Hex(stranger));

        EXPECT_FALSE(open(stranger, Package::sha512Hex(stranger)));
        EXPECT_EQ(error, "Package is signed by an untrusted key ('stranger')");
        EXPECT_EQ(contents.signingKeyId, "stranger");

        std::string changed = valid;
        changed[12 + 2 + 5 + 4 + size / 2] ^= 1;
        EXPECT_FALSE(open(changed, Package::sha512Hex(changed)));
        EXPECT_EQ(error, "Package signature is invalid");
        EXPECT_EQ(contents.signingKeyId, "dev-1");

        EXPECT_FALSE(open(seal(rawBody({{"a.bin", data}, {"a.bin", "b"}}), "dev-1", devKey)));
        EXPECT_EQ(error, "Package contains duplicate path a.bin");

        EXPECT_FALSE(open(seal(rawBody({{"a.bin", data}, {"../b", "b"}}), "dev-1", devKey)));
        EXPECT_EQ(error, "Package contains an unsafe path: ../b");
        EXPECT_EQ(contents.signingKeyId, "");
    }
}

TEST_F(PackageTest, UnsafePathsRefusedEvenWhenSigned) {
    for (const std::string& path : std::vector<std::string>{"../x", "a/../b", "/a", "a\\b", "c:/x", "a//b", "./a", std::string(513, 'q')}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(open(seal(rawBody({{"ok.txt", "1"}, {path, "2"}}), "dev-1", devKey)));
        EXPECT_EQ(error, "Package contains an unsafe path: " + path);
    }
}

TEST_F(PackageTest, UntrustedKeyIdIsReported) {
    EXPECT_FALSE(open(seal(rawBody({}), "unknown-key", devKey)));
    EXPECT_EQ(contents.signingKeyId, "unknown-key");
}

TEST_F(PackageTest, DescendingOrderOpens) {
    ASSERT_TRUE(open(seal(rawBody({{"z.txt", "z"}, {"m/n.txt", "n"}, {"a.txt", "a"}}), "dev-1", devKey))) << error;
    const std::map<std::string, std::string> want = {{"a.txt", "a"}, {"m/n.txt", "n"}, {"z.txt", "z"}};
    EXPECT_EQ(*contents.files, want);
}

// verify runs open's checks without unpacking: the same verdict, message and key id, except for
// repeated paths, which only unpacking meets.
TEST_F(PackageTest, VerifyGivesOpensVerdictWithoutUnpacking) {
    const std::string body = rawBody({{"a.txt", "alpha"}, {"b/c.txt", std::string(2u << 20, 'b')}});
    std::string tampered = seal(body, "dev-1", devKey);
    tampered[12 + 2 + 5 + 4] = 'A';
    const std::vector<std::string> files = {seal(body, "dev-1", devKey), seal(body, "other", otherKey), tampered,
                                            seal(body, "stranger", otherKey), body, seal(body, "dev-1", devKey) + "!",
                                            seal(rawBody({{"../x", "1"}}), "dev-1", devKey), "short"};
    for (const std::string& file : files) {
        const bool opened = open(file);
        std::string keyId = "stale";
        std::string verifyError;
        EXPECT_EQ(Package::verify(file, keys, keyId, verifyError), opened);
        EXPECT_EQ(verifyError, opened ? "" : error);
        EXPECT_EQ(keyId, contents.signingKeyId);
    }
    std::string keyId;
    std::string verifyError;
    EXPECT_TRUE(Package::verify(seal(rawBody({{"a", "1"}, {"a", "2"}}), "dev-1", devKey), keys, keyId, verifyError));
}

TEST_F(PackageTest, EveryOpenMakesANewMap) {
    const std::string file = Package::build({{"a", "1"}}, "dev-1", devKey.secret);
    ASSERT_TRUE(open(file));
    const auto first = contents.files;
    ASSERT_TRUE(open(file));
    EXPECT_NE(first.get(), contents.files.get());
    EXPECT_EQ(*first, *contents.files);
}

}  // namespace
}  // namespace brivel
