// The rules outgoing chat lines pass: cleaning, the UTF-8-safe cut and the rate limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ChatRules.h"

namespace brivel {
namespace {

const std::string kTwoByte = "\xC3\xA9";  // U+00E9

TEST(ChatRulesTest, CleansAndCutsAtACharacterBoundary) {
    struct Case {
        const char* what;
        std::string in;
        bool accepted;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"201 letters", std::string(201, 'a'), true, std::string(200, 'a')},
        {"199 letters and a two-byte character", std::string(199, 'a') + kTwoByte, true, std::string(199, 'a')},
        {"198 letters and a two-byte character", std::string(198, 'a') + kTwoByte, true,
         std::string(198, 'a') + kTwoByte},
        {"198 letters, a two-byte character, a letter", std::string(198, 'a') + kTwoByte + "b", true,
         std::string(198, 'a')},
        {"197 letters and a four-byte character", std::string(197, 'a') + "\xF0\x9F\x98\x80", true,
         std::string(197, 'a')},
        {"a tab between letters", "a\tb", true, "ab"},
        {"control bytes and DEL", std::string("x\x01\x1F\x7F\ny", 6), true, "xy"},
        {"a NUL inside", std::string("a\0b", 3), true, "ab"},
        {"UTF-8 kept", "caf" + kTwoByte, true, "caf" + kTwoByte},
        {"tabs only", "\t\t", false, ""},
        {"spaces only", "   ", false, ""},
        {"empty", "", false, ""},
        {"spaces around text", "  hi  ", true, "  hi  "},
        {"control bytes after 200 letters", std::string(200, 'a') + "\n\n", true, std::string(200, 'a')},
    };
    for (const Case& c : cases) {
        ChatRateLimit rules;
        std::string text = c.in;
        EXPECT_EQ(rules.approve(text, 0), c.accepted) << c.what;
        EXPECT_EQ(text, c.accepted ? c.out : c.in) << c.what;  // a refused line is left as it was
        EXPECT_LE(text.size(), c.accepted ? 200u : text.size()) << c.what;
    }
}

TEST(ChatRulesTest, AcceptsSixLinesInAnyTenSeconds) {
    struct Step {
        double time;
        bool accepted;
    };
    const std::vector<Step> steps = {
        {0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true},
        {9.9, false},   // six in the window
        {10.0, false},  // the line from time 0 is exactly 10 s old, not older
        {10.1, true},   // the refusals above were not counted
        {10.2, false},
        {11.05, true},
    };
    ChatRateLimit rules;
    for (const Step& step : steps) {
        std::string text = "hello";
        EXPECT_EQ(rules.approve(text, step.time), step.accepted) << "at " << step.time;
    }
}

TEST(ChatRulesTest, RefusedTextIsNotCounted) {
    ChatRateLimit rules;
    for (int i = 0; i < 10; ++i) {
        std::string blank = " \t ";
        EXPECT_FALSE(rules.approve(blank, i));
    }
    for (int i = 0; i < 6; ++i) {
        std::string text = "line";
        EXPECT_TRUE(rules.approve(text, 9)) << i;
    }
}

TEST(ChatRulesTest, TheProcessWideRulesApplyTheSameCleaning) {
    std::string text = "a\tb";
    ASSERT_TRUE(approveChatMessage(text, -1e9));
    EXPECT_EQ(text, "ab");
}

}  // namespace
}  // namespace brivel
