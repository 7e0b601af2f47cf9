// Stands in for BrivelClient in launcher tests. Writes its arguments, working folder and the
// launcher's variables as JSON lines to the file named by FAKE_CLIENT_RECORD and, with
// FAKE_CLIENT_LOG set, a log of its own where the client writes its log (an empty one for
// "empty", as on a full disk); then, unless
// FAKE_CLIENT_EXIT names an exit code, sends the "window shown" signal and stays a little while
// (FAKE_CLIENT_STAY_MS, default 0) as a client with a window would.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/UserFolder.h"
#include "platform/WindowShown.h"

namespace {

// A JSON string of the bytes, escaping what JSON needs.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? quoted(value) : "null";
}

}  // namespace

int main(int argc, char** argv) {
    std::string record = "{\"argv\":[";
    for (int i = 0; i < argc; ++i) record += (i ? "," : "") + quoted(argv[i]);
    record += "],\"cwd\":" + quoted(std::filesystem::current_path().string());
    for (const char* name : {"BRIVEL_AUTH_TICKET", "BRIVEL_SERVER_TICKET", "BRIVEL_WINDOW_SHOWN_FD"})
        record += ",\"" + std::string(name) + "\":" + variable(name);
    // Descriptors beyond the signal's that the launcher let through.
    int leaked = 0;
    for (int fd = 4; fd < 256; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++leaked;
    record += ",\"leakedDescriptors\":" + std::to_string(leaked) + "}";
    if (const char* path = std::getenv("FAKE_CLIENT_RECORD")) std::ofstream(path, std::ios::app) << record << "\n";

    if (const char* log = std::getenv("FAKE_CLIENT_LOG")) {
        const std::filesystem::path logs = brivel::userDataBase() / "Brivel" / "logs";
        std::filesystem::create_directories(logs);
        std::ofstream file(logs / ("client-20250101-000000-" + std::to_string(getpid()) + ".log"));
        if (std::string(log) != "empty") file << "starting\n";
    }
    if (const char* code = std::getenv("FAKE_CLIENT_EXIT")) return std::atoi(code);
    brivel::notifyWindowShown();
    if (const char* stay = std::getenv("FAKE_CLIENT_STAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(stay)));
    return 0;
}
