#include "support/http/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace brivel::test {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "bad extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for subjectKey named commonName, signed by issuerKey (issuerCert null: itself).
Cert issue(EVP_PKEY* subjectKey, const char* commonName, EVP_PKEY* issuerKey, X509* issuerCert,
           bool authority, const char* altNames) {
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    check(cert != nullptr, "out of memory");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++ + static_cast<long>(getpid()) * 1000);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuerCert ? X509_get_subject_name(issuerCert) : name);
    X509* signer = issuerCert ? issuerCert : cert.get();
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing failed");
    return cert;
}

std::string certPem(X509* cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM writing failed");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string keyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM writing failed");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

struct Authority {
    Key key;
    Cert cert;
    std::string file;

    Authority() : key(newKey()), cert(issue(key.get(), "Brivel Test Authority", key.get(), nullptr, true, nullptr)) {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/brivel-test-ca-XXXXXX";
        const int fd = mkstemp(path.data());
        check(fd >= 0, "cannot create the authority file");
        const std::string pem = certPem(cert.get());
        const bool written = write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
        close(fd);
        check(written, "cannot write the authority file");
        file = path;
    }
    ~Authority() { std::remove(file.c_str()); }
};

std::mutex authorityMutex;

Authority& authority() {
    std::lock_guard<std::mutex> lock(authorityMutex);
    static Authority instance;
    return instance;
}

}  // namespace

TestCredentials makeTestCredentials(CertificateKind kind) {
    Key key = newKey();
    Cert cert;
    switch (kind) {
        case CertificateKind::Trusted:
            cert = issue(key.get(), "127.0.0.1", authority().key.get(), authority().cert.get(), false,
                         "IP:127.0.0.1,DNS:localhost");
            break;
        case CertificateKind::WrongHost:
            cert = issue(key.get(), "wrong.example", authority().key.get(), authority().cert.get(), false,
                         "DNS:wrong.example");
            break;
        case CertificateKind::Untrusted:
            cert = issue(key.get(), "127.0.0.1", key.get(), nullptr, false, "IP:127.0.0.1,DNS:localhost");
            break;
    }
    return {certPem(cert.get()), keyPem(key.get())};
}

const std::string& trustTestAuthority() {
    const std::string& file = authority().file;
    const char* current = std::getenv("SSL_CERT_FILE");
    if (!current || file != current) setenv("SSL_CERT_FILE", file.c_str(), 1);
    return file;
}

}  // namespace brivel::test
