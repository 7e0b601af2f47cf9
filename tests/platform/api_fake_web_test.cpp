#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

// The local web API that the network tests build on answers its routes as documented.
TEST(FakeWebApiTest, RoutesAnswerWhatTheTestStored) {
    test::FakeWebApi web;
    CurlHttpClient transport("BrivelClient/0.2.0", false);
    BrivelApi api(web.config(), transport);
    const std::string base = web.baseUrl();
    const std::string key(64, 'c');
    web.addUser("t", "tok", 31, "Ann");
    web.publishGame(9, 1, "pkg");
    web.addJob("job-0001");
    web.setJobOutput(key, {R"({"status":"pending"})", R"({"status":"ready"})"});
    web.setAvatar(31, R"({"head":"own"})");
    web.setAvatar(44, R"({"head":"other"})");
    web.setServerScripts(9, R"({"scripts":[]})");
    web.setItem(5, R"({"id":5})");

    ApiSession session;
    std::string error;
    ASSERT_TRUE(api.authenticate("t", session, error)) << error;

    struct Case {
        const char* method;
        std::string url;
        std::string body;
        int status;
        std::string answer;  // empty: not compared
    };
    const std::vector<Case> cases = {
        {"POST", base + "/v1/games/9/jobs", R"({"jobKey":")" + key + R"("})", 202, ""},
        {"POST", base + "/v1/games/8/jobs", R"({"jobKey":"x"})", 404, ""},
        {"POST", base + "/v1/jobs/job-0001/join", R"({"jobKey":"k2"})", 202, ""},
        {"POST", base + "/v1/jobs/job-9999/join", R"({"jobKey":"k3"})", 404, ""},
        {"GET", web.config().jobOutputBase + "/" + key, "", 200, R"({"status":"pending"})"},
        {"GET", web.config().jobOutputBase + "/" + key, "", 200, R"({"status":"ready"})"},
        {"GET", web.config().jobOutputBase + "/" + key, "", 200, R"({"status":"ready"})"},
        {"GET", base + "/api/v1/GetAvatarData", "", 200, R"({"head":"own"})"},
        {"GET", base + "/api/v1/GetAvatarData?userId=44", "", 200, R"({"head":"other"})"},
        {"GET", base + "/api/v1/GetServerScripts?placeId=9", "", 200, R"({"scripts":[]})"},
        {"GET", base + "/api/v1/GetServerScripts?placeId=10", "", 404, ""},
        {"GET", base + "/api/v1/DownloadItem/5", "", 200, R"({"id":5})"},
        {"GET", base + "/v1/games/9/versions/2", "", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpResponse response = api.call(c.method, c.url, c.body);
        EXPECT_EQ(response.error, "");
        EXPECT_EQ(response.status, c.status);
        if (!c.answer.empty()) {
            EXPECT_EQ(response.body, c.answer);
        }
    }
    EXPECT_EQ(web.jobKeys(), (std::vector<std::string>{key, "k2"}));
}

}  // namespace
}  // namespace brivel
