#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {
struct HttpResult;
}

// Checks of the texts an online match receives, apart from the screen that uses them.
namespace game::match_messages {

// The message type of a broker topic "dk_<user id>/<type>"; nothing unless the topic has
// exactly two levels.
std::optional<std::string> MessageTypeOf(std::string_view topic);

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD.
std::string DecodeUtf8(std::string_view bytes);

// An avatar code the game has a picture for: "dk" and 0..30, written plainly.
bool IsShippedAvatar(std::string_view code);

// The picture name of a sticker caption: lower case, blanks and "!" turned into "_".
std::string StickerPictureName(std::string_view caption);

// An answer saying that this device's session ended because the account signed in on another
// device: HTTP 401 with that status in its body.
bool SignedInElsewhere(const engine::HttpResult& result);

}  // namespace game::match_messages
