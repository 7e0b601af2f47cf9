// The play test's platform assets: fetched from the API server given in the options, without a
// session token, and unavailable without one.

#include <gtest/gtest.h>

#include "PlayFixture.h"
#include "support/http/HttpsTestServer.h"

namespace studio::test {
namespace {

const auto* const gUserFolders = ::testing::AddGlobalTestEnvironment(new UserFolders);

using PlayAssets = PlayFixture;

TEST_F(PlayAssets, PlatformAssetsComeFromTheApiServerWithoutASessionToken) {
    brivel::test::HttpsTestServer server;
    server.route("GET", "/v1/assets/*", [](const brivel::test::TestRequest& request) {
        if (request.params.at(0) == "42") return brivel::test::TestReply::text(200, "mesh bytes");
        return brivel::test::TestReply::json(404, R"({"error": "asset not found"})");
    });
    PlayOptions options;
    options.apiBase = server.url();
    start(placeFiles("", ""), options);
    brivel::AssetStore& assets = runtime.session()->assetStore;

    std::string bytes;
    std::string error;
    ASSERT_TRUE(assets.load("bvassetid://42", bytes, error)) << error;
    EXPECT_EQ(bytes, "mesh bytes");
    EXPECT_FALSE(assets.load("bvassetid://7", bytes, error));
    EXPECT_EQ(error, "asset not found (HTTP 404)");

    const std::vector<brivel::test::TestRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/assets/42");
    EXPECT_EQ(requests[0].header("Authorization"), nullptr);
}

TEST_F(PlayAssets, WithoutAnApiServerPlatformAssetsAreUnavailable) {
    start(placeFiles("", ""));
    std::string bytes;
    std::string error;
    EXPECT_FALSE(runtime.session()->assetStore.load("bvassetid://42", bytes, error));
    EXPECT_EQ(error, "remote assets are unavailable");
    // The package's own files and the built-in assets are there.
    EXPECT_TRUE(runtime.session()->assetStore.load("place.json", bytes, error)) << error;
    EXPECT_TRUE(runtime.session()->assetStore.exists("bvcore://animations/walk.json"));
}

}  // namespace
}  // namespace studio::test
