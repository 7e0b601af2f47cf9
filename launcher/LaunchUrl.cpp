#include "launcher/LaunchUrl.h"

#include <algorithm>
#include <string_view>

#include "launcher/ControlCharacters.h"

namespace brivel::launcher {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i]) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool parseLaunchUrl(const std::string& url, LaunchRequest& request, std::string& error) {
    if (url.size() < 7 || !startsWithIgnoringCase(url, "brivel:")) {
        error = "not a brivel:// link";
        return false;
    }
    if (hasControlCharacter(url)) {
        error = "the link contains control characters";
        return false;
    }
    std::string_view rest(url);
    rest.remove_prefix(7);
    rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));

    std::string_view path = rest;
    std::string_view query;
    if (const size_t mark = rest.find('?'); mark != std::string_view::npos) {
        path = rest.substr(0, mark);
        query = rest.substr(mark + 1);
    }
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (startsWithIgnoringCase(path, "play/")) path.remove_prefix(5);

    if (path.empty() || path.size() > 18) {
        error = "the link has no place id";
        return false;
    }
    if (!std::all_of(path.begin(), path.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "invalid place id '" + std::string(path) + "'";
        return false;
    }
    std::int64_t id = 0;
    for (char c : path) id = id * 10 + (c - '0');
    if (id < 1) {
        request.placeId = 0;
        error = "invalid place id";
        return false;
    }

    std::string token = request.token;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view segment = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (segment.size() >= 6 && segment.substr(0, 6) == "token=")
            token = urlDecode(std::string(segment.substr(6)));
    }
    if (hasControlCharacter(token)) {
        error = "the link contains control characters";
        return false;
    }
    request.placeId = id;
    request.token = std::move(token);
    return true;
}

}  // namespace brivel::launcher
