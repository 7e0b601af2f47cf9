// The real client plays a place whose script moves anchored lifts with the player's character on
// them: a lift that jumps leaves the character standing where it was, never under the map, a
// lift that reverses every 1.2 s keeps its body in step with its script and throws its load no
// higher than a reversal does, and a lift raised in a shaft until the character is pressed against
// its ceiling keeps it standing on its top, as does one raised under a sloping ceiling, and a lift
// that pauses keeps its body in step with its script after the pause, a gate lowered onto the
// character's edge pushes it out of its way, and a lift raised through a ceiling leaves the
// character under it, at the client's own frame rate and slowed to ten frames a second.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "client/ClientFixture.h"

namespace brivel::test {
namespace {

struct Pressed {
    double framesPerSecond = 0;
    double under = 0;   // the farthest the feet went under the lift's top
    double reach = 0;   // the farthest the character's top reached into the ceiling
    int freefalls = 0;  // the times it fell into Freefall
    double end = 0;     // its feet over the lift's top once the lift is down
};

struct Sloped {
    double framesPerSecond = 0;
    double slip = 0;    // the farthest the character moved across the lift
    double under = 0;   // the farthest the feet went under the lift's top
    int freefalls = 0;  // the times it fell into Freefall
};

struct Paused {
    double framesPerSecond = 0;
    double apart = 0;  // the farthest the lift's body was from the CFrame its script set
    double move = 0;   // the farthest the script moved the lift in a frame
};

struct Reversing {
    double framesPerSecond = 0;
    double thrown = 0;  // the highest the bottom brick rose off the lift's body
    double risen = 0;   // the same for the character's feet
    double apart = 0;   // the farthest the lift's body was from the CFrame its script set
    double move = 0;    // the farthest the script moved the lift in a frame
};

struct Gate {
    double framesPerSecond = 0;
    double out = 0;       // how far along its walk the root was from where it stood, once the gate was down
    double farthest = 0;  // the same at its farthest
    double end = 0;       // the same after walking into the gate for a second
};

struct Through {
    double framesPerSecond = 0;
    double highest = 0;  // the highest its feet went
    double end = 0;      // where its feet end
    double ceiling = 0;  // the ceiling's underside
};

// The fields after "] WHAT " in a line of the log, or none; the line is echoed.
std::optional<std::istringstream> reported(const std::string& line, const std::string& what) {
    const std::string key = "] " + what + " ";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::cout << line.substr(at + 2) << "\n";
    return std::istringstream(line.substr(at + key.size()));
}

class CarryTest : public WindowClientFixture {};

TEST_F(CarryTest, LiftsCarryTheCharacterAndStayInStepWhenSlowed) {
    const Played played = playUntilLogged(BRIVEL_CARRY_PACKAGE, "Carry Place - Brivel", "carry done",
                                          std::chrono::seconds(90));
    const std::string& log = played.log;
    ASSERT_TRUE(played.closed) << log;

    int jumps = 0;
    std::map<std::string, Reversing> reversing;
    std::map<std::string, Pressed> pressed;
    std::map<std::string, Sloped> sloped;
    std::map<std::string, Paused> paused;
    std::istringstream lines(log);
    std::string line;
    std::map<std::string, Gate> gates;
    std::map<std::string, Through> throughs;
    while (std::getline(lines, line)) {
        std::string name;
        std::optional<std::istringstream> fields;
        if ((fields = reported(line, "jump"))) {
            double x = 0, y = 0, z = 0;
            ASSERT_TRUE(*fields >> name >> x >> y >> z) << line;
            SCOPED_TRACE(name);
            // Left where it stood, and down on the baseplate (its root 3 above the feet).
            EXPECT_NEAR(x, 0, 0.2);
            EXPECT_NEAR(z, 0, 0.2);
            EXPECT_NEAR(y, 3, 0.1);
            ++jumps;
        } else if ((fields = reported(line, "reversing"))) {
            Reversing r;
            ASSERT_TRUE(*fields >> name >> r.framesPerSecond >> r.thrown >> r.risen >> r.apart >> r.move) << line;
            reversing[name] = r;
        } else if ((fields = reported(line, "pressed"))) {
            Pressed p;
            ASSERT_TRUE(*fields >> name >> p.framesPerSecond >> p.under >> p.reach >> p.freefalls >> p.end) << line;
            pressed[name] = p;
        } else if ((fields = reported(line, "sloped"))) {
            Sloped p;
            ASSERT_TRUE(*fields >> name >> p.framesPerSecond >> p.slip >> p.under >> p.freefalls) << line;
            sloped[name] = p;
        } else if ((fields = reported(line, "paused"))) {
            Paused p;
            ASSERT_TRUE(*fields >> name >> p.framesPerSecond >> p.apart >> p.move) << line;
            paused[name] = p;
        } else if ((fields = reported(line, "gate"))) {
            Gate g;
            ASSERT_TRUE(*fields >> name >> g.framesPerSecond >> g.out >> g.farthest >> g.end) << line;
            gates[name] = g;
        } else if ((fields = reported(line, "through"))) {
            Through t;
            ASSERT_TRUE(*fields >> name >> t.framesPerSecond >> t.highest >> t.end >> t.ceiling) << line;
            throughs[name] = t;
        }
    }
    EXPECT_EQ(jumps, 2) << log;
    ASSERT_EQ(reversing.size(), 2u) << log;
    const Reversing& fast = reversing["fast"];
    const Reversing& slow = reversing["slow"];
    EXPECT_LT(slow.framesPerSecond, 10.5);
    for (const Reversing* r : {&fast, &slow}) {
        SCOPED_TRACE(r == &fast ? "fast" : "slow");
        // 20 studs/s reversed to -20 throws what rests on it (2 * 20)^2 / (2 g) = 4.08 studs at
        // most, at any frame rate (a game that dropped time threw it 10 studs at ten frames a
        // second). The character rides the reversal.
        EXPECT_LT(r->thrown, 4.3);
        EXPECT_LT(r->risen, 0.1);
    }
    // The body follows the CFrame its script set a frame behind, and starts along its path as long
    // as the longest frame of late (at most a tenth of a second, 2 studs here) after each move: at
    // the client's uneven rate within a frame's move and that; at a steady ten frames a second,
    // within two frames' move (20 studs behind in a game that dropped time).
    EXPECT_LT(fast.apart, fast.move + 2.1);
    EXPECT_LT(slow.apart, 2 * slow.move + 0.1);

    // Raised with its top 3 under the ceiling, the lift keeps the character on its top, pressed 2
    // studs into the ceiling and never through it, standing all the while; lowered, it stands free
    // on it. (Stopped at the ceiling, the feet were left 2 studs inside the lift, in Freefall.)
    ASSERT_EQ(pressed.size(), 2u) << log;
    EXPECT_LT(pressed["slow"].framesPerSecond, 10.5);
    for (const auto& [name, p] : pressed) {
        SCOPED_TRACE(name);
        EXPECT_LT(p.under, 0.05);
        EXPECT_GT(p.reach, 1.9);
        EXPECT_LT(p.reach, 2.3);
        EXPECT_EQ(p.freefalls, 0);
        EXPECT_NEAR(p.end, 0.02, 0.05);
    }

    // Raised under a ceiling tilted 10 degrees, the character is pressed straight down and stays at
    // its place on the lift (it was pushed off it within a quarter of a second).
    ASSERT_EQ(sloped.size(), 2u) << log;
    EXPECT_LT(sloped["slow"].framesPerSecond, 10.5);
    for (const auto& [name, p] : sloped) {
        SCOPED_TRACE(name);
        EXPECT_LT(p.slip, 0.1);
        EXPECT_LT(p.under, 0.05);
        EXPECT_EQ(p.freefalls, 0);
    }

    // After a pause long enough for its body to turn static again, the lift's body keeps up with
    // its script as it does while it moves (it was 18 studs behind, the pause's worth): within a
    // frame's move and the longest frame of late, at most a tenth of a second, which at this lift's
    // 30 studs/s is 3 studs (a frame that a busy machine held before the lift set out counts too).
    ASSERT_EQ(paused.size(), 2u) << log;
    EXPECT_LT(paused["slow"].framesPerSecond, 10.5);
    EXPECT_LT(paused["fast"].apart, paused["fast"].move + 3.1);
    EXPECT_LT(paused["slow"].apart, 2 * paused["slow"].move + 0.1);

    // A gate lowered onto the character's edge pushes it out to its near side, and it walks into
    // the gate and stops (it was pressed under the gate, and walked through it).
    ASSERT_EQ(gates.size(), 2u) << log;
    EXPECT_LT(gates["slow"].framesPerSecond, 10.5);
    for (const auto& [name, g] : gates) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(g.out, -0.52, 0.1);
        EXPECT_LT(g.farthest, 0.1);
        EXPECT_NEAR(g.end, -0.52, 0.1);
    }

    // A lift raised through a ceiling takes the character's feet no higher than the ceiling's
    // underside, passes through it, and leaves it to drop to the baseplate (it carried it through,
    // onto the lift 10 studs over the ceiling).
    ASSERT_EQ(throughs.size(), 2u) << log;
    EXPECT_LT(throughs["slow"].framesPerSecond, 10.5);
    for (const auto& [name, t] : throughs) {
        SCOPED_TRACE(name);
        EXPECT_LT(t.highest, t.ceiling + 0.05);
        EXPECT_NEAR(t.end, 0.02, 0.1);
    }
}

}  // namespace
}  // namespace brivel::test
