// Signed owner and server scripts: signed texts, the checks in their order, and the list parser.

#include <gtest/gtest.h>

#include <string>

#include "platform/Crypto.h"
#include "platform/Hex.h"
#include "script/host/OwnerScripts.h"

namespace brivel::owner {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

class OwnerScriptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        crypto::Ed25519Seed seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
        crypto::Ed25519PublicKey publicKey{};
        crypto::ed25519KeyPair(seed, secretKey, publicKey);
        key = toHex(publicKey.data(), publicKey.size());
    }

    std::string sign(const std::string& message) const {
        crypto::Ed25519Signature signature = crypto::ed25519Sign(message.data(), message.size(), secretKey);
        return toHex(signature.data(), signature.size());
    }

    OwnerScript ownerScript(const std::string& source = "print('hi')") const {
        OwnerScript script{5, 42, "7", kNow, "0123456789abcdef0123456789abcdef", "", source};
        script.signature = sign(signedMessage(script));
        return script;
    }

    ServerScript serverScript(const std::string& source = "print('server')") const {
        ServerScript script;
        script.id = 3;
        script.name = "Admin tools_v-2";
        script.placeId = "42";
        script.version = 9;
        script.source = source;
        script.signature = sign(serverScriptMessage(script));
        return script;
    }

    std::string check(const OwnerScript& script, std::int64_t now = kNow, std::int64_t placeId = 42,
                      std::int64_t playerId = 7) {
        std::string error;
        return verify(script, placeId, playerId, now, nonces, error, key.c_str()) ? "ok" : error;
    }

    std::string checkServer(const ServerScript& script, std::int64_t placeId = 42) {
        std::string error;
        return verifyServerScript(script, placeId, error, key.c_str()) ? "ok" : error;
    }

    crypto::Ed25519SecretKey secretKey{};
    std::string key;
    std::set<std::string> nonces;
};

std::string upperFirstLetter(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
            break;
        }
    }
    return text;
}

TEST_F(OwnerScriptsTest, SignedTextsAreTheSixLines) {
    OwnerScript owner{1, -42, "*", 99, "ab", "", "x"};
    std::string digest = toHex(crypto::sha512("x", 1).data(), 64);
    EXPECT_EQ(signedMessage(owner), "brivel-owner-lua/1\n-42\n*\n99\nab\n" + digest);
    ServerScript server;
    server.id = 12;
    server.name = "N";
    server.placeId = "*";
    server.version = 3;
    server.source = "x";
    EXPECT_EQ(serverScriptMessage(server), "brivel-owner-sss/1\n12\n*\n3\nN\n" + digest);
}

TEST_F(OwnerScriptsTest, OwnerChecksRunInOrder) {
    EXPECT_EQ(check(ownerScript()), "ok");
    EXPECT_EQ(nonces.count("0123456789abcdef0123456789abcdef"), 1u);

    // The key is checked first, whatever else is wrong.
    for (std::string bad : {std::string(), key.substr(1), upperFirstLetter(key), key + "0"}) {
        std::string error;
        OwnerScript script = ownerScript("");
        EXPECT_FALSE(verify(script, 1, 1, 0, nonces, error, bad.c_str()));
        EXPECT_EQ(error, "owner panel key is not configured") << bad;
    }
    {
        std::string error;
        EXPECT_FALSE(verify(ownerScript(), 42, 7, kNow, nonces, error, nullptr));
        EXPECT_EQ(error, "owner panel key is not configured");
    }

    // Upper-case hex is malformed even where the signature would verify.
    OwnerScript upperSignature = ownerScript();
    upperSignature.signature = upperFirstLetter(upperSignature.signature);
    EXPECT_EQ(check(upperSignature), "malformed owner script");
    OwnerScript upperNonce = ownerScript();
    upperNonce.nonce = upperFirstLetter(upperNonce.nonce);
    upperNonce.signature = sign(signedMessage(upperNonce));
    EXPECT_EQ(check(upperNonce), "malformed owner script");
    OwnerScript shortNonce = ownerScript();
    shortNonce.nonce.pop_back();
    EXPECT_EQ(check(shortNonce), "malformed owner script");

    EXPECT_EQ(check(ownerScript("")), "owner script is empty or too large");
    EXPECT_EQ(check(ownerScript(std::string(50001, 'a'))), "owner script is empty or too large");
    nonces.clear();
    EXPECT_EQ(check(ownerScript(std::string(50000, 'a'))), "ok");

    OwnerScript tampered = ownerScript();
    tampered.source += " ";
    EXPECT_EQ(check(tampered), "owner script signature is invalid");
    OwnerScript otherPlace = ownerScript();
    otherPlace.placeId = 43;
    EXPECT_EQ(check(otherPlace), "owner script signature is invalid");
}

TEST_F(OwnerScriptsTest, PlacePlayerTimeAndReplay) {
    EXPECT_EQ(check(ownerScript(), kNow, 41), "owner script is for place 42");
    EXPECT_EQ(check(ownerScript(), kNow, 42, 8), "owner script is for another player");
    // Failures before the nonce step leave it unused.
    EXPECT_TRUE(nonces.empty());

    EXPECT_EQ(check(ownerScript(), kNow + 601), "owner script is too old (or the clock is wrong)");
    EXPECT_EQ(check(ownerScript(), kNow - 601), "owner script is too old (or the clock is wrong)");
    EXPECT_EQ(check(ownerScript(), kNow + 600), "ok");
    EXPECT_EQ(check(ownerScript(), kNow - 600), "owner script was already run");
    nonces.clear();
    EXPECT_EQ(check(ownerScript(), kNow - 600), "ok");

    OwnerScript everyone = ownerScript();
    everyone.target = "*";
    everyone.nonce = "ffffffffffffffffffffffffffffffff";
    everyone.signature = sign(signedMessage(everyone));
    EXPECT_EQ(check(everyone, kNow, 42, 123456), "ok");

    // The id lies outside the signature.
    OwnerScript renumbered = ownerScript();
    renumbered.id = 999;
    renumbered.nonce = "00000000000000000000000000000000";
    renumbered.signature = sign(signedMessage(renumbered));
    renumbered.id = 1000;
    EXPECT_EQ(check(renumbered), "ok");
}

