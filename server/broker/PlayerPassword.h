#pragma once

#include <string>
#include <string_view>

namespace server::crypto {

// A player's broker password: the user id under a keyed BLAKE2b-128, hexadecimal. Derived, not
// stored, so every instance with the same key gives the same one, the database holds none and
// the broker's own plugin checks it without a login per player. libsodium must be initialised.
std::string BrokerPassword(std::string_view key, std::string_view user_id);

}  // namespace server::crypto
