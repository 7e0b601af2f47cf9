// The mesh cache: one load per id, shared results, failures remembered and logged once.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "platform/AssetStore.h"
#include "render/MeshCache.h"

namespace brivel {
namespace {

using testing::LogCapture;

TEST(MeshCacheTest, SameIdGivesTheSameMeshLoadedOnce) {
    auto files = std::make_shared<std::map<std::string, std::string>>();
    (*files)["rock.obj"] = "v 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n";
    AssetStore store;
    store.packageFiles = files;
    MeshCache cache(&store);

    const auto first = cache.get("bvasset://rock.obj");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->nativeSize.x, 2);
    // A later change of the file is not seen: the id is never loaded again.
    (*files)["rock.obj"] = "not a mesh";
    EXPECT_EQ(cache.get("bvasset://rock.obj"), first);
    // Ids are compared as given: another spelling is another entry.
    const auto other = cache.get("rock.obj");
    EXPECT_EQ(other, nullptr);
}

TEST(MeshCacheTest, FailuresAreFetchedAndLoggedOnce) {
    int fetches = 0;
    AssetStore store;
    store.fetcher = [&](const std::string&, std::string& bytes, std::string&) {
        ++fetches;
        bytes = "v 0 0 0\n";
        return true;
    };
    LogCapture log;
    MeshCache cache(&store);
    EXPECT_EQ(cache.get("bvassetid://42"), nullptr);
    EXPECT_EQ(cache.get("bvassetid://42"), nullptr);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(log.linesStartingWith("[Mesh]"),
              (std::vector<std::string>{
                  "[Mesh] Failed to load mesh bvassetid://42: unsupported mesh format (use .glb, .gltf or .obj)"}));

    MeshCache withoutStore(nullptr);
    EXPECT_EQ(withoutStore.get("bvasset://a.obj"), nullptr);
    EXPECT_EQ(log.linesStartingWith("[Mesh]").back(), "[Mesh] Failed to load mesh bvasset://a.obj: ");
}

TEST(MeshCacheTest, MeshesOutliveTheCache) {
    auto files = std::make_shared<std::map<std::string, std::string>>();
    (*files)["a.obj"] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    AssetStore store;
    store.packageFiles = files;
    std::shared_ptr<const MeshData> kept;
    {
        MeshCache cache(&store);
        kept = cache.get("bvasset://a.obj");
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->indices.size(), 3u);
}

}  // namespace
}  // namespace brivel
