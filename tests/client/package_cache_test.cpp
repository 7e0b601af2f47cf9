// Published packages through the real HTTPS transport into the per-user cache and back out.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/PackageCache.h"
#include "core/Log.h"
#include "platform/BrivelApi.h"
#include "platform/ClientConfig.h"
#include "platform/CurlHttpClient.h"
#include "platform/FileBytes.h"
#include "platform/Package.h"
#include "platform/PackageContents.h"
#include "platform/TrustedKeyStore.h"
#include "platform/platform_temp_dir.h"
#include "support/http/FakeWebApi.h"

namespace fs = std::filesystem;

namespace brivel {
namespace {

struct LogLine {
    LogLevel level;
    std::string category;
    std::string message;
};

// Collects the process log's lines for the life of the object.
class LogCapture {
public:
    LogCapture() {
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, std::string(category), std::string(message)});
        });
    }
    ~LogCapture() { Log::setSink({}); }

    std::vector<std::string> messages(const std::string& prefix = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.category == "Client" && line.message.rfind(prefix, 0) == 0) found.push_back(line.message);
        return found;
    }
    bool has(LogLevel level, const std::string& message) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.level == level && line.category == "Client" && line.message == message) return true;
        return false;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

const std::map<std::string, std::string> kFiles = {{"place.json", "{\"services\":{}}"},
                                                   {"scripts/main.lua", "print('hello')"}};

class PackageCacheTest : public ::testing::Test {
protected:
    PackageCacheTest() {
        crypto::Ed25519Seed seed{};
        seed.fill(0x17);
        crypto::Ed25519PublicKey publicKey;
        Package::keyPairFromSeed(seed, secret_, publicKey);
        keys.keys.push_back({"test-key", {publicKey.begin(), publicKey.end()}});
        package = signedPackage(kFiles);
        web.publishGame(42, 3, package);
        appData = temp.path() / "Brivel";
    }

    bool obtain(PackageContents& contents, std::string& error, const TrustedKeyStore* store = nullptr) {
        return obtainPackage(api, config, store ? *store : keys, appData, 42, 3, contents, error);
    }
    std::string signedPackage(const std::map<std::string, std::string>& files) const {
        return Package::build(files, "test-key", secret_);
    }
    fs::path cacheFile() const { return appData / "cache" / "packages" / "42" / "3.bvpk"; }
    std::size_t requestsTo(const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : web.server().requests())
            if (request.path == path) ++count;
        return count;
    }
    static std::string readAll(const fs::path& path) {
        std::string bytes;
        EXPECT_TRUE(readFileBytes(path, bytes)) << path;
        return bytes;
    }
    // The names in the cache file's folder, so a left-behind temporary file shows.
    std::vector<std::string> cacheFolder() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(cacheFile().parent_path(), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    test::TempDir temp;
    test::FakeWebApi web;
    CurlHttpClient transport{"BrivelClient/0.2.0", false};
    BrivelApi api{web.config(), transport};
    ClientConfig config;
    TrustedKeyStore keys;
    std::string package;
    fs::path appData;
    LogCapture log;
    const std::string packagePath = "/packages/game42-v3.bvpk";
    const std::string versionPath = "/v1/games/42/versions/3";

private:
    crypto::Ed25519SecretKey secret_;
};

