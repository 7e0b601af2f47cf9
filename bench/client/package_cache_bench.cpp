// A cache hit of a 50 MB package: the metadata request over local HTTPS, the digest of the cached
// file, the package reader's verification and the rewrite of the cache file.
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "client/PackageCache.h"
#include "core/Log.h"
#include "platform/BrivelApi.h"
#include "platform/ClientConfig.h"
#include "platform/CurlHttpClient.h"
#include "platform/Package.h"
#include "platform/PackageContents.h"
#include "platform/TrustedKeyStore.h"
#include "support/http/FakeWebApi.h"

namespace fs = std::filesystem;

namespace brivel {
namespace {

// 50 MB in 50 files of incompressible bytes.
std::map<std::string, std::string> packageFiles() {
    std::mt19937_64 random(7);
    std::map<std::string, std::string> files;
    for (int i = 0; i < 50; ++i) {
        std::string bytes(1 << 20, '\0');
        for (std::size_t j = 0; j < bytes.size(); j += 8) {
            const std::uint64_t word = random();
            bytes.replace(j, 8, reinterpret_cast<const char*>(&word), 8);
        }
        files["meshes/part" + std::to_string(i) + ".glb"] = std::move(bytes);
    }
    return files;
}

void BM_PackageCacheHit50MB(benchmark::State& state) {
    Log::setSink({});
    test::FakeWebApi web;
    CurlHttpClient transport{"BrivelClient/0.2.0", false};
    BrivelApi api{web.config(), transport};

    crypto::Ed25519Seed seed{};
    seed.fill(0x21);
    crypto::Ed25519SecretKey secret;
    crypto::Ed25519PublicKey publicKey;
    Package::keyPairFromSeed(seed, secret, publicKey);
    TrustedKeyStore keys;
    keys.keys.push_back({"bench-key", {publicKey.begin(), publicKey.end()}});
    const std::string package = Package::build(packageFiles(), "bench-key", secret);
    web.publishGame(7, 1, package, "singleplayer", "bench-key");

    const fs::path appData = fs::temp_directory_path() / ("brivel-cache-bench-" + std::to_string(::getpid()));
    ClientConfig config;
    PackageContents contents;
    std::string error;
    if (!obtainPackage(api, config, keys, appData, 7, 1, contents, error)) {  // the download
        state.SkipWithError(error.c_str());
        return;
    }
    const std::size_t downloads = web.server().requestCount();
    for (auto _ : state) {
        PackageContents hit;
        if (!obtainPackage(api, config, keys, appData, 7, 1, hit, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(hit.files->size());
    }
    // One metadata request per hit, and no download.
    state.counters["requestsPerHit"] =
        double(web.server().requestCount() - downloads) / double(state.iterations());
    state.counters["MB"] = double(package.size()) / 1e6;
    std::error_code ec;
    fs::remove_all(appData, ec);
}
BENCHMARK(BM_PackageCacheHit50MB)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace brivel
