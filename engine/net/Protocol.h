#pragma once

#include <cstdint>

namespace brivel {

// Protocol version sent in Hello.
constexpr uint32_t kProtocolVersion = 1;
// Client version text sent in Hello.
inline constexpr const char* kClientVersion = "0.2.0";
// Net id of the data model itself.
constexpr uint32_t kDataModelNetId = 0;

// Kinds of the messages a client sends (the first byte of each).
enum class ClientMessage : uint8_t {
    Hello = 1,
    FireServer = 2,
    InvokeServer = 3,
    InvokeResult = 4,
    CharacterState = 5,
    Pong = 6,
};

// Kinds of the messages a game server sends (the first byte of each).
enum class ServerMessage : uint8_t {
    Welcome = 0x40,
    Create = 0x41,
    SetProperties = 0x42,
    Reparent = 0x43,
    Destroy = 0x44,
    FireClient = 0x45,
    InvokeClient = 0x46,
    InvokeServerResult = 0x47,
    Transforms = 0x48,
    Ping = 0x49,
    Kick = 0x4A,
    SetLocalPlayer = 0x4B,
    Loaded = 0x4C,
};

}  // namespace brivel
