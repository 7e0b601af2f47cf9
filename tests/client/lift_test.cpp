// The real client plays a place whose lifts rise at 40 studs/s, one moved by its CFrame in
// Heartbeat and one by a tween, at the frame rate the client runs on the virtual display: each
// carries the brick resting on it, which rides at the lift's speed and rests on it once it stops.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "client/ClientFixture.h"

namespace brivel::test {
namespace {

struct LiftReport {
    double framesPerSecond = 0;
    double slowest = 0, fastest = 0;  // the brick's upward speed while the lift rose at its speed
    double lowest = 0;  // its underside below the lift's top as scripts see them: the lift where they
                        // put it, the brick where the lift's body has carried it, some frames behind
    double landed = 0;                // its underside above the lift's top once the lift stood
};

// The "lift NAME ..." lines of the place's script in the log.
std::map<std::string, LiftReport> reportsIn(const std::string& log) {
    std::map<std::string, LiftReport> reports;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("] lift ");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 7));
        std::string name, frames;
        LiftReport report;
        if (fields >> name >> frames >> report.framesPerSecond >> report.slowest >> report.fastest >> report.lowest >>
            report.landed) {
            reports[name] = report;
        }
    }
    return reports;
}

class LiftTest : public WindowClientFixture {};

TEST_F(LiftTest, LiftsCarryTheirLoadAtTheClientsFrameRate) {
    const Played played = playUntilLogged(BRIVEL_LIFT_PACKAGE, "Lift Place - Brivel", "lifts done",
                                          std::chrono::seconds(60));
    const std::string& log = played.log;
    ASSERT_TRUE(played.closed) << log;

    const std::map<std::string, LiftReport> reports = reportsIn(log);
    ASSERT_EQ(reports.size(), 2u) << log;
    for (const auto& [name, report] : reports) {
        std::ostringstream trace;
        trace << name << " at " << report.framesPerSecond << " frames a second: speed " << report.slowest << " to "
              << report.fastest << ", lowest " << report.lowest << ", landed " << report.landed;
        SCOPED_TRACE(trace.str());
        std::cout << trace.str() << "\n";
        // It rides at the lift's speed, never left behind, never thrown.
        EXPECT_GT(report.slowest, 30);
        EXPECT_LT(report.fastest, 50);
        // And it rests on the lift once the lift stands.
        EXPECT_NEAR(report.landed, 0, 0.05);
    }
}

}  // namespace
}  // namespace brivel::test
