#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// SHA-512 and Ed25519 (RFC 8032, with SHA-512) over libsodium. Every function is thread-safe
// and initialises the library on first use.
namespace brivel::crypto {

using Sha512Digest = std::array<std::uint8_t, 64>;
using Ed25519Seed = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519SecretKey = std::array<std::uint8_t, 64>;  // the seed followed by the public key
using Ed25519Signature = std::array<std::uint8_t, 64>;

Sha512Digest sha512(const void* data, std::size_t size);

// Derives the key pair of a seed; the seed is left as it was.
void ed25519KeyPair(const Ed25519Seed& seed, Ed25519SecretKey& secretKey, Ed25519PublicKey& publicKey);

// Deterministic: the same key and message always give the same signature.
Ed25519Signature ed25519Sign(const void* message, std::size_t size, const Ed25519SecretKey& secretKey);

// True when the signature is valid for the message under the public key.
bool ed25519Verify(const void* message, std::size_t size, const std::uint8_t* signature,
                   const std::uint8_t* publicKey);

}  // namespace brivel::crypto
