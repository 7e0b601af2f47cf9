#pragma once

#include <cstdint>
#include <string>

namespace brivel {

// One published version of a game: where its package lies and how to check it.
struct GameVersionInfo {
    std::int64_t gameId = 0;
    int version = 0;
    std::string packageUrl;         // absolute https URL on an allowed download host
    std::uint64_t packageSize = 0;  // exact size of the package file, 1 to 2^31 bytes
    std::string sha512;             // digest of the whole file, 128 lower-case hex digits
    std::string signingKeyId;       // the key the package reader must find among the trusted ones
};

}  // namespace brivel
