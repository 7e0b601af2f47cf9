// The client's start-up as a process: version, command-line errors and each failure's one message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "client/ClientFixture.h"
#include "platform/BrivelApi.h"
#include "platform/ClientConfig.h"
#include "platform/CommandLine.h"
#include "platform/CurlHttpClient.h"
#include "platform/FileBytes.h"
#include "platform/GameInfo.h"
#include "platform/Package.h"
#include "platform/TrustedKeyStore.h"
#include "support/http/FakeWebApi.h"
#include "support/http/TestCertificates.h"

namespace brivel::test {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        trustTestAuthority();
        // Failures go to standard error: no terminal and no display for a window.
        client->environment["DISPLAY"] = "";
        client->environment["WAYLAND_DISPLAY"] = "";
    }

    // A failed start: exit code 1, the message at ERROR in the log, and on standard error alone,
    // or as the log's line there with --debug (which writes the log to the console).
    void expectFailure(const ClientResult& result, const std::string& message, bool debug = false) {
        EXPECT_EQ(result.exitCode, 1) << result.errorOutput;
        if (debug) {
            EXPECT_NE(result.errorOutput.find(" [ERROR] [Client] " + message + "\n"), std::string::npos)
                << result.errorOutput;
        } else {
            EXPECT_EQ(result.errorOutput, "Brivel: " + message + "\n");
        }
        EXPECT_NE(client->log().find(" [ERROR] [Client] " + message + "\n"), std::string::npos) << client->log();
        EXPECT_FALSE(result.windowShown);
    }
};

TEST_F(StartupTest, VersionPrintsItsLineAndTouchesNothing) {
    for (const char* flag : {"--version", "-v"}) {
        const ClientResult result = client->run({flag, "--config", (root / "missing.json").string()});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, "BrivelClient 0.2.0\n");
        EXPECT_EQ(result.errorOutput, "");
    }
    EXPECT_FALSE(fs::exists(root / "local" / "Brivel"));
}

TEST_F(StartupTest, UnparsableCommandLineGivesTheUsageAndExitCode2) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "Nothing to do"},
        {{"--bogus"}, "Unknown argument '--bogus'"},
        {{"--run", "abc"}, "Invalid game id 'abc' (expected a positive integer)"},
        {{"--run", "5", "--package", "x.bvpk"}, "--package is only available together with --debug --run"},
        {{"--run", "5", "--version"}, "--run, --join and --version are mutually exclusive"},
    };
    for (const auto& c : cases) {
        const ClientResult result = client->run(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_EQ(result.errorOutput, "BrivelClient: " + c.error + "\n\n" + CommandLine::usage());
        EXPECT_EQ(result.output, "");
    }
    EXPECT_FALSE(fs::exists(root / "local" / "Brivel")) << "nothing is logged";
}

