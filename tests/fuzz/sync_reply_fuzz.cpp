// Replies of the temporary multiplayer host: the sync reply with its players, chat lines and owner
// commands (each command then checked as the client checks it), and the error body of a reply
// that ends the session.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "net/TempMultiplayer.h"
#include "script/host/OwnerScripts.h"

namespace {
// Any well-formed key: the signatures are checked for real, and fail.
constexpr const char* kKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    brivel::TempMultiplayer::Snapshot snapshot;
    std::string error;
    if (brivel::TempMultiplayer::parseSync(body, snapshot, error)) {
        std::set<std::string> nonces;
        for (const brivel::owner::OwnerScript& command : snapshot.commands) {
            std::string why;
            if (brivel::owner::verify(command, 1, 2, 1700000000, nonces, why, kKey)) __builtin_trap();
            if (why.empty()) __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();  // a failure always says why
    }
    brivel::TempMultiplayer::sessionEndMessage(body, "HTTP 403");
    return 0;
}
