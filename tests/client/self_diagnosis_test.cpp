// The self-diagnosis of `BrivelClient --debug` against an installation laid out in a per-test folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ClientProcess.h"
#include "platform/platform_temp_dir.h"

namespace fs = std::filesystem;

namespace brivel {
namespace {

std::string row(bool passed, const char* label, const std::string& detail) {
    char head[64];
    std::snprintf(head, sizeof head, "[%s] %-22s ", passed ? " OK " : "FAIL", label);
    return head + detail;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
}

// A copy of the client in a program folder with the shipped core scripts and assets, a
// configuration, a key file and a per-user folder, all below one temporary folder.
class Installation {
public:
    Installation() : client(temp.path()) {
        fs::create_directories(programDir);
        // The client finds its folder through its own path: a link in the program folder, or a copy.
        const fs::path program = programDir / "BrivelClient";
        std::error_code linkError;
        fs::create_hard_link(BRIVEL_CLIENT_PATH, program, linkError);
        if (linkError) fs::copy_file(BRIVEL_CLIENT_PATH, program);
        client.program = program.string();
        for (const char* folder : {"lua", "assets"})
            fs::copy(fs::path(BRIVEL_PROGRAM_DIR) / folder, programDir / folder, fs::copy_options::recursive);
        writeConfig("{}");
    }

    void writeConfig(const std::string& json) { temp.write("client.json", json); }

    // Runs `BrivelClient --debug` as CI does (a null audio driver, software rendering); `changes`
    // adds to or overrides that environment. Without keys the trusted key file holds none.
    test::ClientResult run(bool withKeys = true, const std::map<std::string, std::string>& changes = {}) {
        const std::string key = "{\"id\":\"k1\",\"publicKey\":\"" + std::string(64, 'a') + "\"}";
        temp.write("app/config/trusted_keys.json", "{\"keys\":[" + (withKeys ? key : "") + "]}");
        client.environment["ALSOFT_DRIVERS"] = "null";
        client.environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
        client.environment["XDG_CACHE_HOME"] = (temp.path() / "xdg-cache").string();
        for (const auto& [name, value] : changes) client.environment[name] = value;
        return client.run({"--debug", "--config", configPath.string()});
    }

    // The thirteen rows expected of a run where every check passes; the OpenGL row's detail is
    // the adapter's name, which the test does not know.
    std::vector<std::string> passingRows() const {
        return {row(true, "Executable", programDir.string()),
                row(true, "Configuration", configPath.string()),
                row(true, "API", "https://api.brivel.net  (jobs: https://jobs.brivel.net/out/{key})"),
                row(true, "Signing keys", "1 trusted key(s) loaded (dev keys included in --debug)"),
                row(true, "Core scripts", (programDir / "lua").string()),
                row(true, "Built-in assets", "animations OK"),
                row(true, "Luau VM", "scripts execute"),
                row(true, "Physics (Bullet)", "rigid bodies simulate"),
                row(true, "OpenGL", ""),
                row(true, "Audio device", "output device opened"),
                row(true, "Networking (ENet)", "initialised"),
                row(true, "Package cache", (appData / "cache").string()),
                row(true, "Logs", (appData / "logs").string())};
    }

    test::TempDir temp;
    test::ClientRun client;
    const fs::path programDir = temp.path() / "app";
    const fs::path configPath = temp.path() / "client.json";
    const fs::path appData = temp.path() / "local" / "Brivel";
};

struct Report {
    std::vector<std::string> all;   // every line printed
    std::vector<std::string> rows;  // the check rows only, without the components' log lines
};

Report parse(const std::string& output) {
    Report report;
    report.all = lines(output);
    for (const auto& line : report.all)
        if (line.rfind("[ OK ] ", 0) == 0 || line.rfind("[FAIL] ", 0) == 0) report.rows.push_back(line);
    return report;
}

// Compares the rows; the OpenGL row of a pass is checked up to its adapter name.
void expectRows(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == row(true, "OpenGL", "")) {
            EXPECT_EQ(actual[i].rfind(expected[i], 0), 0u) << actual[i];
            EXPECT_GT(actual[i].size(), expected[i].size()) << "no adapter name";
        } else {
            EXPECT_EQ(actual[i], expected[i]);
        }
    }
}

TEST(SelfDiagnosis, EveryCheckPassesOnAWorkingInstallation) {
    Installation installation;
    installation.writeConfig(
        "{\"api\":{\"baseUrl\":\"https://api.brivel.net\",\"jobOutputBase\":\"https://jobs.brivel.net/out\"}}");
    const auto result = installation.run();
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errorOutput;
    const Report report = parse(result.output);
    // The start-up's own log lines come first.
    const auto header = std::find(report.all.begin(), report.all.end(), "BrivelClient 0.2.0 diagnostics");
    ASSERT_GE(report.all.end() - header, 17) << result.output;
    EXPECT_EQ(*(header + 1), "");
    expectRows(report.rows, installation.passingRows());
    EXPECT_EQ(report.all[report.all.size() - 2], "");
    EXPECT_EQ(report.all.back(), "All checks passed.");
    // The cache folder is the only change on disk, beside the start-up's log file: the renderer's
    // check keeps no compiled programs (the shader cache would be "Brivel/shadercache").
    EXPECT_TRUE(fs::is_directory(installation.appData / "cache"));
    EXPECT_EQ(installation.client.logFiles().size(), 1u);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(installation.appData)) made.push_back(entry.path().filename());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"cache", "logs"}));
}

