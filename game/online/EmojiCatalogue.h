#pragma once

#include <array>
#include <string_view>

// The emoji the match screen offers, as each button passes it: kind, "#", content. Kind 0 is a
// picture named by its resource path, kind 2 a sticker whose picture is named after its caption
// (lower case, blanks and "!" as "_"), and kind 1 a short text.
namespace game::emoji_catalogue {

struct Entry {
    std::string_view button;  // the button's object name
    std::string_view emoji;
};

inline constexpr std::array<Entry, 22> kEntries = {{
    {"EmojiLaugh", "0#emoji/laugh"},
    {"EmojiSmile", "0#emoji/smile"},
    {"EmojiCool", "0#emoji/cool"},
    {"EmojiWink", "0#emoji/wink"},
    {"EmojiLove", "0#emoji/love"},
    {"EmojiWow", "0#emoji/wow"},
    {"EmojiCry", "0#emoji/cry"},
    {"EmojiAngry", "0#emoji/angry"},
    {"EmojiThink", "0#emoji/think"},
    {"EmojiThumbsUp", "0#emoji/thumbs_up"},
    {"EmojiClap", "0#emoji/clap"},
    {"EmojiSleep", "0#emoji/sleep"},
    {"StickerWellPlayed", "2#Well Played!"},
    {"StickerNiceMove", "2#Nice Move!"},
    {"StickerGoodGame", "2#Good Game"},
    {"StickerHurryUp", "2#Hurry Up!"},
    {"StickerOops", "2#Oops!"},
    {"StickerYouWin", "2#You Win!"},
    {"TextHi", "1#Hi"},
    {"TextGoodLuck", "1#Good luck!"},
    {"TextThanks", "1#Thanks"},
    {"TextYourTurn", "1#Your turn"},
}};

// Shown for a picture the game does not ship.
inline constexpr std::string_view kDefaultPicture = "emoji/think";

// Whether `path` (kind 0) or `name` (a kind 2 picture name) is one of the catalogue's.
bool IsPicture(std::string_view path);
bool IsSticker(std::string_view name);

}  // namespace game::emoji_catalogue
