#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::form {

using Fields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: letters, digits and "-._~" stay, a space becomes "+",
// every other byte "%XX", so "&", "=", "+", "%" and non-ASCII text arrive as typed.
std::string Encode(std::string_view value);
// "key=value" pairs joined by "&". Keys are encoded as well as values: plain words come out as
// they are, and any pair that Decode gives back survives a second trip.
std::string Join(const Fields& fields);
// The pairs of a body in their order. Nothing when a "%" is not followed by two hexadecimal
// digits; a pair without "=" has an empty value.
std::optional<Fields> Decode(std::string_view body);

}  // namespace engine::form
