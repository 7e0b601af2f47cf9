#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "launcher/LauncherProcess.h"
#include "platform/platform_temp_dir.h"
#include "support/http/HttpsTestServer.h"
#include "support/process/ChildProcess.h"
#include "support/x11/X11Windows.h"

namespace brivel {
namespace {

using test::HttpsTestServer;
using test::LauncherFolder;
using test::TestReply;
using test::TestRequest;
using Json = nlohmann::json;

constexpr const char* kLaunchToken = "launch-token-1";
constexpr const char* kAuthTicket = "AUTH-TICKET-0123456789";
constexpr const char* kServerTicket = "SERVER-TICKET-abcdefghij";

// A web API and game-server host on one test server, and an installed launcher pointed at them.
class LaunchFlowTest : public ::testing::Test {
protected:
    test::TempDir temp;
    HttpsTestServer server;
    LauncherFolder folder{temp.path()};

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the launcher's window needs an X display (run under xvfb-run)";
        const Json config = {{"api", {{"baseUrl", server.url()}, {"gameServerUrl", server.url("/gs")},
                                      {"requestTimeoutMs", 5000}}}};
        temp.write("app/config/client.json", config.dump());
        tickets(kAuthTicket, kServerTicket);
        // The client writes its log, as the real one does.
        folder.environment["FAKE_CLIENT_LOG"] = "1";
    }

    // What sign-in and the server's ticket replies hand out.
    void tickets(const std::string& auth, const std::string& serverTicket) {
        server.route("GET", "/api/v1/GetAuthTicket", [auth](const TestRequest& request) {
            const std::string* header = request.header("Authorization");
            if (!header || *header != std::string("Bearer ") + kLaunchToken) return TestReply::json(401, R"({"error":"bad token"})");
            return TestReply::json(200, Json{{"ticket", auth}}.dump());
        });
        for (const char* action : {"/join", "/create/createticket"}) {
            server.route("POST", std::string("/gs/Getserver=42") + action, [serverTicket](const TestRequest&) {
                return TestReply::json(200, Json{{"serverTicket", serverTicket}}.dump());
            });
        }
        server.route("POST", "/gs/Getserver=42/create", [](const TestRequest&) { return TestReply::json(200, "{}"); });
        server.route("POST", "/gs/Getserver=42/delete", [](const TestRequest&) { return TestReply::json(200, "{}"); });
    }

    void players(int status, std::string body) {
        server.route("GET", "/gs/Getserver=42", [status, body](const TestRequest&) { return TestReply::json(status, body); });
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.method + " " + request.path);
        return out;
    }

    std::vector<Json> clientRecords() const {
        std::vector<Json> records;
        std::ifstream file(folder.recordFile());
        for (std::string line; std::getline(file, line);) records.push_back(Json::parse(line));
        return records;
    }

    // The client was started once, as the launcher should start it.
    void expectClientStarted() {
        const std::vector<Json> records = clientRecords();
        ASSERT_EQ(records.size(), 1u);
        const Json& record = records[0];
        EXPECT_EQ(record["argv"], Json::array({(folder.app() / "BrivelClient").string(), "--run", "42"}));
        EXPECT_EQ(record["cwd"], folder.app().string());
        EXPECT_EQ(record["BRIVEL_AUTH_TICKET"], kAuthTicket);
        EXPECT_EQ(record["BRIVEL_SERVER_TICKET"], kServerTicket);
        EXPECT_EQ(record["BRIVEL_WINDOW_SHOWN_FD"], "3");
        EXPECT_EQ(record["leakedDescriptors"], 0);
    }

    // No ticket is ever written whole to the log.
    void expectNoTicketInLog() {
        const std::string log = folder.log();
        for (const char* secret : {kLaunchToken, kAuthTicket, kServerTicket}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }

    bool logHas(const std::string& text) const { return folder.log().find(text) != std::string::npos; }
};

TEST_F(LaunchFlowTest, JoinsAServerWithPlayersAndStartsTheClient) {
    players(200, R"({"players":3})");
    const auto result = folder.run({std::string("brivel://play/42?token=") + kLaunchToken});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput << folder.log();
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/v1/GetAuthTicket", "GET /gs/Getserver=42",
                                                 "POST /gs/Getserver=42/join"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(*requests[i].header("Authorization"), std::string("Bearer ") + kAuthTicket);
    EXPECT_EQ(requests[2].body, R"({"placeId":42})");
    EXPECT_EQ(*requests[2].header("Content-Type"), "application/json");
    expectClientStarted();
    for (const char* line : {"Launch place 42", "Signing in...", "Finding a server...", "3 player(s) online -> join",
                             "Joining 3 players...", "Starting Brivel...", "game window is open"})
        EXPECT_TRUE(logHas(line)) << line;
    expectNoTicketInLog();
}

TEST_F(LaunchFlowTest, CreatesAServerWhenThereIsNoneOrItIsFull) {
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{{404, "{}"}, {200, "50"}}) {
        SCOPED_TRACE(body);
        players(status, body);
        server.clearRequests();
        std::filesystem::remove(folder.recordFile());
        const auto result = folder.run({std::string("brivel://42?token=") + kLaunchToken});
        EXPECT_EQ(result.exitCode, 0) << result.errorOutput << folder.log();
        EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/v1/GetAuthTicket", "GET /gs/Getserver=42",
                                                     "POST /gs/Getserver=42/create",
                                                     "POST /gs/Getserver=42/create/createticket"}));
        expectClientStarted();
    }
    EXPECT_TRUE(logHas("no server for this place yet"));
    EXPECT_TRUE(logHas("50 player(s) online -> create"));
    EXPECT_TRUE(logHas("server ticket: SERVER..."));
    EXPECT_TRUE(logHas("Server created - Server ticket SERVER..."));
    expectNoTicketInLog();
}

