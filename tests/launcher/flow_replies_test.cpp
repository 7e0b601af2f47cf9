#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/FlowReplies.h"

namespace brivel::launcher {
namespace {

TEST(FlowRepliesTest, Tickets) {
    struct Case {
        std::string body;
        bool found;
        std::string ticket;  // what the output holds afterwards (it starts as "before")
    };
    const std::string longest(4096, 't');
    const std::vector<Case> cases = {
        {R"("abc")", true, "abc"},
        {R"("")", false, ""},
        {R"({"ticket":"t1","authTicket":"t2"})", true, "t1"},
        {R"({"ticket":"","Ticket":"t4"})", true, "t4"},
        {R"({"data":{"AuthTicket":"t3"}})", true, "t3"},
        {R"({"ticket":5,"data":{"authTicket":"t2"}})", true, "t2"},
        {R"({"other":"x"})", false, "before"},
        {R"(42)", false, "before"},
        {R"([ "t" ])", false, "before"},
        {"  plain-ticket\r\n", true, "plain-ticket"},
        {longest, true, longest},
        {longest + "t", false, "before"},
        {"two words", false, "before"},
        {"<html>", false, "before"},
        {"{broken", false, "before"},
        {"  \n", false, "before"},
        // A ticket with a control character would reach the client's environment and the log.
        {R"({"ticket":"a\u0000b"})", false, "before"},
        {R"({"ticket":"a\nb","Ticket":"ok"})", true, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        std::string ticket = "before";
        EXPECT_EQ(extractTicket(c.body, {"ticket", "authTicket", "AuthTicket", "Ticket"}, ticket), c.found);
        EXPECT_EQ(ticket, c.ticket);
    }
}

TEST(FlowRepliesTest, PlayerCounts) {
    struct Case {
        std::string body;
        bool found;
        std::int32_t count;
    };
    const std::vector<Case> cases = {
        {"3", true, 3},
        {"-2", true, -2},
        {R"({"players":3})", true, 3},
        {R"({"data":{"count":3}})", true, 3},
        {R"({"server":{"currentPlayers":3}})", true, 3},
        {R"({"players":[{},{},{}]})", true, 3},
        {R"({"players":3.0})", false, 0},
        {R"({"players":"3","count":2})", true, 2},
        {R"({"players":null,"Players":7})", true, 7},
        {R"({"players":99999999999})", true, 2147483647},
        {R"("3")", false, 0},
        {"not json", false, 0},
        {R"({"data":{}})", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::int32_t count = 0;
        ASSERT_EQ(extractPlayerCount(c.body, count), c.found);
        if (c.found) {
            EXPECT_EQ(count, c.count);
        }
    }
}

TEST(FlowRepliesTest, Describe) {
    auto response = [](int status, std::string body, std::string error = "") {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        r.error = std::move(error);
        return r;
    };
    EXPECT_EQ(describe(response(0, "", "response too large")), "response too large");
    EXPECT_EQ(describe(response(500, R"({"error":"boom"})")), "HTTP 500: boom");
    EXPECT_EQ(describe(response(500, R"({"error":5})")), R"(HTTP 500: {"error":5})");
    EXPECT_EQ(describe(response(503, "")), "HTTP 503");
    EXPECT_EQ(describe(response(502, std::string(300, 'x'))), "HTTP 502: " + std::string(200, 'x'));
}

}  // namespace
}  // namespace brivel::launcher
