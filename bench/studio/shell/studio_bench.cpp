// The studio's start-up to its first drawn frame, and the CPU time of an empty frame, on the
// virtual display (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1, that is llvmpipe).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "studio/projects/play/PlayRuntime.h"
#include "studio/shell/StudioApp.h"
#include "support/x11/X11Windows.h"

extern char** environ;

#include "../../ThreadCpuTime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private data folder for the runs, and a signed-in session.
struct StudioFolder {
    fs::path root;
    StudioFolder() {
        std::string pattern = (fs::temp_directory_path() / "studio-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
        setenv("HOME", root.c_str(), 1);
    }
    ~StudioFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Seconds from spawning BrivelStudio to its window showing a frame, or a negative number.
double startToFirstFrame() {
    const std::string program = std::string(BRIVEL_PROGRAM_DIR) + "/BrivelStudio";
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return -1;
    double seconds = -1;
    while (Clock::now() - started < std::chrono::seconds(30)) {
        for (unsigned long window : brivel::test::findWindows(pid, "Brivel Studio")) {
            if (!brivel::test::windowShowsAFrame(window)) continue;
            seconds = std::chrono::duration<double>(Clock::now() - started).count();
            brivel::test::requestWindowClose(window);
        }
        if (seconds >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (seconds < 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    StudioFolder folder;
    for (auto _ : state) {
        const double seconds = startToFirstFrame();
        if (seconds < 0) {
            state.SkipWithError("the studio did not show a frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame of a signed-in studio with nothing open: the shell's own cost per frame. The CPU
// time is the UI thread's; llvmpipe rasterises on threads of its own.
void BM_EmptyStudioFrame(benchmark::State& state) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    StudioFolder folder;
    studio::StudioApp app;
    if (app.start({"BrivelStudio"}) != -1) {
        state.SkipWithError("the studio did not start");
        return;
    }
    // Signed in: the shell, not the sign-in screen.
    app.gameManager.session.sessionToken = "bench-session";
    for (int warmUp = 0; warmUp < 10; ++warmUp) app.frame();
    for (auto _ : state) app.frame();
    state.SetItemsProcessed(state.iterations());
    app.finish();
}
BENCHMARK(BM_EmptyStudioFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

using brivel::bench::threadCpuSeconds;

// A started, signed-in studio with the sample game's package open and the welcome screen closed;
// false when it could not get there.
bool openSample(studio::StudioApp& app, benchmark::State& state) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return false;
    }
    if (app.start({"BrivelStudio"}) != -1) {
        state.SkipWithError("the studio did not start");
        return false;
    }
    app.gameManager.session.sessionToken = "bench-session";
    app.gameManager.session.displayName = "Bench";
    app.showWelcome = false;
    app.openProject(std::string(BRIVEL_PROGRAM_DIR) + "/games/sample.bvpk");
    if (!app.editor.project.dataModel || app.editor.project.displayName() == "Untitled") {
        state.SkipWithError("the sample game did not open");
        return false;
    }
    return true;
}

// The start of a play test of the sample game from the shell: the script check, the package
// files assembled from the open project and the engine world built. No shader is compiled here;
// the renderer is first used by the next frame.
void BM_StudioPlayStart(benchmark::State& state) {
    StudioFolder folder;
    studio::StudioApp app;
    if (!openSample(app, state)) return;
    for (int warmUp = 0; warmUp < 3; ++warmUp) app.frame();
    for (auto _ : state) {
        const auto start = Clock::now();
        app.play();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (app.playRuntime.state != studio::PlayState::Running) {
            state.SkipWithError("the play test did not start");
            break;
        }
        app.stopPlay();
    }
    app.finish();
}
BENCHMARK(BM_StudioPlayStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One studio frame while the sample game plays in the viewport, with the Explorer, Properties,
// Toolbox and Output panels open. The figure is the UI thread's CPU time; llvmpipe rasterises on
// threads of its own (its vertex work on the UI thread is counted). The wall time is given beside.
void BM_StudioPlayFrame(benchmark::State& state) {
    StudioFolder folder;
    studio::StudioApp app;
    if (!openSample(app, state)) return;
    app.showExplorer = app.showProperties = app.showToolbox = app.showOutput = true;
    app.play();
    if (app.playRuntime.state != studio::PlayState::Running) {
        state.SkipWithError("the play test did not start");
        app.finish();
        return;
    }
    // Shaders compile and the world settles before the measured frames.
    for (int warmUp = 0; warmUp < 60; ++warmUp) app.frame();
    double wall = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = threadCpuSeconds();
        app.frame();
        state.SetIterationTime(threadCpuSeconds() - cpu);
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["wall_ms"] = wall / double(state.iterations()) * 1e3;
    state.counters["playing"] = app.playRuntime.state == studio::PlayState::Running ? 1 : 0;
    state.counters["game_seconds"] = app.playRuntime.elapsed();
    app.finish();
}
BENCHMARK(BM_StudioPlayFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
