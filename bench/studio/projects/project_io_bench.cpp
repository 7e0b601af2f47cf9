// Saving and opening a project of 100,000 instances and 200 MB of assets, signed with the build's
// development key as a configured studio saves it, with the peak memory each takes above what the
// open project itself holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <cstring>
#include <string>

#include "support/ProcessMemory.h"
#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "platform/Package.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/shell/base/Files.h"
#include "platform/FileBytes.h"
#include "platform/PlaceLoader.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/projects/BvpkLayout.h"
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using brivel::Instance;
using brivel::Value;
using Clock = std::chrono::steady_clock;

constexpr int kUnits = 1000;  // of 100 instances each
constexpr int kPartsPerUnit = 48;
constexpr int kAssets = 400;
constexpr std::size_t kAssetBytes = 512 * 1024;  // 400 x 512 KiB = 200 MiB

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::shared_ptr<Instance> make(const char* className, const std::string& name, const std::shared_ptr<Instance>& parent) {
    std::shared_ptr<Instance> instance = brivel::ClassRegistry::create(className);
    instance->setName(name);
    instance->setParent(parent);
    return instance;
}

// 1000 units of 100 instances under the Workspace (a model holding a model of 48 dressed parts, 48
// welds between them and two scripts), and 400 assets of random bytes.
studio::Project buildProject() {
    studio::Project project;
    project.meta.name = "Bench";
    project.meta.projectId = "0123456789abcdef0123456789abcdef";
    const std::shared_ptr<Instance> workspace = project.dataModel->getService("Workspace");
    for (int u = 0; u < kUnits; ++u) {
        const auto unit = make("Model", "Unit" + std::to_string(u), workspace);
        const auto body = make("Model", "Body", unit);
        std::vector<std::shared_ptr<Instance>> parts;
        for (int p = 0; p < kPartsPerUnit; ++p) {
            const auto part = make("Part", "P" + std::to_string(p), body);
            brivel::CFrame frame = brivel::CFrame::fromEulerYXZ(0, 0.1 * p, 0);
            frame.position = {u * 10.0, p * 2.0, 0.5 * p};
            part->setProperty("CFrame", Value(frame));
            part->setProperty("Size", Value(brivel::Vec3{2, 1.0 + p % 3, 1}));
            part->setProperty("Material", Value(std::string(p % 2 ? "Wood" : "Brick")));
            part->setProperty("Anchored", Value(p == 0));
            parts.push_back(part);
        }
        for (int w = 0; w < kPartsPerUnit; ++w) {
            const auto weld = make("WeldConstraint", "WeldConstraint", body);
            weld->setProperty("Part0", Value(parts[w]));
            weld->setProperty("Part1", Value(parts[(w + 1) % kPartsPerUnit]));
        }
        for (int s = 0; s < 2; ++s) {
            const auto script = make("Script", "Behaviour", unit);
            std::static_pointer_cast<brivel::LuaSourceContainer>(script)->Source =
                "local part = script.Parent.Body.P0\npart.Anchored = true\n";
        }
    }
    std::mt19937_64 random(12345);
    for (int a = 0; a < kAssets; ++a) {
        std::string bytes(kAssetBytes, '\0');
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + i, &word, 8);
        }
        (*project.files)["textures/t" + std::to_string(a) + ".png"] = std::move(bytes);
    }
    return project;
}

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

// The resident size once the allocator has handed back what it keeps free, so that a peak above
// it is memory the measured step really held.
std::uint64_t residentNow() {
    malloc_trim(0);
    return brivel::test::statusBytes("VmRSS");
}

