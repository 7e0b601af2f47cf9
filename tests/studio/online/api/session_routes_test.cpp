#include <chrono>
#include <limits>

#include "route_table.h"

namespace studio::routes {
namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(SignInLinkTest, TokensAreTakenFromTheFirstTokenParameter) {
    struct Case {
        std::string link;
        bool ok;
        std::string token;  // when ok
    };
    const std::string longest(4096, 'k');
    const std::vector<Case> cases = {
        {"brivel-studio://signin?token=AbC123", true, "AbC123"},
        {"BRIVEL-STUDIO://SIGNIN?token=AbC", true, "AbC"},
        {"brivel-studio://signin/?state=1&token=t0k%2Ben#fragment", true, "t0k+en"},
        {"brivel-studio://signinanything?token=x", true, "x"},
        {"brivel-studio://signin#frag?token=after-hash", true, "after-hash"},
        {"brivel-studio://signin?token=caf%C3%A9", true, "caf\xC3\xA9"},
        {"brivel-studio://signin?token=" + longest, true, longest},
        {"brivel-studio://signin?token=" + longest + "k", false, ""},
        {"brivel-studio://signin?Token=abc", false, ""},
        {"brivel-studio://signin?token=a+b", false, ""},
        {"brivel-studio://signin?token=", false, ""},
        {"brivel-studio://signin?token=%7F", false, ""},
        {"brivel-studio://signin?token=a%0Ab", false, ""},
        {"brivel-studio://signin?token=a%20b", false, ""},
        {"brivel-studio://signin?token=&token=valid", false, ""},
        {"brivel-studio://signin?token=bad%01&token=valid", false, ""},
        {"brivel-studio://signin", false, ""},
        {"brivel://signin?token=abc", false, ""},
        {" brivel-studio://signin?token=abc", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.substr(0, 80));
        std::string token = "before";
        EXPECT_EQ(StudioApi::parseSignInUrl(c.link, token), c.ok);
        if (c.ok) {
            EXPECT_EQ(token, c.token);
        }
    }
    // Without a token parameter the caller's text stays.
    std::string token = "before";
    EXPECT_FALSE(StudioApi::parseSignInUrl("brivel-studio://signin?other=1", token));
    EXPECT_EQ(token, "before");
}

TEST(TicketParsingTest, EveryAnswerFormYieldsItsTicket) {
    struct Case {
        std::string body;
        std::string ticket;
    };
    const std::vector<Case> cases = {
        {R"({"ticket":"T1"})", "T1"},
        {R"({"ticket":5,"authTicket":"T2"})", "T2"},
        {R"({"ticket":"","authTicket":"T2"})", ""},
        {R"({"Ticket":"T3","AuthTicket":"T4"})", "T4"},
        {R"({"data":"T5"})", "T5"},
        {R"({"data":{"AuthTicket":"T6"}})", "T6"},
        {R"({"data":{"data":{"ticket":"T7"}}})", "T7"},
        {R"({"data":7})", ""},
        {R"({"other":"x"})", ""},
        {R"("T8")", "T8"},
        {"42", ""},
        {"null", ""},
        {R"(["T9"])", ""},
        {"plain-ticket", "plain-ticket"},
        {"  \"T10\r\n", "T10"},
        {"\"\"T11\"\"  \n", "T11"},
        {"\ttabbed\t", "\ttabbed\t"},
        {"<html><body>Sign in</body></html>", ""},
        {"two words", ""},
        {"  \r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StudioApi::parseTicket(c.body), c.ticket) << c.body;
}

TEST(SessionRouteTest, RequestsAndResults) {
    using Session = StudioSession;
    auto issueLink = [](SignedIn& env) { env.link = env.fake.issueLinkToken(kUser); };
    auto issueTicket = [](SignedIn& env) { env.ticket = env.fake.issueTicket(kUser); };
    const Sent ticketRequest{"GET", "/api/v1/GetAuthTicket", {{"Authorization", "Bearer {link}"}}, ""};
    const Sent sessionRequest{"POST", "/v1/auth/session", {{"Content-Type", "application/json"}},
                              R"({"ticket":"{ticket}"})"};
    const Sent refreshRequest{"POST", "/v1/auth/refresh", {{"Content-Type", "application/json"}},
                              R"({"sessionToken":"{session}"})"};
    auto getTicket = [](SignedIn& env) { return env.api.getAuthTicket(env.link); };
    auto ticketFault = [](int status, std::string body) {
        return [status, body](SignedIn& env) {
            env.link = "some-link";
            env.fault("GET", "/api/v1/GetAuthTicket", status, body);
        };
    };

    const std::vector<RouteCase<std::string>> tickets = {
        {"a link token gives a ticket", issueLink, getTicket, true, "", 200,
         [](const std::string& ticket, SignedIn&) { EXPECT_EQ(ticket.rfind("ticket-", 0), 0u); }, ticketRequest},
        {"an empty link token sends no Authorization", nullptr, getTicket, false,
         "GetAuthTicket: your session has expired or is not valid. Sign in again.", 401, nullptr,
         {"GET", "/api/v1/GetAuthTicket", {}, ""}},
        {"a used link token", [](SignedIn& env) { env.link = "link-used"; }, getTicket, false,
         "GetAuthTicket: your session has expired or is not valid. Sign in again.", 401, nullptr, ticketRequest},
        {"a plain-text ticket", ticketFault(200, "  \"plain-ticket\"\r\n"), getTicket, true, "", 200,
         [](const std::string& ticket, SignedIn&) { EXPECT_EQ(ticket, "plain-ticket"); }, ticketRequest},
        {"a number instead of a ticket", ticketFault(200, "42"), getTicket, false, "GetAuthTicket returned no ticket",
         0},
        {"an HTML page", ticketFault(200, "<html>Sign in</html>"), getTicket, false,
         "GetAuthTicket returned no ticket", 0},
        {"no such route", ticketFault(404, "<html>Not Found</html>"), getTicket, false,
         "GetAuthTicket: the backend does not provide this route yet (HTTP 404)", 404},
        {"a 404 with an error member", ticketFault(404, R"({"error":"gone"})"), getTicket, false,
         "GetAuthTicket: gone (HTTP 404)", 404},
        {"forbidden", ticketFault(403, R"({"error":"banned"})"), getTicket, false,
         "GetAuthTicket: banned (HTTP 403) (you do not have access)", 403},
        {"server error without a body", ticketFault(500, ""), getTicket, false, "GetAuthTicket: HTTP 500", 500},
    };
    runRouteCases(tickets);

    auto create = [](SignedIn& env) { return env.api.createSession(env.ticket); };
    auto sessionFault = [](int status, std::string body) {
        return [status, body](SignedIn& env) {
            env.ticket = "some-ticket";
            env.fault("POST", "/v1/auth/session", status, body);
        };
    };
    const std::vector<RouteCase<Session>> sessions = {
        {"a ticket gives a session", issueTicket, create, true, "", 200,
         [](const Session& session, SignedIn& env) {
             EXPECT_EQ(session.sessionToken.rfind("session-", 0), 0u);
             EXPECT_NE(session.sessionToken, env.api.session.sessionToken);
             EXPECT_EQ(session.userId, kUser);
             EXPECT_EQ(session.displayName, "Ada");
             EXPECT_NEAR(static_cast<double>(session.expiresAt), static_cast<double>(nowMs() + 3600000), 60000.0);
         },
         sessionRequest},
        {"a used ticket", [](SignedIn& env) { env.ticket = "ticket-used"; }, create, false,
         "Sign-in: your session has expired or is not valid. Sign in again.", 401, nullptr, sessionRequest},
        {"tolerant members", sessionFault(200, R"({"sessionToken":"abc","userId":"42","displayName":5,"expiresIn":"0"})"),
         create, true, "", 200,
         [](const Session& session, SignedIn&) {
             EXPECT_EQ(session.sessionToken, "abc");
             EXPECT_EQ(session.userId, 42);
             EXPECT_EQ(session.displayName, "5");
             EXPECT_EQ(session.expiresAt, 0);
         }},
        {"a negative lifetime", sessionFault(200, R"({"sessionToken":"abc","expiresIn":-5})"), create, true, "", 200,
         [](const Session& session, SignedIn&) {
             EXPECT_EQ(session.expiresAt, 0);
             EXPECT_EQ(session.userId, 0);
             EXPECT_EQ(session.displayName, "");
         }},
        {"a lifetime beyond the clock", sessionFault(200, R"({"sessionToken":"abc","expiresIn":9223372036854775807})"),
         create, true, "", 200,
         [](const Session& session, SignedIn&) {
             EXPECT_EQ(session.expiresAt, std::numeric_limits<std::int64_t>::max());
         }},
        {"no token", sessionFault(200, R"({"userId":7})"), create, false, "Sign-in: the response has no sessionToken", 0},
        {"an empty token", sessionFault(200, R"({"sessionToken":""})"), create, false,
         "Sign-in: the response has no sessionToken", 0},
        {"not JSON", sessionFault(200, "sessionToken=abc"), create, false, "Sign-in: the response has no sessionToken",
         0},
        {"a token of the wrong type", sessionFault(200, R"({"sessionToken":null})"), create, false,
         "Sign-in: the response has no sessionToken", 0},
        {"server error", sessionFault(500, R"({"error":"db down"})"), create, false, "Sign-in: db down (HTTP 500)", 500},
    };
    runRouteCases(sessions);

    auto refresh = [](SignedIn& env) { return env.api.refresh(); };
    auto refreshFault = [](int status, std::string body) {
        return [status, body](SignedIn& env) {
            env.api.session.expiresAt = 123;
            env.fault("POST", "/v1/auth/refresh", status, body);
        };
    };
    const std::vector<RouteCase<Session>> refreshes = {
        {"a session is renewed", nullptr, refresh, true, "", 200,
         [](const Session& session, SignedIn& env) {
             EXPECT_NE(session.sessionToken, env.api.session.sessionToken);
             EXPECT_EQ(session.userId, kUser);
             EXPECT_GT(session.expiresAt, nowMs());
             // The old token ended; the new one works.
             EXPECT_EQ(env.api.listGames().status, 401);
             StudioApi renewed = env.api;
             renewed.session = session;
             EXPECT_TRUE(renewed.listGames().ok);
         },
         refreshRequest},
        {"an answer with only a token keeps the user",
         refreshFault(200, R"({"sessionToken":"new"})"), refresh, true, "", 200,
         [](const Session& session, SignedIn&) {
             EXPECT_EQ(session.sessionToken, "new");
             EXPECT_EQ(session.userId, kUser);
             EXPECT_EQ(session.displayName, "Ada");
             EXPECT_EQ(session.expiresAt, 0);
         },
         refreshRequest},
        {"an ended session", [](SignedIn& env) { env.fake.expireSessions(); }, refresh, false,
         "Session refresh: your session has expired or is not valid. Sign in again.", 401, nullptr, refreshRequest},
        {"no token in the answer", refreshFault(200, R"({"token":"x"})"), refresh, false,
         "Session refresh: the response has no sessionToken", 0},
        {"forbidden", refreshFault(403, ""), refresh, false, "Session refresh: HTTP 403 (you do not have access)", 403},
    };
    runRouteCases(refreshes);

    auto signIn = [](SignedIn& env) { return env.api.signInWithLaunchToken(env.link); };
    const std::vector<RouteCase<Session>> signIns = {
        {"a link token signs in", issueLink, signIn, true, "", 200,
         [](const Session& session, SignedIn& env) {
             EXPECT_EQ(session.userId, kUser);
             EXPECT_EQ(session.displayName, "Ada");
             const auto requests = env.fake.server().requests();
             ASSERT_EQ(requests.size(), 2u);
             EXPECT_EQ(requests[1].path, "/v1/auth/session");
         },
         ticketRequest},
        {"a refused link token passes its failure on", [](SignedIn& env) { env.link = "link-unknown"; }, signIn, false,
         "GetAuthTicket: your session has expired or is not valid. Sign in again.", 401,
         [](const Session& session, SignedIn& env) {
             EXPECT_EQ(session.sessionToken, "");
             EXPECT_EQ(env.fake.server().requestCount(), 1u);
         }},
        {"no ticket", ticketFault(200, "42"), signIn, false, "GetAuthTicket returned no ticket", 0},
        {"the session route fails",
         [](SignedIn& env) {
             env.link = env.fake.issueLinkToken(kUser);
             env.fault("POST", "/v1/auth/session", 500, R"({"error":"db down"})");
         },
         signIn, false, "Sign-in: db down (HTTP 500)", 500},
    };
    runRouteCases(signIns);
}

}  // namespace
}  // namespace studio::routes
