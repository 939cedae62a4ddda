/*
 * Finds character boundaries in UTF-8 by looking for continuation bytes, those whose top two bits
 * are 10.
 */
#include "engine/core/Utf8.h"

namespace engine {

std::string_view Utf8Prefix(std::string_view text, size_t max_characters) {
    size_t count = 0, i = 0;
    while (i < text.size() && count < max_characters) {
        // Taken whatever it is, so a stray continuation byte cannot stall the loop.
        ++i;
        // Continuation bytes belong to the character before them.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++count;
    }
    return text.substr(0, i);
}

size_t Utf8CharacterCount(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace engine
