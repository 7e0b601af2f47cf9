#pragma once
// Reading the web API's and the game-server host's replies during a launch.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/HttpClient.h"

namespace brivel::launcher {

// Most bytes of a server's own text (its "error" string, or the start of its body) that reach the
// window and the log: a server may send any amount.
inline constexpr std::size_t kMaxServerTextBytes = 200;

// The text, cut to at most maxBytes without splitting a UTF-8 character.
std::string cutText(const std::string& text, std::size_t maxBytes);

// One line for the user about an unsuccessful exchange: the transport's error, or "HTTP <status>"
// with ": " and the body's "error" string or its start, either cut to kMaxServerTextBytes.
std::string describe(const HttpResponse& response);

// A ticket in a reply: a JSON string, the first of keys with a non-empty string value in the
// object or its "data" object, or a bare token of at most 4096 bytes (no blanks, quotes, angle
// brackets or braces) when the body is not JSON. A ticket holding a control character is no
// ticket. ticket is written only when one is found, except that a JSON string body is always
// copied.
bool extractTicket(const std::string& body, std::initializer_list<const char*> keys, std::string& ticket);

// A player count in a reply: a bare JSON integer, or under "players", "playerCount",
// "PlayerCount", "Players", "count" or "currentPlayers" (an integer, or an array counted) of the
// object, its "data" or its "server" object.
bool extractPlayerCount(const std::string& body, std::int32_t& count);

}  // namespace brivel::launcher
