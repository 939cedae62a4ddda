#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

// The first `max_characters` characters of UTF-8 text (all of it when shorter), never ending
// inside a character. A byte that is not part of a character counts as one.
std::string_view Utf8Prefix(std::string_view text, size_t max_characters);

// Characters in UTF-8 text: the bytes that are not continuation bytes.
size_t Utf8CharacterCount(std::string_view text);

}  // namespace engine
