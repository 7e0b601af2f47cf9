// The client configuration file, "client.json", read from a real file as the programs read it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ClientConfig.h"

namespace {
std::string path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    path = "/tmp/brivel-fuzz-client-" + std::to_string(getpid()) + ".json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    brivel::ClientConfig config;
    std::string error;
    if (!config.load(path, error) && error.empty()) __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
