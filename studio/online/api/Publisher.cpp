#include "studio/online/api/Publisher.h"

#include <cstdint>
#include <map>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/HttpUrl.h"
#include "platform/Package.h"
#include "studio/online/api/ApiJson.h"
#include "studio/online/api/Http.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr int kShortTimeoutMs = 60000;
constexpr int kTransferTimeoutMs = 300000;
constexpr std::size_t kMinBodyBytes = 12;  // a header of 12 bytes at least

using Headers = std::map<std::string, std::string>;
using nlohmann::json;

// The steps of one run: its log, its result, and the failure that ends it.
class Run {
public:
    Run(std::vector<std::string>* log, std::mutex* lock) : log_(log), lock_(lock) {}

    void log(std::string line) {
        if (!log_) return;
        if (lock_) {
            std::lock_guard<std::mutex> guard(*lock_);
            log_->push_back(std::move(line));
        } else {
            log_->push_back(std::move(line));
        }
    }

    PublishResult fail(std::string message) {
        result.ok = false;
        result.error = std::move(message);
        log("FAILED: " + result.error);
        return result;
    }

    PublishResult result;

private:
    std::vector<std::string>* log_;
    std::mutex* lock_;
};

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The scheme, host and port a URL reaches, as the transport reads them; empty when it does not
// parse.
std::string originOf(const std::string& url) {
    brivel::HttpUrl parsed;
    if (url.empty() || !brivel::parseHttpUrl(url, parsed) || parsed.hasUserInfo) return {};
    return parsed.scheme + "://" + brivel::comparableHost(parsed) + ":" + std::to_string(parsed.port);
}

bool readInteger(const json& document, const char* key, std::int64_t& out, std::string& error) {
    const auto member = document.find(key);
    if (member == document.end() || !member->is_number_integer()) {
        error = std::string("\"") + key + "\" is missing or not an integer";
        return false;
    }
    if (member->is_number_unsigned() && member->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        error = std::string("\"") + key + "\" is out of range";
        return false;
    }
    out = member->get<std::int64_t>();
    return true;
}

bool readSize(const json& document, const char* key, std::uint64_t& out, std::string& error) {
    const auto member = document.find(key);
    if (member == document.end() || !member->is_number_integer() ||
        (!member->is_number_unsigned() && member->get<std::int64_t>() < 0)) {
        error = std::string("\"") + key + "\" is missing or not a non-negative integer";
        return false;
    }
    out = member->get<std::uint64_t>();
    return true;
}

bool readText(const json& document, const char* key, std::string& out, std::string& error) {
    const auto member = document.find(key);
    if (member == document.end() || !member->is_string()) {
        error = std::string("\"") + key + "\" is missing or not a string";
        return false;
    }
    out = member->get<std::string>();
    return true;
}

bool readObject(const std::string& body, json& document, std::string& error) {
    if (!api::parseJson(body, document)) {
        error = "the answer is not JSON";
        return false;
    }
    if (!document.is_object()) {
        error = "the answer is not a JSON object";
        return false;
    }
    return true;
}

// What the upload's answer says about the new version.
struct UploadAnswer {
    std::int64_t version = 0;
    std::string sha512;
    std::uint64_t packageSize = 0;
    std::string packageUrl;
    std::string signingKeyId;
};

bool readUploadAnswer(const std::string& body, UploadAnswer& answer, std::string& error) {
    json document;
    if (!readObject(body, document, error)) return false;
    if (!readInteger(document, "version", answer.version, error) || !readText(document, "sha512", answer.sha512, error) ||
        !readSize(document, "packageSize", answer.packageSize, error) ||
        !readText(document, "packageUrl", answer.packageUrl, error))
        return false;
    if (document.contains("signingKeyId") && !readText(document, "signingKeyId", answer.signingKeyId, error))
        return false;
    return true;
}

