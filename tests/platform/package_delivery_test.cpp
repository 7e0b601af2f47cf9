// A game's package and platform assets travel from the local web API through the real HTTPS
// transport into the package reader and the asset store.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/AssetStore.h"
#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "platform/GameVersionInfo.h"
#include "platform/Package.h"
#include "platform/TrustedKeyStore.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

TEST(PackageDelivery, DownloadVerifyOpenAndServeAssets) {
    test::FakeWebApi web;
    CurlHttpClient transport{"BrivelClient/0.2.0", false};
    BrivelApi api{web.config(), transport};

    crypto::Ed25519Seed seed{};
    seed.fill(0x42);
    crypto::Ed25519SecretKey secret;
    crypto::Ed25519PublicKey pub;
    Package::keyPairFromSeed(seed, secret, pub);
    TrustedKeyStore keys;
    keys.keys.push_back({"test-key", {pub.begin(), pub.end()}});

    const std::map<std::string, std::string> files = {{"place.json", "{\"services\":{}}"},
                                                      {"meshes/rock.obj", std::string(70000, 'v')}};
    web.publishGame(9, 2, Package::build(files, "test-key", secret));
    web.setAsset("5001", "platform asset");

    std::string error;
    GameVersionInfo version;
    ASSERT_TRUE(api.getGameVersion(9, 2, version, error)) << error;
    std::string bytes;
    ASSERT_TRUE(api.downloadPackage(version, bytes, error, {})) << error;

    PackageContents contents;
    ASSERT_TRUE(Package::open(bytes, keys, version.sha512, contents, error)) << error;
    EXPECT_EQ(contents.signingKeyId, version.signingKeyId);
    EXPECT_EQ(*contents.files, files);

    AssetStore store;
    store.packageFiles = contents.files;
    store.fetcher = [&api](const std::string& id, std::string& out, std::string& err) {
        return api.fetchAsset(id, out, err);
    };
    std::string asset;
    ASSERT_TRUE(store.load("bvasset://meshes/rock.obj", asset, error)) << error;
    EXPECT_EQ(asset, files.at("meshes/rock.obj"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(store.load("bvassetid://5001", asset, error)) << error;
        EXPECT_EQ(asset, "platform asset");
    }
    EXPECT_FALSE(store.load("bvassetid://5002", asset, error));
    EXPECT_FALSE(error.empty());

    int assetRequests = 0;
    for (const auto& request : web.server().requests())
        if (request.path == "/v1/assets/5001") ++assetRequests;
    EXPECT_EQ(assetRequests, 1);  // the second load came from memory
}

}  // namespace
}  // namespace brivel
