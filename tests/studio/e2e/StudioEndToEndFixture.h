#pragma once

// The real BrivelStudio on the virtual display, driven by automation files against the fake studio
// web API, and the real BrivelClient playing what it saved.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/ClientProcess.h"
#include "stb_image.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "support/process/ChildProcess.h"
#include "support/studio_api/FakeStudioApi.h"
#include "support/x11/X11Windows.h"

namespace studio::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline const std::string kStudio = std::string(BRIVEL_PROGRAM_DIR) + "/BrivelStudio";

struct StudioRun {
    int exitCode = -1;
    std::string errorOutput;
};

class StudioEndToEnd : public TempDataFolder {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        TempDataFolder::SetUp();
        platform.addAccount(kUser, "Ada");
    }

    // One studio run: signs in with the automation's verbs, runs `commands`, writes the screenshot
    // `shot` into the test's folder and quits.
    StudioRun studio(const std::vector<std::string>& commands, const std::string& shot) {
        return runScript(signedIn(commands), shot);
    }

    // One studio run of the automation file `script` as it is, with nobody signed in unless it
    // signs in; the screenshot `shot` goes into the test's folder.
    StudioRun runScript(const std::string& script, const std::string& shot) {
        return runStudio(script, shot, true, [](int) {}, 40s, {});
    }

    // One studio run as studio() makes it, without a screenshot: it runs on after its last command,
    // with `environment` changed, while `whileRunning` (called with its process id about every
    // 20 ms) acts on it, until it ends or `limit` passes. `name` names its files in the test's folder.
    StudioRun studioRunning(const std::vector<std::string>& commands, const std::string& name,
                            const std::function<void(int pid)>& whileRunning, std::chrono::seconds limit,
                            const std::map<std::string, std::string>& environment = {}) {
        return runStudio(signedIn(commands), name, false, whileRunning, limit, environment);
    }

    // The screenshot is a whole frame of the signed-in shell, not one flat colour.
    void expectShot(const std::string& shot) {
        std::string bytes;
        ASSERT_TRUE(readFile(folder / shot, bytes)) << shot;
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << shot;
        EXPECT_EQ(width, 1600);
        EXPECT_EQ(height, 900);
        std::set<unsigned int> colours;
        for (int at = 0; at < width * height; at += 7) {
            const unsigned char* p = pixels + static_cast<std::size_t>(at) * 3;
            colours.insert(static_cast<unsigned int>(p[0]) << 16 | p[1] << 8 | p[2]);
        }
        stbi_image_free(pixels);
        EXPECT_GT(colours.size(), 50u) << shot;
    }

    // Every log file of the studio's data folder, joined.
    std::string studioLogs() const {
        std::string all;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "logs", error)) {
            std::string text;
            readFile(entry.path(), text);
            all += text;
        }
        return all;
    }

    // Plays `game` in the real client's debug mode, which trusts the development key, until its log
    // holds `untilLine`; then closes the window. Returns the client's log.
    std::string playInClient(const std::filesystem::path& game, const std::string& untilLine,
                             std::chrono::seconds limit = 30s) {
        brivel::test::ClientRun client(folder / "client");
        const nlohmann::json config = {
            {"api",
             {{"baseUrl", "https://127.0.0.1:9"},
              {"jobOutputBase", "https://127.0.0.1:9/job/output"},
              {"gameServerUrl", "https://127.0.0.1:9"},
              {"allowedDownloadHosts", {"127.0.0.1"}},
              {"requestTimeoutMs", 2000},
              {"jobPollIntervalMs", 100},
              {"jobTimeoutMs", 2000}}},
            {"graphics", {{"width", 640}, {"height", 360}, {"msaa", 1}, {"shadowMapSize", 512}}},
            {"security", {{"trustedKeysFile", BRIVEL_DEV_KEYS_PATH}, {"devKeysFile", BRIVEL_DEV_KEYS_PATH}}},
            {"cacheDirectory", (folder / "client" / "cache").string()},
        };
        const std::filesystem::path configFile = folder / "client.json";
        std::ofstream(configFile) << config.dump(2);
        bool closed = false;
        const brivel::test::ClientResult played = client.run(
            {"--debug", "--run", "1", "--package", game.string(), "--config", configFile.string()},
            [&](int pid) {
                if (client.log().find(untilLine) == std::string::npos) return false;
                for (unsigned long window : brivel::test::findWindows(pid, "Untitled - Brivel")) {
                    closed = closed || brivel::test::requestWindowClose(window);
                }
                return closed;
            },
            limit);
        const std::string log = client.log();
        EXPECT_TRUE(closed) << log;
        EXPECT_EQ(played.exitCode, 0) << played.errorOutput;
        return log;
    }

    static constexpr std::int64_t kUser = 7;
    FakeStudioApi platform;

private:
    // The automation file that signs in with the automation's verbs, then runs `commands`.
    std::string signedIn(const std::vector<std::string>& commands) {
        // Escape closes the welcome screen every start shows, so that typed keys reach the shell.
        std::string script = "api:" + platform.baseUrl() + "\nsignin:brivel-studio://signin?token=" +
                             platform.issueLinkToken(kUser) + "\nkey:escape\n";
        for (const std::string& command : commands) script += command + "\n";
        return script;
    }

    StudioRun runStudio(const std::string& script, const std::string& name, bool shot,
                        const std::function<void(int pid)>& whileRunning, std::chrono::seconds limit,
                        const std::map<std::string, std::string>& environment) {
        const std::filesystem::path file = folder / (name + ".txt");
        std::string error;
        EXPECT_TRUE(writeFileAtomic(file, script, error)) << error;
        brivel::test::ChildProcess process;
        process.program = kStudio;
        process.environment = environment;
        process.environment["BRIVEL_STUDIO_AUTOMATION"] = file.string();
        if (shot) process.environment["BRIVEL_STUDIO_SCREENSHOT"] = (folder / name).string();
        process.environment["TEST_FOLDER"] = folder.string();
        process.output = folder / (name + ".out");
        process.errorOutput = folder / (name + ".err");
        StudioRun run;
        run.exitCode = process.run(whileRunning, limit);
        run.errorOutput = brivel::test::readText(process.errorOutput);
        return run;
    }
};

}  // namespace studio::test
