#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/BrivelApi.h"
#include "platform/CurlHttpClient.h"
#include "platform/JobAssignment.h"
#include "support/http/FakeHttpClient.h"
#include "support/http/FakeWebApi.h"

namespace brivel {
namespace {

using test::FakeHttpClient;

const std::string kKey(64, 'e');

ApiConfig jobConfig(int intervalMs = 1000, int timeoutMs = 90000) {
    ApiConfig config;
    config.baseUrl = "https://api.test";
    config.jobOutputBase = "https://jobs.test/out";
    config.jobPollIntervalMs = intervalMs;
    config.jobTimeoutMs = timeoutMs;
    return config;
}

std::string readyJson(const std::string& server, const std::string& extra = "") {
    return R"({"status":"ready","jobId":"job-1234","gameId":7,"placeVersion":3,"joinToken":"jt","server":)" +
           server + extra + "}";
}

TEST(JobsApiTest, RequestsCarryTheKeyAndRefuseBadIdsWithoutSending) {
    FakeHttpClient http;
    BrivelApi api(jobConfig(), http);
    std::string error;
    http.pushJson(202, "{}");
    ASSERT_TRUE(api.requestGameJob(7, kKey, error)) << error;
    http.pushJson(202, "{}");
    ASSERT_TRUE(api.requestJoinJob("Job-abc-123", kKey, error)) << error;
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "https://api.test/v1/games/7/jobs");
    EXPECT_EQ(requests[0].body, R"({"jobKey":")" + kKey + R"("})");
    EXPECT_EQ(requests[0].headers["Content-Type"], "application/json");
    EXPECT_EQ(requests[1].url, "https://api.test/v1/jobs/Job-abc-123/join");
    EXPECT_EQ(api.jobOutputUrl(kKey), "https://jobs.test/out/" + kKey);

    std::string upperKey = kKey;
    upperKey[10] = 'E';
    JobAssignment assignment;
    const std::vector<std::pair<std::function<bool()>, std::string>> refusals = {
        {[&] { return api.requestGameJob(7, upperKey, error); }, "invalid job key"},
        {[&] { return api.requestJoinJob("Job-abc-123", upperKey, error); }, "invalid job id"},
        {[&] { return api.requestJoinJob("job_1234", kKey, error); }, "invalid job id"},
        {[&] { return api.pollJobOutput(kKey.substr(1), assignment, error); }, "invalid job key"},
    };
    for (const auto& [attempt, expected] : refusals) {
        error.clear();
        EXPECT_FALSE(attempt());
        EXPECT_EQ(error, expected);
    }
    EXPECT_EQ(http.requestCount(), 2u);