TEST_F(LaunchFlowTest, RemovesAnEmptyServerWithoutStartingTheClient) {
    players(200, R"({"server":{"currentPlayers":0}})");
    const auto result = folder.run({std::string("brivel://42?token=") + kLaunchToken});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput << folder.log();
    EXPECT_EQ(paths().back(), "POST /gs/Getserver=42/delete");
    EXPECT_TRUE(clientRecords().empty());
    EXPECT_TRUE(logHas("0 player(s) online -> delete"));
    EXPECT_TRUE(logHas("Empty server removed - Click Play again to start a new one."));
}

// How a test closes the launcher's window.
enum class CloseBy { Escape, CloseMark };

struct FailureCase {
    const char* name;
    std::string link;
    int status;  // of the server query
    std::string body;
    std::string clientExit;  // empty: the client shows its window
    std::string error;       // the whole logged line after the time stamp
    CloseBy closeBy = CloseBy::Escape;
    std::string authTicket = kAuthTicket;
    std::string serverTicket = kServerTicket;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LaunchFailureTest : public LaunchFlowTest, public ::testing::WithParamInterface<FailureCase> {};

// The launcher's shown window, or 0.
unsigned long launcherWindow(int pid) {
    const std::vector<unsigned long> windows = test::findWindows(pid, "Brivel");
    return windows.empty() ? 0 : windows.front();
}

// The process's command line as other local users see it.
std::string commandLineOf(int pid) {
    std::string text = test::readText("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// A failure stays on screen, reacting to input, until the user closes the window with Escape or
// the close mark; the launcher then ends with 1. Long server texts are cut before they reach the
// window and the log, and nothing of the launch token is left for other users to read.
TEST_P(LaunchFailureTest, ShowsTheFailureUntilClosed) {
    const FailureCase& c = GetParam();
    players(c.status, c.body);
    tickets(c.authTicket, c.serverTicket);
    folder.environment["FAKE_CLIENT_EXIT"] = c.clientExit;
    bool closed = false;
    std::string commandLine;
    bool cornersCut = false;
    const auto result = folder.run({c.link}, [&](int pid) {
        if (!logHas(c.error)) return false;
        const unsigned long window = launcherWindow(pid);
        if (!window || !test::windowShowsAFrame(window)) return false;
        commandLine = commandLineOf(pid);
        int width = 0, height = 0;
        EXPECT_TRUE(test::windowSize(window, width, height));
        cornersCut = !test::windowShapeContains(window, 0, 0) && !test::windowShapeContains(window, width - 1, 2) &&
                     test::windowShapeContains(window, width / 2, height / 2) &&
                     test::windowShapeContains(window, 0, height / 2);
        if (c.closeBy == CloseBy::Escape) {
            closed = test::sendKey(window, XK_Escape, true) && test::sendKey(window, XK_Escape, false);
        } else {
            // The close mark's centre, 25 by 22 pixels in from the top right corner at 96 dots per inch.
            const double scale = width / 420.0;
            closed = test::clickAt(window, width - static_cast<int>(25 * scale), static_cast<int>(22 * scale));
        }
        return closed;
    });
    ASSERT_TRUE(closed) << folder.log();
    EXPECT_EQ(result.exitCode, 1) << "the window did not close: " << result.errorOutput << folder.log();
    EXPECT_TRUE(cornersCut);
    EXPECT_EQ(commandLine.find(kLaunchToken), std::string::npos) << commandLine;
    const std::string log = folder.log();
    const std::size_t line = log.find(" " + c.error + "\n");
    EXPECT_NE(line, std::string::npos) << log.substr(0, 2000);
    expectNoTicketInLog();
}

const std::string kLink = std::string("brivel://42?token=") + kLaunchToken;
// "x" and 1000 two-byte characters: its 200th byte is the first half of a character.
std::string longError() {
    std::string text = "x";
    for (int i = 0; i < 1000; ++i) text += "\xc3\xa9";
    return text;
}
const std::string kLongError = longError();
const std::string kHugeError(900 * 1024, 'y');

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchFailureTest,
    ::testing::Values(
        FailureCase{"SignInRefused", "brivel://42", 200, "{}", "",
                    "ERROR: Sign-in failed (GetAuthTicket): HTTP 401: bad token"},
        FailureCase{"ServerQueryFails", kLink, 500, R"({"error":"boom"})", "",
                    "ERROR: Could not check the game server: HTTP 500: boom", CloseBy::CloseMark},
        // 2 KB of error text made each picture take longer than the window's tick, so that the
        // window stopped reading input; 900 KB took seconds a picture.
        FailureCase{"LongServerError", kLink, 500, Json{{"error", kLongError}}.dump(), "",
                    "ERROR: Could not check the game server: HTTP 500: " + kLongError.substr(0, 199)},
        FailureCase{"HugeServerError", kLink, 500, Json{{"error", kHugeError}}.dump(), "",
                    "ERROR: Could not check the game server: HTTP 500: " + kHugeError.substr(0, 200),
                    CloseBy::CloseMark},
        FailureCase{"NoPlayerCount", kLink, 200, R"({"players":3.0})", "",
                    "ERROR: The game server returned no player count."},
        FailureCase{"ClientEndsFirst", kLink, 200, "7", "3",
                    "ERROR: Brivel closed before it opened (exit code 3). See the client log.", CloseBy::CloseMark},
        // The client takes auth tickets of up to 4095 bytes and server tickets of up to 4096.
        FailureCase{"AuthTicketTooLong", kLink, 200, "7", "",
                    "ERROR: Sign-in failed: GetAuthTicket returned a ticket longer than 4095 bytes.",
                    CloseBy::Escape, std::string(4096, 'a')},
        FailureCase{"ServerTicketTooLong", kLink, 200, "7", "",
                    "ERROR: join returned a server ticket longer than 4096 bytes.", CloseBy::CloseMark, kAuthTicket,
                    std::string(4097, 's')}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// A client that ends before its window shows and left no log is not sent to "the client log":
// the failure says that it could not write one, and where.
TEST_F(LaunchFlowTest, AClientThatEndsWithoutALogIsSaidToHaveNone) {
    players(200, "7");
    const std::string logs = (temp.path() / "local" / "Brivel" / "logs").string();
    const struct {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"no log at all", [&] { folder.environment["FAKE_CLIENT_LOG"] = ""; }},
        // Another run's log does not count, nor an empty one of this run (a full disk).
        {"only another run's log", [&] {
             std::ofstream(temp.path() / "local" / "Brivel" / "logs" / "client-20250101-000000-1.log") << "other\n";
         }},
        {"an empty log", [&] { folder.environment["FAKE_CLIENT_LOG"] = "empty"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        folder.environment["FAKE_CLIENT_EXIT"] = "3";
        const std::string error =
            "ERROR: Brivel closed before it opened (exit code 3), and could not write its log in " + logs + ".";
        // The launcher's log keeps the lines of the cases before.
        const auto said = [&] {
            std::size_t count = 0;
            const std::string log = folder.log();
            for (std::size_t at = log.find(error); at != std::string::npos; at = log.find(error, at + 1)) ++count;
            return count;
        };
        const std::size_t before = said();
        const auto result = folder.runUntil({kLink}, [&] { return said() > before; });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(said(), before + 1) << folder.log();
    }
}

TEST_F(LaunchFlowTest, TheLogIsTheUsersAlone) {
    players(200, R"({"players":3})");
    const auto result = folder.run({kLink});
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput << folder.log();
    struct stat info {};
    ASSERT_EQ(stat(folder.logFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& path : {folder.logFile().parent_path(), folder.logFile().parent_path().parent_path()}) {
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
    }
    // A log an older launcher left readable by others is made private on the next line.
    chmod(folder.logFile().c_str(), 0644);
    EXPECT_EQ(folder.run({kLink}).exitCode, 0);
    ASSERT_EQ(stat(folder.logFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LaunchFlowTest, AMissingClientOrBadConfigurationStopsTheLaunch) {
    temp.write("app/config/client.json", "{not json");
    auto result = folder.runUntil({"brivel://42"}, [&] { return logHas("ERROR: Configuration error: "); });
    EXPECT_EQ(result.exitCode, 1);
    std::filesystem::remove(folder.app() / "BrivelClient");
    result = folder.runUntil({"brivel://42"}, [&] { return logHas("ERROR: BrivelClient was not found"); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(logHas("ERROR: BrivelClient was not found next to the launcher or in ../bin.")) << folder.log();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LaunchFlowTest, WithoutAUsableLinkItOnlyExplains) {
    folder.environment["DISPLAY"] = "";  // the explanation goes to stderr
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"brivel://42", "brivel://43"}, ""},
        {{"--register", "x"}, ""},
        {{"--REGISTER"}, "\n\n(not a brivel:// link)"},
        {{"brivel://42?token=a%0Ab"}, "\n\n(the link contains control characters)"},
    };
    for (const auto& [arguments, error] : cases) {
        const auto result = folder.run(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.errorOutput,
                  "Brivel: The Brivel launcher only runs when you press Play on the Brivel website." + error + "\n");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace brivel
