// The development signing key: seed files read or refused, and the build's own seed, whose key the
// client's development keys file lists under the studio's key id.
#include <sys/stat.h>

#include <fstream>

#include "platform/ClientConfig.h"
#include "platform/TrustedKeyStore.h"
#include "project_test_support.h"
#include "studio/projects/ProjectIO.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

using projecttest::ProjectFolder;

constexpr char kSeedHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class DevSigningKeyFiles : public ProjectFolder {
protected:
    fs::path seedFile(const std::string& text) {
        const fs::path path = folder / "seed.hex";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(DevSigningKeyFiles, SeedsLoadWithTrailingLineEndsOnly) {
    brivel::crypto::Ed25519Seed seed;
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(i);
    brivel::crypto::Ed25519SecretKey secretKey;
    brivel::crypto::Ed25519PublicKey publicKey;
    brivel::Package::keyPairFromSeed(seed, secretKey, publicKey);

    const std::string upper = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    for (const std::string& text : {std::string(kSeedHex), std::string(kSeedHex) + "\n",
                                    std::string(kSeedHex) + " \r\n \n", upper}) {
        DevSigningKey key;
        std::string error;
        ASSERT_TRUE(key.loadFile(seedFile(text), error)) << error;
        EXPECT_TRUE(key.loaded);
        EXPECT_EQ(key.keyId, "kcrfco-qbb");
        EXPECT_EQ(key.secretKey, secretKey);
        EXPECT_EQ(key.publicKey, publicKey);
    }
}

TEST_F(DevSigningKeyFiles, BadSeedsLeaveTheKeyAsItWas) {
    const std::string seed = kSeedHex;
    for (const std::string& text : {" " + seed, seed.substr(0, 63), seed.substr(0, 62), seed + "00",
                                    seed.substr(0, 63) + "g", seed + "\t", std::string()}) {
        DevSigningKey key;
        std::string error;
        EXPECT_FALSE(key.loadFile(seedFile(text), error)) << text;
        EXPECT_EQ(error, "development signing seed is not 64 hex characters") << text;
        EXPECT_FALSE(key.loaded);
        EXPECT_EQ(key.publicKey, (std::array<std::uint8_t, 32>{}));
    }
    DevSigningKey key;
    std::string error;
    EXPECT_FALSE(key.loadFile(folder / "missing.hex", error));
    EXPECT_EQ(error, "development signing seed not found at " + (folder / "missing.hex").string());
    EXPECT_FALSE(key.loaded);
}

// What the build puts beside the programs: the seed (its owner's alone) and a development keys
// file that lists its public half under the studio's key id, beside the sample game's "dev".
TEST_F(DevSigningKeyFiles, TheBuildsSeedSignsPackagesTheClientsDebugModePlays) {
    DevSigningKey key;
    std::string error;
    ASSERT_TRUE(key.load(error)) << error;
    EXPECT_EQ(DevSigningKey::seedPath(), fs::path(BRIVEL_PROGRAM_DIR) / "studio" / "dev_signing_seed.hex");
    struct stat info {};
    ASSERT_EQ(::stat(DevSigningKey::seedPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string devKeys = ProjectIO::clientConfigFile("dev_keys.json");
    ASSERT_FALSE(devKeys.empty());
    brivel::TrustedKeyStore store;
    ASSERT_TRUE(store.loadFile((fs::path(BRIVEL_PROGRAM_DIR) / brivel::ClientConfig().devKeysFile).string(), error))
        << error;
    const brivel::TrustedKey* listed = store.find("kcrfco-qbb");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->publicKey, std::vector<std::uint8_t>(key.publicKey.begin(), key.publicKey.end()));
    ASSERT_NE(store.find("dev"), nullptr);
    EXPECT_EQ(store.find("dev")->publicKey, listed->publicKey);

    const std::string package = Bvpk::sign(projecttest::body({{"place.json", R"({"services": {}})"}}), key.keyId,
                                           key.secretKey);
    brivel::PackageContents contents;
    EXPECT_TRUE(brivel::Package::open(package, store, "", contents, error)) << error;
    EXPECT_EQ(ProjectIO::clientConfigFile("no_such_file.json"), "");
}

}  // namespace
}  // namespace studio
