// Parse throughput of the Luau front end on a ~300 KB script assembled from the test corpus.
#include "script/luau/Allocator.h"
#include "script/luau/Lexer.h"
#include "script/luau/Parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <fstream>
#include <sstream>
#include <vector>

// Live and peak bytes taken through operator new (the parser's vectors and tables); the arena's pages
// come from malloc and are counted by the allocator itself.
std::atomic<size_t> gLiveBytes{0};
std::atomic<size_t> gPeakBytes{0};

void* operator new(size_t size) {
    void* p = std::malloc(size + 16);
    if (!p)
        throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    size_t live = gLiveBytes += size;
    size_t peak = gPeakBytes.load();
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(p) + 16;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (!p)
        return;
    char* base = static_cast<char*>(p) - 16;
    gLiveBytes -= *reinterpret_cast<size_t*>(base);
    std::free(base);
}
#pragma GCC diagnostic pop
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace brivel::luau;

// Every corpus script wrapped in its own function, repeated until the text passes 300 KB.
const std::string& bigScript() {
    static const std::string script = [] {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(BRIVEL_SOURCE_DIR) / "tests/script/luau/corpus"))
            if (entry.path().extension() == ".luau")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> bodies;
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            bodies.push_back(buffer.str());
        }
        std::string out;
        for (size_t copy = 0; out.size() < 300 * 1024; ++copy)
            for (size_t i = 0; i < bodies.size(); ++i)
                out += "local function chunk" + std::to_string(copy) + "_" + std::to_string(i) + "(...)\n" + bodies[i] + "\nend\n";
        return out;
    }();
    return script;
}

void BM_ParseScript(benchmark::State& state) {
    const std::string& source = bigScript();
    size_t arena = 0;
    size_t errors = 0;
    size_t heap = 0;
    for (auto _ : state) {
        size_t before = gLiveBytes.load();
        gPeakBytes = before;
        ParseResult result = parse(source);
        heap = gPeakBytes.load() - before;
        benchmark::DoNotOptimize(result.root);
        arena = result.allocator->bytesReserved();
        errors = result.errors.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
    state.counters["source_kb"] = double(source.size()) / 1024.0;
    state.counters["arena_per_source_byte"] = double(arena) / double(source.size());
    state.counters["memory_per_source_byte"] = double(arena + heap) / double(source.size());
    state.counters["errors"] = double(errors);
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);

void BM_LexScript(benchmark::State& state) {
    const std::string& source = bigScript();
    size_t tokens = 0;
    for (auto _ : state) {
        Allocator allocator;
        NameTable names(allocator);
        Lexer lexer(source, names, nullptr);
        tokens = 0;
        while (lexer.current().type != Lexeme::Eof) {
            lexer.next();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
    state.counters["tokens"] = double(tokens);
}
BENCHMARK(BM_LexScript)->Unit(benchmark::kMillisecond);

} // namespace
