#pragma once

#include <string>

namespace brivel::test {

// What a test server presents. Trusted: issued for 127.0.0.1 and localhost by the run's own
// authority. WrongHost: issued by that authority for another name. Untrusted: self-signed.
enum class CertificateKind { Trusted, WrongHost, Untrusted };

struct TestCredentials {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A fresh key and certificate of the given kind (P-256, valid from a day ago for a week).
TestCredentials makeTestCredentials(CertificateKind kind);

// The run's authority, made on first use and written to a temporary file removed at exit; sets
// SSL_CERT_FILE to that file, so clients created afterwards trust it and nothing else. Call it
// before any thread sends a request.
const std::string& trustTestAuthority();

}  // namespace brivel::test