// The steps of a run, in order; the first failure ends it.
PublishResult publishSteps(const PublishRequest& request, Run& run) {
    const std::string base = withoutTrailingSlashes(request.apiBase);
    std::string refusal;
    if (!Http::isAllowedUrl(base, refusal)) return run.fail(refusal);
    if (request.ticket.empty())
        return run.fail("an auth ticket is required to publish (Publish > Publish Settings)");
    if (request.packageBody.size() < kMinBodyBytes || request.packageBody.compare(0, 4, "BVPK") != 0)
        return run.fail("internal error: no package body");

    // Sign in.
    run.log("Authenticating with " + base);
    std::string body;
    if (!api::writeJson(json{{"ticket", request.ticket}}, body))
        return run.fail("authentication failed: the auth ticket is not valid UTF-8");
    HttpResponse answer =
        Http::request("POST", base + "/v1/auth/session", {{"Content-Type", "application/json"}}, body, kShortTimeoutMs);
    if (answer.status != 200 || !answer.error.empty())
        return run.fail("authentication failed: " + Http::errorMessage(answer));
    json document;
    if (!api::parseJson(answer.body, document) || !document.is_object() || !document.contains("sessionToken") ||
        !document["sessionToken"].is_string())
        return run.fail("authentication response has no sessionToken");
    const Headers session = {{"Authorization", "Bearer " + document["sessionToken"].get<std::string>()}};
    const auto withSession = [&session](Headers headers) {
        headers.insert(session.begin(), session.end());
        return headers;
    };

    // Find or create the game.
    std::int64_t gameId = request.gameId;
    if (gameId > 0) {
        const std::string id = std::to_string(gameId);
        run.log("Checking game " + id);
        answer = Http::request("GET", base + "/v1/games/" + id, session, {}, kShortTimeoutMs);
        if (answer.status != 200 || !answer.error.empty())
            return run.fail("game " + id + ": " + Http::errorMessage(answer));
    } else {
        run.log("Creating game \"" + request.name + "\"");
        const json game = {{"name", request.name},
                           {"description", request.description},
                           {"serverMode", request.serverMode},
                           {"maxPlayers", request.maxPlayers}};
        if (!api::writeJson(game, body))
            return run.fail(
                "creating the game failed: the game's name, description or server mode is not valid UTF-8");
        answer = Http::request("POST", base + "/v1/games", withSession({{"Content-Type", "application/json"}}), body,
                               kShortTimeoutMs);
        if (answer.error.empty() && (answer.status == 404 || answer.status == 405))
            return run.fail(
                "the backend has no game creation route (POST /v1/games); see documentation/PUBLISHING_API.md");
        if ((answer.status != 200 && answer.status != 201) || !answer.error.empty())
            return run.fail("creating the game failed: " + Http::errorMessage(answer));
        json created;
        std::string unused;
        if (!api::parseJson(answer.body, created) || !created.is_object() ||
            !readInteger(created, "id", gameId, unused) || gameId <= 0)
            return run.fail("game creation response has no id");
    }
    const std::string id = std::to_string(gameId);
    run.result.gameId = gameId;

    // Upload the unsigned body.
    run.log("Uploading package (" + formatBytes(request.packageBody.size()) + ", SHA-512 " +
            request.packageSha512.substr(0, 16) + "...)");
    answer = Http::request("POST", base + "/v1/games/" + id + "/versions",
                           withSession({{"Content-Type", "application/vnd.brivel.bvpk-unsigned"},
                                        {"X-Brivel-Body-SHA512", request.packageSha512}}),
                           request.packageBody, kTransferTimeoutMs);
    if (answer.error.empty() && (answer.status == 404 || answer.status == 405))
        return run.fail(
            "the backend has no upload route (POST /v1/games/{id}/versions); see documentation/PUBLISHING_API.md");
    if ((answer.status != 200 && answer.status != 201) || !answer.error.empty())
        return run.fail("upload failed: " + Http::errorMessage(answer));
    UploadAnswer upload;
    std::string problem;
    if (!readUploadAnswer(answer.body, upload, problem)) return run.fail("unexpected upload response: " + problem);
    run.result.version = upload.version;
    run.result.sha512 = upload.sha512;
    run.result.packageSize = upload.packageSize;
    run.result.signingKeyId = upload.signingKeyId;
    const std::string version = std::to_string(upload.version);
    run.log("Backend signed version " + version + " with key '" + upload.signingKeyId + "'");

    // Read the version back.
    run.log("Verifying the published version");
    answer = Http::request("GET", base + "/v1/games/" + id + "/versions/" + version, session, {}, kShortTimeoutMs);
    if (answer.status != 200 || !answer.error.empty())
        return run.fail("published version is not retrievable: " + Http::errorMessage(answer));
    UploadAnswer record;
    json recordDocument;
    if (!readObject(answer.body, recordDocument, problem) || !readText(recordDocument, "sha512", record.sha512, problem) ||
        !readSize(recordDocument, "packageSize", record.packageSize, problem) ||
        !readText(recordDocument, "packageUrl", record.packageUrl, problem))
        return run.fail("unexpected version response: " + problem);
    if (record.sha512 != upload.sha512 || record.packageSize != upload.packageSize)
        return run.fail("version metadata does not match the upload response");
    run.result.packageUrl = record.packageUrl;

    // Download the signed package. The session goes only to the hosts this run was configured
    // with, never to a package store elsewhere.
    const std::string packageOrigin = originOf(record.packageUrl);
    const bool trustedHost = !packageOrigin.empty() &&
                             (packageOrigin == originOf(base) || packageOrigin == originOf(request.gameServerBase));
    answer = Http::request("GET", record.packageUrl, trustedHost ? session : Headers(), {}, kTransferTimeoutMs);
    if (answer.status != 200 || !answer.error.empty())
        return run.fail("package download failed: " + Http::errorMessage(answer));
    const std::string& package = answer.body;
    if (package.size() != upload.packageSize) return run.fail("downloaded package size differs from packageSize");
    if (brivel::Package::sha512Hex(package) != upload.sha512)
        return run.fail("downloaded package SHA-512 differs from the published digest");
    if (package.compare(0, request.packageBody.size(), request.packageBody) != 0)
        return run.fail("the signed package body differs from what Studio uploaded");

    // Check the signature as a player's client would.
    std::string keyId;
    const SignatureStatus status =
        Bvpk::verify(package, ProjectIO::clientConfigFile("trusted_keys.json"), std::string(), keyId);
    if (status == SignatureStatus::Invalid) return run.fail("the published package's signature does not verify");
    if (status == SignatureStatus::Unsigned) return run.fail("the published package is not signed");
    if (status == SignatureStatus::Trusted) {
        run.result.trusted = true;
        run.log("Signature verifies against BrivelClient's trusted keys");
    } else {
        run.log("Signed with '" + keyId +
                "', which is not in this client's trusted_keys.json (players' clients will reject it until that key "
                "is trusted)");
    }

    run.log("Published game " + id + " version " + version);
    run.result.ok = true;
    return run.result;
}

}  // namespace