// One failure (or a group) set up on a working installation, and the rows it changes.
struct FailureCase {
    const char* name;
    std::function<void(Installation&)> setUp;
    bool withKeys = true;
    std::map<std::string, std::string> environment;
    std::function<std::map<std::size_t, std::string>(const Installation&)> changedRows;
    int failures = 1;
};

class SelfDiagnosisFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SelfDiagnosisFailure, FailsItsRowsAndExitsWithOne) {
    const FailureCase& failure = GetParam();
    Installation installation;
    installation.writeConfig("{\"api\":{\"baseUrl\":\"https://api.brivel.net\",\"jobOutputBase\":\"https://jobs.brivel.net/out\"}}");
    if (failure.setUp) failure.setUp(installation);
    const auto result = installation.run(failure.withKeys, failure.environment);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const Report report = parse(result.output);
    auto expected = installation.passingRows();
    for (const auto& [index, text] : failure.changedRows(installation)) expected[index] = text;
    expectRows(report.rows, expected);
    ASSERT_FALSE(report.all.empty());
    EXPECT_EQ(report.all.back(), std::to_string(failure.failures) + " check(s) failed.");
}

std::string cacheFileFolder(const Installation& installation) {
    return (installation.temp.path() / "cache-is-a-file").string();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SelfDiagnosisFailure,
    ::testing::Values(
        FailureCase{"NoTrustedKeys", {}, false, {},
                    [](const Installation&) {
                        return std::map<std::size_t, std::string>{
                            {3, row(false, "Signing keys", "0 trusted key(s) loaded (dev keys included in --debug)")}};
                    }},
        FailureCase{"MissingCoreScript",
                    [](Installation& installation) { fs::remove(installation.programDir / "lua" / "Core" / "Animate.luau"); },
                    true, {},
                    [](const Installation&) {
                        return std::map<std::size_t, std::string>{
                            {4, row(false, "Core scripts", "core script missing: lua/Core/Animate.luau")}};
                    }},
        FailureCase{"MissingAssets",
                    [](Installation& installation) { fs::remove_all(installation.programDir / "assets"); },
                    true, {},
                    [](const Installation&) {
                        return std::map<std::size_t, std::string>{
                            {5, row(false, "Built-in assets", "core asset not found: animations/walk.json")}};
                    }},
        FailureCase{"BrokenAnimation",
                    [](Installation& installation) {
                        installation.temp.write("app/assets/animations/walk.json", "{\"name\":\"walk\"}");
                    },
                    true, {},
                    [](const Installation&) {
                        return std::map<std::size_t, std::string>{
                            {5, row(false, "Built-in assets", "Animation JSON requires a 'keyframes' array")}};
                    }},
        FailureCase{"NoAudioDevice", {}, true, {{"ALSOFT_DRIVERS", "no-such-driver"}},
                    [](const Installation&) {
                        return std::map<std::size_t, std::string>{
                            {9, row(false, "Audio device", "no output device (games will be silent)")}};
                    }},
        FailureCase{"NoOpenGL", {}, true, {{"GALLIUM_DRIVER", "no-such-driver"}},
                    [](const Installation&) {
                        return std::map<std::size_t, std::string>{
                            {8, row(false, "OpenGL", "OpenGL 3.3 is not available")}};
                    }},
        // No EGL vendor at all: the OpenGL row fails instead of the process ending.
        FailureCase{"NoEglVendor", {}, true, {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json"}},
                    [](const Installation&) {
                        return std::map<std::size_t, std::string>{
                            {8, row(false, "OpenGL", "OpenGL 3.3 is not available")}};
                    }},
        FailureCase{"CacheFolderImpossible",
                    [](Installation& installation) {
                        installation.temp.write("cache-is-a-file", "x");
                        installation.writeConfig("{\"api\":{\"baseUrl\":\"https://api.brivel.net\",\"jobOutputBase\":"
                                                 "\"https://jobs.brivel.net/out\"},\"cacheDirectory\":\"" +
                                                 cacheFileFolder(installation) + "/below\"}");
                    },
                    true, {},
                    [](const Installation& installation) {
                        return std::map<std::size_t, std::string>{
                            {11, row(false, "Package cache", cacheFileFolder(installation) + "/below")}};
                    }},
        FailureCase{"EverythingAtOnce",
                    [](Installation& installation) {
                        fs::remove_all(installation.programDir / "lua");
                        fs::remove_all(installation.programDir / "assets");
                    },
                    false, {{"ALSOFT_DRIVERS", "no-such-driver"}},
                    [](const Installation& installation) {
                        return std::map<std::size_t, std::string>{
                            {3, row(false, "Signing keys", "0 trusted key(s) loaded (dev keys included in --debug)")},
                            {4, row(false, "Core scripts", "missing directory " + (installation.programDir / "lua" / "Core").string())},
                            {5, row(false, "Built-in assets", "core asset not found: animations/walk.json")},
                            {9, row(false, "Audio device", "no output device (games will be silent)")}};
                    },
                    4}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brivel
