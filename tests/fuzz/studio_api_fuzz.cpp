// The studio web API's answers as its routes read them: an HTTPS server on 127.0.0.1 (the test
// authority, trusted through SSL_CERT_FILE) answers every request with a status and body taken
// from the input, and one route, picked by the first byte, reads the answer. Every route must
// come back with a value or a sentence, never with a crash or an exception.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "studio/online/api/StudioApi.h"
#include "support/http/HttpsTestServer.h"

namespace {

std::mutex replyMutex;
brivel::test::TestReply reply;

brivel::test::HttpsTestServer& server() {
    static brivel::test::HttpsTestServer* made = [] {
        auto* created = new brivel::test::HttpsTestServer();
        created->route("GET", "/**", [](const brivel::test::TestRequest&) {
            std::lock_guard lock(replyMutex);
            return reply;
        });
        for (const char* method : {"POST", "PATCH"}) {
            created->route(method, "/**", [](const brivel::test::TestRequest&) {
                std::lock_guard lock(replyMutex);
                return reply;
            });
        }
        return created;
    }();
    return *made;
}

template <class T>
void check(const studio::ApiResult<T>& result) {
    if (!result.ok && result.error.empty()) __builtin_trap();  // a failure always says why
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const int statuses[] = {200, 201, 202, 204, 400, 401, 404, 500};
    {
        std::lock_guard lock(replyMutex);
        reply = brivel::test::TestReply::json(statuses[data[1] % 8],
                                              std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    }
    brivel::test::HttpsTestServer& host = server();
    host.clearRequests();
    studio::StudioApi api;
    api.apiBase = host.url();
    api.gameServerBase = host.url();
    api.session.sessionToken = "session";
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 14) {
    case 0: check(api.getAuthTicket("link")); break;
    case 1: check(api.createSession("ticket")); break;
    case 2: check(api.refresh()); break;
    case 3: check(api.listGames()); break;
    case 4: check(api.createGame("Game", "dedicated", 10)); break;
    case 5: check(api.updateGame(7, nlohmann::json{{"name", "Renamed"}})); break;
    case 6: check(api.downloadSource(7, 0)); break;
    case 7: check(api.uploadVersion(7, "PK\x05\x06")); break;
    case 8: check(api.uploadStatus("upload")); break;
    case 9: check(api.publishVersion(7, 3)); break;
    case 10: check(api.listAssets("", 1, nullptr)); break;
    case 11: check(api.livePlayers(7)); break;
    case 12: check(api.uploadAsset("a.png", "texture", "A", "\x89PNG")); break;
    default: (void)studio::StudioApi::parseTicket(body); break;
    }
    return 0;
}
