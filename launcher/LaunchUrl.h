#pragma once

#include <cstdint>
#include <string>

namespace brivel::launcher {

// What a "brivel:" link asks for: the place to play and the one-time launch token.
struct LaunchRequest {
    std::int64_t placeId = 0;  // 1 or more after a successful parse
    std::string token;         // decoded; empty when the link carries none
};

// Reads "brivel://<id>", "brivel://play/<id>" or "brivel:<id>" (any number of slashes after the
// colon and at the end) with an optional query whose "token=" parameter sets the token (the last
// one wins). On false, error is one of "not a brivel:// link", "the link has no place id",
// "invalid place id '<id text>'", "invalid place id" or, for a link or token holding a control
// character, "the link contains control characters". Never throws; keeps no state.
bool parseLaunchUrl(const std::string& url, LaunchRequest& request, std::string& error);

// Decodes "%XX" (either case) and "+" as a space; any other byte, including a "%" without two
// hexadecimal digits after it, is copied. The result may hold any byte values.
std::string urlDecode(const std::string& text);

}  // namespace brivel::launcher
