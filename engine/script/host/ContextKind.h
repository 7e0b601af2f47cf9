#pragma once

namespace brivel {

// The script context a host runs: the server's scripts or one client's.
enum class ContextKind : int {
    Client = 0,
    Server = 1,
};

// The process log category of a context's script output and errors: "Server" or "Client".
inline const char* logCategory(ContextKind context) { return context == ContextKind::Server ? "Server" : "Client"; }

}  // namespace brivel
