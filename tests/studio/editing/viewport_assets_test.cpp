// The viewport's asset store: rebuilt when the project's files or data model change, reading the
// project's package files, and fetching platform assets from the API server with failures
// remembered for the project.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ViewportFixture.h"
#include "platform/AssetStore.h"
#include "studio/shell/base/OutputLog.h"
#include "support/http/HttpsTestServer.h"
#include "support/ProcessMemory.h"

namespace viewporttest {
namespace {

// The warnings added to the output log since construction.
class WarningWatch {
public:
    WarningWatch() {
        std::lock_guard<std::mutex> lock(studio::OutputLog::get().mutex);
        start_ = studio::OutputLog::get().revision;
    }
    std::vector<std::string> texts() const {
        studio::OutputLog& log = studio::OutputLog::get();
        std::lock_guard<std::mutex> lock(log.mutex);
        const auto added = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(log.revision - start_, log.entries.size()));
        std::vector<std::string> out;
        for (auto entry = log.entries.end() - added; entry != log.entries.end(); ++entry) {
            if (entry->level == studio::OutputLevel::Warning && entry->category == "Studio") out.push_back(entry->text);
        }
        return out;
    }

private:
    std::uint64_t start_ = 0;
};

TEST_F(ViewportScene, AssetStoreFollowsTheProjectAndRemembersFailedPlatformAssets) {
    brivel::test::HttpsTestServer server;
    server.route("GET", "/v1/assets/*", [](const brivel::test::TestRequest& request) {
        if (request.params.at(0) == "42") return brivel::test::TestReply::text(200, "mesh bytes");
        return brivel::test::TestReply::json(404, R"({"error": "asset not found"})");
    });
    settings.apiBase = server.url();
    (*editor.project.files)["textures/a.png"] = "png bytes";

    viewport.refreshAssets(context);
    ASSERT_TRUE(viewport.assets);
    ASSERT_TRUE(viewport.meshes);
    EXPECT_EQ(context.assetStore, viewport.assets.get());
    EXPECT_EQ(viewport.assetsRevision, editor.project.filesRevision);
    brivel::AssetStore* first = viewport.assets.get();
    // Nothing changed: the same store.
    viewport.refreshAssets(context);
    EXPECT_EQ(viewport.assets.get(), first);

    std::string bytes;
    std::string error;
    ASSERT_TRUE(viewport.assets->load("bvasset://textures/a.png", bytes, error)) << error;
    EXPECT_EQ(bytes, "png bytes");
    ASSERT_TRUE(viewport.assets->load("bvassetid://42", bytes, error)) << error;
    EXPECT_EQ(bytes, "mesh bytes");

    // A failure is reported once; the next request for it fails at once, without traffic.
    WarningWatch warnings;
    EXPECT_FALSE(viewport.assets->fetcher("7", bytes, error));
    EXPECT_EQ(error, "asset not found (HTTP 404)");
    EXPECT_EQ(warnings.texts(),
              (std::vector<std::string>{"Platform asset bvassetid://7 unavailable: asset not found (HTTP 404)"}));
    const std::size_t requests = server.requestCount();
    EXPECT_FALSE(viewport.assets->fetcher("7", bytes, error));
    EXPECT_EQ(error, "previously failed");
    EXPECT_EQ(server.requestCount(), requests);

    // New package files rebuild the store; the project's failures stay failed.
    (*editor.project.files)["textures/b.png"] = "more";
    ++editor.project.filesRevision;
    viewport.refreshAssets(context);
    EXPECT_EQ(viewport.assetsRevision, editor.project.filesRevision);
    EXPECT_FALSE(viewport.assets->fetcher("7", bytes, error));
    EXPECT_EQ(error, "previously failed");
    EXPECT_EQ(server.requestCount(), requests);

    // An undo brings a new data model: a new store, still the same project.
    addPart("Block", {0, 0, 0}, {2, 2, 2});
    editor.beginChange("Insert Part");
    ASSERT_TRUE(editor.undo());
    viewport.refreshAssets(context);
    EXPECT_EQ(viewport.assetsModel.lock(), editor.project.dataModel);
    EXPECT_FALSE(viewport.assets->fetcher("7", bytes, error));
    EXPECT_EQ(server.requestCount(), requests);

    // Another project asks again.
    editor.replaceProject(studio::Project());
    viewport.refreshAssets(context);
    EXPECT_EQ(viewport.assetsModel.lock(), editor.project.dataModel);
    EXPECT_FALSE(viewport.assets->fetcher("7", bytes, error));
    EXPECT_EQ(error, "asset not found (HTTP 404)");
    EXPECT_EQ(server.requestCount(), requests + 1);
    EXPECT_EQ(warnings.texts().size(), 2u);
}

// The store's workers look package files up while this thread changes the project's files the
// way edits do (other files written and removed): a file that exists is found by every load.
TEST_F(ViewportScene, BackgroundLoadsFindAnExistingFileWhileTheFilesChange) {
    (*editor.project.files)["textures/a.png"] = "png bytes";
    for (int i = 0; i < 64; ++i) (*editor.project.files)["terrain/meshes/c" + std::to_string(i) + ".obj"] = "v";
    viewport.refreshAssets(context);
    brivel::AssetStore& store = *viewport.assets;

    struct Tally {
        std::atomic<int> done{0};
        std::atomic<int> found{0};
        std::mutex mutex;
        std::string firstError;
    };
    auto tally = std::make_shared<Tally>();
    constexpr int kLoads = 20000;
    studio::PackageFiles& files = *editor.project.files;
    for (int i = 0; i < kLoads; ++i) {
        store.loadInBackground("bvasset://textures/a.png", [tally](bool ok, std::string& bytes, std::string& error) {
            if (ok && bytes == "png bytes") {
                ++tally->found;
            } else {
                std::lock_guard<std::mutex> lock(tally->mutex);
                if (tally->firstError.empty()) tally->firstError = ok ? "wrong bytes: " + bytes : error;
            }
            ++tally->done;
        });
        // Files around the texture come and go, as bakes, prunes and imports make them.
        for (int j = 0; j < 4; ++j) {
            const std::string path = "terrain/meshes/c" + std::to_string((i * 4 + j) % 256) + ".obj";
            if (!files.erase(path)) files[path] = "v";
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tally->done.load() < kLoads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(tally->done.load(), kLoads);
    EXPECT_EQ(tally->found.load(), kLoads) << tally->firstError;
}

// A rebuild of the store (every undo, import or terrain action) while a platform fetch waits on a
// server that never answers returns without waiting for it: the fetch is still out afterwards.
TEST_F(ViewportScene, RebuildingTheStoreLeavesAHangingFetchBehind) {
    brivel::test::HttpsTestServer server;
    server.route("GET", "/v1/assets/*", [](const brivel::test::TestRequest&) {
        brivel::test::TestReply reply = brivel::test::TestReply::text(200, "late");
        reply.stallBeforeHeadersMs = 60000;  // ended by stop()
        return reply;
    });
    settings.apiBase = server.url();
    viewport.refreshAssets(context);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    viewport.assets->loadInBackground("bvassetid://5", [answered](bool, std::string&, std::string&) { *answered = true; });
    // Wait until the request is at the server (bounded).
    for (int i = 0; i < 1000 && server.requestCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.requestCount(), 1u);

    (*editor.project.files)["textures/b.png"] = "more";
    ++editor.project.filesRevision;
    viewport.refreshAssets(context);
    EXPECT_EQ(viewport.assetsRevision, editor.project.filesRevision);
    EXPECT_FALSE(answered->load()) << "the rebuild waited for the fetch to end";

    // The server hangs up; the old fetch ends on its own and leaving joins what is left.
    server.stop();
    viewport.shutdown();
    EXPECT_TRUE(answered->load());
}

using brivel::test::processThreads;

// A platform asset whose fetch is on its way is not asked for again by the stores that replace
// the one that asked (undo, redo, imports and terrain actions rebuild it): one request stays out,
// the replaced stores' loads end, and the answer reaches the current store.
TEST_F(ViewportScene, RebuildsShareAFetchOnItsWayInsteadOfAskingAgain) {
    // Holds the server's answers until opened (at the latest when the test ends).
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        void openNow() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                open = true;
            }
            opened.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    brivel::test::HttpsTestServer server;
    server.route("GET", "/v1/assets/*", [gate](const brivel::test::TestRequest&) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
        return brivel::test::TestReply::text(200, "late mesh");
    });
    const std::unique_ptr<Gate, void (*)(Gate*)> openAtEnd(gate.get(), [](Gate* held) { held->openNow(); });
    settings.apiBase = server.url();

    struct Answer {
        std::mutex mutex;
        bool done = false;
        bool ok = false;
        std::string bytes;
        std::string error;
    };
    auto ask = [this] {
        auto answer = std::make_shared<Answer>();
        viewport.assets->loadInBackground("bvassetid://5", [answer](bool ok, std::string& bytes, std::string& error) {
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->done = true;
            answer->ok = ok;
            answer->bytes = bytes;
            answer->error = error;
        });
        return answer;
    };
    viewport.refreshAssets(context);
    std::shared_ptr<Answer> answer = ask();
    for (int i = 0; i < 1000 && server.requestCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.requestCount(), 1u);
    const int threadsWithOneFetch = processThreads();

    constexpr int kRebuilds = 13;
    for (int i = 0; i < kRebuilds; ++i) {
        if (i % 2 == 0) {
            ++editor.project.filesRevision;
        } else {
            addPart("Block" + std::to_string(i), {0, 0, 0}, {2, 2, 2});
            editor.beginChange("Insert Part");
            ASSERT_TRUE(editor.undo());
        }
        viewport.refreshAssets(context);
        answer = ask();
    }
    // The loads of the replaced stores end; the current store's waits with the first request.
    int threads = processThreads();
    for (int i = 0; i < 500 && threads > threadsWithOneFetch + 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threads = processThreads();
    }
    EXPECT_LE(threads, threadsWithOneFetch + 1);
    // The current store's load has reached the fetch on its way before the answer comes.
    for (int i = 0; i < 1000 && viewport.platformFetchWaiters() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(viewport.platformFetchWaiters(), 1);
    EXPECT_EQ(server.requestCount(), 1u);

    gate->openNow();
    bool done = false;
    for (int i = 0; i < 1000 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(answer->mutex);
        done = answer->done;
    }
    std::lock_guard<std::mutex> lock(answer->mutex);
    ASSERT_TRUE(answer->done);
    EXPECT_TRUE(answer->ok) << answer->error;
    EXPECT_EQ(answer->bytes, "late mesh");
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace viewporttest
