/*
 * Computes a fixed-length password from a key and a user id, keeping no state.
 */
#include "server/broker/PlayerPassword.h"

#include <sodium.h>

namespace server::crypto {

std::string BrokerPassword(std::string_view key, std::string_view user_id) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(user_id.data()), user_id.size(),
                       reinterpret_cast<const unsigned char*>(key.data()), key.size());
    // 16 bytes make 32 digits; sodium_bin2hex also writes a closing zero, removed below.
    std::string out(sizeof digest * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), digest, sizeof digest);
    out.pop_back();
    return out;
}

}  // namespace server::crypto
