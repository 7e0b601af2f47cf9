#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/Ids.h"

namespace brivel {
namespace {

TEST(Ids, GameIds) {
    const struct {
        std::string text;
        bool ok;
        std::int64_t id;
    } cases[] = {
        {"1", true, 1},
        {"007", true, 7},
        {std::string(18, '9'), true, 999999999999999999},
        {std::string(19, '1'), false, 0},
        {"", false, 0},
        {"0", false, 0},
        {"000", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"12a", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t id = -42;
        EXPECT_EQ(parseGameId(c.text, id), c.ok);
        EXPECT_EQ(id, c.ok ? c.id : -42);  // written only on success
    }
}

TEST(Ids, JobIds) {
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"abcd-123", true},
        {std::string(64, 'Z'), true},
        {"A1-b2-C3-d4", true},
        {"abc-123", false},
        {std::string(65, 'a'), false},
        {"abcd_1234", false},
        {"abcd.1234", false},
        {"abcd 1234", false},
        {"abcdé123", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidJobId(c.text), c.ok);
    }
}

TEST(Ids, JobKeys) {
    const std::string good(64, 'a');
    EXPECT_TRUE(isValidJobKey(good));
    EXPECT_TRUE(isValidJobKey("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(isValidJobKey(good.substr(1)));
    EXPECT_FALSE(isValidJobKey(good + "a"));
    EXPECT_FALSE(isValidJobKey("A" + good.substr(1)));
    EXPECT_FALSE(isValidJobKey("g" + good.substr(1)));

    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        const std::string key = generateJobKey();
        EXPECT_TRUE(isValidJobKey(key)) << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace brivel
