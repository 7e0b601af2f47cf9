// The web API's and the game-server host's replies as the launcher reads them: tickets, player
// counts and the line that describes a failed exchange. The first byte picks the status.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/FlowReplies.h"
#include "platform/HttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string ticket;
    if (brivel::launcher::extractTicket(body, {"ticket", "authTicket", "token"}, ticket)) {
        for (unsigned char c : ticket)
            if (c < 0x20 || c == 0x7f) __builtin_trap();
    }
    std::int32_t count = 0;
    brivel::launcher::extractPlayerCount(body, count);
    brivel::HttpResponse response;
    response.status = 100 + data[0] * 2;
    response.body = body;
    if (data[0] == 0) {
        response.status = 0;
        response.error = "timed out";
    }
    brivel::launcher::describe(response);
    return 0;
}