TEST_F(PackageCacheTest, DownloadsOnceThenServesFromTheCache) {
    PackageContents contents;
    std::string error;
    ASSERT_TRUE(obtain(contents, error)) << error;
    EXPECT_EQ(*contents.files, kFiles);
    EXPECT_EQ(contents.signingKeyId, "test-key");
    EXPECT_EQ(contents.sha512, Package::sha512Hex(package));
    EXPECT_EQ(readAll(cacheFile()), package);
    EXPECT_EQ(cacheFolder(), std::vector<std::string>{"3.bvpk"});
    EXPECT_TRUE(log.has(LogLevel::Info, "Downloading game package (" + std::to_string(package.size()) + " bytes)"));
    EXPECT_TRUE(log.has(LogLevel::Info, "Package verified (key 'test-key', 2 files)"));
    EXPECT_TRUE(log.messages("Using cached package").empty());
    EXPECT_EQ(requestsTo(packagePath), 1u);

    struct stat before {};
    ASSERT_EQ(::stat(cacheFile().c_str(), &before), 0);
    log.clear();
    PackageContents again;
    ASSERT_TRUE(obtain(again, error)) << error;
    EXPECT_EQ(*again.files, kFiles);
    EXPECT_TRUE(log.has(LogLevel::Info, "Using cached package " + cacheFile().string()));
    EXPECT_TRUE(log.messages("Downloading").empty());
    EXPECT_TRUE(log.has(LogLevel::Info, "Package verified (key 'test-key', 2 files)"));
    EXPECT_EQ(requestsTo(packagePath), 1u);  // no second download
    EXPECT_EQ(requestsTo(versionPath), 2u);  // the metadata is always asked for

    // Rewritten through a rename: a new file took the old one's name.
    struct stat after {};
    ASSERT_EQ(::stat(cacheFile().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(readAll(cacheFile()), package);
    EXPECT_EQ(cacheFolder(), std::vector<std::string>{"3.bvpk"});
}

TEST_F(PackageCacheTest, AnEntryWithoutThePublishedDigestIsDownloadedAgainAndReplaced) {
    std::string changed = package;
    changed[changed.size() / 2] ^= 0x01;
    const std::vector<std::pair<const char*, std::string>> entries = {
        {"one changed byte", changed},
        {"truncated", package.substr(0, package.size() - 1)},
        {"longer", package + "x"},
        {"empty", ""},
    };
    std::size_t downloads = 0;
    for (const auto& [name, bytes] : entries) {
        SCOPED_TRACE(name);
        fs::create_directories(cacheFile().parent_path());
        temp.write(fs::relative(cacheFile(), temp.path()).string(), bytes);
        log.clear();
        PackageContents contents;
        std::string error;
        ASSERT_TRUE(obtain(contents, error)) << error;
        EXPECT_EQ(requestsTo(packagePath), ++downloads);
        EXPECT_TRUE(log.messages("Using cached package").empty());
        EXPECT_EQ(readAll(cacheFile()), package);
        EXPECT_EQ(*contents.files, kFiles);
    }
}

TEST_F(PackageCacheTest, FailuresReturnTheSourceErrorAndLeaveTheCacheAlone) {
    PackageContents contents;
    std::string error;

    // Metadata of an unknown version: the web API's sentence, nothing downloaded or written.
    EXPECT_FALSE(obtainPackage(api, config, keys, appData, 42, 4, contents, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(appData / "cache"));

    // A package that is not the published one fails the reader's digest test.
    std::string other = package;
    other.back() ^= 0x01;
    web.addPackage("game42-v3.bvpk", other);
    error.clear();
    EXPECT_FALSE(obtain(contents, error));
    EXPECT_EQ(error, "Package integrity check failed: SHA-512 digest does not match the published value");
    EXPECT_FALSE(fs::exists(cacheFile()));

    // A good cache whose key is no longer trusted fails without a download and stays as it was.
    web.addPackage("game42-v3.bvpk", package);
    ASSERT_TRUE(obtain(contents, error)) << error;
    const auto downloads = requestsTo(packagePath);
    TrustedKeyStore otherKeys;
    otherKeys.keys.push_back({"other-key", std::vector<std::uint8_t>(32, 0x55)});
    error.clear();
    EXPECT_FALSE(obtain(contents, error, &otherKeys));
    EXPECT_EQ(error, cacheFile().string() + ": Package is signed by an untrusted key ('test-key')");
    EXPECT_EQ(requestsTo(packagePath), downloads);
    EXPECT_EQ(readAll(cacheFile()), package);
}

// A client killed while writing the cache leaves its temporary file behind; the next client to
// open the cache removes it. Files of writes that may still run, and all other files, stay.
TEST_F(PackageCacheTest, StaleTemporaryFilesAreRemovedWhenTheCacheIsOpened) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const fs::path folder = appData / "cache" / "packages" / "7";
    const std::string dead = "3.bvpk." + std::to_string(gone) + ".0.tmp";
    const std::string running = "3.bvpk." + std::to_string(getpid()) + ".5.tmp";
    const std::string stale = "2.bvpk." + std::to_string(getpid()) + ".6.tmp";
    for (const std::string& name : {dead, running, stale, std::string("3.bvpk"), std::string("notes.tmp"),
                                    std::string("x.bvpk.12.tmp")})
        temp.write(fs::relative(folder / name, temp.path()).string(), "bytes");
    fs::last_write_time(folder / stale, fs::file_time_type::clock::now() - std::chrono::hours(25));

    PackageContents contents;
    std::string error;
    ASSERT_TRUE(obtain(contents, error)) << error;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"3.bvpk", running, "notes.tmp", "x.bvpk.12.tmp"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(cacheFolder(), std::vector<std::string>{"3.bvpk"});
}

TEST_F(PackageCacheTest, AnUnwritableCacheOnlyWarns) {
    // The configured root is a file, so no folder can be made below it (whoever runs the test).
    const std::string root = temp.write("not-a-folder", "x");
    config.cacheDirectory = root;
    const fs::path file = fs::path(root) / "packages" / "42" / "3.bvpk";
    PackageContents contents;
    std::string error;
    ASSERT_TRUE(obtain(contents, error)) << error;
    EXPECT_EQ(*contents.files, kFiles);
    EXPECT_TRUE(log.has(LogLevel::Warn, "Could not cache the package at " + file.string()));
    EXPECT_TRUE(log.has(LogLevel::Info, "Package verified (key 'test-key', 2 files)"));
    EXPECT_FALSE(fs::exists(appData));
}

TEST_F(PackageCacheTest, TheConfiguredFolderHoldsTheCache) {
    EXPECT_EQ(packageCacheFile("/games/cache", 42, 3), fs::path("/games/cache/packages/42/3.bvpk"));
    EXPECT_EQ(packageCacheFile("cache", -7, 0), fs::path("cache/packages/-7/0.bvpk"));
    EXPECT_EQ(packageCacheRoot(config, "/home/u/Brivel"), fs::path("/home/u/Brivel/cache"));

    config.cacheDirectory = (temp.path() / "games" / "cache").string();
    PackageContents contents;
    std::string error;
    ASSERT_TRUE(obtain(contents, error)) << error;
    EXPECT_EQ(readAll(temp.path() / "games" / "cache" / "packages" / "42" / "3.bvpk"), package);
    EXPECT_FALSE(fs::exists(appData));
}

TEST_F(PackageCacheTest, ProgressIsLoggedOncePerTenthFromTenPercent) {
    // A package large enough to arrive in many pieces.
    std::map<std::string, std::string> files = kFiles;
    files["meshes/big.obj"] = std::string(3 << 20, 'v');
    const std::string big = signedPackage(files);
    web.publishGame(42, 3, big);

    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "no length");
        web.server().route("GET", "/packages/*", [&big, announced](const test::TestRequest&) {
            auto reply = test::TestReply::text(200, big);
            reply.length = announced ? test::TestReply::Length::Exact : test::TestReply::Length::None;
            return reply;
        });
        std::error_code ec;
        fs::remove_all(appData, ec);
        log.clear();
        PackageContents contents;
        std::string error;
        ASSERT_TRUE(obtain(contents, error)) << error;
        const auto lines = log.messages("Download ");
        if (!announced) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Download 100%");
        int lastTenth = 0;
        for (const auto& line : lines) {
            const int percent = std::stoi(line.substr(9));
            EXPECT_GE(percent, 10) << line;
            EXPECT_GT(percent / 10, lastTenth) << line;  // one line per tens bracket, rising
            lastTenth = percent / 10;
        }
    }
}

