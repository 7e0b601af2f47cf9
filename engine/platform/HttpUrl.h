#pragma once

#include <string>

namespace brivel {

// The parts of an absolute http or https URL, as the transport reads it.
struct HttpUrl {
    std::string scheme;  // "http" or "https", lower-case
    std::string host;    // as the transport reads it: percent-escapes decoded, IPv4 numbers in
                         // dotted form ("127.1" -> "127.0.0.1"), IPv6 literals in brackets
    std::string writtenHost;  // exactly as the URL's text has it
    int port = 0;        // the scheme's default when the URL names none
    bool hasUserInfo = false;  // a user name or password before "@", even an empty one
};

// Reads url with the same parser the transport sends with, so a check made on the result holds
// for the request. False for malformed URLs, schemes other than http and https, a host longer
// than 255 bytes, port 0, a path longer than 4095 bytes or a query and fragment longer than 2047
// bytes.
bool parseHttpUrl(const std::string& url, HttpUrl& out);

// The host as download hosts are compared: ASCII letters lower-cased, an IPv6 address without
// its brackets.
std::string comparableHost(const HttpUrl& url);

}  // namespace brivel