// A folder of its own, also the studio data folder, removed afterwards.
struct BenchFolder {
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "project-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        setenv("LOCALAPPDATA", (path / "local").c_str(), 1);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// save_s: the whole save (assemble, build, sign, check, backup, write); peak_MB: the most memory
// it held above the open project; peak/assets: that figure against the assets' size.
void BM_SaveProject(benchmark::State& state) {
    const bool signedSave = state.range(0) != 0;
    BenchFolder folder;
    studio::Project project = buildProject();
    const studio::DevSigningKey key = signedSave ? signingKey() : studio::DevSigningKey();
    const fs::path path = folder.path / "Bench.bvpk";
    std::string error;
    if (!studio::ProjectIO::save(project, path, key, 3, error)) {  // gives every instance its id
        state.SkipWithError(error.c_str());
        return;
    }
    double seconds = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const std::uint64_t before = residentNow();
        brivel::test::resetPeak();
        const auto start = Clock::now();
        if (!studio::ProjectIO::save(project, path, key, 3, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double elapsed = secondsSince(start);
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        peak = std::max(peak, brivel::test::statusBytes("VmHWM") - before);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["save_s"] = seconds / n;
    state.counters["file_MB"] = megabytes(fs::file_size(path));
    state.counters["peak_MB"] = megabytes(peak);
    state.counters["peak/assets"] = static_cast<double>(peak) / (kAssets * static_cast<double>(kAssetBytes));
}
BENCHMARK(BM_SaveProject)->ArgName("signed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Where a signed save's time goes, step by step, in the order save takes them.
void BM_SaveProjectSteps(benchmark::State& state) {
    BenchFolder folder;
    studio::Project project = buildProject();
    const studio::DevSigningKey key = signingKey();
    std::string error;
    for (auto _ : state) {
        auto start = Clock::now();
        studio::PackageFiles files;
        std::vector<std::string> warnings;
        if (!studio::ProjectIO::assembleFiles(project, files, warnings, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["assemble_s"] = secondsSince(start);
        start = Clock::now();
        std::string bytes;
        studio::Bvpk::buildBody(files, bytes, error);
        files.clear();
        state.counters["body_s"] = secondsSince(start);
        start = Clock::now();
        studio::Bvpk::appendSignature(bytes, key.keyId, key.secretKey);
        state.counters["sign_s"] = secondsSince(start);
        start = Clock::now();
        if (!studio::checkSavedPackage(bytes, key, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["check_s"] = secondsSince(start);
        start = Clock::now();
        studio::writeFileAtomic(folder.path / "Steps.bvpk", bytes, error);
        state.counters["write_s"] = secondsSince(start);
        state.SetIterationTime(0.001);
    }
}
BENCHMARK(BM_SaveProjectSteps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// open_s: reading, parsing, classifying the signature, checking the manifest, loading the place
// and pairing the ids; peak_MB: the most memory the open held at once; kept_MB: what the opened
// project keeps of it.
void BM_OpenProject(benchmark::State& state) {
    const bool signedSave = state.range(0) != 0;
    BenchFolder folder;
    const fs::path path = folder.path / "Bench.bvpk";
    {
        studio::Project project = buildProject();
        std::string error;
        if (!studio::ProjectIO::save(project, path, signedSave ? signingKey() : studio::DevSigningKey(), 0, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    double seconds = 0;
    std::uint64_t peak = 0;
    std::uint64_t kept = 0;
    for (auto _ : state) {
        studio::Project project;
        studio::OpenReport report;
        std::string error;
        const std::uint64_t before = residentNow();
        brivel::test::resetPeak();
        const auto start = Clock::now();
        if (!studio::ProjectIO::openFile(path, project, report, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double elapsed = secondsSince(start);
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        const std::uint64_t after = residentNow();
        peak = std::max(peak, brivel::test::statusBytes("VmHWM") - before);
        kept = after - before;
        state.counters["signature"] = static_cast<double>(report.signature);
        state.PauseTiming();
        project = studio::Project();
        state.ResumeTiming();
    }
    state.counters["open_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = megabytes(peak);
    state.counters["kept_MB"] = megabytes(kept);
}
BENCHMARK(BM_OpenProject)->ArgName("signed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Where a signed project's open spends its time, step by step.
void BM_OpenProjectSteps(benchmark::State& state) {
    BenchFolder folder;
    const fs::path path = folder.path / "Bench.bvpk";
    {
        studio::Project project = buildProject();
        std::string error;
        studio::ProjectIO::save(project, path, signingKey(), 0, error);
    }
    for (auto _ : state) {
        auto start = Clock::now();
        std::string bytes;
        brivel::readFileBytes(path, bytes);
        state.counters["read_s"] = secondsSince(start);
        start = Clock::now();
        studio::BvpkArchive archive;
        std::string error;
        studio::Bvpk::parse(bytes, archive, error);
        state.counters["parse_s"] = secondsSince(start);
        start = Clock::now();
        studio::classifySignature(bytes, archive, studio::ProjectIO::clientConfigFile("trusted_keys.json"),
                                  studio::ProjectIO::clientConfigFile("dev_keys.json"));
        state.counters["classify_s"] = secondsSince(start);
        start = Clock::now();
        for (const auto& [file, content] : archive.files) benchmark::DoNotOptimize(brivel::Package::sha512Hex(content));
        state.counters["digests_s"] = secondsSince(start);
        start = Clock::now();
        studio::Project project;
        const nlohmann::json place = nlohmann::json::parse(archive.files.at("place.json"));
        state.counters["place_json_s"] = secondsSince(start);
        start = Clock::now();
        brivel::PlaceInfo info;
        brivel::PlaceLoader::load(*project.dataModel, archive.files.at("place.json"), archive.files, info, error);
        state.counters["place_load_s"] = secondsSince(start);
        start = Clock::now();
        studio::PlaceWriter::attachIds(*project.dataModel, place, project.ids);
        state.counters["attach_ids_s"] = secondsSince(start);
        state.SetIterationTime(0.001);
    }
}
BENCHMARK(BM_OpenProjectSteps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
