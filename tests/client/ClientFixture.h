#pragma once
// A per-test folder, a client configuration written into it, and the build's sample game.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/ClientProcess.h"
#include "platform/ApiConfig.h"

namespace brivel::test {

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a configuration file of that name into the test folder: the API settings, and the key
    // files (relative ones are below the program's folder). Returns its path.
    std::string writeConfig(const ApiConfig& api, const std::string& trustedKeys, const std::string& devKeys = "",
                            const std::string& name = "client.json");
    // Settings of a web API on 127.0.0.1 where nothing listens: every request is refused at once.
    static ApiConfig refusedApi();
    // A key file holding the build's development key, which signed the sample game.
    std::string devKeys() const { return BRIVEL_DEV_KEYS_PATH; }
    std::string samplePackage() const { return BRIVEL_SAMPLE_PACKAGE; }

    std::filesystem::path root;
    std::unique_ptr<ClientRun> client;
};

// For tests whose client opens its window: skipped without an X display.
class WindowClientFixture : public ClientFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ClientFixture::SetUp();
    }

    struct Played {
        bool closed = false;  // the window was closed once the line was logged
        std::string log;
    };
    // Plays `package` with the refused web API until its log holds `doneLine`, then closes the
    // window titled `title` as a player would; expects a clean end with no error logged.
    Played playUntilLogged(const std::string& package, const std::string& title, const std::string& doneLine,
                           std::chrono::seconds limit);
};

}  // namespace brivel::test
