#include "platform/Ids.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include <sodium.h>

#include "platform/Hex.h"

namespace brivel {
namespace {

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isJobIdChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// getrandom may return early when interrupted; small requests never do once the pool is ready,
// but loop anyway so no byte is left unfilled.
bool fillRandom(unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::string generateJobKey() {
    unsigned char bytes[32];
    if (!fillRandom(bytes, sizeof bytes)) {
        sodium_memzero(bytes, sizeof bytes);
        throw std::runtime_error("system random number generator unavailable");
    }
    std::string key = toHex(bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return key;
}

bool isValidJobKey(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!isLowerHexDigit(c)) return false;
    return true;
}

bool isValidJobId(const std::string& text) {
    if (text.size() < 8 || text.size() > 64) return false;
    for (char c : text)
        if (!isJobIdChar(c)) return false;
    return true;
}

bool parseGameId(const std::string& text, std::int64_t& id) {
    if (text.empty() || text.size() > 18) return false;
    std::int64_t value = 0;  // 18 digits never overflow 63 bits
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1) return false;
    id = value;
    return true;
}

}  // namespace brivel
