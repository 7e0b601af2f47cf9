// Package open and build of a 256 MiB package with 10,000 files, each reported as a ratio to two
// SHA-512 passes over the same bytes (the least any signed open or build must hash).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/Crypto.h"
#include "platform/Package.h"
#include "platform/TrustedKeyStore.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileCount = 10000;
constexpr std::size_t kTotalBytes = 256u << 20;

struct Fixture {
    std::map<std::string, std::string> files;
    brivel::crypto::Ed25519SecretKey secret{};
    brivel::TrustedKeyStore keys;
    std::string package;
    double twoShaSeconds = 0;  // best of several runs over the package bytes

    Fixture() {
        brivel::crypto::Ed25519Seed seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
        brivel::crypto::Ed25519PublicKey pub;
        brivel::Package::keyPairFromSeed(seed, secret, pub);
        keys.keys.push_back({"bench", {pub.begin(), pub.end()}});

        const std::size_t each = kTotalBytes / kFileCount;
        std::uint32_t x = 12345;
        char name[32];
        for (std::size_t i = 0; i < kFileCount; ++i) {
            std::snprintf(name, sizeof name, "assets/d%02zu/f%05zu.bin", i % 64, i);
            std::string data(i + 1 == kFileCount ? kTotalBytes - each * (kFileCount - 1) : each, '\0');
            for (char& c : data) {
                x = x * 1664525u + 1013904223u;
                c = static_cast<char>(x >> 24);
            }
            files.emplace(name, std::move(data));
        }
        package = brivel::Package::build(files, "bench", secret);

        twoShaSeconds = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            auto a = brivel::crypto::sha512(package.data(), package.size());
            auto b = brivel::crypto::sha512(package.data(), package.size());
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            twoShaSeconds = std::min(twoShaSeconds, std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state, double seconds) {
    const Fixture& f = fixture();
    const double perIteration = seconds / static_cast<double>(state.iterations());
    state.counters["ratio_to_2sha"] = perIteration / f.twoShaSeconds;
    state.counters["two_sha_ms"] = f.twoShaSeconds * 1e3;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.package.size()));
}

void BM_PackageOpen(benchmark::State& state) {
    Fixture& f = fixture();
    double seconds = 0;
    for (auto _ : state) {
        brivel::PackageContents contents;
        std::string error;
        const auto start = Clock::now();
        const bool ok = brivel::Package::open(f.package, f.keys, "", contents, error);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok || contents.files->size() != kFileCount) state.SkipWithError(error.c_str());
        state.PauseTiming();
        contents = {};  // freeing the unpacked files is not part of the open
        state.ResumeTiming();
    }
    report(state, seconds);
}

void BM_PackageBuild(benchmark::State& state) {
    Fixture& f = fixture();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string built = brivel::Package::build(f.files, "bench", f.secret);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (built.size() != f.package.size()) state.SkipWithError("size changed");
        state.PauseTiming();
        built = {};
        state.ResumeTiming();
    }
    report(state, seconds);
}

void BM_TwoSha512Passes(benchmark::State& state) {
    Fixture& f = fixture();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto a = brivel::crypto::sha512(f.package.data(), f.package.size());
        auto b = brivel::crypto::sha512(f.package.data(), f.package.size());
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, seconds);
}

BENCHMARK(BM_TwoSha512Passes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackageOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackageBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