TEST_F(OwnerScriptsTest, ServerScriptChecks) {
    EXPECT_EQ(checkServer(serverScript()), "ok");
    EXPECT_EQ(checkServer(serverScript(std::string(50000, 'b'))), "ok");
    EXPECT_EQ(checkServer(serverScript(std::string(50001, 'b'))), "malformed server script");
    EXPECT_EQ(checkServer(serverScript("")), "malformed server script");

    for (std::string name : {std::string(), std::string(51, 'n'), std::string("a.b"), std::string("caf\xc3\xa9")}) {
        ServerScript script = serverScript();
        script.name = name;
        script.signature = sign(serverScriptMessage(script));
        EXPECT_EQ(checkServer(script), "malformed server script") << name;
    }
    ServerScript fifty = serverScript();
    fifty.name = std::string(50, 'n');
    fifty.signature = sign(serverScriptMessage(fifty));
    EXPECT_EQ(checkServer(fifty), "ok");

    ServerScript zeroId = serverScript();
    zeroId.id = 0;
    EXPECT_EQ(checkServer(zeroId), "malformed server script");
    ServerScript zeroVersion = serverScript();
    zeroVersion.version = 0;
    EXPECT_EQ(checkServer(zeroVersion), "malformed server script");
    ServerScript upper = serverScript();
    upper.signature = upperFirstLetter(upper.signature);
    EXPECT_EQ(checkServer(upper), "malformed server script");

    // The id is inside the signature.
    ServerScript renumbered = serverScript();
    renumbered.id = 4;
    EXPECT_EQ(checkServer(renumbered), "server script signature is invalid");

    EXPECT_EQ(checkServer(serverScript(), 41), "server script is for place 42");
    ServerScript everywhere = serverScript();
    everywhere.placeId = "*";
    everywhere.signature = sign(serverScriptMessage(everywhere));
    EXPECT_EQ(checkServer(everywhere, 77), "ok");

    std::string error;
    EXPECT_FALSE(verifyServerScript(serverScript(), 42, error, key.substr(0, 63).c_str()));
    EXPECT_EQ(error, "owner panel key is not configured");
}

TEST_F(OwnerScriptsTest, ParseServerScripts) {
    std::vector<ServerScript> out(3);
    std::string error;
    EXPECT_FALSE(parseServerScripts("{\"scripts\": [] // c\n}", out, error));
    EXPECT_EQ(error.rfind("server scripts: invalid JSON (", 0), 0u) << error;
    EXPECT_EQ(error.back(), ')');
    EXPECT_TRUE(out.empty());
    for (const char* text : {"[]", "{}", "{\"scripts\": {}}", "7"}) {
        EXPECT_FALSE(parseServerScripts(text, out, error));
        EXPECT_EQ(error, "server scripts: response has no scripts list") << text;
    }

    const std::string entry =
        R"({"id": 2.9, "name": "A", "placeId": "42", "version": 1, "source": "s", "signature": "x", "extra": 1})";
    std::string list = R"({"other": 1, "scripts": [1, "two", )" + entry +
                       R"(, {"id": 1, "name": "B", "placeId": 42, "version": 1, "source": "s", "signature": "x"},
                          {"id": 1, "name": "C", "placeId": "1", "version": "1", "source": "s", "signature": "x"},
                          {"name": "D", "placeId": "1", "version": 1, "source": "s", "signature": "x"}]})";
    error.clear();
    ASSERT_TRUE(parseServerScripts(list, out, error));
    EXPECT_TRUE(error.empty());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 2);
    EXPECT_EQ(out[0].name, "A");
    EXPECT_EQ(out[0].placeId, "42");

    // 70 good objects after non-objects give 64 records.
    std::string many = "{\"scripts\": [null, 3";
    for (int i = 0; i < 70; ++i) many += ", " + entry;
    many += "]}";
    ASSERT_TRUE(parseServerScripts(many, out, error));
    EXPECT_EQ(out.size(), 64u);

    // A parsed, signed list entry verifies.
    ServerScript signedScript = serverScript();
    std::string one = R"j({"scripts": [{"id": 3, "name": "Admin tools_v-2", "placeId": "42", "version": 9,
        "source": "print('server')", "signature": ")j" + signedScript.signature + "\"}]}";
    ASSERT_TRUE(parseServerScripts(one, out, error));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(checkServer(out[0]), "ok");
}

TEST(OwnerPublicKey, DefaultsToNotConfigured) {
    std::set<std::string> nonces;
    std::string error;
    OwnerScript script{1, 1, "*", 0, std::string(32, 'a'), std::string(128, 'a'), "x"};
    if (std::string(ownerPublicKey()).empty()) {
        EXPECT_FALSE(verify(script, 1, 1, 0, nonces, error, ownerPublicKey()));
        EXPECT_EQ(error, "owner panel key is not configured");
    } else {
        EXPECT_EQ(std::string(ownerPublicKey()).size(), 64u);
    }
}

}  // namespace
}  // namespace brivel::owner
