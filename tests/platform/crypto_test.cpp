#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Crypto.h"
#include "platform/Hex.h"
#include "platform/Package.h"

namespace brivel {
namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(fromHex(text, bytes)) << text;
    return bytes;
}

struct Rfc8032Vector {
    const char* seed;
    const char* publicKey;
    const char* message;
    const char* signature;
};

// The first three test vectors of RFC 8032, section 7.1.
const Rfc8032Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Crypto, Rfc8032VectorsSignAndVerify) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.publicKey);
        crypto::Ed25519Seed seed;
        const auto seedBytes = hex(v.seed);
        std::copy(seedBytes.begin(), seedBytes.end(), seed.begin());
        const crypto::Ed25519Seed seedCopy = seed;

        crypto::Ed25519SecretKey secret;
        crypto::Ed25519PublicKey pub;
        Package::keyPairFromSeed(seed, secret, pub);
        EXPECT_EQ(seed, seedCopy);
        EXPECT_EQ(toHex(pub.data(), pub.size()), v.publicKey);
        EXPECT_EQ(toHex(secret.data(), 32), v.seed);
        EXPECT_EQ(toHex(secret.data() + 32, 32), v.publicKey);

        const auto message = hex(v.message);
        const auto sig = crypto::ed25519Sign(message.data(), message.size(), secret);
        EXPECT_EQ(toHex(sig.data(), sig.size()), v.signature);
        EXPECT_TRUE(crypto::ed25519Verify(message.data(), message.size(), sig.data(), pub.data()));

        auto flipped = sig;
        flipped[10] ^= 0x01;
        EXPECT_FALSE(crypto::ed25519Verify(message.data(), message.size(), flipped.data(), pub.data()));
        auto longer = message;
        longer.push_back(0x00);
        EXPECT_FALSE(crypto::ed25519Verify(longer.data(), longer.size(), sig.data(), pub.data()));
    }
}

TEST(Crypto, Sha512KnownDigests) {
    EXPECT_EQ(Package::sha512Hex(""),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    EXPECT_EQ(Package::sha512Hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Hex, RoundTripAndFailures) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(toHex(bytes, 4), "000fa5ff");

    std::vector<std::uint8_t> out = {9, 9};
    EXPECT_FALSE(fromHex("abc", out));  // odd length: output untouched
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 9}));
    EXPECT_TRUE(fromHex("", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(fromHex("000FA5fF", out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0x0f, 0xa5, 0xff}));
    EXPECT_FALSE(fromHex("00a5zz11", out));  // bytes before the bad pair remain
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0xa5}));
}

}  // namespace
}  // namespace brivel