    http.pushJson(404, R"({"error":"no such job"})");
    EXPECT_FALSE(api.requestJoinJob("Job-abc-123", kKey, error));
    EXPECT_EQ(error, "Join request failed (HTTP 404): no such job");
}

TEST(JobsApiTest, ReadyAnswerMustBeComplete) {
    struct Case {
        const char* what;
        std::string body;
        bool ok;
    };
    const std::string longest(253, 'h');
    const std::vector<Case> cases = {
        {"complete", readyJson(R"({"address":"10.0.0.2","port":53640})"), true},
        {"253-character address", readyJson(R"({"address":")" + longest + R"(","port":1})"), true},
        {"254-character address", readyJson(R"({"address":")" + longest + R"(h","port":1})"), false},
        {"empty address", readyJson(R"({"address":"","port":80})"), false},
        {"port 0", readyJson(R"({"address":"h","port":0})"), false},
        {"port 65536", readyJson(R"({"address":"h","port":65536})"), false},
        {"port missing", readyJson(R"({"address":"h"})"), false},
        {"server not an object", readyJson(R"("h:80")"), false},
        {"game id 0", readyJson(R"({"address":"h","port":80})", R"(,"gameId":0)"), false},
        {"game id boolean", readyJson(R"({"address":"h","port":80})", R"(,"gameId":true)"), false},
        {"empty join token", readyJson(R"({"address":"h","port":80})", R"(,"joinToken":"")"), false},
        {"short job id", readyJson(R"({"address":"h","port":80})", R"(,"jobId":"j-1")"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpClient http;
        BrivelApi api(jobConfig(), http);
        // Later duplicate keys replace earlier ones, so the extra members override the defaults.
        http.pushJson(200, c.body);
        JobAssignment assignment;
        std::string error;
        EXPECT_EQ(api.pollJobOutput(kKey, assignment, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(assignment.status, "ready");
            EXPECT_EQ(assignment.jobId, "job-1234");
            EXPECT_EQ(assignment.gameId, 7);
            EXPECT_EQ(assignment.placeVersion, 3);
            EXPECT_EQ(assignment.joinToken, "jt");
            EXPECT_NE(assignment.serverPort, 0);
        } else {
            EXPECT_EQ(error, "Job status: ready response is incomplete");
        }
        EXPECT_EQ(http.lastRequest().url, "https://jobs.test/out/" + kKey);
    }
}

TEST(JobsApiTest, StatusesAndFailures) {
    struct Case {
        std::string body;
        bool ok;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"status":"failed","error":"no capacity"})", false, "The game server could not be started: no capacity"},
        {R"({"status":"failed"})", false, "The game server could not be started"},
        {R"({"status":"failed","error":""})", false, "The game server could not be started"},
        {R"({"status":"starting"})", false, "Job status: unknown status 'starting'"},
        {R"({"error":"x"})", false, "Job status: unknown status ''"},
        {R"([1])", false, "Job status: response is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        FakeHttpClient http;
        BrivelApi api(jobConfig(), http);
        http.pushJson(200, c.body);
        JobAssignment assignment;
        std::string error;
        int waits = 0;
        EXPECT_EQ(api.waitForJob(kKey, assignment, error, [&](int) { ++waits; }), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(waits, 0);
        EXPECT_EQ(http.requestCount(), 1u);
    }
}

TEST(JobsApiTest, PollsCountIntervalsUntilTheLimit) {
    struct Case {
        int intervalMs;
        int timeoutMs;
        int readyAfter;  // polls answered "pending" before "ready"; -1: never ready
        bool ok;
        std::size_t polls;
        int waits;
    };
    const std::vector<Case> cases = {
        {1000, 90000, -1, false, 91, 91},  // polled at 0, 1000, ..., 90000
        {1000, 0, -1, false, 1, 1},
        {1000, -1, -1, false, 0, 0},
        {1000, 90000, 2, true, 3, 2},
        {0, 5, -1, false, 6, 6},  // an interval below 1 counts as 1 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.intervalMs << "/" << c.timeoutMs << "/" << c.readyAfter);
        FakeHttpClient http;
        BrivelApi api(jobConfig(c.intervalMs, c.timeoutMs), http);
        int answered = 0;
        http.setHandler([&](const HttpRequest&) {
            HttpResponse response;
            response.status = 200;
            response.body = (c.readyAfter >= 0 && answered++ >= c.readyAfter)
                                ? readyJson(R"({"address":"h","port":80})")
                                : R"({"status":"pending"})";
            return response;
        });
        JobAssignment assignment;
        std::string error;
        int waits = 0;
        std::vector<int> waited;
        const bool ok = api.waitForJob(kKey, assignment, error, [&](int ms) {
            ++waits;
            waited.push_back(ms);
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(http.requestCount(), c.polls);
        EXPECT_EQ(waits, c.waits);
        if (!ok) {
            EXPECT_EQ(error, "Timed out waiting for a game server");
        }
        for (int ms : waited) EXPECT_EQ(ms, c.intervalMs < 1 ? 1 : c.intervalMs);
    }
}

TEST(JobsApiTest, StartsAndJoinsThroughTheLocalWebApi) {
    test::FakeWebApi web;
    CurlHttpClient transport("BrivelClient/0.2.0", false);
    BrivelApi api(web.config(), transport);
    web.publishGame(12, 1, "pkg", "dedicated");
    web.addJob("job-0012-a");
    const std::string key = BrivelApi::generateJobKey();
    ASSERT_TRUE(BrivelApi::isValidJobKey(key));
    web.setJobOutput(key, {R"({"status":"pending"})", R"({"status":"pending"})",
                           R"({"status":"ready","jobId":"job-0012-a","gameId":12,"placeVersion":1,)"
                           R"("joinToken":"tok","server":{"address":"127.0.0.1","port":4100}})"});
    std::string error;
    ASSERT_TRUE(api.requestGameJob(12, key, error)) << error;
    ASSERT_TRUE(api.requestJoinJob("job-0012-a", key, error)) << error;
    EXPECT_FALSE(api.requestGameJob(13, key, error));
    EXPECT_EQ(error, "Job request failed (HTTP 404): game not found");
    EXPECT_EQ(web.jobKeys(), (std::vector<std::string>{key, key}));

    JobAssignment assignment;
    int waits = 0;
    ASSERT_TRUE(api.waitForJob(key, assignment, error, [&](int) { ++waits; })) << error;
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(assignment.serverAddress, "127.0.0.1");
    EXPECT_EQ(assignment.serverPort, 4100);
    EXPECT_EQ(assignment.joinToken, "tok");
}

}  // namespace
}  // namespace brivel
