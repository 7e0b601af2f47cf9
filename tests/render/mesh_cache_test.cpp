// The mesh cache: one load per id, shared results, failures remembered and logged once.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>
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

TEST(MeshCacheTest, MeshesFromTheWebArriveOffTheCallingThreadAndFailuresAreLoggedOnce) {
    std::atomic<int> fetches{0};
    std::atomic<bool> open{false};
    AssetStore store;
    store.fetcher = [&](const std::string&, std::string& bytes, std::string&) {
        for (int i = 0; i < 2000 && !open; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++fetches;
        bytes = "v 0 0 0\n";
        return true;
    };
    LogCapture log;
    MeshCache cache(&store);
    // Asked for while the server has not answered: null at once, and pending.
    EXPECT_EQ(cache.get("bvassetid://42"), nullptr);
    EXPECT_TRUE(cache.pending("bvassetid://42"));
    EXPECT_EQ(cache.get("bvassetid://42"), nullptr);
    EXPECT_TRUE(cache.collectArrived().empty());
    open = true;
    std::vector<std::string> arrived;
    for (int i = 0; i < 1000 && arrived.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        arrived = cache.collectArrived();
    }
    EXPECT_EQ(arrived, std::vector<std::string>{"bvassetid://42"});
    EXPECT_FALSE(cache.pending("bvassetid://42"));
    EXPECT_EQ(cache.get("bvassetid://42"), nullptr);
    EXPECT_EQ(cache.get("bvassetid://42"), nullptr);
    EXPECT_EQ(fetches.load(), 1);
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
