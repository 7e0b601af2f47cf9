#pragma once
// Route tables for the studio web API tests: each row sets up the fake platform, calls one route
// and names the request it must send and the result it must give.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "studio/online/api/Http.h"
#include "studio/online/api/StudioApi.h"
#include "support/studio_api/FakeStudioApi.h"

namespace studio::routes {

using test::FakeStudioApi;
using test::TestReply;
using test::TestRequest;

constexpr std::int64_t kUser = 7;

// A fake platform with one signed-in account ("Ada", user 7), and a client for it.
struct SignedIn {
    FakeStudioApi fake;
    StudioApi api;
    std::string link;    // a link token, when a row issued one
    std::string ticket;  // a ticket, when a row issued one

    SignedIn() {
        fake.addAccount(kUser, "Ada");
        api.apiBase = fake.baseUrl();
        api.gameServerBase = fake.baseUrl();
        api.session.sessionToken = fake.issueSession(kUser);
        api.session.userId = kUser;
        api.session.displayName = "Ada";
    }

    // Answers the route's next request with `reply` (JSON body, the given status).
    void fault(const std::string& method, const std::string& pattern, int status, std::string body) {
        fake.injectFault(method, pattern, TestReply::json(status, std::move(body)));
    }

    // `text` with "{session}", "{link}" and "{ticket}" replaced by their values.
    std::string expand(std::string text, const std::string& session) const {
        const std::pair<const char*, const std::string*> names[] = {
            {"{session}", &session}, {"{link}", &link}, {"{ticket}", &ticket}};
        for (const auto& [name, value] : names) {
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value->size()))
                text.replace(at, std::string(name).size(), *value);
        }
        return text;
    }
};

// The request a route must send: method, path and query, the headers besides the transport's own
// (Host, User-Agent, Accept, Content-Length), and the body.
struct Sent {
    std::string method;  // empty: not checked
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;
};

inline void expectSent(const TestRequest& request, const Sent& sent, const SignedIn& env, const std::string& session) {
    EXPECT_EQ(request.method, sent.method);
    EXPECT_EQ(request.target, env.expand(sent.target, session));
    static const std::set<std::string> kTransport = {"Host", "User-Agent", "Accept", "Content-Length"};
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : request.headers)
        if (!kTransport.count(name)) headers[name] = value;
    std::map<std::string, std::string> expected;
    for (const auto& [name, value] : sent.headers) expected[name] = env.expand(value, session);
    EXPECT_EQ(headers, expected);
    ASSERT_NE(request.header("Accept"), nullptr);
    EXPECT_EQ(*request.header("Accept"), "application/json");
    EXPECT_EQ(request.body, env.expand(sent.body, session));
}

// One row: the setup, the call, the result it must give and the first request it must send.
template <typename T>
struct RouteCase {
    std::string name;
    std::function<void(SignedIn&)> setup = {};  // may be empty
    std::function<ApiResult<T>(SignedIn&)> call = {};
    bool ok = false;
    std::string error;  // "{link}" and the like are expanded
    int status = 0;
    std::function<void(const T&, SignedIn&)> checkValue = {};  // may be empty
    Sent sent = {};
};

template <typename T>
void runRouteCases(const std::vector<RouteCase<T>>& cases) {
    for (const RouteCase<T>& c : cases) {
        SCOPED_TRACE(c.name);
        SignedIn env;
        if (c.setup) c.setup(env);
        const std::string session = env.api.session.sessionToken;
        env.fake.server().clearRequests();
        const ApiResult<T> result = c.call(env);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, env.expand(c.error, session));
        EXPECT_EQ(result.status, c.status);
        if (c.checkValue) c.checkValue(result.value, env);
        if (!c.sent.method.empty()) {
            const std::vector<TestRequest> requests = env.fake.server().requests();
            ASSERT_FALSE(requests.empty());
            expectSent(requests.front(), c.sent, env, session);
        }
    }
}

inline std::map<std::string, std::string> bearer() { return {{"Authorization", "Bearer {session}"}}; }

inline std::map<std::string, std::string> bearerJson() {
    return {{"Authorization", "Bearer {session}"}, {"Content-Type", "application/json"}};
}

}  // namespace studio::routes
