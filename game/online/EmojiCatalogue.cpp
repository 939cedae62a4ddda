/*
 * Checks whether a picture path or sticker name belongs to the fixed catalogue, by splitting each
 * entry at its first "#" and comparing contents of the matching kind.
 */
#include "game/online/EmojiCatalogue.h"

#include "game/online/MatchMessages.h"

namespace game::emoji_catalogue {

namespace {
// The kind and content of a catalogue entry.
std::pair<std::string_view, std::string_view> Split(std::string_view emoji) {
    const size_t hash = emoji.find('#');
    // Without a "#", hash + 1 wraps to 0 and both parts are the whole text.
    return {emoji.substr(0, hash), emoji.substr(hash + 1)};
}
}  // namespace

bool IsPicture(std::string_view path) {
    for (const Entry& entry : kEntries) {
        const auto [kind, content] = Split(entry.emoji);
        if (kind == "0" && content == path) return true;
    }
    return false;
}

bool IsSticker(std::string_view name) {
    for (const Entry& entry : kEntries) {
        const auto [kind, content] = Split(entry.emoji);
        // "2#Well Played!" matches the name "well_played_", not the caption.
        if (kind == "2" && match_messages::StickerPictureName(content) == name) return true;
    }
    return false;
}

}  // namespace game::emoji_catalogue
