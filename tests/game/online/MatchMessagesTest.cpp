// The texts of the online match apart from the screen: topics, decoding, and which picture
// names the game ships.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/online/EmojiCatalogue.h"
#include "game/online/MatchMessages.h"

namespace {

namespace msg = game::match_messages;

TEST(MatchMessagesTest, TopicsGiveTheirTypeOnlyWithExactlyTwoLevels) {
    // An empty type after the slash still counts as a second level, so "dk_7/" gives "" and not
    // nullopt. "/chal/" has three levels, the outer two empty.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"dk_7/chal", "chal"},  {"dk_7/start_game", "start_game"}, {"dk_7/", ""},
        {"dk_7", std::nullopt}, {"dk_7/chal/x", std::nullopt},     {"/chal/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [topic, type] : cases)
        EXPECT_EQ(msg::MessageTypeOf(topic), type) << topic;
}

TEST(MatchMessagesTest, Utf8DecodingKeepsGoodTextAndReplacesEachBadSequence) {
    // EF BF BD is U+FFFD, written once for a whole bad sequence, not once per byte: the three
    // surrogate bytes give one. The literal around \xFF is split because the b would otherwise be
    // read as another hex digit. The NUL row passes its length, 6, or the string would end at the
    // NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF/", "\xEF\xBF\xBD/"},    // an overlong "/" is one bad sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},  // a surrogate
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(msg::DecodeUtf8(bytes), text) << bytes;
}

TEST(MatchMessagesTest, OnlyTheGamesOwnAvatarsAndEmojiPicturesAreTaken) {
    for (const char* code : {"dk0", "dk7", "dk30"})
        EXPECT_TRUE(msg::IsShippedAvatar(code));
    // 31 is one past the last avatar; a leading zero, capitals, a trailing space or a path part
    // are refused too.
    for (const char* code : {"dk31", "dk07", "dk-1", "dk", "DK1", "dk1 ", "../dk1", "dk1/x", ""}) {
        EXPECT_FALSE(msg::IsShippedAvatar(code)) << code;
    }
    EXPECT_EQ(msg::StickerPictureName("Well Played!"), "well_played_");
    EXPECT_EQ(msg::StickerPictureName("Good Game"), "good_game");
    EXPECT_TRUE(game::emoji_catalogue::IsSticker("well_played_"));
    EXPECT_FALSE(game::emoji_catalogue::IsSticker("../../secret"));
    EXPECT_TRUE(game::emoji_catalogue::IsPicture("emoji/laugh"));
    // The emoji/ prefix is not enough: "emoji/nope" has it and is still refused.
    for (const char* path : {"emoji/../ui/logo", "ui/logo", "emoji/nope", "Hi", ""}) {
        EXPECT_FALSE(game::emoji_catalogue::IsPicture(path)) << path;
    }
}

}  // namespace
