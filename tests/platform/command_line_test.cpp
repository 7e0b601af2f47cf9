#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CommandLine.h"

namespace brivel {
namespace {

const std::string kJob = "job-1234";

struct ParseCase {
    std::vector<std::string> args;
    std::string error;  // empty: parses
    int mode = CommandLine::None;
};

TEST(CommandLine, RuleTable) {
    const std::string exclusive = "--run, --join and --version are mutually exclusive";
    const std::string ticket4096(4096, 't');
    const std::vector<ParseCase> cases = {
        {{}, "Nothing to do"},
        {{"--debug"}, "", CommandLine::Diagnostics},
        {{"--version"}, "", CommandLine::Version},
        {{"--version", "--debug"}, "", CommandLine::Version},
        {{"-v", "--version"}, "", CommandLine::Version},
        {{"--run", "5", "--run", "7"}, "", CommandLine::Run},
        {{"--join", kJob}, "", CommandLine::Join},
        {{"--run", "5", "--join", kJob}, exclusive},
        {{"--join", kJob, "--run", "5"}, exclusive},
        {{"--run", "5", "-v"}, exclusive},
        {{"--version", "--join", kJob}, exclusive},
        {{"--version", "--run"}, exclusive},  // the mode check comes before the value
        {{"--run", "--debug"}, "--run requires a value"},
        {{"--run"}, "--run requires a value"},
        {{"--run", "-5"}, "Invalid game id '-5' (expected a positive integer)"},
        {{"--run", "0"}, "Invalid game id '0' (expected a positive integer)"},
        {{"--join", "short"}, "Invalid job id 'short' (expected 8 to 64 letters, digits or dashes)"},
        {{"--join", "bad_job_id"}, "Invalid job id 'bad_job_id' (expected 8 to 64 letters, digits or dashes)"},
        {{"--version", "--ticket"}, "--ticket requires a value"},
        {{"--version", "--ticket", ""}, "", CommandLine::Version},
        {{"--version", "--config", "-c.json"}, "", CommandLine::Version},
        {{"--run", "1", "--server-ticket", ticket4096}, "", CommandLine::Run},
        {{"--run", "1", "--server-ticket", ticket4096 + "t", "--bogus"}, "Invalid server ticket"},
        {{"--run", "1", "--server-ticket", ""}, "Invalid server ticket"},
        {{"--join", kJob, "--server-ticket", "s"}, "--server-ticket is only available together with --run"},
        {{"--debug", "--server-ticket", "s"}, "--server-ticket is only available together with --run"},
        {{"--run", "1", "--package", "game.bvpk"}, "--package is only available together with --debug --run"},
        {{"--debug", "--package", "game.bvpk"}, "--package is only available together with --debug --run"},
        {{"--debug", "--run", "1", "--package", ""}, "", CommandLine::Run},
        {{"--run", "1", "--package", ""}, "--package is only available together with --debug --run"},
        {{"--debug", "--run", "1", "--package", "game.bvpk"}, "", CommandLine::Run},
        {{"--server-ticket", "s"}, "Nothing to do"},  // no mode is checked before the ticket rule
        {{"--RUN", "5"}, "Unknown argument '--RUN'"},
        {{"--run=5"}, "Unknown argument '--run=5'"},
        {{"5"}, "Unknown argument '5'"},
        {{"--run", "5", "extra"}, "Unknown argument 'extra'"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a.substr(0, 20) + "]";
        SCOPED_TRACE(joined);
        CommandLine result;
        result.ticket = "stale";
        std::string error;
        const bool ok = CommandLine::parse(c.args, result, error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(result.mode, c.mode);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(CommandLine, ValuesAreStored) {
    CommandLine result;
    result.jobId = "stale";
    std::string error;
    ASSERT_TRUE(CommandLine::parse({"--debug", "--run", "007", "--ticket", "-tk", "--config", "c.json", "--package",
                                    "p.bvpk", "--server-ticket", "st"},
                                   result, error))
        << error;
    EXPECT_EQ(result.mode, CommandLine::Run);
    EXPECT_EQ(result.gameId, 7);
    EXPECT_EQ(result.jobId, "");
    EXPECT_TRUE(result.debug);
    EXPECT_EQ(result.ticket, "-tk");
    EXPECT_EQ(result.configPath, "c.json");
    EXPECT_EQ(result.packagePath, "p.bvpk");
    EXPECT_EQ(result.serverTicket, "st");

    ASSERT_TRUE(CommandLine::parse({"--join", "A-b-C-d-1"}, result, error));
    EXPECT_EQ(result.jobId, "A-b-C-d-1");
    EXPECT_EQ(result.gameId, 0);
    EXPECT_FALSE(result.debug);
}

TEST(CommandLine, UsageText) {
    const std::string expected =
        "Usage:\n"
        "  BrivelClient --run GAMEID [--debug] [--ticket TICKET]\n"
        "  BrivelClient --join JOBID [--debug] [--ticket TICKET]\n"
        "  BrivelClient --run GAMEID --ticket TICKET --server-ticket SERVERTICKET" + std::string(3, ' ') +
        "(temporary multiplayer)\n"
        "  BrivelClient --version\n"
        "  BrivelClient --debug" + std::string(20, ' ') + "(client self-diagnostics)\n"
        "  BrivelClient --debug --run GAMEID --package FILE.bvpk" + std::string(3, ' ') + "(local signed package)\n"
        "  --config FILE with any of these but --version" + std::string(3, ' ') +
        "(instead of config/client.json beside the program)\n";
    EXPECT_EQ(CommandLine::usage(), expected);
}

TEST(CommandLine, TicketsFromTheEnvironment) {
    std::map<std::string, std::string> env;
    auto getEnv = [&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    CommandLine cl;
    std::string error;

    env = {{"BRIVEL_AUTH_TICKET", "envtk"}, {"BRIVEL_SERVER_TICKET", "envst"}};
    ASSERT_TRUE(CommandLine::parse({"--run", "3"}, cl, error));
    ASSERT_TRUE(CommandLine::applyEnvironment(cl, getEnv, error)) << error;
    EXPECT_EQ(cl.ticket, "envtk");
    EXPECT_EQ(cl.serverTicket, "envst");

    // The command line wins; outside Run mode a server ticket in the environment is ignored.
    ASSERT_TRUE(CommandLine::parse({"--join", kJob, "--ticket", "cli"}, cl, error));
    ASSERT_TRUE(CommandLine::applyEnvironment(cl, getEnv, error));
    EXPECT_EQ(cl.ticket, "cli");
    EXPECT_EQ(cl.serverTicket, "");

    // Auth tickets of 4096 bytes or more are not taken; server tickets above 4096 are refused.
    env = {{"BRIVEL_AUTH_TICKET", std::string(4096, 'a')}, {"BRIVEL_SERVER_TICKET", std::string(4097, 's')}};
    ASSERT_TRUE(CommandLine::parse({"--run", "3"}, cl, error));
    EXPECT_FALSE(CommandLine::applyEnvironment(cl, getEnv, error));
    EXPECT_EQ(error, "Invalid server ticket in BRIVEL_SERVER_TICKET (longer than 4096 bytes)");
    EXPECT_EQ(cl.ticket, "");
    EXPECT_TRUE(cl.authTicketIgnored);

    env = {{"BRIVEL_AUTH_TICKET", std::string(4095, 'a')}, {"BRIVEL_SERVER_TICKET", std::string(4096, 's')}};
    ASSERT_TRUE(CommandLine::parse({"--run", "3"}, cl, error));
    ASSERT_TRUE(CommandLine::applyEnvironment(cl, getEnv, error));
    EXPECT_EQ(cl.ticket.size(), 4095u);
    EXPECT_FALSE(cl.authTicketIgnored);
    EXPECT_EQ(cl.serverTicket.size(), 4096u);
}

}  // namespace
}  // namespace brivel