TEST_F(StartupTest, ConfigurationAndKeyFailures) {
    FakeWebApi web;
    const std::string emptyKeys = (root / "empty_keys.json").string();
    std::ofstream(emptyKeys) << R"({"keys": []})";
    const std::string badJson = (root / "bad.json").string();
    std::ofstream(badJson) << "{";
    const std::string missingKeys = (root / "missing_keys.json").string();

    ClientConfig parsed;
    std::string badJsonError;
    ASSERT_FALSE(parsed.load(badJson, badJsonError));

    const struct {
        std::string config;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {(root / "nowhere.json").string(), {"--run", "5"},
         "Configuration error: cannot open " + (root / "nowhere.json").string()},
        {badJson, {"--run", "5"}, "Configuration error: " + badJsonError},
        {writeConfig(web.config(), missingKeys, "", "a.json"), {"--run", "5"},
         "Trusted key store error: cannot open " + missingKeys},
        {writeConfig(web.config(), emptyKeys, "", "b.json"), {"--run", "5"},
         "No trusted package signing keys are configured (" + emptyKeys + ")."},
        // --debug without a development key file adds nothing.
        {writeConfig(web.config(), emptyKeys, "", "c.json"), {"--debug", "--run", "5", "--package", samplePackage()},
         "No trusted package signing keys are configured (" + emptyKeys + ")."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--config", c.config});
        const ClientResult result = client->run(args);
        SCOPED_TRACE(c.message);
        expectFailure(result, c.message, c.args[0] == "--debug");
    }
    EXPECT_EQ(web.server().requestCount(), 0u);
}

TEST_F(StartupTest, DebugAloneRunsTheSelfDiagnosisEvenWithoutKeys) {
    FakeWebApi web;
    const std::string emptyKeys = (root / "empty_keys.json").string();
    std::ofstream(emptyKeys) << R"({"keys": []})";
    client->environment["ALSOFT_DRIVERS"] = "null";
    const ClientResult result = client->run({"--debug", "--config", writeConfig(web.config(), emptyKeys)});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errorOutput;
    EXPECT_NE(result.output.find("BrivelClient 0.2.0 diagnostics\n\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[FAIL] Signing keys"), std::string::npos) << result.output;
    EXPECT_EQ(client->log().find("No trusted package signing keys"), std::string::npos);
    EXPECT_EQ(web.server().requestCount(), 0u);
}

TEST_F(StartupTest, LocalPackageFailures) {
    FakeWebApi web;
    // Signed with a key nobody trusts.
    crypto::Ed25519Seed seed{};
    seed.fill(7);
    crypto::Ed25519SecretKey secret{};
    crypto::Ed25519PublicKey pub{};
    Package::keyPairFromSeed(seed, secret, pub);
    const std::string stranger = (root / "stranger.bvpk").string();
    const std::string bytes = Package::build({{"place.json", "{}"}}, "stranger", secret);
    std::ofstream(stranger, std::ios::binary) << bytes;
    TrustedKeyStore keys;
    std::string error;
    ASSERT_TRUE(keys.loadFile(devKeys(), error)) << error;
    PackageContents contents;
    std::string refusal;
    ASSERT_FALSE(Package::open(bytes, keys, "", contents, refusal));

    const std::string config = writeConfig(web.config(), devKeys());
    const std::string missing = (root / "none.bvpk").string();
    const struct {
        std::string package;
        std::string message;
    } cases[] = {
        {missing, "Cannot read package " + missing},
        {stranger, stranger + ": " + refusal},  // the file that failed is named
    };
    for (const auto& c : cases) {
        const ClientResult result = client->run({"--debug", "--run", "5", "--package", c.package, "--config", config});
        SCOPED_TRACE(c.message);
        expectFailure(result, c.message, true);
    }
    EXPECT_EQ(web.server().requestCount(), 0u) << "a local package needs no web request";
}

TEST_F(StartupTest, SignInFailuresAndJoinsWithoutAnAccount) {
    FakeWebApi web;
    web.addUser("good-ticket-123456", "session-token-abcdef", 42, "Ann");
    web.publishGame(9, 3, "not a package", "dedicated", "dev");
    const std::string config = writeConfig(web.config(), devKeys());

    // The web API's own sentence for a refused ticket.
    CurlHttpClient http("test", false);
    BrivelApi api(web.config(), http);
    ApiSession session;
    std::string refused;
    ASSERT_FALSE(api.authenticate("wrong-ticket-999999", session, refused));
    const std::size_t before = web.server().requestCount();

    const ClientResult result = client->run({"--run", "9", "--ticket", "wrong-ticket-999999", "--config", config});
    expectFailure(result, refused);
    EXPECT_EQ(web.server().requestCount(), before + 1) << "nothing after the refused sign-in";
    EXPECT_EQ(client->log().find("wrong-ticket"), std::string::npos);

    const ClientResult join = client->run({"--join", "job-00000001", "--config", config});
    expectFailure(join, "Joining a server requires a signed-in Brivel account (provide --ticket or BRIVEL_AUTH_TICKET).");

    // The command line's ticket wins over the environment's.
    client->environment["BRIVEL_AUTH_TICKET"] = "wrong-ticket-999999";
    const ClientResult both = client->run({"--run", "77", "--ticket", "good-ticket-123456", "--config", config});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_NE(client->log().find("[INFO] [Client] Authenticated as Ann (42)\n"), std::string::npos) << client->log();
}

TEST_F(StartupTest, DedicatedGameWithoutSignInFailsAfterItsPackageIsCached) {
    FakeWebApi web;
    std::string package;
    ASSERT_TRUE(readFileBytes(samplePackage(), package));
    web.publishGame(12, 4, package, "dedicated", "dev");
    const std::string config = writeConfig(web.config(), devKeys());

    const ClientResult result = client->run({"--run", "12", "--config", config});
    expectFailure(result, "This game requires a signed-in Brivel account (provide --ticket or BRIVEL_AUTH_TICKET).");
    std::string cached;
    ASSERT_TRUE(readFileBytes(root / "cache" / "packages" / "12" / "4.bvpk", cached));
    EXPECT_EQ(cached, package);
    EXPECT_TRUE(web.jobKeys().empty()) << "no game server was asked for";
}

TEST_F(StartupTest, SignedInLogHoldsNoSecret) {
    FakeWebApi web;
    web.addUser("env-ticket-0123456789", "session-token-abcdef", 42, "Ann");
    const std::string config = writeConfig(web.config(), devKeys());
    client->environment["BRIVEL_AUTH_TICKET"] = "env-ticket-0123456789";

    // Game 77 is unknown: the start ends at its metadata, after the sign-in.
    GameInfo game;
    std::string missing;
    {
        CurlHttpClient http("test", false);
        BrivelApi api(web.config(), http);
        ASSERT_FALSE(api.getGame(77, game, missing));
    }
    const ClientResult result = client->run({"--run", "77", "--config", config});
    expectFailure(result, missing);

    const std::string log = client->log();
    EXPECT_NE(log.find("[INFO] [Client] BrivelClient 0.2.0 starting\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] [Client] Authenticated as Ann (42)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] [Client] Requesting metadata for game 77\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("env-ticket"), std::string::npos);
    EXPECT_EQ(log.find("session-token"), std::string::npos);

    const auto files = client->logFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(client-\d{8}-\d{6}-\d+\.log)")))
        << files[0];
    struct stat info{};
    ASSERT_EQ(stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A launcher that hands over a ticket the client cannot take sends the user to the client's log:
// the reason is there.
TEST_F(StartupTest, TicketsFromTheEnvironmentThatCannotBeTakenAreLogged) {
    FakeWebApi web;
    const std::string config = writeConfig(web.config(), (root / "missing_keys.json").string());
    client->environment["BRIVEL_SERVER_TICKET"] = std::string(4097, 's');
    ClientResult result = client->run({"--run", "5", "--config", config});
    EXPECT_EQ(result.exitCode, 2);
    const std::string message = "Invalid server ticket in BRIVEL_SERVER_TICKET (longer than 4096 bytes)";
    EXPECT_EQ(result.errorOutput, "Brivel: " + message + "\n");
    EXPECT_NE(client->log().find(" [ERROR] [Client] " + message + "\n"), std::string::npos) << client->log();

    client->environment["BRIVEL_SERVER_TICKET"] = "";
    client->environment["BRIVEL_AUTH_TICKET"] = std::string(4096, 'a');
    result = client->run({"--run", "5", "--config", config});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(client->log().find(
                  " [WARN] [Client] BRIVEL_AUTH_TICKET is longer than 4095 bytes; starting without signing in\n"),
              std::string::npos)
        << client->log();
    EXPECT_EQ(web.server().requestCount(), 0u);
}

// Two clients started in the same second with the same per-user folder keep a log each.
TEST_F(StartupTest, EveryRunHasALogOfItsOwn) {
    FakeWebApi web;
    const std::string config = writeConfig(web.config(), (root / "missing_keys.json").string());
    ChildProcess first{client->program, {"--debug", "--run", "5", "--config", config}, client->environment,
                       root / "first.txt", root / "first-errors.txt"};
    ChildProcess second = first;
    second.output = root / "second.txt";
    second.errorOutput = root / "second-errors.txt";
    int secondCode = -1;
    std::thread other([&] { secondCode = second.run({}, std::chrono::seconds(30)); });
    const int firstCode = first.run({}, std::chrono::seconds(30));
    other.join();
    EXPECT_EQ(firstCode, 1);
    EXPECT_EQ(secondCode, 1);
    const auto files = client->logFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& file : files) {
        const std::string text = readText(file);
        EXPECT_NE(text.find("[INFO] [Client] BrivelClient 0.2.0 starting\n"), std::string::npos) << file;
        EXPECT_NE(text.find("[ERROR] [Client] Trusted key store error: cannot open"), std::string::npos) << file;
    }
}

// A log that cannot be written is said on standard error, with where it was to be, even without
// a console; the start goes on without it.
TEST_F(StartupTest, ALogThatCannotBeWrittenIsSaidOnStandardError) {
    FakeWebApi web;
    const std::string missingKeys = (root / "missing_keys.json").string();
    const std::string config = writeConfig(web.config(), missingKeys);
    const fs::path local = root / "local";
    const std::string unshare = findProgram("unshare");
    // Whether this machine lets a process mount a file system of its own.
    const bool namespaces =
        !unshare.empty() && ChildProcess{unshare, {"-rm", "true"}, {}, root / "probe.txt", root / "probe-errors.txt"}
                                    .run({}, std::chrono::seconds(10)) == 0;
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool fullDisk;  // LOCALAPPDATA is a file system that is full
        std::string reason;
    } cases[] = {
        {"a file where the logs folder goes",
         [&] {
             fs::create_directories(local / "Brivel");
             std::ofstream(local / "Brivel" / "logs") << "not a folder";
         },
         false, "Not a directory"},
        {"a file where the per-user folder goes", [&] { std::ofstream(local / "Brivel") << "not a folder"; }, false,
         "Not a directory"},
        {"a full disk", [] {}, true, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fullDisk && !namespaces) {
            ADD_FAILURE() << "needs unshare with user and mount namespaces to make a full disk";
            continue;
        }
        fs::remove_all(local);
        fs::create_directories(local);
        c.prepare();
        ClientRun run = *client;
        if (c.fullDisk) {
            // A file system of 64 KiB at LOCALAPPDATA, filled up before the client starts.
            run.program = unshare;
            run.environment["FULL_DISK"] = local.string();
        }
        std::vector<std::string> args = {"--run", "5", "--config", config};
        if (c.fullDisk)
            args.insert(args.begin(), {"-rm", "sh", "-c",
                                       "mount -t tmpfs -o size=64k tmpfs \"$FULL_DISK\" &&"
                                       " (head -c 1048576 /dev/zero > \"$FULL_DISK/filler\") 2>/dev/null;"
                                       " exec \"$0\" \"$@\"",
                                       client->program});
        const ClientResult result = run.run(args);
        EXPECT_EQ(result.exitCode, 1) << result.errorOutput;
        // The start went on to its own failure, said after the log's.
        const std::string said = "BrivelClient: could not write the log to " + (local / "Brivel" / "logs").string() + "/client-";
        ASSERT_EQ(result.errorOutput.rfind(said, 0), 0u) << result.errorOutput;
        const std::size_t lineEnd = result.errorOutput.find('\n');
        ASSERT_NE(lineEnd, std::string::npos);
        const std::string line = result.errorOutput.substr(0, lineEnd);
        EXPECT_TRUE(std::regex_match(line.substr(said.size()), std::regex(R"(\d{8}-\d{6}-\d+\.log: )" + c.reason)))
            << line;
        EXPECT_EQ(result.errorOutput.substr(lineEnd + 1), "Brivel: Trusted key store error: cannot open " + missingKeys + "\n");
    }
}

TEST_F(StartupTest, LogFallsBackWithoutLocalAppData) {
    FakeWebApi web;
    const std::string config = writeConfig(web.config(), (root / "missing_keys.json").string());
    client->environment["LOCALAPPDATA"] = "";
    const ClientResult result = client->run({"--run", "5", "--config", config});
    EXPECT_EQ(result.exitCode, 1);
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(root / "data" / "Brivel" / "logs")) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(readText(logs[0]).find("Trusted key store error: cannot open"), std::string::npos);
}

}  // namespace
}  // namespace brivel::test

