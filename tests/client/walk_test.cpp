// The real client plays a small place on the virtual display; keys sent to its window walk and
// jump the player's character through the core scripts. The place's script prints the
// character's position, the camera's look direction and the playing animations ten times a
// second of game time.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/ClientFixture.h"

namespace brivel::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
    double x = 0, y = 0, z = 0;
    double lookX = 0, lookZ = 0;
    std::map<std::string, double> tracks;  // playing animation -> its current weight

    double weight(const std::string& track) const {
        const auto found = tracks.find(track);
        return found == tracks.end() ? 0 : found->second;
    }
};

// The "probe ..." lines of the place's script in the log, in order.
std::vector<Probe> probesIn(const std::string& log) {
    std::vector<Probe> probes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("] probe ");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 8));
        Probe probe;
        if (!(fields >> probe.x >> probe.y >> probe.z >> probe.lookX >> probe.lookZ)) continue;
        std::string track;
        while (fields >> track) {
            const std::size_t equals = track.find('=');
            if (equals != std::string::npos) probe.tracks[track.substr(0, equals)] = std::stod(track.substr(equals + 1));
        }
        probes.push_back(probe);
    }
    return probes;
}

double horizontalDistance(const Probe& a, const Probe& b) { return std::hypot(b.x - a.x, b.z - a.z); }

class WalkTest : public WindowClientFixture {};

TEST_F(WalkTest, HeldKeysWalkAndJumpTheCharacter) {
    const std::string package = BRIVEL_WALK_PACKAGE;
    // The session's background requests (avatar, owner scripts) are refused at once on this machine.
    const std::string config = writeConfig(refusedApi(), devKeys(), devKeys());

    // The stages, each bounded in time; the probe count marks where each began.
    enum { Starting, Walking, Stopping, Jumping, Closing, Done } stage = Starting;
    std::size_t pressed = 0, released = 0, jumped = 0;
    Clock::time_point since = Clock::now();
    const auto elapsed = [&since] { return Clock::now() - since; };
    const auto next = [&](auto newStage, std::size_t& mark, std::size_t count) {
        stage = newStage;
        mark = count;
        since = Clock::now();
    };
    std::size_t unused = 0;

    const ClientResult result = client->run({"--debug", "--run", "1", "--package", package, "--config", config},
                                            [&](int pid) {
        const auto windows = findWindows(pid, "Walk Place - Brivel");
        if (windows.empty()) return false;
        const unsigned long window = windows.front();
        const std::vector<Probe> probes = probesIn(client->log());
        switch (stage) {
        case Starting:
            // Most of a second of game time standing on the spawn, then W goes down.
            if (probes.size() >= 7 && focusWindow(window) && sendKey(window, XK_w, true))
                next(Walking, pressed, probes.size());
            break;
        case Walking:
            if ((probes.size() > pressed && horizontalDistance(probes[pressed - 1], probes.back()) > 8) ||
                elapsed() > std::chrono::seconds(4)) {
                sendKey(window, XK_w, false);
                next(Stopping, released, probes.size());
            }
            break;
        case Stopping:
            if (probes.size() >= released + 6 || elapsed() > std::chrono::seconds(3)) {
                sendKey(window, XK_space, true);
                next(Jumping, jumped, probes.size());
            }
            break;
        case Jumping:
            if (probes.size() >= jumped + 3) sendKey(window, XK_space, false);
            if (probes.size() >= jumped + 13 || elapsed() > std::chrono::seconds(6)) next(Closing, unused, 0);
            break;
        case Closing:
            if (requestWindowClose(window)) stage = Done;
            break;
        case Done: break;
        }
        return stage == Done;
    });
    ASSERT_EQ(stage, Done) << client->log();
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    const std::string log = client->log();
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    const std::vector<Probe> probes = probesIn(log);
    ASSERT_GE(probes.size(), jumped + 13) << log;

    // Before W: standing still, idle.
    const Probe& start = probes[pressed - 1];
    for (std::size_t i = pressed - 5; i < pressed; ++i) {
        EXPECT_LT(horizontalDistance(probes[i], start), 0.05) << "probe " << i;
        EXPECT_NEAR(probes[i].y, start.y, 0.05) << "probe " << i;
        EXPECT_EQ(probes[i].weight("walk"), 0) << "probe " << i;
    }
    EXPECT_GT(start.weight("idle"), 0.9);

    // While W was held: forward, the way the camera looks, with the walk animation playing.
    const Probe& walked = probes[released - 1];
    const double distance = horizontalDistance(start, walked);
    EXPECT_GT(distance, 8);
    const double forward = ((walked.x - start.x) * start.lookX + (walked.z - start.z) * start.lookZ) /
                           (distance * std::hypot(start.lookX, start.lookZ));
    EXPECT_GT(forward, 0.95) << "walked off the camera's direction";
    double walkWeight = 0;
    for (std::size_t i = pressed; i < released; ++i) walkWeight = std::max(walkWeight, probes[i].weight("walk"));
    EXPECT_GT(walkWeight, 0.9);

    // After W: stops within a few tenths of a second and goes back to idle.
    const Probe& stopped = probes[jumped - 1];
    EXPECT_LT(horizontalDistance(probes[jumped - 3], stopped), 0.05);
    EXPECT_LT(horizontalDistance(walked, stopped), 4);
    EXPECT_EQ(stopped.weight("walk"), 0);
    EXPECT_GT(stopped.weight("idle"), 0.9);

    // Space: up by more than two studs with the jump animation, then back down on the ground.
    double highest = stopped.y, jumpWeight = 0;
    for (std::size_t i = jumped; i < probes.size(); ++i) {
        highest = std::max(highest, probes[i].y);
        jumpWeight = std::max(jumpWeight, probes[i].weight("jump"));
    }
    EXPECT_GT(highest - stopped.y, 2);
    EXPECT_GT(jumpWeight, 0);
    EXPECT_NEAR(probes.back().y, stopped.y, 0.1);
}

}  // namespace
}  // namespace brivel::test
