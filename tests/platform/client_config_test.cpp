#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/BrivelApi.h"
#include "platform/ClientConfig.h"
#include "platform/HttpClient.h"
#include "platform_temp_dir.h"

namespace brivel {
namespace {

TEST(ClientConfig, EmptyObjectGivesDefaults) {
    test::TempDir dir;
    const auto path = dir.write("client.json", "{}");
    ClientConfig config;
    std::string error;
    ASSERT_TRUE(config.load(path, error)) << error;

    EXPECT_EQ(config.api.baseUrl.rfind("https://", 0), 0u);
    EXPECT_EQ(config.api.gameServerUrl.rfind("https://", 0), 0u);
    EXPECT_EQ(config.api.jobOutputBase, config.api.baseUrl + "/job/output/server");
    ASSERT_EQ(config.api.allowedDownloadHosts.size(), 1u);
    EXPECT_EQ("https://" + config.api.allowedDownloadHosts[0], config.api.baseUrl);
    EXPECT_EQ(config.api.requestTimeoutMs, 20000);
    EXPECT_EQ(config.api.jobPollIntervalMs, 1000);
    EXPECT_EQ(config.api.jobTimeoutMs, 90000);
    EXPECT_EQ(config.renderSettings.msaa, 4);
    EXPECT_FALSE(config.renderSettings.msaaConfigured);
    EXPECT_EQ(config.renderSettings.shadowMapSize, 2048);
    EXPECT_TRUE(config.renderSettings.vsync);
    EXPECT_EQ(config.width, 1280);
    EXPECT_EQ(config.height, 720);
    EXPECT_FALSE(config.fullscreen);
    EXPECT_EQ(config.masterVolume, 1.0);
    EXPECT_EQ(config.connectTimeoutMs, 10000);
    EXPECT_EQ(config.trustedKeysFile, "config/trusted_keys.json");
    EXPECT_EQ(config.devKeysFile, "config/dev_keys.json");
    EXPECT_EQ(config.cacheDirectory, "");

    const ApiConfig copy(config.api);
    EXPECT_EQ(copy.allowedDownloadHosts, config.api.allowedDownloadHosts);
    EXPECT_EQ(copy.jobOutputBase, config.api.jobOutputBase);
}

struct ConfigCase {
    const char* name;
    std::string json;
    std::string error;  // empty: loads; else the text after "<path>" (a prefix when it ends with "type must ")
    std::function<void(const ClientConfig&)> check;
};

TEST(ClientConfig, FileTable) {
    const std::string urlFault = ": API URLs must use https://";
    const std::string sizeFault = ": window size too small";
    const std::vector<ConfigCase> cases = {
        {"partial graphics", R"({"graphics": {"width": 1920}})", "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.width, 1920);
             EXPECT_EQ(c.height, 720);
             EXPECT_EQ(c.renderSettings.msaa, 4);
             EXPECT_FALSE(c.renderSettings.msaaConfigured);
             EXPECT_FALSE(c.fullscreen);
         }},
        {"every key",
         R"({"api": {"baseUrl": "https://a.test", "jobOutputBase": "https://jobs.test/out",
                     "gameServerUrl": "https://gs.test", "requestTimeoutMs": 5, "jobPollIntervalMs": 6,
                     "jobTimeoutMs": 7, "allowedDownloadHosts": ["cdn.test"]},
             "graphics": {"width": 800, "height": 600, "fullscreen": true, "vsync": false, "msaa": 8,
                          "shadowMapSize": 4096},
             "audio": {"masterVolume": 0.25}, "network": {"connectTimeoutMs": 3000},
             "security": {"trustedKeysFile": "/etc/k.json", "devKeysFile": "d.json"},
             "cacheDirectory": "/tmp/cache", "unknown": {"x": 1}})",
         "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.api.baseUrl, "https://a.test");
             EXPECT_EQ(c.api.jobOutputBase, "https://jobs.test/out");
             EXPECT_EQ(c.api.gameServerUrl, "https://gs.test");
             EXPECT_EQ(c.api.requestTimeoutMs, 5);
             EXPECT_EQ(c.api.jobPollIntervalMs, 6);
             EXPECT_EQ(c.api.jobTimeoutMs, 7);
             EXPECT_EQ(c.api.allowedDownloadHosts, std::vector<std::string>{"cdn.test"});
             EXPECT_EQ(c.width, 800);
             EXPECT_EQ(c.height, 600);
             EXPECT_TRUE(c.fullscreen);
             EXPECT_FALSE(c.renderSettings.vsync);
             EXPECT_EQ(c.renderSettings.msaa, 8);
             EXPECT_TRUE(c.renderSettings.msaaConfigured);
             EXPECT_EQ(c.renderSettings.shadowMapSize, 4096);
             EXPECT_EQ(c.masterVolume, 0.25);
             EXPECT_EQ(c.connectTimeoutMs, 3000);
             EXPECT_EQ(c.trustedKeysFile, "/etc/k.json");
             EXPECT_EQ(c.devKeysFile, "d.json");
             EXPECT_EQ(c.cacheDirectory, "/tmp/cache");
         }},
        {"two download hosts", R"({"api": {"allowedDownloadHosts": ["a.test", "b.test"]}})", "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.api.allowedDownloadHosts, (std::vector<std::string>{"a.test", "b.test"}));
         }},
        {"no download hosts", R"({"api": {"allowedDownloadHosts": []}})", "",
         [](const ClientConfig& c) { EXPECT_TRUE(c.api.allowedDownloadHosts.empty()); }},
        {"moved base derives job output and host", R"({"api": {"baseUrl": "https://Api.Example.test:8443/root"}})", "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.api.jobOutputBase, "https://Api.Example.test:8443/root/job/output/server");
             EXPECT_EQ(c.api.allowedDownloadHosts, std::vector<std::string>{"api.example.test"});
         }},
        {"moved base on an IPv6 address", R"({"api": {"baseUrl": "https://[::1]:8443"}})", "",
         [](const ClientConfig& c) { EXPECT_EQ(c.api.allowedDownloadHosts, std::vector<std::string>{"::1"}); }},
        {"unparsable moved base allows no host", R"({"api": {"baseUrl": "https://"}})", "",
         [](const ClientConfig& c) { EXPECT_TRUE(c.api.allowedDownloadHosts.empty()); }},
        {"moved base keeps explicit hosts",
         R"({"api": {"baseUrl": "https://a.test", "allowedDownloadHosts": ["cdn.test"]}})", "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.api.allowedDownloadHosts, std::vector<std::string>{"cdn.test"});
             EXPECT_EQ(c.api.jobOutputBase, "https://a.test/job/output/server");
         }},
        {"time-out floors", R"({"api": {"requestTimeoutMs": 0, "jobPollIntervalMs": -5, "jobTimeoutMs": -1}})", "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.api.requestTimeoutMs, 1);
             EXPECT_EQ(c.api.jobPollIntervalMs, 1);
             EXPECT_EQ(c.api.jobTimeoutMs, -1);
         }},
        {"fraction cut toward zero", R"({"graphics": {"width": 1280.9, "msaa": -2.7}})", "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.width, 1280);
             EXPECT_EQ(c.renderSettings.msaa, -2);
         }},
        {"huge numbers saturate", R"({"graphics": {"width": 1e300, "shadowMapSize": 99999999999}, "network": {"connectTimeoutMs": -1e20}})",
         "",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.width, INT_MAX);
             EXPECT_EQ(c.renderSettings.shadowMapSize, INT_MAX);
             EXPECT_EQ(c.connectTimeoutMs, INT_MIN);
         }},
        {"smallest window", R"({"graphics": {"width": 320, "height": 240}})", "", nullptr},
        {"narrow window", R"({"graphics": {"width": 319}})", sizeFault, nullptr},
        {"short window", R"({"graphics": {"height": 239}})", sizeFault, nullptr},
        {"http base", R"({"api": {"baseUrl": "http://a.test"}})", urlFault, nullptr},
        {"capital scheme", R"({"api": {"baseUrl": "HTTPS://a.test"}})", urlFault, nullptr},
        {"game server scheme", R"({"api": {"gameServerUrl": "wss://gs.test"}})", urlFault, nullptr},
        {"job output scheme", R"({"api": {"jobOutputBase": "ftp://x"}})", urlFault, nullptr},
        {"url fault before size fault", R"({"graphics": {"width": 10}, "api": {"baseUrl": "http://a"}})", urlFault,
         nullptr},
        {"number for a boolean", R"({"graphics": {"fullscreen": 1}})", ": [json.exception.type_error.302] type must be boolean",
         nullptr},
        {"graphics is an array", R"({"graphics": [1280, 720]})", ": [json.exception.type_error.302] type must be object, but is array",
         nullptr},
        {"string for a number", R"({"audio": {"masterVolume": "loud"}})", ": [json.exception.type_error.302] type must be number",
         nullptr},
        {"boolean for a number", R"({"graphics": {"width": true}})",
         ": [json.exception.type_error.302] type must be number, but is boolean", nullptr},
        {"boolean for the volume", R"({"audio": {"masterVolume": false}})",
         ": [json.exception.type_error.302] type must be number, but is boolean", nullptr},
        {"host that is no string", R"({"api": {"allowedDownloadHosts": ["a", 2]}})", ": [json.exception.type_error.302] type must be string",
         nullptr},
        {"not JSON", R"({"graphics": )", ": [json.exception.parse_error.101]", nullptr},
        {"top level not an object", R"([1, 2])", ": [json.exception.type_error.302] type must be object, but is array",
         nullptr},
        {"members before a failure stay changed", R"({"api": {"jobTimeoutMs": 5}, "graphics": {"width": 999, "vsync": "no"}})",
         ": [json.exception.type_error.302] type must be boolean",
         [](const ClientConfig& c) {
             EXPECT_EQ(c.api.jobTimeoutMs, 5);
             EXPECT_EQ(c.width, 999);
         }},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write("client.json", c.json);
        ClientConfig config;
        std::string error;
        const bool ok = config.load(path, error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.substr(0, path.size() + c.error.size()), path + c.error);
        }
        if (c.check) c.check(config);
    }
}

// The host derived from a moved API server must pass the download check it is made for.
TEST(ClientConfig, DerivedHostAllowsDownloadsFromTheApiServer) {
    struct NoTransport : HttpClient {
        HttpResponse send(const HttpRequest&) override {
            ADD_FAILURE() << "nothing is sent";
            return {};
        }
    } transport;
    const struct {
        std::string baseUrl;
        std::string packageUrl;
        bool allowed;
    } cases[] = {
        {"https://Api.Example.test:8443/root", "https://api.example.TEST/p/1.bvpk", true},
        {"https://[::1]:8443", "https://[::1]:9000/p/1.bvpk", true},
        {"https://127.0.0.1:8443", "https://127.0.0.1/p/1.bvpk", true},
        {"https://a.test", "https://b.test/p/1.bvpk", false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseUrl);
        const auto path = dir.write("client.json", R"({"api": {"baseUrl": ")" + c.baseUrl + R"("}})");
        ClientConfig config;
        std::string error;
        ASSERT_TRUE(config.load(path, error)) << error;
        const BrivelApi api{config.api, transport};
        EXPECT_EQ(api.isAllowedDownloadUrl(c.packageUrl), c.allowed);
    }
}

TEST(ClientConfig, MissingFileAndFolder) {
    test::TempDir dir;
    ClientConfig config;
    std::string error;
    EXPECT_FALSE(config.load("no/such/client.json", error));
    EXPECT_EQ(error, "cannot open no/such/client.json");
    EXPECT_FALSE(config.load(dir.path().string(), error));
    EXPECT_EQ(error, "cannot open " + dir.path().string());

    // A pipe would block a reader forever; it is refused like a folder.
    const std::string fifo = (dir.path() / "client.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(config.load(fifo, error));
    EXPECT_EQ(error, "cannot open " + fifo);

    // A link to a real file is read through.
    const std::string real = dir.write("real.json", R"({"graphics": {"width": 1920}})");
    const std::string link = (dir.path() / "link.json").string();
    std::filesystem::create_symlink(real, link);
    EXPECT_TRUE(config.load(link, error)) << error;
}

}  // namespace
}  // namespace brivel