namespace brivel::test {
namespace {

// Without LOCALAPPDATA, XDG_DATA_HOME and HOME the per-user folder is the shared temporary
// folder's "Brivel", where another user could have planted a folder of links first.
class SharedFallbackTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) client->environment[name] = "";
        client->environment["TMPDIR"] = (root / "tmp").string();
        client->environment["ALSOFT_DRIVERS"] = "null";
        fs::create_directories(root / "tmp");
        // No web request is made: the start ends at the keys, the self-diagnosis makes none.
        const ApiConfig api = refusedApi();
        config = writeConfig(api, (root / "missing_keys.json").string(), "", "missing.json");
        diagnosisConfig = writeConfig(api, devKeys(), "", "diagnosis.json");
    }

    fs::path shared() const { return root / "tmp" / "Brivel"; }
    std::string config;
    std::string diagnosisConfig;
};

TEST_F(SharedFallbackTest, AFolderOfItsOwnIsMadeAndUsed) {
    const ClientResult result = client->run({"--run", "5", "--config", config});
    EXPECT_EQ(result.exitCode, 1);
    struct stat info {};
    for (const fs::path& folder : {shared(), shared() / "logs"}) {
        ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(shared() / "logs")) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(readText(logs[0]).find("Trusted key store error: cannot open"), std::string::npos);
}

TEST_F(SharedFallbackTest, AFolderOthersCanChangeIsRefused) {
    const fs::path elsewhere = root / "someone-elses";
    fs::create_directories(elsewhere / "logs");
    const struct {
        const char* name;
        std::function<void()> plant;
        std::string reason;
    } cases[] = {
        {"writable by others",
         [&] {
             fs::create_directories(shared());
             chmod(shared().c_str(), 0777);
         },
         shared().string() + " is writable by other users"},
        {"a link", [&] { fs::create_directory_symlink(elsewhere, shared()); },
         shared().string() + " is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(shared());
        c.plant();
        const ClientResult result = client->run({"--debug", "--config", diagnosisConfig});
        EXPECT_NE(result.errorOutput.find("[WARN] [Client] The shared per-user folder cannot be used (" + c.reason +
                                          "); no log file or package cache is kept.\n"),
                  std::string::npos)
            << result.errorOutput;
        EXPECT_NE(result.output.find("] Logs" + std::string(18, ' ') + " no log file\n"), std::string::npos)
            << result.output;
        // Without a console the refusal is said on standard error all the same: no log holds it.
        const ClientResult quiet = client->run({"--run", "5", "--config", config});
        EXPECT_EQ(quiet.errorOutput, "BrivelClient: The shared per-user folder cannot be used (" + c.reason +
                                         "); no log file or package cache is kept.\nBrivel: Trusted key store error: "
                                         "cannot open " + (root / "missing_keys.json").string() + "\n");
        EXPECT_TRUE(fs::is_empty(elsewhere / "logs"));
        EXPECT_FALSE(fs::exists(elsewhere / "cache"));
        if (!fs::is_symlink(shared())) {
            EXPECT_TRUE(fs::is_empty(shared()));
        }
    }
}

}  // namespace
}  // namespace brivel::test
