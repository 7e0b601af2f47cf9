// The studio's atomic write: a settings-sized and a project-sized file, each flushed to disk, and
// the same written through a symbolic link.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "studio/shell/base/Files.h"

namespace {

namespace fs = std::filesystem;

// A folder of the run's own, removed at the end.
struct ScratchFolder {
    ScratchFolder() {
        path = fs::temp_directory_path() / ("studio-files-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void writeRepeatedly(benchmark::State& state, const fs::path& target) {
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'b');
    std::string error;
    for (auto _ : state) {
        if (!studio::writeFileAtomic(target, bytes, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_WriteFileAtomic(benchmark::State& state) {
    const ScratchFolder folder;
    writeRepeatedly(state, folder.path / "Game.bvpk");
}
BENCHMARK(BM_WriteFileAtomic)->Arg(1 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_WriteFileAtomicThroughALink(benchmark::State& state) {
    const ScratchFolder folder;
    fs::create_directories(folder.path / "real");
    fs::create_symlink("real/Game.bvpk", folder.path / "Link.bvpk");
    writeRepeatedly(state, folder.path / "Link.bvpk");
}
BENCHMARK(BM_WriteFileAtomicThroughALink)->Arg(1 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace
