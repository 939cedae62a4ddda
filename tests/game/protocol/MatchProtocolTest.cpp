// The match protocol: the one table of kinds, event contents in both directions, the broker
// envelope, and what each decoder refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "game/protocol/MatchProtocol.h"

namespace {

using game::Dormakel;
using game::Move;
namespace protocol = game::protocol;
using protocol::Kind;

// MakeAuth joins its last two arguments into the token, so PRE and tok give PREtok, the third
// field of the contents built from kAuth below.
const protocol::Auth kAuth = protocol::MakeAuth("7", "key", "PRE", "tok");

TEST(MatchProtocolTest, EveryKindHasOneNameAndUpstreamKindsTheirFieldCount) {
    // Looking up each row by name and by kind catches two rows that share a name: KindNamed can
    // return one kind for it, so the other row fails.
    for (const protocol::KindInfo& info : protocol::kKinds) {
        EXPECT_EQ(protocol::KindNamed(info.name), info.kind) << info.name;
        EXPECT_EQ(protocol::NameOf(info.kind), info.name);
    }
    // Names match exactly: the enumerator's spelling Chal finds nothing, and neither does an empty
    // name.
    EXPECT_FALSE(protocol::KindNamed("Chal"));
    EXPECT_FALSE(protocol::KindNamed(""));
    // The count includes the three auth fields, so a Chal has 3 + 5 = 8, as in
    // 7##key##PREtok##ZMZ##9##s##1##txxxt. NewScore has 0 because DecodeEvent takes no such event
    // upstream.
    EXPECT_EQ(protocol::InfoOf(Kind::Chal).eventFields, 8u);
    EXPECT_EQ(protocol::InfoOf(Kind::NewScore).eventFields, 0u);
    EXPECT_FALSE(protocol::InfoOf(Kind::GameOver).downstream);
    EXPECT_EQ(protocol::Topic("42", Kind::StartGame), "dk_42/start_game");
}

TEST(MatchProtocolTest, TheLoserSeesATimeOutOrASurrenderFromItsOwnSide) {
    // The winner's reason goes in and the loser's comes out. Reasons that speak of the opponent
    // are turned round; results read off the board stay the same for both sides.
    const std::pair<int, int> cases[] = {
        {Dormakel::OPPONENT_DIDNT_MOVE, Dormakel::DIDNT_MOVE},
        {Dormakel::OPPONENT_QUIT, Dormakel::QUIT},
        {Dormakel::TRAPPED_TIGERS, Dormakel::TRAPPED_TIGERS},
        {Dormakel::FIVE_GOATS_KILLED, Dormakel::FIVE_GOATS_KILLED},
    };
    for (const auto& [winners, losers] : cases) {
        EXPECT_EQ(protocol::LoserReason(winners), losers) << winners;
    }
}

TEST(MatchProtocolTest, OpponentTextNeedsFourFieldsAndAKnownSide) {
    // The separator is ## and the order is id, name, avatar, side. The side stays text in the
    // parsed value, and SideOf turns it into a piece type as a separate step.
    const auto ann = protocol::ParseOpponent("42##Ann##dk7##2");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->id, "42");
    EXPECT_EQ(ann->name, "Ann");
    EXPECT_EQ(ann->avatar, "dk7");
    EXPECT_EQ(protocol::SideOf(ann->side), Dormakel::TIGER);
    EXPECT_EQ(protocol::OpponentText(*ann), "42##Ann##dk7##2");
    EXPECT_FALSE(protocol::ParseOpponent("42##Ann##dk7"));
    EXPECT_FALSE(protocol::ParseOpponent(""));
    EXPECT_EQ(protocol::SideOf("1"), Dormakel::GOAT);
    // SideOf wants exactly 1 or 2. Text that a lenient number parser would read as 1, such as 01
    // or one with a leading space, is refused too.
    for (const char* side : {"0", "3", "", "01", " 1", "goats"}) {
        EXPECT_FALSE(protocol::SideOf(side)) << side;
    }
}

