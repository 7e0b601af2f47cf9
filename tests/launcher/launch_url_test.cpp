#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/LaunchUrl.h"

namespace brivel::launcher {
namespace {

TEST(LaunchUrlTest, LinksAndTheirErrors) {
    struct Case {
        std::string link;
        std::int64_t placeId;  // 0: the parse fails
        std::string tokenOrError;
    };
    const std::vector<Case> cases = {
        {"brivel://42", 42, ""},
        {"BRIVEL://PLAY/42/", 42, ""},
        {"brivel:7", 7, ""},
        {"brivel:///0012///", 12, ""},
        {"brivel://play/5?token=abc", 5, "abc"},
        {"brivel://5/?a=1&token=x%2By+z&&b=2", 5, "x+y z"},
        {"brivel://5?token=first&token=second", 5, "second"},
        {"brivel://5?Token=capital", 5, ""},
        {"brivel://5?token=", 5, ""},
        {"brivel://5?token=a#b", 5, "a#b"},
        {"brivel://999999999999999999", 999999999999999999, ""},
        {"brivel://play", 0, "invalid place id 'play'"},
        {"brivel://play/", 0, "invalid place id 'play'"},
        {"brivel://play/play/5", 0, "invalid place id 'play/5'"},
        {"brivel://play//5", 0, "invalid place id '/5'"},
        {"brivel://", 0, "the link has no place id"},
        {"brivel://?x=1", 0, "the link has no place id"},
        {"brivel://1234567890123456789", 0, "the link has no place id"},
        {"brivel://0", 0, "invalid place id"},
        {"brivel://000", 0, "invalid place id"},
        {"brivel://12a", 0, "invalid place id '12a'"},
        {"brivel://5#top", 0, "invalid place id '5#top'"},
        {"brivel", 0, "not a brivel:// link"},
        {"https://example.test/5", 0, "not a brivel:// link"},
        {"--REGISTER", 0, "not a brivel:// link"},
        // Control characters never reach a header, an argument or the log.
        {"brivel://5?token=a%0d%0aX-Evil:%201", 0, "the link contains control characters"},
        {"brivel://5?token=a%00b", 0, "the link contains control characters"},
        {"brivel://5?token=a%7f", 0, "the link contains control characters"},
        {"brivel://5\n?token=a", 0, "the link contains control characters"},
        {std::string("brivel://5?x=\0", 14), 0, "the link contains control characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        LaunchRequest request;
        std::string error;
        const bool ok = parseLaunchUrl(c.link, request, error);
        ASSERT_EQ(ok, c.placeId != 0) << error;
        if (ok) {
            EXPECT_EQ(request.placeId, c.placeId);
            EXPECT_EQ(request.token, c.tokenOrError);
        } else {
            EXPECT_EQ(error, c.tokenOrError);
        }
    }
}

TEST(LaunchUrlTest, AZeroIdLeavesNoPlaceAndAQueryWithoutTokenKeepsTheOldOne) {
    LaunchRequest request;
    request.placeId = 9;
    std::string error;
    EXPECT_FALSE(parseLaunchUrl("brivel://00", request, error));
    EXPECT_EQ(request.placeId, 0);
    request.token = "kept";
    ASSERT_TRUE(parseLaunchUrl("brivel://3?other=1", request, error));
    EXPECT_EQ(request.token, "kept");
}

TEST(LaunchUrlTest, UrlDecode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"},   {"a+b", "a b"},       {"%4a%4A", "JJ"},   {"100%", "100%"},
        {"%zz%4", "%zz%4"}, {"%2", "%2"},         {"%e2%82%ac", "\xe2\x82\xac"},
        {"x%00y", std::string("x\0y", 3)},        {"", ""},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(urlDecode(text), decoded) << text;
}

}  // namespace
}  // namespace brivel::launcher
