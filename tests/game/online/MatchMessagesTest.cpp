// The texts of the online match apart from the screen: topics, the check of relayed moves, and
// which picture names the game ships.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/online/EmojiCatalogue.h"
#include "game/online/MatchMessages.h"
#include "game/rules/Dormakel.h"
#include "game/rules/MatchRules.h"
#include "game/rules/Move.h"

namespace {

using game::Dormakel;
using game::MatchRules;
using game::Move;
namespace msg = game::match_messages;

TEST(MatchMessagesTest, TopicsGiveTheirTypeOnlyWithExactlyTwoLevels) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"dk_7/chal", "chal"},  {"dk_7/start_game", "start_game"}, {"dk_7/", ""},
        {"dk_7", std::nullopt}, {"dk_7/chal/x", std::nullopt},     {"/chal/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [topic, type] : cases)
        EXPECT_EQ(msg::MessageTypeOf(topic), type) << topic;
}

TEST(MatchMessagesTest, Utf8DecodingKeepsGoodTextAndReplacesEachBadSequence) {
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

TEST(MatchMessagesTest, SpotMapOfTheStartAndAfterMoves) {
    MatchRules board;
    EXPECT_EQ(msg::SpotMapString(board), "txxxtxxxxxxxxxxxxxxxtxxxt");
    msg::ApplyMove(board, Move(-1, 1, -1));
    msg::ApplyMove(board, Move(0, 2, 1));
    EXPECT_EQ(msg::SpotMapString(board), "xxtxtxxxxxxxxxxxxxxxtxxxt");
    EXPECT_EQ(board.goatsKilled, 1);
    EXPECT_EQ(board.goatsInHand, 19);
    EXPECT_EQ(board.lastBoardedGoat, 4);
}

// A position with goats on 1, 6 and 12 (none left in hand unless told) and the tigers at the
// corners, except one on 2 instead of 0.
MatchRules Position(int goatsInHand) {
    MatchRules board;
    board.spotsMap.fill(Dormakel::BLANK);
    board.spotsMap[2] = 0;
    board.spotsMap[4] = 1;
    board.spotsMap[20] = 2;
    board.spotsMap[24] = 3;
    board.spotsMap[1] = 4;
    board.spotsMap[6] = 5;
    board.spotsMap[12] = 6;
    board.goatsInHand = goatsInHand;
    board.lastBoardedGoat = 6;
    return board;
}

struct RelayCase {
    const char* what;
    int side;
    int goatsInHand;
    const char* code;
    bool ok;
};

TEST(MatchMessagesTest, RelayedMovesAreCheckedBeforeTheyTouchTheBoard) {
    const RelayCase cases[] = {
        {"placement", Dormakel::GOAT, 3, "ZAZ", true},
        {"placement on a goat", Dormakel::GOAT, 3, "ZBZ", false},
        {"placement on a tiger", Dormakel::GOAT, 3, "ZCZ", false},
        {"placement with none in hand", Dormakel::GOAT, 0, "ZAZ", false},
        {"goat step", Dormakel::GOAT, 0, "BAZ", true},
        {"goat step while goats are in hand", Dormakel::GOAT, 3, "BAZ", false},
        {"goat step off the lines", Dormakel::GOAT, 0, "BHZ", false},
        {"goat moving a tiger", Dormakel::GOAT, 0, "CDZ", false},
        {"goat capturing", Dormakel::GOAT, 0, "BAC", false},
        {"goat from an empty spot", Dormakel::GOAT, 0, "AFZ", false},
        {"tiger step", Dormakel::TIGER, 0, "CDZ", true},
        {"tiger capture", Dormakel::TIGER, 0, "CAB", true},
        {"tiger capture naming another goat", Dormakel::TIGER, 0, "CAG", false},
        {"tiger capture naming nothing", Dormakel::TIGER, 0, "CAZ", false},
        {"tiger jump over nothing", Dormakel::TIGER, 0, "EOZ", false},
        {"tiger from an empty spot", Dormakel::TIGER, 0, "AFZ", false},
        {"tiger moving a goat", Dormakel::TIGER, 0, "BAZ", false},
        {"tiger placed", Dormakel::TIGER, 0, "ZAZ", false},
        {"target off the board", Dormakel::TIGER, 0, "C[Z", false},
        {"lower-case letters", Dormakel::TIGER, 0, "cdZ", false},
        {"start off the board", Dormakel::GOAT, 0, "]AZ", false},
        {"captured spot off the board", Dormakel::TIGER, 0, "CA!", false},
        {"no move", Dormakel::GOAT, 3, "ZZZ", false},
        {"no side", 0, 3, "ZAZ", false},
    };
    for (const RelayCase& c : cases) {
        const auto move = Move::Decode(c.code);
        ASSERT_TRUE(move) << c.what;
        const MatchRules board = Position(c.goatsInHand);
        const msg::MoveCheck check = msg::CheckRelayedMove(board, c.side, *move);
        EXPECT_EQ(check.ok, c.ok) << c.what << ": " << check.reason;
        EXPECT_EQ(check.reason.empty(), c.ok) << c.what;
    }
}

TEST(MatchMessagesTest, OnlyTheGamesOwnAvatarsAndEmojiPicturesAreTaken) {
    for (const char* code : {"dk0", "dk7", "dk30"})
        EXPECT_TRUE(msg::IsShippedAvatar(code));
    for (const char* code : {"dk31", "dk07", "dk-1", "dk", "DK1", "dk1 ", "../dk1", "dk1/x", ""}) {
        EXPECT_FALSE(msg::IsShippedAvatar(code)) << code;
    }
    EXPECT_EQ(msg::StickerPictureName("Well Played!"), "well_played_");
    EXPECT_EQ(msg::StickerPictureName("Good Game"), "good_game");
    EXPECT_TRUE(game::emoji_catalogue::IsSticker("well_played_"));
    EXPECT_FALSE(game::emoji_catalogue::IsSticker("../../secret"));
    EXPECT_TRUE(game::emoji_catalogue::IsPicture("emoji/laugh"));
    for (const char* path : {"emoji/../ui/logo", "ui/logo", "emoji/nope", "Hi", ""}) {
        EXPECT_FALSE(game::emoji_catalogue::IsPicture(path)) << path;
    }
}

}  // namespace
