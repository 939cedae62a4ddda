#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/broker/PlayerPassword.h"

// Password hashing, tokens and randomness, all from libsodium.
namespace server::crypto {

// Argon2id with the OWASP minimum: 19 MiB of memory and two passes.
inline constexpr unsigned long long kPasswordOps = 2;
inline constexpr size_t kPasswordMemory = 19u * 1024u * 1024u;

// Must succeed once before anything else here is used.
bool Init();

// The "$argon2id$..." string; nothing when memory runs out.
std::optional<std::string> HashPassword(std::string_view password);
bool VerifyPassword(const std::string& hash, std::string_view password);
// Spends the time of one verification without a stored hash, so an unknown e-mail answers as
// slowly as a wrong password.
void VerifyAgainstNothing(std::string_view password);

// `bytes` random bytes as lower-case hexadecimal.
std::string RandomHex(size_t bytes);
// The form in which tokens are stored: a keyless BLAKE2b-256 digest, hexadecimal.
std::string TokenDigest(std::string_view token);
// A password as mosquitto's dynamic security plugin stores it: the JSON members "password"
// (PBKDF2-SHA512, base64), "salt" (base64) and "iterations", without the braces.
std::string BrokerLoginHash(std::string_view password);
// Uniform in 0..upper-1.
uint32_t Uniform(uint32_t upper);
// Constant time for texts of equal length.
bool SecretEquals(std::string_view a, std::string_view b);

}  // namespace server::crypto