TEST(MatchProtocolTest, EventContentsHaveTheirFieldsInOrderAndDecodeBack) {
    EXPECT_EQ(kAuth.token, "PREtok");
    // The single # in 1#Hi is no separator, and a surrender puts - where other events have their
    // own field. The empty last field of EndWaitingEvent still leaves a closing ##, which decoding
    // must not drop.
    const std::pair<protocol::Event, std::string> cases[] = {
        {protocol::ChalEvent{kAuth, "ZMZ", "9", "s", 1, "txxxt"},
         "7##key##PREtok##ZMZ##9##s##1##txxxt"},
        {protocol::EmojiEvent{kAuth, "1#Hi", "9", "s"}, "7##key##PREtok##1#Hi##9##s"},
        {protocol::SurrenderEvent{kAuth, "9", "s"}, "7##key##PREtok##-##9##s"},
        {protocol::GameOverEvent{kAuth, true, 3, "9", "s"}, "7##key##PREtok##WON_3##9##s"},
        {protocol::GameOverEvent{kAuth, false, 5, "9", "s"}, "7##key##PREtok##LOS_5##9##s"},
        {protocol::EndWaitingEvent{kAuth, ""}, "7##key##PREtok##"},
        {protocol::RematchOfferEvent{kAuth, "9", "s"}, "7##key##PREtok##9##s"},
        {protocol::RematchAnswerEvent{kAuth, true, "9", "s"}, "7##key##PREtok##yes##9##s"},
        {protocol::RematchAnswerEvent{kAuth, false, "9", "s"}, "7##key##PREtok##no##9##s"},
    };
    for (const auto& [event, content] : cases) {
        const std::string encoded =
            std::visit([](const auto& e) { return protocol::Encode(e); }, event);
        EXPECT_EQ(encoded, content);
        std::string why;
        // Decoding starts from the written-out content, not from encoded, so that matching
        // mistakes in both directions cannot cancel out. Encoding the result again then shows a
        // field that was lost or swapped.
        const auto decoded = protocol::DecodeEvent(protocol::KindOf(event), content, why);
        ASSERT_TRUE(decoded) << content << ": " << why;
        EXPECT_EQ(std::visit([](const auto& e) { return protocol::Encode(e); }, *decoded), content);
        EXPECT_EQ(protocol::AuthOf(*decoded).user_id, "7");
    }
    // Two separators in a row enclose an empty field. Merging them would shift the later fields by
    // one place and spoil the field count.
    EXPECT_EQ(protocol::SplitFields("a####b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(MatchProtocolTest, EventDecodingRefusesContentsOfTheWrongShape) {
    // The field count must match exactly, so a Chal with seven or nine fields fails. A GameOver
    // result needs WON_ or LOS_ and a known reason: 3 and 5 pass above, while 6 and a missing
    // number do not. The rematch answer is case-sensitive.
    const std::pair<Kind, std::string> cases[] = {
        {Kind::Chal, "7##key##PREtok##ZMZ##9##s##1"},  // a field short
        {Kind::Chal, "7##key##PREtok##ZMZ##9##s##1##txxxt##x"},
        {Kind::GameOver, "7##key##PREtok##WIN_3##9##s"},
        {Kind::GameOver, "7##key##PREtok##WON_6##9##s"},
        {Kind::GameOver, "7##key##PREtok##WON_##9##s"},
        {Kind::StartGame, "7##key##PREtok##42##Ann##dk7##2"},  // never sent upstream
        {Kind::NewScore, "10"},
        {Kind::RematchOffer, "7##key##PREtok##9"},
        {Kind::RematchAnswer, "7##key##PREtok##maybe##9##s"},
        {Kind::RematchAnswer, "7##key##PREtok##YES##9##s"},
    };
    for (const auto& [kind, content] : cases) {
        // A fresh string for each case, so a reason left by an earlier refusal cannot satisfy the
        // check below.
        std::string why;
        EXPECT_FALSE(protocol::DecodeEvent(kind, content, why)) << content;
        EXPECT_FALSE(why.empty()) << content;
    }
    std::string why;
    // An unknown side does not refuse a Chal: it decodes to 0, the value for which
    // MatchRules::Check answers NoSide. The board text x passes here as well, so judging the
    // contents is left to later steps.
    const auto chal = protocol::DecodeEvent(Kind::Chal, "7##k##t##ZMZ##9##s##goats##x", why);
    ASSERT_TRUE(chal);
    EXPECT_EQ(std::get<protocol::ChalEvent>(*chal).side, 0);
}

TEST(MatchProtocolTest, MessagesTravelInTheEnvelopeWithTheirStatus) {
    // Parsing the encoded text back makes the comparisons independent of key order and spacing.
    const auto envelope = [](const auto& m) {
        return nlohmann::json::parse(protocol::EncodeEnvelope(protocol::ToEnvelope(m)));
    };
    const nlohmann::json chal = envelope(protocol::ChalMessage{"s", Move(-1, 12, -1)});
    // Comparing the whole object also fails on an extra key. In the move text Z stands for -1 and
    // M for spot 12, so a goat placed on 12 reads ZMZ.
    EXPECT_EQ(chal, (nlohmann::json{{"msg", "ZMZ"}, {"status", 9}, {"session", "s"}}));
    EXPECT_EQ(envelope(protocol::SurrenderMessage{"s"})["msg"], "-");
    EXPECT_EQ(envelope(protocol::SurrenderMessage{"s"})["status"], 10);
    EXPECT_EQ(envelope(protocol::NewScoreMessage{"s", "20"})["status"], 11);
    // Emojis share status 9 with moves, so the status alone does not tell them apart; the receiver
    // has to know the kind before choosing a decoder.
    EXPECT_EQ(envelope(protocol::EmojiMessage{"s", "1#Hi", {}})["status"], 9);
    const auto start = envelope(protocol::StartGameMessage{"s", {"42", "Ann", "dk7", "2"}});
    EXPECT_EQ(start["msg"], "42##Ann##dk7##2");
    EXPECT_EQ(start["status"], 7);
}

TEST(MatchProtocolTest, MessageDecodersTakeOnlyWhatTheirKindCarries) {
    // The letters are from, to and captured spot: M is 12, A is 0, G is 6. Both the status and the
    // length of three are checked.
    EXPECT_EQ(protocol::DecodeChal({"MAG", 9, "s"})->move, Move(12, 0, 6));
    EXPECT_FALSE(protocol::DecodeChal({"MAG", 10, "s"}));
    EXPECT_FALSE(protocol::DecodeChal({"MA", 9, "s"}));

    const auto emoji = protocol::DecodeEmoji({"2#Good Game", 9, "s"});
    ASSERT_TRUE(emoji);
    ASSERT_TRUE(emoji->parsed);
    EXPECT_EQ(emoji->parsed->kind, 2);
    EXPECT_EQ(emoji->parsed->content, "Good Game");
    // Text without a number directly before the # is still a valid emoji message, with parsed left
    // empty. Callers must test parsed before using it; a wrong status is what refuses the message.
    for (const char* text : {"Hi", "#Hi", "x#Hi", "1 #Hi"}) {
        const auto odd = protocol::DecodeEmoji({text, 9, "s"});
        ASSERT_TRUE(odd) << text;
        EXPECT_FALSE(odd->parsed) << text;
    }
    EXPECT_FALSE(protocol::DecodeEmoji({"1#Hi", 11, "s"}));

    // A surrender is accepted even without the - and status 10 it is sent with, while a rematch
    // offer needs its status 6.
    EXPECT_TRUE(protocol::DecodeSurrender({"", 0, "s"}));
    EXPECT_TRUE(protocol::DecodeRematchOffer({"", 6, "s"}));
    EXPECT_FALSE(protocol::DecodeRematchOffer({"", 9, "s"}));
    const auto yes = protocol::DecodeRematchAnswer(
        protocol::ToEnvelope(protocol::RematchAnswerMessage{"s", true, "s-2"}));
    ASSERT_TRUE(yes);
    EXPECT_TRUE(yes->accepted);
    EXPECT_EQ(yes->newSession, "s-2");
    EXPECT_FALSE(protocol::DecodeRematchAnswer({"no", 6, "s"})->accepted);
    // A yes must bring exactly one non-empty new session after the ##, whereas a no stands alone.
    for (const char* text : {"yes", "yes##", "maybe", "yes##s-2##x", ""}) {
        EXPECT_FALSE(protocol::DecodeRematchAnswer({text, 6, "s"})) << text;
    }
    EXPECT_FALSE(protocol::DecodeStartGame({"42##Ann##dk7", 7, "s"}));
    EXPECT_EQ(protocol::DecodeStartGame({"42##Ann##dk7##1", 7, "s"})->opponent.name, "Ann");
}

TEST(MatchProtocolTest, ANewScoreIsAPlainDecimalOfAtMostNineDigits) {
    // The score stays text, so leading zeros survive and count towards the nine digits.
    for (const char* score : {"0", "10", "999999999", "000000010"}) {
        const auto m = protocol::DecodeNewScore({score, 11, "s"});
        ASSERT_TRUE(m) << score;
        EXPECT_EQ(m->score, score);
    }
    const std::string longText(2048, '7');
    // The limit is on length, not value: 1000000000 would fit a 32-bit int but has ten digits.
    // Signs, exponents and surrounding whitespace are refused, including a trailing newline.
    for (const std::string& score :
         {std::string(""), std::string("1000000000"), std::string("-5"), std::string("+5"),
          std::string("1e3"), std::string(" 10"), std::string("10\n"), longText}) {
        EXPECT_FALSE(protocol::DecodeNewScore({score, 11, "s"})) << score;
    }
    EXPECT_FALSE(protocol::DecodeNewScore({"10", 9, "s"}));
}

TEST(MatchProtocolTest, PresenceGoesDownAsANumberedMessageAndUpAsANoteWithItsLink) {
    const auto down = protocol::ToEnvelope(protocol::PresenceMessage{"s", false});
    EXPECT_EQ(down.msg, "offline");
    EXPECT_EQ(down.status, protocol::kPresence);
    EXPECT_FALSE(protocol::DecodePresence(down)->online);
    EXPECT_TRUE(protocol::DecodePresence({"online", protocol::kPresence, "s"})->online);
    // Both the status and the word must match; a right word under another status is refused.
    EXPECT_FALSE(protocol::DecodePresence({"online", 9, "s"}));
    EXPECT_FALSE(protocol::DecodePresence({"away", protocol::kPresence, "s"}));

    // A note is the word, one space and a link of sixteen lower-case hexadecimal digits.
    const protocol::PresenceNote note{true, "0123456789abcdef"};
    EXPECT_EQ(protocol::EncodePresence(note), "online 0123456789abcdef");
    const auto back = protocol::DecodePresenceNote("offline 0123456789abcdef");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->online);
    EXPECT_EQ(back->link, "0123456789abcdef");
    // The last text has the right total length, because its second space takes the place of a
    // digit. A length check alone would let it through, so each character of the link has to be
    // tested.
    for (const char* bad :
         {"online", "online ", "online 0123456789abcde", "away 0123456789abcdef",
          "online 0123456789ABCDEF", "online 0123456789abcdef0", "online  123456789abcdef"}) {
        EXPECT_FALSE(protocol::DecodePresenceNote(bad)) << bad;
    }

    EXPECT_EQ(protocol::PresenceTopic("42"), "presence/42");
    EXPECT_EQ(protocol::PresenceUserOf("presence/42"), "42");
    // What follows presence/ must be a bare number of limited length: a further level, a plus
    // sign, a letter or 21 digits give no user.
    for (const char* topic : {"presence/", "presence/+", "presence/4/2", "dk_42/presence",
                              "presence/x1", "presence/123456789012345678901"}) {
        EXPECT_FALSE(protocol::PresenceUserOf(topic)) << topic;
    }
}

}  // namespace
