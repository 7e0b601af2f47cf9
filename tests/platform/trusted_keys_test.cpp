#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/TrustedKeyStore.h"
#include "platform_temp_dir.h"

namespace brivel {
namespace {

const std::string kKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

std::string keyFile(const std::string& id, const std::string& publicKey) {
    return R"({"keys": [{"id": ")" + id + R"(", "publicKey": ")" + publicKey + R"("}]})";
}

TEST(TrustedKeyStore, KeyFileTable) {
    struct Case {
        const char* name;
        std::string json;
        bool ok;
        std::string errorPrefix;  // the whole message when it does not end with ": "
        std::size_t keys;
    };
    std::string upper = kKey;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string mustBeHex = "trusted key 'k1' must be 64 hex characters";
    const std::vector<Case> cases = {
        {"lower case", keyFile("k1", kKey), true, "", 1},
        {"upper case", keyFile("k1", upper), true, "", 1},
        {"63 characters", keyFile("k1", kKey.substr(1)), false, mustBeHex, 0},
        {"66 characters", keyFile("k1", kKey + "00"), false, mustBeHex, 0},
        {"62 characters", keyFile("k1", kKey.substr(2)), false, mustBeHex, 0},
        {"non-hex character", keyFile("k1", "g" + kKey.substr(1)), false, mustBeHex, 0},
        {"keys null", R"({"keys": null})", true, "", 0},
        {"keys empty", R"({"keys": [], "other": 1})", true, "", 0},
        {"keys missing", R"({"key": []})", false, "invalid trusted key file: ", 0},
        {"keys not an array", R"({"keys": {"id": "k1"}})", false, "invalid trusted key file: ", 0},
        {"element not an object", R"({"keys": ["k1"]})", false, "invalid trusted key file: ", 0},
        {"id missing", R"({"keys": [{"publicKey": ")" + kKey + R"("}]})", false, "invalid trusted key file: ", 0},
        {"id not a string", R"({"keys": [{"id": 7, "publicKey": ")" + kKey + R"("}]})", false,
         "invalid trusted key file: ", 0},
        {"not JSON", "{keys", false, "invalid trusted key file: ", 0},
        {"second key bad, first kept",
         R"({"keys": [{"id": "k0", "publicKey": ")" + kKey + R"("}, {"id": "k1", "publicKey": "00"}]})", false,
         mustBeHex, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrustedKeyStore store;
        std::string error;
        EXPECT_EQ(store.loadJson(c.json, error), c.ok) << error;
        EXPECT_EQ(store.keys.size(), c.keys);
        if (!c.ok) {
            EXPECT_EQ(error.substr(0, c.errorPrefix.size()), c.errorPrefix);
            if (c.errorPrefix.back() == ' ') EXPECT_GT(error.size(), c.errorPrefix.size());  // the library's text
            else EXPECT_EQ(error, c.errorPrefix);
        }
    }
}

TEST(TrustedKeyStore, UpperCaseDecodesToTheSameKey) {
    TrustedKeyStore store;
    std::string error;
    std::string upper = kKey;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(store.loadJson(keyFile("k1", upper), error));
    ASSERT_EQ(store.keys[0].publicKey.size(), 32u);
    EXPECT_EQ(store.keys[0].publicKey[0], 0xd7);
    EXPECT_EQ(store.keys[0].publicKey[31], 0x1a);
}

TEST(TrustedKeyStore, FilesLoadInOrderAndFindTakesTheFirst) {
    test::TempDir dir;
    const std::string other = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
    const auto trustedPath = dir.write("config/trusted_keys.json",
                                       R"({"keys": [{"id": "release", "publicKey": ")" + kKey +
                                           R"("}, {"id": "shared", "publicKey": ")" + kKey + R"("}]})");
    const auto devPath = dir.write("config/dev_keys.json", R"({"keys": [{"id": "shared", "publicKey": ")" + other +
                                                               R"("}, {"id": "dev", "publicKey": ")" + other + R"("}]})");
    TrustedKeyStore store;
    std::string error;
    ASSERT_TRUE(store.loadFile(trustedPath, error)) << error;
    ASSERT_TRUE(store.loadFile(devPath, error)) << error;
    ASSERT_EQ(store.keys.size(), 4u);
    EXPECT_EQ(store.keys[0].id, "release");
    EXPECT_EQ(store.keys[3].id, "dev");
    ASSERT_NE(store.find("shared"), nullptr);
    EXPECT_EQ(store.find("shared"), &store.keys[1]);
    EXPECT_EQ(store.find("dev"), &store.keys[3]);
    EXPECT_EQ(store.find("Dev"), nullptr);
    EXPECT_EQ(store.find("re"), nullptr);

    const std::string missing = (dir.path() / "config" / "absent.json").string();
    EXPECT_FALSE(store.loadFile(missing, error));
    EXPECT_EQ(error, "cannot open " + missing);
    EXPECT_FALSE(store.loadFile((dir.path() / "config").string(), error));
    EXPECT_EQ(error, "cannot open " + (dir.path() / "config").string());
}

}  // namespace
}  // namespace brivel
