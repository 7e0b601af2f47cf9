// The readers of JSON from outside: the web API's answers (through a transport that returns the
// input as the body), avatar and item records, and the trusted key file. The first byte picks
// the reader, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ApiConfig.h"
#include "platform/ApiSession.h"
#include "platform/AvatarData.h"
#include "platform/BrivelApi.h"
#include "platform/GameInfo.h"
#include "platform/GameVersionInfo.h"
#include "platform/HttpClient.h"
#include "platform/ItemModel.h"
#include "platform/JobAssignment.h"
#include "platform/TrustedKeyStore.h"

namespace {

// Answers every request with 200 and the fuzzer's text.
class EchoHttpClient final : public brivel::HttpClient {
public:
    std::string body;
    brivel::HttpResponse send(const brivel::HttpRequest&) override {
        brivel::HttpResponse response;
        response.status = 200;
        response.body = body;
        return response;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    EchoHttpClient http;
    http.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string& text = http.body;
    brivel::ApiConfig config;
    config.baseUrl = "https://api.test";
    config.allowedDownloadHosts = {"cdn.test"};
    brivel::BrivelApi api(config, http);
    std::string error;
    bool ok = false;
    switch (data[0] % 9) {
        case 0: {
            brivel::ApiSession session;
            ok = api.authenticate("ticket", session, error);
            break;
        }
        case 1: {
            brivel::GameInfo game;
            ok = api.getGame(12, game, error);
            break;
        }
        case 2: {
            brivel::GameVersionInfo version;
            ok = api.getGameVersion(12, 3, version, error);
            break;
        }
        case 3: {
            brivel::JobAssignment assignment;
            ok = api.pollJobOutput("0123456789abcdef0123456789abcdef", assignment, error);
            break;
        }
        case 4: {
            brivel::AvatarData avatar;
            ok = api.getAvatarData(7, avatar, error, 1000);
            break;
        }
        case 5: {
            brivel::AvatarData avatar;
            ok = brivel::AvatarData::parse(text, avatar, error);
            break;
        }
        case 6: {
            brivel::ItemModel item;
            ok = brivel::ItemModel::parse(text, item, error);
            break;
        }
        case 7: {
            brivel::TrustedKeyStore keys;
            ok = keys.loadJson(text, error);
            break;
        }
        default: {
            std::string scripts;
            ok = api.getServerScripts(5, scripts, error, 1000);
            break;
        }
    }
    if (!ok && error.empty()) __builtin_trap();  // a failure always says why
    return 0;
}
