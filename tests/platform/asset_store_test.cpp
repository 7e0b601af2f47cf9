#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AssetStore.h"
#include "platform/AssetWorkers.h"
#include "platform_temp_dir.h"
#include "support/ProcessMemory.h"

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

using brivel::test::processThreads;

// Holds every fetch until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitForWaiting(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= n; });
    }
};

TEST(AssetStoreBackground, ThreeHundredFetchesUseAFewThreadsAndAllArrive) {
    Gate gate;
    AssetStore store;
    store.fetcher = [&](const std::string& id, std::string& bytes, std::string&) {
        gate.pass();
        bytes = "asset " + id;
        return true;
    };
    const int before = processThreads();
    std::atomic<int> arrived{0};
    std::atomic<int> wrong{0};
    for (int i = 0; i < 300; ++i) {
        const std::string id = std::to_string(1000 + i);
        store.loadInBackground("bvassetid://" + id, [&, id](bool ok, std::string& bytes, std::string&) {
            wrong += !ok || bytes != "asset " + id;
            ++arrived;
        });
    }
    // Every call returned while the fetches wait; only the pool's threads were made.
    ASSERT_TRUE(gate.waitForWaiting(4));
    EXPECT_LE(processThreads() - before, 4);
    EXPECT_EQ(store.workers->threadCount(), 4);
    EXPECT_EQ(arrived.load(), 0);
    gate.release();
    for (int i = 0; i < 1000 && arrived.load() < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(arrived.load(), 300);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(AssetStore::isRemote("bvassetid://5"));
    EXPECT_FALSE(AssetStore::isRemote("bvasset://a.png"));
    EXPECT_FALSE(AssetStore::isRemote("bvcore://a.png"));
}

TEST(AssetStoreBackground, StoppingDropsQueuedLoadsAndTellsRunningOnesToStop) {
    AssetWorkers workers(1);
    std::atomic<bool> sawStop{false};
    std::atomic<bool> started{false};
    std::atomic<int> laterRan{0};
    workers.submit([&](const std::atomic<bool>& stopping) {
        started = true;
        for (int i = 0; i < 1000 && !stopping.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawStop = stopping.load();
    });
    for (int i = 0; i < 5; ++i) workers.submit([&](const std::atomic<bool>&) { ++laterRan; });
    for (int i = 0; i < 1000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workers.stop();  // joins: the running job has ended when this returns
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(laterRan.load(), 0);
    workers.submit([&](const std::atomic<bool>&) { ++laterRan; });  // dropped after stop
    EXPECT_EQ(workers.threadCount(), 0);
    EXPECT_EQ(laterRan.load(), 0);
}

TEST(AssetStoreBackground, StoppingWithoutWaitingLeavesTheRunningJobToFinish) {
    AssetWorkers workers(1);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sawStop{false};
    std::atomic<int> laterRan{0};
    workers.submit([&](const std::atomic<bool>& stopping) {
        started = true;
        for (int i = 0; i < 2000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawStop = stopping.load();
    });
    workers.submit([&](const std::atomic<bool>&) { ++laterRan; });
    for (int i = 0; i < 1000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(started.load());
    workers.stopWithoutWaiting();  // returns while the job still runs
    EXPECT_FALSE(workers.finished());
    release = true;
    for (int i = 0; i < 2000 && !workers.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(workers.finished());
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(laterRan.load(), 0);
}

// The package's owner may change its files once the load is asked for: the worker hands over the
// file as it was at the call, and never reads the map itself.
TEST(AssetStoreBackground, APackageFileIsTakenAtTheCall) {
    auto files = std::make_shared<std::map<std::string, std::string>>();
    (*files)["textures/a.png"] = "first";
    AssetStore store;
    store.packageFiles = files;
    store.workers = std::make_shared<AssetWorkers>(1);
    std::atomic<bool> release{false};
    store.workers->submit([&](const std::atomic<bool>&) {
        for (int i = 0; i < 2000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::mutex mutex;
    std::vector<std::string> results;
    std::atomic<int> done{0};
    for (const char* id : {"bvasset://textures/a.png", "textures/a.png"}) {
        store.loadInBackground(id, [&](bool ok, std::string& bytes, std::string& error) {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(ok ? bytes : "error: " + error);
            ++done;
        });
    }
    files->erase("textures/a.png");
    (*files)["textures/b.png"] = "other";
    release = true;
    for (int i = 0; i < 2000 && done.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(results, (std::vector<std::string>{"first", "first"}));
}

}  // namespace
}  // namespace brivel
