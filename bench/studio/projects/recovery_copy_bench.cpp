// The work of the forked copy that keeps unsaved work when the studio ends at once: a saved project
// of a few parts, a script and one large asset that has not changed since the save, one part
// renamed, and its recovery copy written by a forked copy of the process, as the end at once and a
// crash write it. The copy's time and what it writes, for two sizes of the asset.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/ForkedCopy.h"
#include "platform/Package.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A folder of its own, also the studio data folder, removed afterwards.
struct BenchFolder {
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "recovery-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        setenv("LOCALAPPDATA", (path / "local").c_str(), 1);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// The build's key when there is one, else a key of a fixed seed.
studio::DevSigningKey signingKey() {
    studio::DevSigningKey key;
    std::string error;
    if (!key.load(error)) {
        brivel::crypto::Ed25519Seed seed{};
        seed.fill(1);
        brivel::Package::keyPairFromSeed(seed, key.secretKey, key.publicKey);
        key.loaded = true;
    }
    return key;
}

// What the forked copy writes with.
studio::Project* gProject = nullptr;
const studio::DevSigningKey* gKey = nullptr;

bool writeCopy() {
    std::string error;
    return studio::ProjectIO::writeRecovery(*gProject, *gKey, error);
}

// The bytes of the recovery folder's files.
std::uint64_t recoveryBytes() {
    std::uint64_t bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(studio::ProjectIO::recoveryDirectory(), error)) {
        bytes += entry.file_size(error);
    }
    return bytes;
}

// copy_s: from the fork to the copy's end; written_MB: the files of one copy; asset_MB: the
// unchanged asset.
void BM_ForkedRecoveryCopy(benchmark::State& state) {
    const std::size_t assetBytes = static_cast<std::size_t>(state.range(0)) << 20;
    BenchFolder folder;
    studio::Project project;
    std::string error;
    if (!studio::ProjectIO::createFromTemplate("Baseplate", project, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::shared_ptr<brivel::Instance> workspace = project.dataModel->findFirstChild("Workspace");
    for (int index = 0; index < 40; ++index) {
        const std::shared_ptr<brivel::Instance> part = brivel::ClassRegistry::create("Part");
        part->setName("Part" + std::to_string(index));
        part->setParent(workspace);
    }
    const auto script = std::dynamic_pointer_cast<brivel::LuaSourceContainer>(brivel::ClassRegistry::create("Script"));
    script->Source = "print(\"hello\")\n";
    script->setParent(project.dataModel->findFirstChild("ServerScriptService"));
    {
        std::string asset(assetBytes, '\0');
        std::mt19937_64 random(7);
        for (std::size_t at = 0; at + 8 <= asset.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(asset.data() + at, &word, 8);
        }
        (*project.files)["data/asset.bin"] = std::move(asset);
        ++project.filesRevision;
    }
    const studio::DevSigningKey key = signingKey();
    if (!studio::ProjectIO::save(project, folder.path / "Game.bvpk", key, 0, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // An edit since the save.
    workspace->findFirstChild("Part0")->setName("Renamed");
    project.dirty = true;
    ++project.changeCounter;
    gProject = &project;
    gKey = &key;
    brivel::prepareForkedCopy();

    double seconds = 0;
    std::uint64_t written = 0;
    for (auto _ : state) {
        // Each copy into an empty folder: a copy that names a session of its own writes beside the last.
        std::error_code ignored;
        fs::remove_all(studio::ProjectIO::recoveryDirectory(), ignored);
        const auto start = Clock::now();
        const brivel::ForkedCopyResult result = brivel::keepInForkedCopy(writeCopy, 60, brivel::ForkFrom::Thread);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!result.succeeded) {
            state.SkipWithError("the copy was not written");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        written = recoveryBytes();
    }
    state.counters["copy_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["written_MB"] = megabytes(written);
    state.counters["asset_MB"] = static_cast<double>(state.range(0));
    gProject = nullptr;
    gKey = nullptr;
}
BENCHMARK(BM_ForkedRecoveryCopy)
    ->ArgName("asset_MB")
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace
