// Whole sessions: the studio's routes one after another against the fake platform, the
// direct-upload publisher's routes of the same fake, and the fake as a program of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "platform/Package.h"
#include "platform/PackageContents.h"
#include "platform/TrustedKeyStore.h"
#include "route_table.h"
#include "studio/online/api/SharedSession.h"
#include "studio/projects/Digest.h"
#include "studio/projects/Zip.h"
#include "support/http/TestCertificates.h"
#include "support/process/ChildProcess.h"

namespace studio::routes {
namespace {

namespace fs = std::filesystem;

// Every line that reaches the process log while it lives.
class LogCapture {
public:
    LogCapture() {
        brivel::Log::setSink([this](brivel::LogLevel, std::string_view category, std::string_view message) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::string(category) + " " + std::string(message));
        });
    }
    ~LogCapture() { brivel::Log::setSink(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The sign-in link on the fake's sign-in page.
std::string linkOnPage(const std::string& page) {
    const std::size_t start = page.find("brivel-studio://");
    if (start == std::string::npos) return {};
    return page.substr(start, page.find('"', start) - start);
}

void expectNoSecret(const std::vector<std::string>& lines, const std::vector<std::string>& secrets) {
    for (const std::string& line : lines)
        for (const std::string& secret : secrets)
            if (!secret.empty()) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
}

TEST(StudioSessionFlowTest, AWholeSessionFromSignInToErrorReport) {
    LogCapture log;
    FakeStudioApi fake;
    fake.addAccount(kUser, "Ada");
    fake.setUploadPolls(2);
    StudioApi api;
    api.apiBase = fake.baseUrl() + "/";
    api.gameServerBase = fake.baseUrl();

    // The browser's part: the sign-in page hands out a link that the shell passes on.
    const HttpResponse page = Http::request("GET", fake.baseUrl() + "/signin", {}, {}, 5000);
    ASSERT_EQ(page.status, 200);
    std::string linkToken;
    ASSERT_TRUE(StudioApi::parseSignInUrl(linkOnPage(page.body), linkToken));
    const ApiResult<StudioSession> signedIn = api.signInWithLaunchToken(linkToken);
    ASSERT_TRUE(signedIn.ok) << signedIn.error;
    EXPECT_EQ(signedIn.value.displayName, "Ada");
    api.session = signedIn.value;
    // The link works once.
    EXPECT_EQ(api.signInWithLaunchToken(linkToken).status, 401);

    ASSERT_TRUE(api.listGames().ok);
    EXPECT_TRUE(api.listGames().value.empty());
    const ApiResult<StudioGame> created = api.createGame("Obby", "singleplayer", 8);
    ASSERT_TRUE(created.ok) << created.error;
    const long long gameId = created.value.id;
    ASSERT_TRUE(api.updateGame(gameId, {{"description", "Jump!"}, {"maxWalkSpeed", 20}}).ok);

    // Publishing: upload the bundle, wait for the server, make the version live.
    const std::map<std::string, std::string> source = {{"place.json", "{\"format\":1,\"name\":\"Obby\"}"},
                                                       {"project.json", "{}"},
                                                       {"scripts/Main.luau", "print('hello')"}};
    std::string bundle, error;
    ASSERT_TRUE(Zip::write(source, bundle, error)) << error;
    const ApiResult<std::string> upload = api.uploadVersion(gameId, bundle);
    ASSERT_TRUE(upload.ok) << upload.error;
    const std::vector<TestRequest> sent = fake.server().requests();
    EXPECT_EQ(*sent.back().header("X-Brivel-Sha256"), sha256Hex(bundle));
    std::atomic<bool> cancel{false};
    const ApiResult<UploadStatus> ready = api.waitForUpload(upload.value, 10000, &cancel, 5);
    ASSERT_TRUE(ready.ok) << ready.error;
    EXPECT_EQ(ready.value.version, 1);
    const ApiResult<long long> live = api.publishVersion(gameId, ready.value.version);
    ASSERT_TRUE(live.ok) << live.error;
    EXPECT_EQ(live.value, 1);

    const ApiResult<std::vector<StudioGame>> games = api.listGames();
    ASSERT_EQ(games.value.size(), 1u);
    EXPECT_EQ(games.value[0].currentVersion, 1);
    EXPECT_EQ(games.value[0].description, "Jump!");
    EXPECT_EQ(games.value[0].maxWalkSpeed, 20);
    const ApiResult<std::map<std::string, std::string>> downloaded = api.downloadSource(gameId, 0);
    ASSERT_TRUE(downloaded.ok) << downloaded.error;
    EXPECT_EQ(downloaded.value, source);

    // What the studio published is a package a client accepts with the test's trusted keys.
    brivel::TrustedKeyStore keys;
    ASSERT_TRUE(keys.loadJson(fake.trustedKeysJson(), error)) << error;
    brivel::PackageContents contents;
    ASSERT_TRUE(brivel::Package::open(fake.versionPackage(gameId, 1), keys, "", contents, error)) << error;
    EXPECT_EQ(*contents.files, source);

    const ApiResult<PlatformAsset> asset =
        api.uploadAsset("Rock.png", "texture", "Rock", std::string("\x89PNG\r\n\x1a\n....", 12));
    ASSERT_TRUE(asset.ok) << asset.error;
    int next = -1;
    const ApiResult<std::vector<PlatformAsset>> assets = api.listAssets("texture", 1, &next);
    ASSERT_EQ(assets.value.size(), 1u);
    EXPECT_EQ(assets.value[0].contentId, asset.value.contentId);
    EXPECT_EQ(next, 0);

    fake.setLivePlayers(gameId, R"([{"userId":3,"name":"Cy"}])");
    EXPECT_EQ(api.livePlayers(gameId).value.size(), 1u);
    EXPECT_TRUE(api.shutdownServers(gameId).ok);
    EXPECT_EQ(api.livePlayers(gameId).status, 404);
    EXPECT_TRUE(api.reportError(gameId, 1, "runtime", "Workspace.Script:3: boom", "stack").ok);
    EXPECT_EQ(fake.errorReports().size(), 1u);

    // The session is renewed before it ends; the old token stops working.
    const ApiResult<StudioSession> renewed = api.refresh();
    ASSERT_TRUE(renewed.ok) << renewed.error;
    const std::string oldToken = api.session.sessionToken;
    EXPECT_EQ(api.listGames().status, 401);
    api.session = renewed.value;
    EXPECT_TRUE(api.listGames().ok);
    EXPECT_EQ(renewed.value.displayName, "Ada");

    // A session that ended cannot be renewed: the user signs in again.
    fake.expireSessions();
    const ApiResult<StudioSession> refused = api.refresh();
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.error, "Session refresh: your session has expired or is not valid. Sign in again.");

    expectNoSecret(log.lines(), {linkToken, signedIn.value.sessionToken, renewed.value.sessionToken, oldToken});
}

// The unsigned package body of `files`: a package signed with a throwaway key, without its
// signature block.
std::string unsignedBody(const std::map<std::string, std::string>& files) {
    brivel::crypto::Ed25519Seed seed{};
    brivel::crypto::Ed25519SecretKey secret{};
    brivel::crypto::Ed25519PublicKey ignored{};
    brivel::Package::keyPairFromSeed(seed, secret, ignored);
    const std::string keyId = "throwaway";
    const std::string package = brivel::Package::build(files, keyId, secret);
    return package.substr(0, package.size() - (5 + keyId.size() + 64));
}

TEST(StudioSessionFlowTest, CopiesSharingASessionFollowItsRefreshAndStopWhenItEnds) {
    FakeStudioApi fake;
    fake.addAccount(kUser, "Ada");
    StudioApi api;
    api.apiBase = fake.baseUrl();
    api.gameServerBase = fake.baseUrl();
    const ApiResult<StudioSession> signedIn = api.signInWithLaunchToken(fake.issueLinkToken(kUser));
    ASSERT_TRUE(signedIn.ok) << signedIn.error;
    api.shared = std::make_shared<SharedSession>(signedIn.value);
    // A copy made before the refresh, as a running job holds it.
    const StudioApi running = api;
    const ApiResult<StudioSession> renewed = api.refresh();
    ASSERT_TRUE(renewed.ok) << renewed.error;
    ASSERT_NE(renewed.value.sessionToken, signedIn.value.sessionToken);
    EXPECT_EQ(running.currentSession().sessionToken, renewed.value.sessionToken);
    EXPECT_EQ(running.currentSession().displayName, "Ada");
    EXPECT_TRUE(running.listGames().ok);
    // A copy that never shared the session keeps the token the server ended.
    StudioApi alone = api;
    alone.shared.reset();
    alone.session = signedIn.value;
    EXPECT_EQ(alone.listGames().status, 401);
    // Ended (signed out): the copies' requests carry no session, and are not sent again.
    api.shared->end();
    EXPECT_TRUE(running.currentSession().sessionToken.empty());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(running.listGames().status, 401);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(StudioSessionFlowTest, TheDirectUploadPublishersRoutes) {
    FakeStudioApi fake;
    fake.addAccount(kUser, "Ada");
    const std::string base = fake.baseUrl();
    const std::map<std::string, std::string> json = {{"Content-Type", "application/json"}};

    const HttpResponse session = Http::request("POST", base + "/v1/auth/session", json,
                                               nlohmann::json{{"ticket", fake.issueTicket(kUser)}}.dump(), 5000);
    ASSERT_EQ(session.status, 200);
    const std::string token = nlohmann::json::parse(session.body)["sessionToken"];
    std::map<std::string, std::string> auth = {{"Authorization", "Bearer " + token}};
    std::map<std::string, std::string> authJson = auth;
    authJson["Content-Type"] = "application/json";

    const HttpResponse created = Http::request(
        "POST", base + "/v1/games", authJson,
        R"({"description":"d","maxPlayers":10,"name":"Direct","serverMode":"dedicated"})", 5000);
    ASSERT_EQ(created.status, 201) << created.body;
    const long long id = nlohmann::json::parse(created.body)["id"];
    const std::string gamePath = "/v1/games/" + std::to_string(id);
    EXPECT_EQ(Http::request("GET", base + gamePath, auth, {}, 5000).status, 200);
    EXPECT_EQ(Http::request("GET", base + "/v1/games/999", auth, {}, 5000).status, 404);

    const std::map<std::string, std::string> files = {{"place.json", "{\"format\":1}"}};
    const std::string body = unsignedBody(files);
    const std::string digest = brivel::Package::sha512Hex(body);
    auto uploadHeaders = [&](std::string type, std::string sha) {
        std::map<std::string, std::string> headers = auth;
        headers["Content-Type"] = std::move(type);
        headers["X-Brivel-Body-SHA512"] = std::move(sha);
        return headers;
    };
    const std::string versions = base + gamePath + "/versions";
    EXPECT_EQ(Http::request("POST", versions, uploadHeaders("application/zip", digest), body, 5000).status, 415);
    EXPECT_EQ(Http::request("POST", versions, uploadHeaders("application/vnd.brivel.bvpk-unsigned", "00"), body, 5000)
                  .status,
              400);
    EXPECT_EQ(Http::request("POST", versions,
                            uploadHeaders("application/vnd.brivel.bvpk-unsigned", brivel::Package::sha512Hex("BVPK")),
                            "BVPK", 5000)
                  .status,
              400);
    EXPECT_EQ(Http::request("POST", versions, {{"Content-Type", "application/vnd.brivel.bvpk-unsigned"}}, body, 5000)
                  .status,
              401);

    const HttpResponse uploaded =
        Http::request("POST", versions, uploadHeaders("application/vnd.brivel.bvpk-unsigned", digest), body, 5000);
    ASSERT_EQ(uploaded.status, 201) << uploaded.body;
    const nlohmann::json answer = nlohmann::json::parse(uploaded.body);
    EXPECT_EQ(answer["version"], 1);
    EXPECT_EQ(answer["signingKeyId"], fake.keyId());

    const HttpResponse record =
        Http::request("GET", versions + "/" + std::to_string(answer["version"].get<int>()), auth, {}, 5000);
    ASSERT_EQ(record.status, 200);
    const nlohmann::json version = nlohmann::json::parse(record.body);
    EXPECT_EQ(version["sha512"], answer["sha512"]);
    EXPECT_EQ(version["packageSize"], answer["packageSize"]);

    const HttpResponse package = Http::request("GET", version["packageUrl"].get<std::string>(), {}, {}, 5000);
    ASSERT_EQ(package.status, 200);
    EXPECT_EQ(package.body.size(), answer["packageSize"].get<std::size_t>());
    EXPECT_EQ(brivel::Package::sha512Hex(package.body), answer["sha512"].get<std::string>());
    EXPECT_EQ(package.body.compare(0, body.size(), body), 0);
    brivel::TrustedKeyStore keys;
    std::string error;
    ASSERT_TRUE(keys.loadJson(fake.trustedKeysJson(), error)) << error;
    brivel::PackageContents contents;
    ASSERT_TRUE(brivel::Package::open(package.body, keys, answer["sha512"], contents, error)) << error;
    EXPECT_EQ(*contents.files, files);
    EXPECT_EQ(fake.currentVersion(id), 1);
}

TEST(StudioSessionFlowTest, TheFakeRunsAsAProgramAndPrintsNoSecret) {
    const fs::path folder = fs::temp_directory_path() / ("brivel-fake-api-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    brivel::test::ChildProcess child;
    child.program = std::string(BRIVEL_PROGRAM_DIR) + "/brivel_fake_studio_api";
    child.arguments = {"--account", "Grace", "--trusted-keys", (folder / "trusted_keys.json").string()};
    child.output = folder / "out.txt";
    child.errorOutput = folder / "err.txt";

    std::vector<std::string> secrets;
    bool signedIn = false;
    bool stopped = false;
    const int exitCode = child.run(
        [&](int pid) {
            if (stopped) return;
            const std::string output = brivel::test::readText(child.output);
            if (output.find("signin ") == std::string::npos) return;
            std::map<std::string, std::string> printed;
            std::istringstream lines(output);
            for (std::string line; std::getline(lines, line);)
                printed[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
            // The program's own authority; this process trusts its own again afterwards.
            setenv("SSL_CERT_FILE", printed["certificate"].c_str(), 1);
            StudioApi api;
            api.apiBase = printed["api"];
            const HttpResponse page = Http::request("GET", printed["signin"], {}, {}, 5000);
            std::string link;
            if (StudioApi::parseSignInUrl(linkOnPage(page.body), link)) {
                const ApiResult<StudioSession> session = api.signInWithLaunchToken(link);
                api.session = session.value;
                signedIn = session.ok && session.value.displayName == "Grace" && api.listGames().ok;
                secrets = {link, session.value.sessionToken};
            }
            brivel::test::trustTestAuthority();
            ::kill(pid, SIGTERM);
            stopped = true;
        },
        std::chrono::seconds(20));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(signedIn);
    const std::string output = brivel::test::readText(child.output);
    EXPECT_NE(output.find("port "), std::string::npos);
    EXPECT_NE(output.find("certificate "), std::string::npos);
    brivel::TrustedKeyStore keys;
    std::string error;
    EXPECT_TRUE(keys.loadJson(brivel::test::readText(folder / "trusted_keys.json"), error)) << error;
    EXPECT_EQ(keys.keys.size(), 1u);
    expectNoSecret({output, brivel::test::readText(child.errorOutput)}, secrets);
    // The authority file goes with the program.
    const std::size_t at = output.find("certificate ");
    EXPECT_FALSE(fs::exists(output.substr(at + 12, output.find('\n', at) - at - 12)));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace studio::routes
