#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Checks and transformations of the texts that players send.
namespace server::text {

// Length in UTF-16 code units, the unit the game counts names in; nothing for text that is not
// well-formed UTF-8.
std::optional<size_t> Utf16Length(std::string_view utf8);

// 6 to 13 UTF-16 code units of valid UTF-8 without control characters or "#": the name travels
// inside "##"-joined texts, where a "#" would let it forge the fields after it.
bool IsValidUsername(std::string_view name);
inline constexpr const char* kUsernameRule =
    "Username should be between 6 and 13 characters long, without \"#\".";

// One "@" with text on both sides, no blanks or control characters, at most 254 bytes.
bool IsPlausibleEmail(std::string_view email);

// At least 8 UTF-16 code units, as the game asks.
bool IsAcceptablePassword(std::string_view password);

// "dk0".."dk30", no leading zeros.
bool IsAvatarCode(std::string_view code);

// The parts between the separators, in order; "a##" gives "a" and "".
std::vector<std::string_view> Split(std::string_view text, std::string_view separator);

std::string EscapeHtml(std::string_view text);

}  // namespace server::text
