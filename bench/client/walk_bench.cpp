// The sample game in the real client on the virtual display, its character walking from the
// spawn with W held: up the steps, over the edge of the baseplate, falling, respawning and
// walking again. W stays down for 30 seconds, and longer until the character has respawned
// once (on a busy machine the game runs slower than real time). The client's debug log names
// every frame that took over a second; the goal is none. Counters: the frames over a second
// while W was held, the longest of them, and the respawns.
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "client/ClientProcess.h"

namespace brivel::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kSpawned = "Spawned character for Player";

// How many lines of the log contain `text`.
std::size_t linesWith(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

// The seconds of every "A frame took ..." line of the log, in order.
std::vector<double> slowFrames(const std::string& log) {
    static const std::string kText = "[Game] A frame took ";
    std::vector<double> seconds;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(kText);
        if (at != std::string::npos) seconds.push_back(std::strtod(line.c_str() + at + kText.size(), nullptr));
    }
    return seconds;
}

void BM_WalkFromTheSpawnWithoutLongFrames(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("needs an X display (run under xvfb-run)");
    const auto root = std::filesystem::temp_directory_path() / "brivel_walk_bench";
    constexpr auto kSettle = std::chrono::seconds(5);
    constexpr auto kHold = std::chrono::seconds(30);
    constexpr auto kLongestHold = std::chrono::seconds(120);
    for (auto _ : state) {
        std::filesystem::remove_all(root);
        ClientRun client(root);
        enum { Starting, Settling, Walking, Closing, Done } stage = Starting;
        Clock::time_point since = Clock::now();
        std::size_t before = 0;  // slow frames logged before W went down (the start's own)
        const ClientResult result = client.run(
            {"--debug", "--run", "1", "--package", BRIVEL_SAMPLE_PACKAGE},
            [&](int pid) {
                const auto windows = findWindows(pid, "Sample Place - Brivel");
                if (windows.empty()) return false;
                const unsigned long window = windows.front();
                switch (stage) {
                case Starting:
                    if (windowShowsAFrame(window)) {
                        stage = Settling;
                        since = Clock::now();
                    }
                    break;
                case Settling:
                    if (Clock::now() - since >= kSettle && focusWindow(window) && sendKey(window, XK_w, true)) {
                        before = slowFrames(client.log()).size();
                        stage = Walking;
                        since = Clock::now();
                    }
                    break;
                case Walking: {
                    const auto held = Clock::now() - since;
                    if ((held >= kHold && linesWith(client.log(), kSpawned) > 1) || held >= kLongestHold) {
                        sendKey(window, XK_w, false);
                        stage = Closing;
                    }
                    break;
                }
                case Closing:
                    if (requestWindowClose(window)) stage = Done;
                    break;
                case Done: break;
                }
                return stage == Done;
            },
            std::chrono::seconds(180));
        if (stage != Done || result.exitCode != 0) {
            state.SkipWithError("the sample game did not run to the end of the walk");
            break;
        }
        const std::string log = client.log();
        const std::size_t spawns = linesWith(log, kSpawned);
        const std::size_t respawns = spawns > 0 ? spawns - 1 : 0;
        state.counters["respawns"] = double(respawns);
        const std::vector<double> all = slowFrames(log);
        const std::vector<double> walking(all.begin() + std::ptrdiff_t(std::min(before, all.size())), all.end());
        const double longest = walking.empty() ? 0.0 : *std::max_element(walking.begin(), walking.end());
        state.counters["slowFrames"] = double(walking.size());
        state.counters["longestFrameSeconds"] = longest;
        if (!walking.empty()) {
            const std::string message = std::to_string(walking.size()) + " frames took over a second while the "
                                        "character walked, the longest " + std::to_string(longest) + " s";
            state.SkipWithError(message.c_str());  // copied
            break;
        }
        if (respawns == 0) {
            state.SkipWithError("the character did not walk off the baseplate in two minutes");
            break;
        }
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_WalkFromTheSpawnWithoutLongFrames)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace brivel::test
