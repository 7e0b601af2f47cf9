#include "platform/Crypto.h"

#include <stdexcept>

#include <sodium.h>

namespace brivel::crypto {
namespace {

void ensureInitialised() {
    static const bool ready = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
        return true;
    }();
    (void)ready;
}

static_assert(crypto_hash_sha512_BYTES == 64);
static_assert(crypto_sign_ed25519_SEEDBYTES == 32 && crypto_sign_ed25519_PUBLICKEYBYTES == 32);
static_assert(crypto_sign_ed25519_SECRETKEYBYTES == 64 && crypto_sign_ed25519_BYTES == 64);

}  // namespace

Sha512Digest sha512(const void* data, std::size_t size) {
    ensureInitialised();
    Sha512Digest digest;
    crypto_hash_sha512(digest.data(), static_cast<const unsigned char*>(data), size);
    return digest;
}

void ed25519KeyPair(const Ed25519Seed& seed, Ed25519SecretKey& secretKey, Ed25519PublicKey& publicKey) {
    ensureInitialised();
    crypto_sign_ed25519_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
}

Ed25519Signature ed25519Sign(const void* message, std::size_t size, const Ed25519SecretKey& secretKey) {
    ensureInitialised();
    Ed25519Signature signature;
    crypto_sign_ed25519_detached(signature.data(), nullptr, static_cast<const unsigned char*>(message),
                                 size, secretKey.data());
    return signature;
}

bool ed25519Verify(const void* message, std::size_t size, const std::uint8_t* signature,
                   const std::uint8_t* publicKey) {
    ensureInitialised();
    return crypto_sign_ed25519_verify_detached(signature, static_cast<const unsigned char*>(message),
                                               size, publicKey) == 0;
}

}  // namespace brivel::crypto