Publisher::~Publisher() {
    if (worker_.joinable()) worker_.join();
}

void Publisher::start(PublishRequest request) {
    bool idle = false;
    if (!running_.compare_exchange_strong(idle, true)) return;
    if (worker_.joinable()) worker_.join();
    done_.store(false);
    {
        std::lock_guard<std::mutex> guard(lock_);
        log_.clear();
        result_ = PublishResult();
    }
    try {
        worker_ = std::thread([this, request = std::move(request)]() {
            PublishResult outcome = publishBlocking(request, &log_, &lock_);
            {
                std::lock_guard<std::mutex> guard(lock_);
                result_ = std::move(outcome);
            }
            done_.store(true);
            running_.store(false);
        });
    } catch (const std::system_error& failure) {
        // No thread, no run: finished at once, so a later start can try again.
        {
            std::lock_guard<std::mutex> guard(lock_);
            result_.error = std::string("cannot start publishing: ") + failure.what();
            log_.push_back("FAILED: " + result_.error);
        }
        done_.store(true);
        running_.store(false);
    }
}

std::vector<std::string> Publisher::progress() const {
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

PublishResult Publisher::result() const {
    std::lock_guard<std::mutex> guard(lock_);
    return result_;
}

PublishResult Publisher::publishBlocking(const PublishRequest& request, std::vector<std::string>* log,
                                         std::mutex* lock) {
    Run run(log, lock);
    try {
        return publishSteps(request, run);
    } catch (const std::exception& failure) {
        // Out of memory for a large package, most likely; the run ends like any other failure.
        return run.fail(std::string("internal error: ") + failure.what());
    }
}

}  // namespace studio
