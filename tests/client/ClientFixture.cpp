#include "client/ClientFixture.h"

#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace brivel::test {

void ClientFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // One folder per test and test process: runs of the same test in other processes (another
    // build's suite, a repeat in parallel) would otherwise wipe this run's logs and output.
    root = std::filesystem::path(::testing::TempDir()) / ("client_tests-" + std::to_string(getpid())) /
           (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    client = std::make_unique<ClientRun>(root);
}

void ClientFixture::TearDown() {
    // A failed test leaves its folder for a look.
    if (HasFailure()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::remove(root.parent_path(), ignored);  // only once empty
}

ApiConfig ClientFixture::refusedApi() {
    ApiConfig api;
    api.baseUrl = "https://127.0.0.1:9";
    api.jobOutputBase = "https://127.0.0.1:9/job/output";
    api.gameServerUrl = "https://127.0.0.1:9";
    api.allowedDownloadHosts = {"127.0.0.1"};
    return api;
}

std::string ClientFixture::writeConfig(const ApiConfig& api, const std::string& trustedKeys, const std::string& devKeys,
                                       const std::string& name) {
    nlohmann::json config = {
        {"api",
         {{"baseUrl", api.baseUrl},
          {"jobOutputBase", api.jobOutputBase},
          {"gameServerUrl", api.gameServerUrl},
          {"allowedDownloadHosts", api.allowedDownloadHosts},
          {"requestTimeoutMs", api.requestTimeoutMs},
          {"jobPollIntervalMs", api.jobPollIntervalMs},
          {"jobTimeoutMs", api.jobTimeoutMs}}},
        {"graphics", {{"width", 640}, {"height", 360}, {"msaa", 1}, {"shadowMapSize", 512}}},
        {"security", {{"trustedKeysFile", trustedKeys}, {"devKeysFile", devKeys.empty() ? "none.json" : devKeys}}},
        {"cacheDirectory", (root / "cache").string()},
    };
    const std::string path = (root / name).string();
    std::ofstream(path) << config.dump(2);
    return path;
}

WindowClientFixture::Played WindowClientFixture::playUntilLogged(const std::string& package, const std::string& title,
                                                                 const std::string& doneLine,
                                                                 std::chrono::seconds limit) {
    const std::string config = writeConfig(refusedApi(), devKeys(), devKeys());
    bool closing = false;
    const ClientResult result = client->run(
        {"--debug", "--run", "1", "--package", package, "--config", config},
        [&](int pid) {
            if (client->log().find(doneLine) == std::string::npos) return false;
            const auto windows = findWindows(pid, title);
            closing = closing || (!windows.empty() && requestWindowClose(windows.front()));
            return closing;
        },
        limit);
    Played played{closing, client->log()};
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_EQ(played.log.find("[ERROR]"), std::string::npos) << played.log;
    return played;
}

}  // namespace brivel::test
