// URLs as the transport reads them: the parser that the download allow-list and the transport
// share. A URL that parses keeps its promises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/HttpUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    brivel::HttpUrl parsed;
    if (!brivel::parseHttpUrl(url, parsed)) return 0;
    if (parsed.scheme != "http" && parsed.scheme != "https") __builtin_trap();
    if (parsed.host.size() > 255 || parsed.port <= 0 || parsed.port > 65535) __builtin_trap();
    brivel::comparableHost(parsed);
    return 0;
}
