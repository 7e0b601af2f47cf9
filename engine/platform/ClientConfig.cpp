#include "platform/ClientConfig.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/FileBytes.h"
#include "platform/HttpUrl.h"
#include "platform/JsonNumbers.h"

namespace brivel {
namespace {

using nlohmann::json;

// The library's own type message for anything but an object.
const json& requireObject(const json& value) {
    if (!value.is_object()) (void)value.get<json::object_t>();
    return value;
}

// The library would read true as 1; a number key takes numbers only, refused with its own message.
const json& requireNumber(const json& value) {
    if (!value.is_number())
        throw json::type_error::create(302, "type must be number, but is " + std::string(value.type_name()), &value);
    return value;
}

// A fraction is cut toward zero; values outside int saturate instead of wrapping.
int toInt(const json& value) {
    return jsonInteger<int>(requireNumber(value));
}

void readInt(const json& section, const char* key, int& out) {
    if (const auto it = section.find(key); it != section.end()) out = toInt(*it);
}

void readDouble(const json& section, const char* key, double& out) {
    if (const auto it = section.find(key); it != section.end()) out = requireNumber(*it).get<double>();
}

template <typename T>
void readValue(const json& section, const char* key, T& out) {
    if (const auto it = section.find(key); it != section.end()) out = it->get<T>();
}

bool startsWithHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

}  // namespace

bool ClientConfig::load(const std::string& path, std::string& error) {
    std::string text;
    if (!readFileBytes(path, text)) {
        error = "cannot open " + path;
        return false;
    }
    try {
        const json doc = json::parse(text);
        requireObject(doc);

        if (const auto it = doc.find("api"); it != doc.end()) {
            const json& s = requireObject(*it);
            const bool hasBase = s.contains("baseUrl");
            readValue(s, "baseUrl", api.baseUrl);
            readValue(s, "jobOutputBase", api.jobOutputBase);
            readValue(s, "gameServerUrl", api.gameServerUrl);
            readInt(s, "requestTimeoutMs", api.requestTimeoutMs);
            readInt(s, "jobPollIntervalMs", api.jobPollIntervalMs);
            readInt(s, "jobTimeoutMs", api.jobTimeoutMs);
            readValue(s, "allowedDownloadHosts", api.allowedDownloadHosts);
            // A moved API server takes its job output and downloads with it unless told otherwise.
            if (hasBase && !s.contains("jobOutputBase"))
                api.jobOutputBase = api.baseUrl + "/job/output/server";
            if (hasBase && !s.contains("allowedDownloadHosts")) {
                api.allowedDownloadHosts.clear();
                // The transport's own parser, so the host compares equal to what downloads use:
                // lower case (host names are case-insensitive) and an IPv6 address without brackets.
                if (HttpUrl url; parseHttpUrl(api.baseUrl, url) && !url.host.empty())
                    api.allowedDownloadHosts.push_back(comparableHost(url));
            }
            // A zero time-out or interval would fail every request or spin the job wait.
            if (api.requestTimeoutMs < 1) api.requestTimeoutMs = 1;
            if (api.jobPollIntervalMs < 1) api.jobPollIntervalMs = 1;
        }
        if (const auto it = doc.find("graphics"); it != doc.end()) {
            const json& s = requireObject(*it);
            readInt(s, "width", width);
            readInt(s, "height", height);
            readValue(s, "fullscreen", fullscreen);
            readValue(s, "vsync", renderSettings.vsync);
            readInt(s, "msaa", renderSettings.msaa);
            if (s.contains("msaa")) renderSettings.msaaConfigured = true;
            readInt(s, "shadowMapSize", renderSettings.shadowMapSize);
        }
        if (const auto it = doc.find("audio"); it != doc.end())
            readDouble(requireObject(*it), "masterVolume", masterVolume);
        if (const auto it = doc.find("network"); it != doc.end())
            readInt(requireObject(*it), "connectTimeoutMs", connectTimeoutMs);
        if (const auto it = doc.find("security"); it != doc.end()) {
            const json& s = requireObject(*it);
            readValue(s, "trustedKeysFile", trustedKeysFile);
            readValue(s, "devKeysFile", devKeysFile);
        }
        readValue(doc, "cacheDirectory", cacheDirectory);
    } catch (const json::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
    if (!startsWithHttps(api.baseUrl) || !startsWithHttps(api.jobOutputBase) ||
        !startsWithHttps(api.gameServerUrl)) {
        error = path + ": API URLs must use https://";
        return false;
    }
    if (width < 320 || height < 240) {
        error = path + ": window size too small";
        return false;
    }
    return true;
}

}  // namespace brivel
