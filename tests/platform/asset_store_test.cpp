#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AssetStore.h"
#include "platform_temp_dir.h"

namespace brivel {
namespace {

TEST(AssetStore, SafeRelativePaths) {
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        {"a/b.png", true},       {"textures/", true},  {std::string(512, 'n'), true}, {"a.b/c..d/.e", true},
        {"", false},             {std::string(513, 'n'), false},                      {"/a", false},
        {"\\a", false},          {"a:b", false},       {"a//b", false},               {"./a", false},
        {"a/../b", false},       {"a\\b", false},      {"..", false},                 {"a/.", false},
        {"a//", false},          {"/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AssetStore::isSafeRelativePath(c.path), c.safe) << c.path;
}

class AssetStoreTest : public ::testing::Test {
protected:
    AssetStoreTest() { store.coreAssetRoot = dir.path() / "assets"; }

    std::string load(const std::string& id) {
        bytes.clear();
        error.clear();
        return store.load(id, bytes, error) ? bytes : "error: " + error;
    }

    test::TempDir dir;
    AssetStore store;
    std::string bytes;
    std::string error;
};

TEST_F(AssetStoreTest, CoreAssets) {
    dir.write("assets/fonts/a.ttf", "font");
    std::filesystem::create_directories(dir.path() / "assets/textures");

    EXPECT_EQ(load("bvcore://../x"), "error: invalid core asset path");
    EXPECT_EQ(load("bvcore://a\\b"), "error: invalid core asset path");
    EXPECT_EQ(load("bvcore://"), "error: invalid core asset path");
    EXPECT_EQ(load("bvcore://textures"), "error: core asset not found: textures");
    EXPECT_EQ(load("bvcore://textures/"), "error: core asset not found: textures/");
    EXPECT_EQ(load("bvcore://late.png"), "error: core asset not found: late.png");
    dir.write("assets/late.png", "now here");
    EXPECT_EQ(load("bvcore://late.png"), "now here");  // failures are not remembered

    EXPECT_EQ(load("bvcore://fonts/a.ttf"), "font");
    std::filesystem::remove(dir.path() / "assets/fonts/a.ttf");
    EXPECT_EQ(load("bvcore://fonts/a.ttf"), "font");  // read once, then from memory
    EXPECT_EQ(store.memo.size(), 2u);
    EXPECT_EQ(load(""), "error: empty content id");
}

TEST_F(AssetStoreTest, PlatformAssets) {
    EXPECT_EQ(load("bvassetid://"), "error: missing asset id");
    EXPECT_EQ(load("bvassetid://12a"), "error: asset ids must be numeric");
    EXPECT_EQ(load("bvassetid://12"), "error: remote assets are unavailable");

    std::map<std::string, int> calls;
    store.fetcher = [&calls](const std::string& id, std::string& out, std::string& err) {
        ++calls[id];
        if (id == "404") {
            err = "Asset download failed (HTTP 404)";
            return false;
        }
        out = "asset " + id;
        return true;
    };
    EXPECT_EQ(load("bvassetid://12"), "asset 12");
    EXPECT_EQ(load("bvassetid://12"), "asset 12");
    EXPECT_EQ(load("bvassetid://" + std::string(40, '9')), "asset " + std::string(40, '9'));
    EXPECT_EQ(load("bvassetid://404"), "error: Asset download failed (HTTP 404)");
    EXPECT_EQ(load("bvassetid://404"), "error: Asset download failed (HTTP 404)");
    EXPECT_EQ(calls["12"], 1);
    EXPECT_EQ(calls["404"], 2);
    EXPECT_FALSE(store.exists("bvassetid://12"));
}

TEST_F(AssetStoreTest, RefusedSchemes) {
    for (const std::string id : {"https://x/y.png", "http://x", "zepasset://textures/x.png", "zepassetid://5", "zepasset"}) {
        EXPECT_EQ(load(id), "error: unsupported content id scheme") << id;
    }
}

TEST_F(AssetStoreTest, PackageFiles) {
    EXPECT_EQ(load("bvasset://meshes/rock.obj"), "error: no game package loaded");
    EXPECT_EQ(load("meshes/rock.obj"), "error: no game package loaded");
    EXPECT_EQ(load("bvasset://C:/x"), "error: invalid package path");
    EXPECT_EQ(load("a/../b"), "error: invalid package path");

    auto files = std::make_shared<std::map<std::string, std::string>>();
    (*files)["meshes/rock.obj"] = "v 0 0 0";
    (*files)["textures/"] = "not a file";
    (*files)["bvassetid://5"] = "odd name";
    store.packageFiles = files;

    EXPECT_EQ(load("bvasset://meshes/rock.obj"), "v 0 0 0");
    EXPECT_EQ(load("meshes/rock.obj"), "v 0 0 0");
    EXPECT_EQ(load("bvasset://meshes/Rock.obj"), "error: not found in game package: meshes/Rock.obj");
    EXPECT_EQ(load("bvasset://textures/"), "error: not found in game package: textures/");
    EXPECT_EQ(load("bvasset://"), "error: invalid package path");
    EXPECT_TRUE(store.memo.empty());

    EXPECT_TRUE(store.exists("meshes/rock.obj"));
    EXPECT_TRUE(store.exists("bvasset://meshes/rock.obj"));
    EXPECT_FALSE(store.exists("bvasset://meshes/none.obj"));
    EXPECT_TRUE(store.exists("bvassetid://5"));  // only because the package holds that name
}

TEST_F(AssetStoreTest, ExistsLoadsNothing) {
    dir.write("assets/sounds/hit.wav", "wav");
    std::filesystem::create_directories(dir.path() / "assets/textures");
    EXPECT_TRUE(store.exists("bvcore://sounds/hit.wav"));
    EXPECT_TRUE(store.exists("bvcore://textures"));
    EXPECT_FALSE(store.exists("bvcore://sounds/miss.wav"));
    EXPECT_FALSE(store.exists("bvcore://../assets/sounds/hit.wav"));
    EXPECT_FALSE(store.exists("sounds/hit.wav"));  // no package
    EXPECT_TRUE(store.memo.empty());
}

}  // namespace
}  // namespace brivel
