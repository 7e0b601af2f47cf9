// The frame's sign-in gate: a session token from the environment, and the screen while signed out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "studio/shell/SignInGate.h"
#include "studio/shell/Theme.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

TEST(SignInGateTest, ASessionTokenFromTheEnvironmentSignsInAndLeavesTheEnvironment) {
    struct Case {
        const char* value;  // null: the variable is not set
        bool taken;
    };
    const std::string longest(4096, 't');
    const std::string tooLong(4097, 't');
    const Case cases[] = {
        {"session-0123abcd", true}, {longest.c_str(), true}, {nullptr, false},    {"", false},
        {tooLong.c_str(), false},   {"two words", false},    {"tab\there", false}, {"caf\xc3\xa9", false},
    };
    for (const Case& test : cases) {
        if (test.value) {
            ::setenv(kSessionTokenVariable, test.value, 1);
        } else {
            ::unsetenv(kSessionTokenVariable);
        }
        SignInGate gate;
        EXPECT_EQ(gate.takeTokenFromEnvironment(), test.taken) << (test.value ? test.value : "(unset)");
        EXPECT_EQ(gate.signedIn(), test.taken);
        if (test.taken) {
            EXPECT_EQ(gate.session.sessionToken, test.value);
        }
        EXPECT_EQ(std::getenv(kSessionTokenVariable), nullptr);
        gate.signOut();
        EXPECT_FALSE(gate.signedIn());
    }
}

TEST(SignInGateTest, TheScreenFillsTheWindowAndSaysHowToSignIn) {
    ImGuiHarness ui;
    ui::applyTheme(true, 1.0f);
    ui.frame([] { SignInGate::drawScreen(); });
    ImVec2 position;
    ImVec2 size;
    ASSERT_TRUE(ui.windowRect("##signin", position, size));
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(position.y, 0);
    EXPECT_EQ(size.x, 1280);
    EXPECT_EQ(size.y, 800);
    // The heading uses the third font, which is larger in the studio; something was drawn.
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->TotalVtxCount, 100);
}

}  // namespace
}  // namespace studio::test
