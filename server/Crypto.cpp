/*
 * Wraps libsodium, and OpenSSL for the broker's PBKDF2 hash, behind functions that take and return
 * C++ strings. Passwords get a slow salted hash, tokens a fast digest, and random bytes and
 * digests leave as hexadecimal through one helper. Init has to succeed before the rest is used.
 */
#include "server/Crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <vector>

namespace server::crypto {
namespace {

std::string Hex(const unsigned char* data, size_t size) {
    // sodium_bin2hex also writes a closing NUL, so the buffer has one byte more, dropped again
    // below: 16 bytes need 33 and give 32 characters.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

const std::string& DecoyHash() {
    // Made once, on first use, and shared by all threads. If hashing fails, the empty text is
    // kept.
    static const std::string hash = [] {
        const std::string password = RandomHex(16);
        return HashPassword(password).value_or(std::string());
    }();
    return hash;
}

}  // namespace

bool Init() {
    // sodium_init answers 1 when it has already run, so repeated calls succeed too.
    return sodium_init() >= 0;
}

std::optional<std::string> HashPassword(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kPasswordOps, kPasswordMemory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    // The string carries its own salt and cost settings, so verification needs nothing else.
    return std::string(out);
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    if (hash.empty()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void VerifyAgainstNothing(std::string_view password) {
    const std::string& decoy = DecoyHash();
    if (!decoy.empty()) (void)VerifyPassword(decoy, password);
}

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    return Hex(buffer.data(), buffer.size());
}

std::string TokenDigest(std::string_view token) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return Hex(digest, sizeof digest);
}

std::string BrokerLoginHash(std::string_view password) {
    // The plugin's own choices for the logins it makes.
    constexpr int kIterations = 101;
    unsigned char salt[12];
    unsigned char key[64];
    randombytes_buf(salt, sizeof salt);
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt,
                      kIterations, EVP_sha512(), sizeof key, key);
    const auto base64 = [](const unsigned char* data, size_t size) {
        // The encoded length includes the closing NUL, which the resize cuts off: the 12 salt
        // bytes take 17 and leave 16 characters.
        std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.find('\0'));
        return out;
    };
    return "\"password\": \"" + base64(key, sizeof key) + "\", \"salt\": \"" +
           base64(salt, sizeof salt) + "\", \"iterations\": " + std::to_string(kIterations);
}

uint32_t Uniform(uint32_t upper) {
    return randombytes_uniform(upper);
}

bool SecretEquals(std::string_view a, std::string_view b) {
    // Two empty texts do not match, so an unset secret cannot be met by an empty one.
    if (a.size() != b.size() || a.empty()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace server::crypto