TEST_F(PackageCacheTest, ProgressCountsThePublishedSizeNotTheAnnouncedOne) {
    // The server announces and sends only the first half of the package.
    const std::string half = package.substr(0, package.size() / 2);
    web.server().route("GET", "/packages/*", [&half](const test::TestRequest&) {
        auto reply = test::TestReply::text(200, half);
        reply.length = test::TestReply::Length::Exact;
        return reply;
    });
    PackageContents contents;
    std::string error;
    ASSERT_FALSE(obtain(contents, error));
    EXPECT_EQ(error, "Package download: size mismatch (expected " + std::to_string(package.size()) + " bytes, got " +
                         std::to_string(half.size()) + ")");
    // The progress lines say how much of the package came: half, never all of it.
    const std::vector<std::string> lines = log.messages("Download ");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Download " + std::to_string(half.size() * 100 / package.size()) + "%");
    for (const std::string& line : lines) EXPECT_NE(line, "Download 100%");
}

TEST_F(PackageCacheTest, ClientsWritingAtOnceLeaveOneCompleteFile) {
    // Large enough for the writes to overlap; a reader watches the cache file meanwhile.
    std::map<std::string, std::string> files = kFiles;
    files["meshes/big.obj"] = std::string(2 << 20, 'v');
    package = signedPackage(files);
    web.publishGame(42, 3, package);
    PackageContents first;
    std::string error;
    ASSERT_TRUE(obtain(first, error)) << error;  // every client below rewrites a cached file

    constexpr int kClients = 4;
    std::atomic<int> running{kClients};
    std::vector<std::thread> clients;
    std::vector<int> results(kClients, 0);
    std::vector<std::string> errors(kClients);
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                PackageContents contents;
                results[i] += obtain(contents, errors[i]) ? 1 : 0;
            }
            --running;
        });
    int partialReads = 0;
    for (int reads = 0; reads < 10000 && running > 0; ++reads) {
        std::string seen;
        if (readFileBytes(cacheFile(), seen) && seen != package) ++partialReads;
    }
    for (auto& client : clients) client.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(results[i], 3) << errors[i];
    EXPECT_EQ(partialReads, 0);
    EXPECT_TRUE(log.messages("Could not cache").empty());
    EXPECT_EQ(requestsTo(packagePath), 1u);  // the file was never missing or partial
    EXPECT_EQ(readAll(cacheFile()), package);
    EXPECT_EQ(cacheFolder(), std::vector<std::string>{"3.bvpk"});
}

}  // namespace
}  // namespace brivel
