// The online match screen, pressed and fed the way a player and the broker would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "OnlineFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "game/match/ReviewLog.h"
#include "game/scenes/ReviewScene.h"
#include "game/ui/GameOverDlg.h"

namespace {

using game::Dormakel;
using online_testing::kSession;
using online_testing::OnlineFixture;
namespace msg = game::match_messages;

// What a free spot holds in spotsMap. An occupied spot holds the number of its piece: a tiger may
// be 0, as the one that starts on spot 0 is, and the goats count up from 4 in the order they
// enter. A 0 on the board is therefore a tiger and not an empty spot.
constexpr int B = Dormakel::BLANK;

// Drops the contents and keeps order and repeats, so that comparing the result with a whole list
// also proves that nothing was sent twice, out of order or in addition.
std::vector<std::string> Types(const std::vector<std::pair<std::string, std::string>>& events) {
    std::vector<std::string> types;
    for (const auto& [type, content] : events)
        types.push_back(type);
    return types;
}

// --- Start-up and the broker connection ------------------------------------------------------

class StartUpTest : public OnlineFixture {};

// In the filter the plus stands for exactly one topic level, so the player's own topic with one
// event type below it matches and anything deeper does not. The will is what the broker publishes
// itself when the connection breaks without a goodbye, and the birth note goes to the same topic
// to take it back.
TEST_F(StartUpTest, SignedInPlayerConnectsWithItsOwnIdAndTopic) {
    Open();
    ASSERT_NE(broker, nullptr);
    EXPECT_EQ(broker->filter, "dk_7/+");
    EXPECT_EQ(broker->qos, 1);
    EXPECT_EQ(broker->options.client_id, "dk_7");
    // Short, so a connection gone quiet is dropped, and its will published, within seconds.
    EXPECT_EQ(broker->options.keep_alive_seconds, 4);
    EXPECT_EQ(broker->options.will.topic, "presence/7");
    EXPECT_EQ(broker->options.birth.topic, "presence/7");
    const auto will = game::protocol::DecodePresenceNote(broker->options.will.payload);
    const auto birth = game::protocol::DecodePresenceNote(broker->options.birth.payload);
    // Both decoders return an optional. This has to be an ASSERT, since the lines below
    // dereference the two notes and an unreadable payload must stop the test here.
    ASSERT_TRUE(will && birth);
    EXPECT_FALSE(will->online);
    EXPECT_TRUE(birth->online);
    EXPECT_EQ(will->link, birth->link) << "one connection, one link";
    EXPECT_TRUE(Shown("PanelAutomatch"));
    EXPECT_FALSE(Shown("PanelPrivateGame"));
    EXPECT_FALSE(Shown("PanelNoConnection"));
    EXPECT_EQ(TextOf("TxtPoints"), "40");
}

// Without a stored user there is no id to build a topic or a client name from, so the screen has
// to stop before it makes a client at all, which is why clientsMade must be 0 and not merely
// disconnected.
TEST_F(StartUpTest, NobodySignedInSeesOnlyTheNoConnectionPanel) {
    Open(Dormakel::ONLINE_AUTOMATCH, std::nullopt);
    EXPECT_EQ(clientsMade, 0);
    EXPECT_TRUE(Shown("PanelNoConnection"));
    EXPECT_FALSE(Shown("PanelAutomatch"));
    EXPECT_TRUE(t().log().Contains(engine::LogLevel::Info, "Not Logged In"));
    EXPECT_TRUE(Requests("/api/auto-match").empty());
}

TEST_F(StartUpTest, RefusedBrokerShowsTheNoConnectionPanelAndStopsTheScreen) {
    // Set before Open, because the connection is tried while the screen starts.
    refuseBroker = true;
    Open();
    EXPECT_EQ(game->client, nullptr);
    EXPECT_TRUE(Shown("PanelNoConnection"));
    EXPECT_TRUE(t().log().Contains(engine::LogLevel::Error, "Failed to initialize MQTT client: "));
    // Two seconds is ample for the match request of a connected screen to go out, so an empty list
    // here means that the screen has really stopped and was not just slow.
    t().Advance(2);
    EXPECT_TRUE(Requests("/api/auto-match").empty());
    EXPECT_FALSE(game->isTimerOn);
}

// The side asked for and the side given: only when they differ is the player told so.
TEST_F(StartUpTest, ASideNotGrantedIsSaidUnderTheSideGiven) {
    // The two numberings meet here: 1 in the opponent text gives this player the goats and 2 the
    // tigers. A wish for goats answered with 2 is therefore a wish not granted.
    struct Case {
        int wish;
        const char* given;  // the side in the opponent text
        bool told;
        const char* line;
    };
    // The line names the side wished for, not the one received: with a wish for goats and a 2 the
    // player now has the tigers and reads that the opponent also chose Goats.
    for (const Case c : {Case{Dormakel::GOATGAME, "1", false, ""},
                         Case{Dormakel::GOATGAME, "2", true, "Your opponent also chose Goats."},
                         Case{Dormakel::TIGERGAME, "1", true, "Your opponent also chose Tigers."},
                         Case{Dormakel::TIGERGAME, "2", false, ""}}) {
        SCOPED_TRACE(std::to_string(c.wish) + " given " + c.given);
        // The wish is set before Open, which starts a new screen for each case, so nothing of the
        // case before it is carried along.
        menuGameType = c.wish;
        Open();
        EXPECT_EQ(game->Inspect()["wishedSide"], c.wish);
        // The opponent text has four fields parted by ##: the user id, the name, the avatar code
        // and the side this player gets. Status 7 marks it as the start of a match.
        Deliver("start_game", Message(std::string("99##Bob##dk7##") + c.given, 7));
        t().Frames(2);
        EXPECT_EQ(game->Inspect()["sideNotWished"], c.told);
        // When the wish was granted the table holds an empty line, and the text of the label is
        // left unchecked.
        if (c.told) {
            EXPECT_EQ(TextOf("TxtSideNotWished"), c.line);
        }
    }
}

// The recorded requests live on from one Open to the next. The count of 1 after the private game
// opens is thus still the one from the automatch screen, and a request by the private screen would
// make it 2.
TEST_F(StartUpTest, AutoMatchAsksOnceOnTheFirstConnectedFrameAndPrivateGamesNever) {
    Open(Dormakel::ONLINE_AUTOMATCH);
    t().Advance(1);
    EXPECT_EQ(Requests("/api/auto-match").size(), 1u);
    // QUICK MATCH: GOATS asks for the goats.
    EXPECT_EQ(Requests("/api/auto-match")[0].method, "POST");
    EXPECT_EQ(Requests("/api/auto-match")[0].Field("side"), "1");
    EXPECT_EQ(Requests("/api/auto-match")[0].user_id, "7");
    EXPECT_EQ(game->game_session, "s-1");
    EXPECT_FALSE(game->isTimerOn) << "no clock before the match";

    Open(Dormakel::ONLINE_PRIVATE);
    t().Advance(1);
    EXPECT_EQ(Requests("/api/auto-match").size(), 1u);
    EXPECT_TRUE(Shown("PanelPrivateGame"));
    // The flag is true although this screen sent no request. Read it as "no request is due any
    // more" and not as proof that one went out.
    EXPECT_TRUE(game->isAutoMatchRequestSent);
}

// What is published while the connection is down does not reach this screen. Connecting again is
// therefore not enough: the screen must also ask the service for the events after the last number
// it took.
TEST_F(StartUpTest, ALostBrokerIsConnectedAgainAndWhatWasMissedIsFetched) {
    StartMatch("1");
    EXPECT_FALSE(Shown("TxtReconnecting"));
    broker->Lose();
    // One frame is enough for the loss to be noticed. The match itself goes on, so the board stays
    // usable and the turn clock keeps running under the reconnecting line.
    t().Frame();
    EXPECT_TRUE(t().log().Contains(engine::LogLevel::Warning, "lost"));
    EXPECT_TRUE(Shown("TxtReconnecting"));
    EXPECT_EQ(TextOf("TxtReconnecting"), "Reconnecting\u2026");
    EXPECT_FALSE(Shown("PanelNoConnection")) << "the board stays in play";
    EXPECT_TRUE(game->isTimerOn);
    t().Advance(2);
    EXPECT_EQ(clientsMade, 2);
    EXPECT_TRUE(game->client && game->client->IsConnected());
    // The fixture's broker is the newly made client by now, so this proves that the second
    // connection subscribes to the same topic as the first.
    EXPECT_EQ(broker->filter, "dk_7/+");
    EXPECT_FALSE(Shown("TxtReconnecting"));
    const auto asked = Requests("/api/match-events");
    ASSERT_EQ(asked.size(), 1u);
    // No numbered event has been taken yet in this match, so the screen asks from 0, which means
    // everything.
    EXPECT_EQ(asked[0].Field("after"), "0");
    EXPECT_EQ(Requests("/api/auto-match").size(), 1u) << "the match is not asked for again";
}

TEST_F(StartUpTest, ABrokerAwayForThirtySecondsBringsTheNoConnectionPanel) {
    StartMatch("1");
    // Refusal is switched on before the loss, so that every new attempt fails and the time without
    // a broker keeps growing.
    refuseBroker = true;
    broker->Lose();
    t().Advance(20);
    EXPECT_TRUE(Shown("TxtReconnecting"));
    EXPECT_FALSE(Shown("PanelNoConnection"));
    // One client is subtracted for the connection that StartMatch made. Refused attempts are
    // counted as clients too.
    const int tries = clientsMade - 1;
    // The range leaves room for the exact waits while ruling out a steady rhythm. Waits of 1, 2, 4
    // and 8 seconds, for example, would give tries at 1, 3, 7 and 15 seconds, four in all, whereas
    // one try a second would give about twenty.
    EXPECT_GE(tries, 3);
    EXPECT_LE(tries, 5) << "the waits double";
    // Together with the 20 seconds above this makes 35, which is past the limit of 30.
    t().Advance(15);
    EXPECT_TRUE(Shown("PanelNoConnection"));
    EXPECT_FALSE(Shown("TxtReconnecting"));
    const int made = clientsMade;
    t().Advance(20);
    EXPECT_EQ(clientsMade, made) << "no more tries once the player is told";
}

TEST_F(StartUpTest, LeavingTheScreenDisconnectsTheBroker) {
    Open();
    // Kept in a local, so that the count below is read from the client of the screen that was
    // left, whatever the fixture's own broker names by then.
    auto fake = broker;
    ASSERT_TRUE(t().rt().LoadSceneNow("MenuScene"));
    t().Frames(2);
    EXPECT_EQ(fake->disconnects, 1);
}

// --- Matchmaking and private games --------------------------------------------------------

struct AutoMatchCase {
    const char* what;
    int http;
    const char* body;
    bool started;
    const char* error;  // nullptr: no error shown
};

class AutoMatchTest : public OnlineFixture, public ::testing::WithParamInterface<AutoMatchCase> {};

TEST_P(AutoMatchTest, AnswerDecidesTheWaitingRoom) {
    const AutoMatchCase& c = GetParam();
    // The answer has to be in place before Open, because the request goes out on the first
    // connected frame.
    Answer("/api/auto-match", c.http, c.body);
    Open();
    t().Frames(2);
    EXPECT_EQ(game->isGameOver, false);
    // The waiting panel disappears only with a started match. After an error it stays, with the
    // message in place of the searching part, so the player still has the way out.
    EXPECT_EQ(Shown("PanelAutomatch"), !c.started);
    if (c.error) {
        EXPECT_TRUE(Shown("TxtErrorMatching"));
        EXPECT_FALSE(Shown("PnlMatching"));
        EXPECT_EQ(TextOf("TxtErrorMatching"), c.error);
    } else {
        EXPECT_FALSE(Shown("TxtErrorMatching"));
    }
}

// The order of the checks shows in the rows. HttpError carries a valid waiting status in its body,
// yet the HTTP code decides. A status 7 without an opponent text starts nothing and is no error,
// while one with side 3 is. With a status such as 401 the service's own words are shown.
const AutoMatchCase kAutoMatchCases[] = {
    {"Waiting", 200, R"({"msg":"Waiting.","status":8,"session":"s-1"})", false, nullptr},
    {"Matched", 200, R"({"msg":"42##Bob##dk7##2","status":7,"session":"s-1"})", true, nullptr},
    {"MatchedWithoutOpponent", 200, R"({"status":7,"session":"s-1"})", false, nullptr},
    {"UnknownSide", 200, R"({"msg":"42##Bob##dk7##3","status":7,"session":"s-1"})", false,
     "Failed: Unknown Side"},
    {"HttpError", 500, R"({"msg":"x","status":8})", false, "Failed: Network Error"},
    {"NotJson", 200, "<html>", false, "Failed: Network Error"},
    {"Refused", 200, R"({"msg":"Please sign in again.","status":401})", false,
     "Please sign in again."},
};
// The name of a row becomes part of the test name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, AutoMatchTest, ::testing::ValuesIn(kAutoMatchCases),
                         [](const auto& param) { return std::string(param.param.what); });

class MatchmakingTest : public OnlineFixture {};

// Follows one answer through everything it fills. 42##Bob##dk7##2 gives the opponent's id, the
// name, the picture avatar/dk7 and side 2, which makes this player the tigers.
TEST_F(MatchmakingTest, AMatchedAnswerSetsTheOpponentAndTheSide) {
    Answer("/api/auto-match", 200, R"({"msg":"42##Bob##dk7##2","status":7,"session":"s-9"})");
    Open();
    EXPECT_EQ(game->game_session, "s-9");
    EXPECT_EQ(game->opponentId, "42");
    EXPECT_EQ(game->opponentName, "Bob");
    EXPECT_EQ(Dormakel::gameType, Dormakel::TIGERGAME);
    EXPECT_EQ(TextOf("PlayerNameOpp"), "Bob");
    EXPECT_EQ(TextOf("PlayerNameMe"), "Ann");
    EXPECT_EQ(TextOf("PlayerTypeMe"), "Playing Tigers");
    EXPECT_EQ(TextOf("TextTurnOnPopup"), "You play Tigers");
    const auto* opp = t().rt().FindAny("PlayerImgOpp")->GetComponent<engine::Image>();
    ASSERT_NE(opp->sprite, nullptr);
    EXPECT_EQ(opp->sprite->path, "avatar/dk7");
    EXPECT_TRUE(game->isTimerOn);
    // The goats have the first turn whichever side this player got, so the clock that starts here
    // is the opponent's.
    EXPECT_EQ(game->turn, Dormakel::GOAT);
}

// Three deliveries are turned away around the one that counts: one for another session, one
// without a side and one after the match has begun.
TEST_F(MatchmakingTest, StartGameCountsOnlyForTheWaitingRoomsSessionAndOnlyOnce) {
    Open();
    Deliver("start_game", Message("99##Bob##dk7##1", 7, "another"));
    EXPECT_FALSE(Shown("PnlTop") && game->isTimerOn);
    EXPECT_EQ(game->opponentId, "");
    // One field short. Although the id and the name could be read, nothing of the text may be
    // taken, or the screen would show an opponent without knowing its own side.
    Deliver("start_game", Message("99##Bob##dk7", 7));
    EXPECT_EQ(game->opponentId, "");
    // The two refused messages must leave no trace that would block this good one.
    Deliver("start_game", Message("99##Bob##dk7##1", 7));
    EXPECT_EQ(game->opponentId, "99");
    EXPECT_EQ(Dormakel::gameType, Dormakel::GOATGAME);
    // A goat is placed first so that the next check has something to lose: a second start that
    // laid the board out again would clear spot 12.
    Touch(12);
    // A second delivery of the start changes nothing, the board included.
    Deliver("start_game", Message("55##Eve##dk1##2", 7));
    EXPECT_EQ(game->opponentId, "99");
    EXPECT_EQ(Dormakel::gameType, Dormakel::GOATGAME);
    // 4 is the number of the first goat to enter, so it is still the goat placed above.
    EXPECT_EQ(game->board.spotsMap[12], 4);
}

// The failed request leaves the screen without a session. An empty session in the message equals
// that empty value, so comparing the two is not enough: no session of its own has to mean that no
// start is accepted.
TEST_F(MatchmakingTest, StartGameBeforeAnySessionIsIgnored) {
    Answer("/api/auto-match", 500, "");
    Open();
    // The case rests on this. With a session set, the message below would be refused for being
    // another match's, and the test would prove nothing.
    ASSERT_EQ(game->game_session, "");
    Deliver("start_game", Message("99##Bob##dk7##1", 7, ""));
    EXPECT_EQ(game->opponentId, "");
}

// The code comes from the other player's record and ends up in a resource path, so it is used only
// when it names a picture the game has. Both a path and a number outside the range fall back to
// avatar/dk1.
TEST_F(MatchmakingTest, AvatarCodesNamingNoPictureOfTheGameKeepTheDefault) {
    const std::pair<const char*, const char*> cases[] = {
        {"dk12", "avatar/dk12"}, {"../../etc/x", "avatar/dk1"}, {"dk31", "avatar/dk1"}};
    for (const auto& [code, picture] : cases) {
        Open();
        Deliver("start_game", Message(std::string("99##Bob##") + code + "##1", 7));
        const auto* opp = t().rt().FindAny("PlayerImgOpp")->GetComponent<engine::Image>();
        ASSERT_NE(opp->sprite, nullptr);
        EXPECT_EQ(opp->sprite->path, picture) << code;
    }
}

TEST_F(MatchmakingTest, LeavingTheWaitingRoomTellsTheServiceAndGoesToTheMenuAtOnce) {
    Open();
    auto fake = broker;
    // Empties the list of cues collected so far, so that the comparison after the press sees the
    // click alone.
    t().rt().TakeCues();
    ASSERT_TRUE(Press("BtnExitWaiting"));
    EXPECT_EQ(t().rt().TakeCues(), std::vector<std::string>{"Click"});
    t().Frames(2);
    EXPECT_EQ(t().rt().sceneName(), "MenuScene");
    EXPECT_EQ(fake->disconnects, 1);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "end_waiting_session");
    // After leaves out the three fields every event starts with, the user id, the key and the
    // token. What remains here is just the session to be closed.
    EXPECT_EQ(After(events[0].second), std::vector<std::string>{"s-1"});
}

TEST_F(MatchmakingTest, CreatedGameShowsStoresAndSharesItsCode) {
    Answer("/api/create-private-game", 200,
           R"({"message":"Game created.","status":6,"session_pin":4821,"session":"p-1"})");
    Open(Dormakel::ONLINE_PRIVATE);
    ASSERT_TRUE(Press("BtnCreateGame"));
    // Checked before a frame has passed: the loading panel has to cover the buttons from the press
    // on and not from the answer, which needs the two frames below.
    EXPECT_TRUE(Shown("PnlLoading"));
    t().Frames(2);
    EXPECT_FALSE(Shown("PnlLoading"));
    EXPECT_TRUE(Shown("PnlCreateAndWait"));
    // The service sends session_pin as a number, while the label, the stored setting and the
    // shared text all carry it as a string.
    EXPECT_EQ(TextOf("TxtSessionPin"), "4821");
    EXPECT_EQ(t().settings().GetString("LastPrivateGameCode", ""), "4821");
    EXPECT_EQ(game->game_session, "p-1");
    const auto created = Requests("/api/create-private-game");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].Field("a"), "pg");
    // The stored token is the bare tok-7. The prefix is put in front when the request is built.
    EXPECT_EQ(created[0].access_token, std::string(net_testing::kTestTokenPrefix) + "tok-7");

    ASSERT_TRUE(Press("BtnShareCode"));
    ASSERT_EQ(t().platform().shares().size(), 1u);
    EXPECT_EQ(t().platform().shares()[0],
              "Let's play Dormakel: Play Private Game >> Join Game >> and Enter Game Code: 4821");
    EXPECT_TRUE(t().log().Contains(engine::LogLevel::Info, "Share result: "));
    // The creator waits for its friend on the broker.
    Deliver("start_game", Message("99##Bob##dk7##2", 7, "p-1"));
    // The start carries the session p-1 from the answer to the creation. It is accepted because
    // the creator took over that session, just as a waiting room takes the one from its match
    // request.
    EXPECT_FALSE(Shown("PanelPrivateGame"));
}

// A failing answer to one of the two private game requests. The path also decides which buttons
// the test has to press to cause that request.
struct PrivateErrorCase {
    const char* what;
    const char* path;
    int http;
    const char* body;
    const char* error;
};

class PrivateGameErrorTest : public OnlineFixture,
                             public ::testing::WithParamInterface<PrivateErrorCase> {};

TEST_P(PrivateGameErrorTest, EachFailureHasItsOwnText) {
    const PrivateErrorCase& c = GetParam();
    Answer(c.path, c.http, c.body);
    Open(Dormakel::ONLINE_PRIVATE);
    if (std::string(c.path) == "/api/create-private-game") {
        ASSERT_TRUE(Press("BtnCreateGame"));
    } else {
        ASSERT_TRUE(Press("BtnJoinGame"));
        // Four digits are needed to get as far as the request. With fewer the screen refuses the
        // code itself, and the prepared answer would never be used.
        for (const char* key : {"Key4", "Key8", "Key2", "Key1"})
            ASSERT_TRUE(Press(key));
        ASSERT_TRUE(Press("BtnJoinConfirm"));
    }
    t().Frames(2);
    EXPECT_EQ(TextOf("LblErrorMsg"), c.error);
    EXPECT_FALSE(Shown("PnlLoading"));
    // The player stays on the private game panel and can try again.
    EXPECT_TRUE(Shown("PanelPrivateGame"));
}

// The two requests are answered in different forms: creation puts its text under message, joining
// under msg. Creation also tells an HTTP failure from an answer without content, while joining
// uses one text for both. JoinUnknownSide has the status of a success and fails on its side 0.
const PrivateErrorCase kPrivateErrors[] = {
    {"CreateHttpError", "/api/create-private-game", 503, "", "Can't Connect."},
    {"CreateNoAnswer", "/api/create-private-game", 200, "", "Failed: Network Error."},
    {"CreateRefused", "/api/create-private-game", 200,
     R"({"message":"No game code is free.","status":503})", "No game code is free."},
    {"JoinHttpError", "/api/join-private-game", 500, "", "Failed: Network Error"},
    {"JoinNoAnswer", "/api/join-private-game", 200, "oops", "Failed: Network Error"},
    {"JoinUnknownCode", "/api/join-private-game", 200,
     R"({"msg":"There is no game with this code.","status":404})",
     "There is no game with this code."},
    {"JoinNotJoinable", "/api/join-private-game", 200,
     R"({"msg":"This game cannot be joined.","status":999})", "This game cannot be joined."},
    {"JoinTooManyWrongCodes", "/api/join-private-game", 200,
     R"({"msg":"Too many wrong codes. Please wait a minute.","status":429})",
     "Too many wrong codes. Please wait a minute."},
    {"JoinUnknownSide", "/api/join-private-game", 200,
     R"({"msg":"9##Bob##dk1##0","status":7,"session":"p-2"})", "Failed: Unknown Side"},
};
INSTANTIATE_TEST_SUITE_P(Failures, PrivateGameErrorTest, ::testing::ValuesIn(kPrivateErrors),
                         [](const auto& param) { return std::string(param.param.what); });

// The code is checked on the device before anything is sent, so a code that is too short costs no
// request.
TEST_F(MatchmakingTest, KeypadBuildsTheCodeAndJoinSendsOnlyFourCharacters) {
    Answer("/api/join-private-game", 200, R"({"msg":"9##Bob##dk1##1","status":7,"session":"p-2"})");
    Open(Dormakel::ONLINE_PRIVATE);
    ASSERT_TRUE(Press("BtnJoinGame"));
    EXPECT_TRUE(Shown("PnlEnterPin"));
    auto* field = t().rt().FindAny("InputJoinPin")->GetComponent<engine::InputField>();
    // In the second row the 5 finds four digits already there and is ignored, so the backspace
    // takes the 4 and leaves 123. Had the 5 been taken, 1234 would remain. In the last row the 0
    // is removed and the 7 follows the 9. Backspace on an empty field does nothing.
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"Key1", "Key2", "Key3"}, "123"},
        {{"Key1", "Key2", "Key3", "Key4", "Key5", "BtnBackspace"}, "123"},  // four at most
        {{"Key1", "BtnBackspace"}, ""},
        {{"BtnBackspace"}, ""},
        {{"Key9", "Key0", "BtnBackspace", "Key7"}, "97"},
    };
    for (const auto& [keys, pin] : cases) {
        // Clears what the row before left in the field. Otherwise the keys of the next row would
        // be added to it.
        field->SetTextWithoutNotify("");
        for (const char* key : keys)
            ASSERT_TRUE(Press(key)) << key;
        EXPECT_EQ(field->text(), pin);
        ASSERT_TRUE(Press("BtnJoinConfirm"));
        t().Frames(2);
        EXPECT_EQ(TextOf("LblErrorMsg"), "Invalid Game Code") << pin;
    }
    // Looked at after all the rows, so a request from any of the short codes would show up here.
    EXPECT_TRUE(Requests("/api/join-private-game").empty());

    field->SetTextWithoutNotify("");
    for (const char* key : {"Key4", "Key0", "Key0", "Key7"})
        ASSERT_TRUE(Press(key));
    ASSERT_TRUE(Press("BtnJoinConfirm"));
    t().Frames(2);
    const auto joined = Requests("/api/join-private-game");
    ASSERT_EQ(joined.size(), 1u);
    // The code is handled as text from the keys to the request, with its zeros in place.
    EXPECT_EQ(joined[0].Field("game_code"), "4007");
    EXPECT_EQ(game->game_session, "p-2");
    EXPECT_EQ(game->opponentName, "Bob");
    EXPECT_FALSE(Shown("PanelPrivateGame"));
}

// Typing and pasting go through the same filter as the keypad. From 4a0 the letter is dropped and
// 40 stays. The paste of 0 7 9 loses its spaces and adds 0 and 7, and then the field is full, so
// the 9 is left out.
TEST_F(MatchmakingTest, TheCodeFieldTakesTypedAndPastedDigitsFourAtMostAndEnterJoins) {
    Answer("/api/join-private-game", 200, R"({"msg":"9##Bob##dk1##1","status":7,"session":"p-2"})");
    Open(Dormakel::ONLINE_PRIVATE);
    ASSERT_TRUE(Press("BtnJoinGame"));
    // Gives the field the focus. Queued text and keys go to the focused field.
    ASSERT_TRUE(Press("InputJoinPin"));
    auto* field = t().rt().FindAny("InputJoinPin")->GetComponent<engine::InputField>();
    t().rt().input().QueueText("4a0");
    t().rt().input().QueueKey({engine::Key::Paste, false, "0 7 9"});
    // Text and paste are queued together and taken in one frame, so the limit of four has to hold
    // across both.
    t().Frame();
    EXPECT_EQ(field->text(), "4007") << "digits only, and no more than four";
    t().rt().input().QueueKey(engine::Key::Enter);
    t().Frames(2);
    const auto joined = Requests("/api/join-private-game");
    ASSERT_EQ(joined.size(), 1u) << "Enter in the field joins";
    EXPECT_EQ(joined[0].Field("game_code"), "4007");
}

// --- The match ------------------------------------------------------------------------------

class MatchTest : public OnlineFixture {};

// A move code has three letters: from, to and the goat taken. A to Y are the spots 0 to 24, and Z
// means none. ZMZ puts a goat from the hand on 12 and takes nothing, and AGZ moves the tiger from
// 0 to 6.
TEST_F(MatchTest, LocalGoatMovesGoOutWithTheBoardFromBeforeThem) {
    StartMatch("1");
    // The second argument is the time that passes after the touch. Here it ends in the middle of
    // the slide, where the turn is -1 and belongs to neither side, so no further touch can move a
    // piece.
    Touch(12, 0.3);
    EXPECT_TRUE(Events().empty()) << "a goat move goes out when its slide has ended";
    EXPECT_EQ(game->turn, -1);
    t().Advance(0.3);
    EXPECT_EQ(game->board.spotsMap[12], 4);
    EXPECT_EQ(game->turn, Dormakel::TIGER);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "chal");
    const auto fields = game::protocol::SplitFields(events[0].second);
    // Eight fields: the user id, the key, the token, the move, the opponent, the session, this
    // player's side and the board.
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0], "7");
    EXPECT_EQ(fields[1], net_testing::kTestApiKey);
    EXPECT_EQ(fields[2], std::string(net_testing::kTestTokenPrefix) + "tok-7");
    // The board still shows spot 12 free, though the goat stands there by now. The position is
    // written down before the move is made, so whoever reads the event can apply the move to it.
    EXPECT_EQ(After(events[0].second),
              (std::vector<std::string>{"ZMZ", "99", kSession, "1", "txxxtxxxxxxxxxxxxxxxtxxxt"}));
    // The tigers' move comes back over the broker.
    Deliver("chal", Message("AGZ", 9));
    t().Advance(0.6);
    EXPECT_EQ(game->board.spotsMap[6], 0);
    EXPECT_EQ(game->board.spotsMap[0], B);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
}

// Differs from a goat's move in its timing. A tiger's event leaves with the second touch, and the
// count of goats taken follows only when first the tiger and then the goat have finished sliding.
TEST_F(MatchTest, LocalTigerCaptureGoesOutAtOnceAndCountsAfterBothSlides) {
    StartMatch("2");
    Touch(12, 0.1);  // the tigers' touches wait for the goats
    EXPECT_EQ(game->pickedFrom, -1);
    Deliver("chal", Message("ZGZ", 9));  // a goat on 6
    t().Advance(0.6);
    ASSERT_EQ(game->board.spotsMap[6], 4);
    // The first touch picks the tiger up and the second names its target. Spot 12 lies two steps
    // along the diagonal from 0 with the goat on 6 between them, which makes this a capture.
    Touch(0, 0.05);
    Touch(12, 0.05);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    // AMG reads from 0 to 12 over 6. The board from before the move still has the goat on 6.
    EXPECT_EQ(After(events[0].second),
              (std::vector<std::string>{"AMG", "99", kSession, "2", "txxxtxgxxxxxxxxxxxxxtxxxt"}));
    EXPECT_EQ(game->board.goatsKilled, 0);
    // About 0.65 seconds after the touch only the tiger's slide is over. The next half second
    // covers the goat's.
    t().Advance(0.6);
    EXPECT_EQ(game->board.goatsKilled, 0);
    t().Advance(0.5);
    EXPECT_EQ(game->board.goatsKilled, 1);
    EXPECT_EQ(game->board.spotsMap[6], B);
    EXPECT_EQ(game->board.spotsMap[12], 0);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
}

// Topic and payload are given whole instead of through Deliver, so that a row can spoil either of
// them.
struct RelayCase {
    const char* what;
    std::string topic;
    std::string payload;
    bool moves;
};

class RelayedMoveTest : public OnlineFixture, public ::testing::WithParamInterface<RelayCase> {};

// The local player has the tigers; the goats' first placement is on its way.
TEST_P(RelayedMoveTest, OnlyAGoodMoveOfThisMatchMovesAPiece) {
    const RelayCase& c = GetParam();
    StartMatch("2");
    // A copy of the whole map. Comparing it later catches a piece that moved anywhere, not just on
    // the spot the code names.
    const auto before = game->board.spotsMap;
    ASSERT_NE(broker, nullptr);
    broker->Deliver(c.topic, c.payload);
    t().Advance(0.7);
    EXPECT_EQ(game->board.spotsMap != before, c.moves) << c.what;
    // A refused message must leave the turn with the goats as well. Passing the turn on without a
    // move would leave the two screens waiting for each other.
    EXPECT_EQ(game->turn, c.moves ? Dormakel::TIGER : Dormakel::GOAT) << c.what;
}

// A move message that is right in everything but what the caller changes: status 9 and the session
// of this match are filled in.
std::string Chal(const std::string& code, int status = 9, const std::string& session = kSession) {
    return OnlineFixture::Message(code, status, session);
}

// The first row is the good move, and the others spoil one thing about it. The character after Z
// in Z[Z lies just past the letters, so it tests the upper bound. ZAZ aims at a tiger's corner,
// ZMG claims a capture for the goats, and ABZ is a step while goats are still in hand.
const RelayCase kRelayCases[] = {
    {"Placement", "dk_7/chal", Chal("ZMZ"), true},
    {"AnotherSession", "dk_7/chal", Chal("ZMZ", 9, "s-0"), false},
    {"EmptySession", "dk_7/chal", Chal("ZMZ", 9, ""), false},
    {"NotAMoveStatus", "dk_7/chal", Chal("ZMZ", 10), false},
    {"TopicOfThreeLevels", "dk_7/x/chal", Chal("ZMZ"), false},
    {"TypeInCapitals", "dk_7/CHAL", Chal("ZMZ"), false},
    {"NotJson", "dk_7/chal", "ZMZ", false},
    {"CodeTooLong", "dk_7/chal", Chal("ZMZZ"), false},
    {"SpotOffTheBoard", "dk_7/chal", Chal("Z[Z"), false},
    {"LowerCase", "dk_7/chal", Chal("zmz"), false},
    {"OntoATiger", "dk_7/chal", Chal("ZAZ"), false},
    {"GoatStepWhileInHand", "dk_7/chal", Chal("ABZ"), false},
    {"CaptureByTheGoats", "dk_7/chal", Chal("ZMG"), false},
    {"NoMove", "dk_7/chal", Chal("ZZZ"), false},
};
INSTANTIATE_TEST_SUITE_P(Messages, RelayedMoveTest, ::testing::ValuesIn(kRelayCases),
                         [](const auto& param) { return std::string(param.param.what); });

// These messages carry no number, so the turn is what keeps the repeats out. The first ZMZ takes
// the goats' turn, and whatever comes after it from the same side finds that it is no longer the
// opponent's to move.
TEST_F(MatchTest, AMoveOutOfTurnOrDeliveredTwiceIsDropped) {
    StartMatch("2");
    Deliver("chal", Message("ZMZ", 9));
    Deliver("chal", Message("ZMZ", 9));  // the same publication again
    Deliver("chal", Message("ZHZ", 9));  // a second goat before the tigers moved
    t().Advance(1.5);
    // Twenty goats less the one placed. A second placement that slipped through would leave 18.
    EXPECT_EQ(game->board.goatsInHand, 19);
    EXPECT_EQ(game->board.spotsMap[7], B);
    EXPECT_TRUE(t().log().Contains(engine::LogLevel::Warning, "not the opponent's turn"));
    EXPECT_EQ(game->turn, Dormakel::TIGER);
}

// The screen takes an event only if its number is one above the last. A lower or equal number is a
// repeat and is dropped. A higher one is held while the missing events are asked for.
TEST_F(MatchTest, NumberedEventsAreTakenOnceAndInOrderAndAGapIsAskedFor) {
    Answer("/api/match-events", 200,
           R"({"msg":"OK","status":6,"session":"s-1","last":3,"events":[)"
           R"({"seq":2,"kind":"chal","msg":"ZHZ","status":9},)"
           R"({"seq":3,"kind":"emoji","msg":"1#Hi","status":9}]})");
    StartMatch("2");
    Deliver("chal", Numbered(1, "ZMZ", 9));
    Deliver("chal", Numbered(1, "ZMZ", 9));  // the broker's second delivery
    t().Advance(0.6);
    EXPECT_EQ(game->board.goatsInHand, 19);
    EXPECT_TRUE(t().log().Contains(engine::LogLevel::Info, "event 1 came again"));
    // The tiger goes from 0 to 1, so that it is the goats' turn again and their lost move can be
    // played when it is fetched.
    Touch(0, 0.05);
    Touch(1);
    ASSERT_EQ(game->turn, Dormakel::GOAT);

    // The goats' move (2) is lost on the way; the emoji after it (3) arrives and waits.
    Deliver("emoji", Numbered(3, "1#Hi", 9));
    EXPECT_EQ(game->Inspect()["heldEvents"], 1);
    // The frames let the request go out and its answer come in. The time after them lets the
    // fetched goat finish its slide.
    t().Frames(5);
    t().Advance(0.6);
    const auto asked = Requests("/api/match-events");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Field("session"), kSession);
    // Event 1 was the last one taken. This player's own move in between did not advance the
    // number.
    EXPECT_EQ(asked[0].Field("after"), "1");
    EXPECT_EQ(game->board.GetGottiTypeTypeAt(7), Dormakel::GOAT);
    EXPECT_EQ(game->board.goatsInHand, 18);
    // The emoji numbered 3 now exists twice, held on the screen and in the answer. Taking it once
    // brings the number to 3 and empties the held list.
    EXPECT_EQ(game->Inspect()["lastEvent"], 3);
    EXPECT_EQ(game->Inspect()["heldEvents"], 0);
    EXPECT_TRUE(Shown("TextEmojiOpp"));
    // Numbers of another match do not count here.
    Deliver("chal", Numbered(4, "BCZ", 9, "s-other"));
    // Had it been counted, number 4 would be used up and this match's own event 4 would later pass
    // for a repeat.
    EXPECT_EQ(game->Inspect()["lastEvent"], 3);
}

// The service took the tigers' move but could not hand it to the broker while this player's
// connection stayed up: no gap shows, so the quiet turn itself makes the screen ask, every few
// seconds of the opponent's turn and not on its own.
TEST_F(MatchTest, AQuietOpponentTurnAsksForWhatTheBrokerNeverBrought) {
    StartMatch("1");
    // Ten seconds of the player's own turn, longer than the whole quiet time measured below.
    // Nothing can be missing while the opponent has no move to make.
    t().Advance(10);
    EXPECT_TRUE(Requests("/api/match-events").empty()) << "asked while this player is on move";
    Touch(12, 0.6);
    ASSERT_EQ(game->turn, Dormakel::TIGER);
    // Three seconds of the opponent's turn are still an ordinary wait, and six are not. The
    // request has to fall between the two checks.
    t().Advance(3);
    EXPECT_TRUE(Requests("/api/match-events").empty()) << "asked before the turn went quiet";
    Answer("/api/match-events", 200,
           R"({"msg":"OK","status":6,"session":"s-1","last":1,"events":[)"
           R"({"seq":1,"kind":"chal","msg":"AGZ","status":9}]})");
    t().Advance(3);
    const auto asked = Requests("/api/match-events");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Field("after"), "0");
    // The fetched move slides like one from the broker, and the turn comes back when it ends.
    t().Advance(0.6);
    EXPECT_EQ(game->board.spotsMap[6], 0);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
    EXPECT_EQ(game->Inspect()["lastEvent"], 1);
    t().Advance(10);
    EXPECT_EQ(Requests("/api/match-events").size(), 1u) << "asked again on the player's own turn";
}

// What catch-up answers when the screen is too far behind: the whole match, from which the
// screen is laid out anew and plays on.
std::string StateAnswer(const std::string& board, int inHand, int killed, int turn, int seconds,
                        bool live = true, int winner = 0, int reason = -1, int last = 6) {
    nlohmann::json state = {{"board", board},
                            {"goats_in_hand", inHand},
                            {"goats_killed", killed},
                            {"turn", turn},
                            {"goat_seconds", turn == 1 ? seconds : 60},
                            {"tiger_seconds", turn == 2 ? seconds : 60},
                            {"goat_user", "7"},
                            {"tiger_user", "99"},
                            {"side", 1},
                            {"opponent", "99##Bob##dk7##1"},
                            {"live", live},
                            {"winner", winner},
                            {"reason", reason}};
    return nlohmann::json{
        {"msg", "OK"}, {"status", 6}, {"session", "s-1"}, {"last", last}, {"state", state}}
        .dump();
}

// Event 5 arrives when none has been taken, so 1 to 4 are missing. The answer brings a state
// instead of events. It adds up: two goats on the board, 17 in hand and one taken make 20, and
// there are four tigers.
TEST_F(MatchTest, TooFarBehindTheScreenIsLaidOutFromTheMatchStateAndPlaysOn) {
    StartMatch("1");
    Touch(12);
    // The tigers took a goat the screen never saw: the service answers with the whole match.
    Answer("/api/match-events", 200,
           StateAnswer("xxxxtxxgxxxtxgxxxxxxtxxxt", 17, 1, Dormakel::GOAT, 42));
    Deliver("chal", Numbered(5, "BCZ", 9));
    t().Frames(5);
    t().Advance(0.6);
    // The first request brought the state. The second asks for what may have happened since the
    // state was made.
    ASSERT_EQ(Requests("/api/match-events").size(), 2u) << "asked again after the rebuild";
    EXPECT_EQ(game->PrepareSpotMapStr(), "xxxxtxxgxxxtxgxxxxxxtxxxt");
    EXPECT_EQ(game->board.goatsInHand, 17);
    EXPECT_EQ(game->board.goatsKilled, 1);
    EXPECT_EQ(TextOf("TxtGoatsKilled"), "1");
    EXPECT_EQ(TextOf("TxtGoatsInHand"), "17");
    EXPECT_EQ(game->turn, Dormakel::GOAT);
    // The state reaches up to event 6, so the held event 5 is already part of it. It has to be
    // dropped, since playing it again would change the rebuilt board.
    EXPECT_EQ(game->Inspect()["lastEvent"], 6);
    EXPECT_EQ(game->Inspect()["heldEvents"], 0);
    // 42 seconds came with the state, and a little over half a second has passed since.
    EXPECT_NEAR(game->turnTimeRemaining, 41.0f, 1.0f) << "the clock goes on from the service's";
    EXPECT_EQ(game->KilledGoats().size(), 1u);
    // Play goes on from there: the next goat enters, numbered after the three boarded.
    Touch(0);
    // Two goats on the board and one taken have used the numbers 4, 5 and 6, so the next one in is
    // 7. Starting again from 4 would give two goats the same number.
    EXPECT_EQ(game->board.spotsMap[0], 7);
    EXPECT_EQ(Events().back().first, "chal");
    EXPECT_EQ(After(Events().back().second).back(), "xxxxtxxgxxxtxgxxxxxxtxxxt");
    EXPECT_EQ(game->turn, Dormakel::TIGER);
}

// A state is checked as a whole before any of it is used. A refused one leaves the board as it was
// and a warning in the log.
TEST_F(MatchTest, AMatchStateThatIsNoPositionOrOfAnotherSideChangesNothing) {
    const std::string five = "txxxtxxxxxxxtxxxxxxxtxxxt";
    const std::string good = "txxxtxxxxxxxgxxxxxxxtxxxt";
    // What is wrong, in order: five tigers; a goat on the board with 20 still in hand, which makes
    // 21; a turn of 3, which is neither side; and an ended match whose winner 7 is no side.
    for (const std::string& answer :
         {StateAnswer(five, 20, 0, Dormakel::GOAT, 30),
          StateAnswer(good, 20, 0, Dormakel::GOAT, 30), StateAnswer(good, 19, 0, 3, 30),
          StateAnswer(good, 19, 0, Dormakel::TIGER, 30, false, 7, 2)}) {
        StartMatch("1");
        Answer("/api/match-events", 200, answer);
        Deliver("chal", Numbered(5, "BCZ", 9));
        // Far enough for the request and its answer. Without the warning checked below, an
        // unchanged board could also mean that no answer had come yet.
        t().Frames(5);
        EXPECT_EQ(game->PrepareSpotMapStr(), "txxxtxxxxxxxxxxxxxxxtxxxt") << answer;
        EXPECT_EQ(game->board.goatsInHand, 20) << answer;
        EXPECT_TRUE(t().log().Contains(engine::LogLevel::Warning, "not taken")) << answer;
    }
    // Of the other side: this screen plays the goats.
    StartMatch("1");
    nlohmann::json other = nlohmann::json::parse(StateAnswer(good, 19, 0, Dormakel::TIGER, 30));
    // The position is good and only the side is changed, so the refusal can come from nothing
    // else. Taking it would swap the player's pieces in the middle of a match.
    other["state"]["side"] = 2;
    Answer("/api/match-events", 200, other.dump());
    Deliver("chal", Numbered(5, "BCZ", 9));
    t().Frames(5);
    // The state has 19 in hand, so 20 shows that it was not used.
    EXPECT_EQ(game->board.goatsInHand, 20);
}

// The service gives the reason from the winner's point of view: the opponent did not move. This
// player lost, so the screen has to turn it round, or the loser would read that the other side ran
// out of time.
TEST_F(MatchTest, AMatchStateOfAnEndedMatchEndsItOnTheScreenFromItsOwnSide) {
    StartMatch("1");
    Answer("/api/match-events", 200,
           StateAnswer("txxxtxxxxxxxgxxxxxxxtxxxt", 19, 0, Dormakel::GOAT, 60, false,
                       Dormakel::TIGER, Dormakel::OPPONENT_DIDNT_MOVE));
    Deliver("chal", Numbered(5, "BCZ", 9));
    t().Frames(5);
    EXPECT_TRUE(game->isGameOver);
    // The result is dereferenced below, so its absence must end the test here.
    ASSERT_TRUE(game->win);
    EXPECT_EQ(game->win->Winner, Dormakel::TIGER);
    EXPECT_EQ(game->win->Reason, Dormakel::DIDNT_MOVE);
    t().Advance(0.6);
    EXPECT_EQ(TextOf("GameOverMessage"), "You didn't move. Time up");
}

// Sends whose answers are lost go again, the same request under the same key, until one is
// answered; the notice shows meanwhile and goes with the answer.
TEST_F(MatchTest, AnEventWithoutAnAnswerGoesAgainUnderTheSameKey) {
    using namespace std::chrono_literals;
    StartMatch("1");
    game::MatchOutbox& outbox = game::MatchOutbox::Of(t().rt());
    // Shortens the outbox's waiting times for the test, so that stalled sends are given up
    // quickly. The setting has to be in place before the first event is queued.
    outbox.SetTimeouts(100ms, kStall / 2);
    // The first two sends get no answer in time, and the third one does.
    stallSends = 2;
    ASSERT_TRUE(Press("spot12"));
    t().Advance(0.6);
    EXPECT_TRUE(game->Inspect()["reconnecting"]);
    EXPECT_TRUE(Shown("PnlReconnecting"));
    // Goes on in half seconds until the third request is seen, since the waits between tries are
    // not fixed here. The limit of 40 rounds makes a missing retry a failure instead of an endless
    // loop.
    for (int i = 0; i < 40 && Requests("/api/send-game-msg").size() < 3; ++i)
        t().Advance(0.5);
    t().Advance(0.1);
    const auto sent = Requests("/api/send-game-msg");
    ASSERT_EQ(sent.size(), 3u);
    // An unanswered request may still have reached the service. The same key on every try is what
    // lets a repeat be recognised as the same event, so a new key for a retry could play a move
    // twice.
    const std::string key = sent[0].Field("idem");
    EXPECT_FALSE(key.empty());
    for (const auto& r : sent) {
        EXPECT_EQ(r.Field("idem"), key);
        EXPECT_EQ(r.Field("msg_content"), sent[0].Field("msg_content"));
    }
    EXPECT_EQ(outbox.Inspect()["retries"], 2);
    // Three requests, but one event: sent counts events that got their answer, and retries counts
    // the tries after the first.
    EXPECT_EQ(outbox.Inspect()["sent"], 1);
    EXPECT_FALSE(game->Inspect()["reconnecting"]);
    EXPECT_FALSE(Shown("PnlReconnecting"));

    // The next event is a request of its own.
    game->SendEmoji("1#Hi");
    t().Advance(0.5);
    const auto all = Requests("/api/send-game-msg");
    ASSERT_EQ(all.size(), 4u);
    // A new event must not share the key of the one before it, or it would look like another
    // repeat of it.
    EXPECT_NE(all[3].Field("idem"), key);
    EXPECT_FALSE(all[3].Field("idem").empty());
}

// A service that stays silent: the tries go on behind the notice, and after 30 s the panel with
// the way back to the menu covers the board.
TEST_F(MatchTest, ThirtySecondsWithoutAnswersBringTheNoConnectionPanel) {
    using namespace std::chrono_literals;
    StartMatch("1");
    game::MatchOutbox& outbox = game::MatchOutbox::Of(t().rt());
    outbox.SetTimeouts(100ms, kStall / 2);
    // More than can be tried in the time of this test, so the service stays silent until the
    // number is set back to 0.
    stallSends = 1000;
    Touch(12);
    t().Advance(20);
    EXPECT_TRUE(game->Inspect()["reconnecting"]);
    EXPECT_FALSE(game->Inspect()["noConnection"]);
    // 31 seconds in all since the move, just over the limit. The small notice makes way for the
    // panel.
    t().Advance(11);
    EXPECT_TRUE(game->Inspect()["noConnection"]);
    EXPECT_FALSE(Shown("PnlReconnecting"));
    EXPECT_EQ(outbox.Inspect()["sent"], 0) << "still trying";
    stallSends = 0;
    // Long enough for the wait between two tries to run out. The move still reaches the service
    // although the panel is up, since the panel does not stop the outbox.
    t().Advance(9);
    EXPECT_EQ(outbox.Inspect()["sent"], 1);
}

// Back after a crash: the screen opens on the live match the home screen named, laid out from
// its state, with no matchmaking; a move that comes meanwhile waits for the state and then plays.
TEST_F(MatchTest, AReturnLaysTheLiveMatchOutFromItsStateAndPlaysOn) {
    Answer("/api/match-state", 200,
           StateAnswer("xtxxtxxxxxxxgxxxxxxxtxxxt", 19, 0, Dormakel::GOAT, 37, true, 0, -1, 1));
    Answer("/api/match-events", 200,
           R"({"msg":"OK","status":6,"session":"s-1","last":1,"events":[]})");
    // Has to be set before Open, which takes it and clears it. If it stayed, the next ordinary
    // match would open on this old session.
    game::OnlineGame::returnSession = kSession;
    Open();
    EXPECT_TRUE(game::OnlineGame::returnSession.empty()) << "taken once";
    t().Advance(0.6);
    EXPECT_TRUE(Requests("/api/auto-match").empty());
    const auto asked = Requests("/api/match-state");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Field("session"), kSession);
    EXPECT_EQ(game->game_session, kSession);
    EXPECT_EQ(game->Inspect()["matchStarted"], true);
    EXPECT_EQ(Dormakel::gameType, Dormakel::GOATGAME);
    EXPECT_EQ(game->opponentName, "Bob");
    EXPECT_EQ(game->opponentId, "99");
    EXPECT_EQ(TextOf("PlayerNameOpp"), "Bob");
    EXPECT_EQ(game->PrepareSpotMapStr(), "xtxxtxxxxxxxgxxxxxxxtxxxt");
    EXPECT_EQ(game->turn, Dormakel::GOAT);
    // The turn goes on with the 37 seconds left in the state. A fresh 60 would give extra time to
    // a player who left and came back.
    EXPECT_NEAR(game->turnTimeRemaining, 37.0f, 1.0f);
    EXPECT_FALSE(Shown("PanelAutomatch"));
    Touch(7);
    EXPECT_EQ(game->turn, Dormakel::TIGER);
    EXPECT_EQ(After(Events().back().second).back(), "xtxxtxxxxxxxgxxxxxxxtxxxt");
    // The state ended at event 1, so 2 is the next number and is played without asking for
    // anything. EJZ is the tiger on 4 stepping to 9.
    Deliver("chal", Numbered(2, "EJZ", 9));
    t().Advance(0.6);
    EXPECT_EQ(game->board.GetGottiTypeTypeAt(9), Dormakel::TIGER);
    EXPECT_EQ(game->turn, Dormakel::GOAT);
}

// A failed return must not slip into matchmaking: the player asked for one certain match and would
// otherwise be given a stranger.
TEST_F(MatchTest, AReturnWhoseMatchStateDoesNotComeShowsTheNoConnectionPanel) {
    Answer("/api/match-state", 404, R"({"msg":"No such match.","status":404})");
    game::OnlineGame::returnSession = kSession;
    Open();
    t().Advance(0.6);
    EXPECT_TRUE(Shown("PanelNoConnection"));
    EXPECT_EQ(game->Inspect()["matchStarted"], false);
    EXPECT_TRUE(Requests("/api/auto-match").empty());
}

// The account signed in on another device: told on the topic, or by the answer to a send,
// the screen says so instead of the no-connection panel, lets the broker go and stops the
// clock; nothing brings the generic panel over it later.
TEST_F(MatchTest, SignedInOnAnotherDeviceIsSaidAndEndsPlayHere) {
    struct Case {
        const char* what;
        bool byBroker;  // else by the answer to a move
    };
    for (const Case c : {Case{"told on the topic", true}, Case{"told by an answer", false}}) {
        SCOPED_TRACE(c.what);
        // Sets the ordinary answer again for each case, so that the start of a match does not
        // depend on what another case left behind.
        Answer("/api/send-game-msg", 200, R"({"msg":"OK","status":6})");
        StartMatch("1");
        if (c.byBroker) {
            // The session is empty because this message concerns the account and not one match. It
            // is accepted all the same, unlike a start or a move.
            Deliver("signed_out", Message("Signed in on another device", 13, ""));
        } else {
            Answer("/api/send-game-msg", 401,
                   R"({"status":13,"msg":"Signed in on another device."})");
            // The move is what causes a send, and its answer is what tells the screen.
            Touch(12);
        }
        t().Frames(3);
        EXPECT_TRUE(game->Inspect()["signedInElsewhere"]);
        EXPECT_TRUE(Shown("PanelSignedInElsewhere"));
        EXPECT_FALSE(Shown("PanelNoConnection"));
        EXPECT_EQ(game->client, nullptr);
        EXPECT_FALSE(game->isTimerOn);
        // Longer than the 30 seconds after which a lost connection brings its panel and longer
        // than the 60 seconds of a turn. Neither may still be running behind this panel.
        t().Advance(70);
        EXPECT_FALSE(Shown("PanelNoConnection"));
        EXPECT_FALSE(game->isGameOver) << "no result from this device";
        EXPECT_TRUE(Press("BtnSignedInElsewhereMenu"));
    }
    // Another status in the same envelope is no such message.
    StartMatch("1");
    // The type alone is not enough. With a status other than 13 the message is ignored.
    Deliver("signed_out", Message("x", 6, ""));
    EXPECT_FALSE(game->Inspect()["signedInElsewhere"]);
}

TEST_F(MatchTest, EventsStillQueuedWhenTheScreenGoesAreSentInOrder) {
    StartMatch("1");
    Touch(12);
    // Giving up and leaving in the same frame: the report waits behind the surrender.
    game->OnConfirmSurrender();
    auto* outbox = t().rt().FindComponent<game::MatchOutbox>();
    ASSERT_NE(outbox, nullptr);
    // The count includes every event ever queued: the move, the surrender and the report. The move
    // has already been answered, so two are still to go when the scene changes.
    EXPECT_EQ(outbox->Inspect()["queued"], 3);
    EXPECT_EQ(outbox->Inspect()["sent"], 1);
    // The outbox lives outside the scene. If it went with the screen, the surrender and the report
    // would be lost here.
    ASSERT_TRUE(t().rt().LoadSceneNow("MenuScene"));
    t().Advance(1);
    EXPECT_EQ(Types(Events()), (std::vector<std::string>{"chal", "surrender", "game_over"}));
    EXPECT_EQ(t().rt().FindComponent<game::MatchOutbox>(), outbox) << "one outbox for the run";
}

// Local and relayed moves share one order: the next is played only when the slide before it has
// ended. The goat is bound for spot 0, which the tiger still holds until then, so checking the
// move on arrival would refuse a legal move.
TEST_F(MatchTest, AnAnswerThatArrivesDuringTheLocalSlideWaitsForIt) {
    StartMatch("2");
    Deliver("chal", Message("ZGZ", 9));
    t().Advance(0.6);
    Touch(0, 0.05);
    Touch(1, 0.05);  // the tiger slides 0 -> 1
    // The goats answer at once, onto the spot the tiger is leaving.
    Deliver("chal", Message("ZAZ", 9));
    t().Advance(0.2);
    // The 0 is the number of the tiger, which is entered on spot 1 only when its slide ends.
    EXPECT_EQ(game->board.spotsMap[0], 0) << "the tiger's slide is not over yet";
    t().Advance(1.0);
    EXPECT_EQ(game->board.spotsMap[1], 0);
    // The second goat to enter has the number 5.
    EXPECT_EQ(game->board.spotsMap[0], 5);
    EXPECT_EQ(game->board.goatsInHand, 18);
    EXPECT_EQ(game->turn, Dormakel::TIGER);
}

// Five goats placed where the tiger on 0 takes them, by turns between 0 and 2.
void PlayFiveCaptures(OnlineFixture& f, bool localTigers) {
    for (int i = 0; i < 5; ++i) {
        const std::string take = i % 2 == 0 ? "ACB" : "CAB";
        if (localTigers) {
            f.Deliver("chal", OnlineFixture::Message("ZBZ", 9));
            f.t().Advance(0.6);
            f.Touch(i % 2 == 0 ? 0 : 2, 0.05);
            // 1.1 seconds cover both slides of a capture, the tiger's and the goat's. The next
            // goat can enter only after that.
            f.Touch(i % 2 == 0 ? 2 : 0, 1.1);
        } else {
            // With the goats local, the placement is a touch and the capture comes from the
            // broker. The same five captures are thus made from the other end.
            f.Touch(1);
            f.Deliver("chal", OnlineFixture::Message(take, 9));
            f.t().Advance(1.1);
        }
    }
}

struct FiveCapturesCase {
    const char* what;
    std::string side;
    const char* report;
    const char* title;
};

class FiveCapturesTest : public OnlineFixture,
                         public ::testing::WithParamInterface<FiveCapturesCase> {};

// Both players see the same last move, and each reports the result from its own side. The winner
// and the reason are the same on both screens.
TEST_P(FiveCapturesTest, TheFifthCaptureEndsTheMatchOnceWithEachSidesOwnReport) {
    const FiveCapturesCase& c = GetParam();
    StartMatch(c.side);
    PlayFiveCaptures(*this, c.side == "2");
    t().Frames(2);
    ASSERT_TRUE(game->isGameOver);
    EXPECT_EQ(game->win->Winner, Dormakel::TIGER);
    EXPECT_EQ(game->win->Reason, Dormakel::FIVE_GOATS_KILLED);
    // The clock that starts again after the last slide ends nothing.
    t().Advance(61);
    const auto types = Types(Events());
    // Only the player's own moves are sent: five captures with the tigers or five placements with
    // the goats.
    EXPECT_EQ(std::count(types.begin(), types.end(), "chal"), 5);
    EXPECT_EQ(std::count(types.begin(), types.end(), "game_over"), 1);
    EXPECT_EQ(types.back(), "game_over") << "the report follows the last move";
    EXPECT_EQ(After(Events().back().second), (std::vector<std::string>{c.report, "99", kSession}));
    EXPECT_EQ(TextOf("GameOverTitle"), c.title);
}

const FiveCapturesCase kFiveCaptures[] = {
    {"LocalTigers", "2", "WON_3", "YOU WON!"},
    {"LocalGoats", "1", "LOS_3", "YOU LOST!"},
};
INSTANTIATE_TEST_SUITE_P(Sides, FiveCapturesTest, ::testing::ValuesIn(kFiveCaptures),
                         [](const auto& param) { return std::string(param.param.what); });

// One end of the same timeout. The clock that runs out is the goats', who have the first turn, so
// localOnTurn is true for the goats' player.
struct TimeoutCase {
    const char* what;
    std::string side;
    bool localOnTurn;
    int winner, reason;
    const char* report;
};

class TimeoutTest : public OnlineFixture, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutTest, TheClockOfTheSideOnTurnEndsTheMatch) {
    const TimeoutCase& c = GetParam();
    StartMatch(c.side);
    // Half of the 60 seconds: nothing has ended, and the time is shown beside the side on turn
    // only.
    t().Advance(30);
    EXPECT_FALSE(game->isGameOver);
    EXPECT_EQ(Shown("TxtTimerMe"), c.localOnTurn);
    EXPECT_EQ(Shown("TxtTimerOpponent"), !c.localOnTurn);
    t().Advance(31);
    ASSERT_TRUE(game->isGameOver);
    EXPECT_EQ(game->win->Winner, c.winner);
    EXPECT_EQ(game->win->Reason, c.reason);
    // Another full turn after the end must bring no second report.
    t().Advance(61);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(After(events[0].second), (std::vector<std::string>{c.report, "99", kSession}));
    EXPECT_EQ(TextOf("GameOverMessage"), std::string(Dormakel::GameOverReason[c.reason]));
}

// The winner is the same in both rows, and only the view differs. The goats' player did not move
// and reports a loss, while for the tigers' player it was the opponent who did not move.
const TimeoutCase kTimeouts[] = {
    {"LocalGoats", "1", true, Dormakel::TIGER, Dormakel::DIDNT_MOVE, "LOS_4"},
    {"OpponentGoats", "2", false, Dormakel::TIGER, Dormakel::OPPONENT_DIDNT_MOVE, "WON_0"},
};
INSTANTIATE_TEST_SUITE_P(Sides, TimeoutTest, ::testing::ValuesIn(kTimeouts),
                         [](const auto& param) { return std::string(param.param.what); });

// Presence notes are numbered along with the other events of the match, which is why the
// deliveries count up from 1.
TEST_F(MatchTest, TheOpponentsPresenceShowsAsALineThatClearsAMomentAfterTheReturn) {
    StartMatch("1");
    EXPECT_FALSE(Shown("PnlOpponentPresence"));
    Deliver("presence", Numbered(1, "offline", game::protocol::kPresence));
    EXPECT_TRUE(Shown("PnlOpponentPresence"));
    EXPECT_EQ(TextOf("TxtOpponentPresence"), "Opponent offline");
    EXPECT_TRUE(game->isTimerOn) << "the clock runs on";
    t().Advance(10);
    EXPECT_TRUE(Shown("PnlOpponentPresence")) << "offline stays while it lasts";

    Deliver("presence", Numbered(2, "online", game::protocol::kPresence));
    EXPECT_EQ(TextOf("TxtOpponentPresence"), "Opponent back");
    t().Advance(1);
    // Gone again before the back line went: the new line stays.
    Deliver("presence", Numbered(3, "offline", game::protocol::kPresence));
    // Four seconds after the first return, and the back line goes after at most 3.2. Its removal
    // was thus due in this time and has to be cancelled by the new offline note, or it would hide
    // the wrong line.
    t().Advance(3);
    EXPECT_TRUE(Shown("PnlOpponentPresence"));
    EXPECT_EQ(TextOf("TxtOpponentPresence"), "Opponent offline");
    Deliver("presence", Numbered(4, "online", game::protocol::kPresence));
    t().Advance(3.2);
    EXPECT_FALSE(Shown("PnlOpponentPresence"));

    // Of another session, or not a presence: nothing.
    Deliver("presence", Numbered(5, "offline", game::protocol::kPresence, "other"));
    Deliver("presence", Numbered(5, "away", game::protocol::kPresence));
    EXPECT_FALSE(Shown("PnlOpponentPresence"));
}

// The surrender has to leave before the report of the loss, and the outbox keeps that order. The
// surrender has no content of its own, so its field holds a dash.
TEST_F(MatchTest, ConfirmedSurrenderSendsItThenTheLoss) {
    StartMatch("1");
    ASSERT_TRUE(Press("BtnQuit"));
    // The frames let the question open before its button is pressed.
    t().Frames(2);
    ASSERT_TRUE(Press("BtnOk"));
    t().Advance(0.5);
    ASSERT_TRUE(game->isGameOver);
    const auto events = Events();
    EXPECT_EQ(Types(events), (std::vector<std::string>{"surrender", "game_over"}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(After(events[0].second), (std::vector<std::string>{"-", "99", kSession}));
    EXPECT_EQ(After(events[1].second), (std::vector<std::string>{"LOS_5", "99", kSession}));
    t().Frames(2);
    EXPECT_EQ(TextOf("GameOverMessage"), "You quit the game.");
}

// Both sides' moves are kept with the offline matches, marked online with the opponent's name,
// and REVIEW opens them.
TEST_F(MatchTest, AFinishedMatchIsKeptForTheReviewWithBothSidesMoves) {
    StartMatch("1");
    Touch(12);
    Deliver("chal", Message("AGZ", 9));
    t().Advance(0.6);
    Touch(7);
    Deliver("chal", Message("GAZ", 9));
    t().Advance(0.6);
    // Ends the match, which is when it is written to the log. The status 10 marks a surrender.
    Deliver("surrender", Message("-", 10));
    ASSERT_TRUE(game->isGameOver);
    const std::vector<game::KeptMatch> kept = game::ReviewLog::Load(t().settings());
    ASSERT_EQ(kept.size(), 1u);
    std::vector<std::string> codes;
    for (const game::Move& m : kept[0].moves)
        codes.push_back(m.Encode());
    // One list in the order played, with the touches and the relayed moves in the same code. A
    // move kept from one side only could not be replayed.
    EXPECT_EQ(codes, (std::vector<std::string>{"ZMZ", "AGZ", "ZHZ", "GAZ"}));
    EXPECT_TRUE(kept[0].online);
    EXPECT_EQ(kept[0].opponent, "Bob");
    // Time for the result dialog to come up, so that its button can be pressed.
    t().Frames(40);
    ASSERT_TRUE(Press("BtnReview"));
    t().Advance(1.0);
    EXPECT_EQ(t().rt().sceneName(), "ReviewScene");
    auto* review = t().rt().FindComponent<game::ReviewController>();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->Inspect()["count"], 4);
    EXPECT_EQ(review->Inspect()["opponent"], "Bob");
}

// Laid out from the service's state, the match misses moves: it is not kept for the review.
TEST_F(MatchTest, AMatchLaidOutFromItsStateIsNotKeptForTheReview) {
    StartMatch("1");
    Touch(12);
    Answer("/api/match-events", 200,
           StateAnswer("xxxxtxxgxxxtxgxxxxxxtxxxt", 17, 1, Dormakel::GOAT, 42));
    Deliver("chal", Numbered(5, "BCZ", 9));
    t().Frames(5);
    t().Advance(0.6);
    Deliver("surrender", Message("-", 10));
    ASSERT_TRUE(game->isGameOver);
    EXPECT_TRUE(game::ReviewLog::Load(t().settings()).empty());
}

// --- Rematch on the result dialog ------------------------------------------------------------

class RematchTest : public OnlineFixture {
  protected:
    // A match that ended at once: the opponent gave up.
    void EndMatch() {
        StartMatch("1");
        Deliver("surrender", Numbered(1, "-", 10));
        t().Advance(0.6);
        ASSERT_TRUE(game->isGameOver);
    }
    // The state of the offer as a word: none, offered by this player, received from the opponent,
    // or closed.
    std::string Rematch() { return game->Inspect()["rematch"]; }
    std::string Line() { return TextOf("TxtRematch"); }
};

// Goes through the ends of an offer made here. A refusal by the opponent is final and takes the
// button away, while silence and a refusal by the service bring it back.
TEST_F(RematchTest, AnOfferIsAnsweredNoOrNotAtAllAndSaidSo) {
    EndMatch();
    EXPECT_TRUE(Shown("BtnRematch"));
    EXPECT_FALSE(Shown("BtnAcceptRematch"));
    ASSERT_TRUE(Press("BtnRematch"));
    t().Advance(0.3);
    EXPECT_EQ(Rematch(), "offered");
    EXPECT_EQ(Types(Events()).back(), "rematch_offer");
    EXPECT_EQ(After(Events().back().second), (std::vector<std::string>{"99", kSession}));
    EXPECT_FALSE(Shown("BtnRematch")) << "one offer at a time";
    EXPECT_NE(Line().find("Waiting for your opponent"), std::string::npos) << Line();
    Deliver("rematch_answer", Numbered(2, "no", 6));
    EXPECT_EQ(Line(), "Your opponent declined the rematch.");
    EXPECT_FALSE(Shown("BtnRematch"));
    EXPECT_TRUE(Shown("GameOverOK")) << "the dialog stays, with its way out";

    // No answer within the time: said so, and REMATCH may be asked again.
    EndMatch();
    ASSERT_TRUE(Press("BtnRematch"));
    // Half a second past the time an offer stands, so the expiry has been handled.
    t().Advance(game::protocol::kRematchSeconds + 0.5);
    EXPECT_EQ(Line(), "Your opponent did not answer the rematch.");
    EXPECT_TRUE(Shown("BtnRematch"));
    EXPECT_EQ(Rematch(), "none");

    // The service refuses: its words are shown.
    EndMatch();
    // The HTTP code is 200 and the refusal is in the body's status, so the screen has to read the
    // body to notice it.
    Answer("/api/send-game-msg", 200, R"({"msg":"The match is not over.","status":409})");
    ASSERT_TRUE(Press("BtnRematch"));
    t().Advance(0.3);
    EXPECT_EQ(Line(), "The match is not over.");
    EXPECT_TRUE(Shown("BtnRematch"));
}

// The acceptance is a send whose answer already names the new match. The screen moves to s-2 and
// fetches its state there, in the same way as a return to a live match.
TEST_F(RematchTest, AnOfferReceivedIsAcceptedAndTheNewMatchOpens) {
    EndMatch();
    Deliver("rematch_offer", Numbered(2, "", 6));
    EXPECT_EQ(Rematch(), "received");
    EXPECT_EQ(Line(), "Your opponent offers a rematch, sides swapped.");
    EXPECT_TRUE(Shown("BtnAcceptRematch"));
    EXPECT_FALSE(Shown("BtnRematch"));
    // Both answers are set before the press, since the second request follows from the first
    // without a pause.
    Answer("/api/send-game-msg", 200, R"({"msg":"99##Bob##dk7##2","status":7,"session":"s-2"})");
    Answer("/api/match-state", 200,
           StateAnswer("txxxtxxxxxxxxxxxxxxxtxxxt", 20, 0, Dormakel::GOAT, 60, true, 0, -1, 0));
    ASSERT_TRUE(Press("BtnAcceptRematch"));
    t().Advance(0.3);
    EXPECT_EQ(After(Events().back().second), (std::vector<std::string>{"yes", "99", kSession}));
    EXPECT_TRUE(t().log().Contains(engine::LogLevel::Info, "starts as session s-2"));
    t().Frames(3);
    // The new match has its own screen object, so it is looked up again instead of being read
    // through the fixture's game.
    auto* next = t().rt().FindComponent<game::OnlineGame>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->game_session, "s-2");
    EXPECT_EQ(Requests("/api/match-state").back().Field("session"), "s-2");
}

TEST_F(RematchTest, AnOfferReceivedExpiresOrIsWithdrawnAndLeavingDeclinesIt) {
    EndMatch();
    Deliver("rematch_offer", Numbered(2, "", 6));
    t().Advance(game::protocol::kRematchSeconds + 0.5);
    EXPECT_EQ(Line(), "The rematch offer has expired.");
    EXPECT_FALSE(Shown("BtnAcceptRematch"));

    EndMatch();
    Deliver("rematch_offer", Numbered(2, "", 6));
    // The same message as a refusal, read by the state it meets. After an offer made here it
    // declines, and after one received it means that the opponent has withdrawn.
    Deliver("rematch_answer", Numbered(3, "no", 6));
    EXPECT_EQ(Line(), "Your opponent has left: no rematch.");
    EXPECT_FALSE(Shown("BtnAcceptRematch"));

    // Closing the window with an offer open answers it before the game goes.
    EndMatch();
    Deliver("rematch_offer", Numbered(2, "", 6));
    // Closing the window does not go through a change of scene, so it has to answer the open offer
    // itself. Otherwise the opponent would wait out the whole time.
    EXPECT_TRUE(game->OnCloseRequested());
    t().Advance(0.5);
    EXPECT_EQ(After(Events().back().second), (std::vector<std::string>{"no", "99", kSession}));
    EXPECT_EQ(Rematch(), "closed");

    EndMatch();
    Deliver("rematch_offer", Numbered(2, "", 6));
    // The refusal is queued while the screen goes down and sent from the outbox, which stays when
    // the scene is gone.
    ASSERT_TRUE(t().rt().LoadSceneNow("MenuScene"));
    t().Advance(1);
    EXPECT_EQ(Types(Events()).back(), "rematch_answer");
    EXPECT_EQ(After(Events().back().second), (std::vector<std::string>{"no", "99", kSession}));
}

TEST_F(MatchTest, TheOpponentsSurrenderIsAWinReportedOnce) {
    StartMatch("1");
    Deliver("surrender", Message("-", 3, "s-0"));
    EXPECT_FALSE(game->isGameOver) << "another session's surrender";
    Deliver("surrender", Message("-", 10));
    ASSERT_TRUE(game->isGameOver);
    EXPECT_EQ(game->win->Winner, Dormakel::GOAT);
    EXPECT_EQ(game->win->Reason, Dormakel::OPPONENT_QUIT);
    t().Frames(2);
    Deliver("surrender", Message("-", 10));
    t().Frames(2);
    // Looked at after both surrenders. The second finds the match already over and must not report
    // a win again.
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u) << "a second surrender reports nothing";
    EXPECT_EQ(After(events[0].second), (std::vector<std::string>{"WON_1", "99", kSession}));
}

// The two screens do not end at the same instant: the clock here can run out while a move is under
// way. What still arrives is shown on the board, but the result stands.
TEST_F(MatchTest, AfterTheEndAMoveOnItsWayAndEmojiAreShownAndTheNewScoreIsStored) {
    StartMatch("2");
    t().Advance(61);  // the goats' clock runs out here first
    ASSERT_TRUE(game->isGameOver);
    ASSERT_EQ(game->win->Reason, Dormakel::OPPONENT_DIDNT_MOVE);
    // The goats' last move was still on its way, and an emoji after it.
    Deliver("chal", Message("ZMZ", 9));
    Deliver("emoji", Message("1#Hi", 9));
    t().Advance(1);
    EXPECT_EQ(game->board.GetGottiTypeTypeAt(12), Dormakel::GOAT);
    const auto cues = t().rt().TakeCues();
    // Searched for among the cues instead of compared with the whole list, because the move and
    // the end of the match make sounds as well.
    EXPECT_NE(std::find(cues.begin(), cues.end(), "EmojiSound"), cues.end());
    EXPECT_TRUE(Shown("TextEmojiOpp"));
    // Nothing can end the match a second time.
    Deliver("surrender", Message("-", 10));
    EXPECT_EQ(game->win->Reason, Dormakel::OPPONENT_DIDNT_MOVE);
    EXPECT_EQ(Events().size(), 1u) << "one report";
    // The right type with the wrong status. Only 11 makes the text a score, so the points stay at
    // 40 and the dialog goes on waiting.
    Deliver("newscore", Message("50", 9));
    EXPECT_EQ(TextOf("TxtPoints"), "40") << "not a score status";
    EXPECT_EQ(TextOf("TxtPointsWon"), "") << "the result dialog waits for the score";
    Deliver("newscore", Message("50", 11));
    EXPECT_EQ(TextOf("TxtPoints"), "50");
    // The new score of 50 less the 40 known before. The difference has to be taken before the old
    // score is replaced.
    EXPECT_EQ(TextOf("TxtPointsWon"), "+10 points");
    // Loaded afresh from the settings, so this checks what was written and not the copy in memory,
    // which the last line covers.
    const auto stored = game::UserData::Load(t().settings());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->score, "50");
    EXPECT_EQ(stored->api_access_token, "tok-7") << "the rest of the record stays";
    EXPECT_EQ(game->savedUserData.score, "50");
}

// --- Emoji ------------------------------------------------------------------------------------

class EmojiTest : public OnlineFixture {};

// The number before the hash gives the kind of an emoji: 0 a picture, 1 a text and 2 a sticker.
// The sender strips it for its own label and sends the whole text on, so the other side can choose
// the slot.
TEST_F(EmojiTest, SendingShowsItOnTheOwnSideAndSendsTheTextUnchanged) {
    StartMatch("1");
    ASSERT_TRUE(Press("BtnEmoji"));
    EXPECT_TRUE(Shown("PanelEmoji"));
    EXPECT_TRUE(Shown("BtnExitEmoji"));
    t().rt().TakeCues();
    ASSERT_TRUE(Press("TextHi"));
    EXPECT_EQ(t().rt().TakeCues(), std::vector<std::string>{"EmojiSound"});
    EXPECT_FALSE(Shown("PanelEmoji"));
    EXPECT_TRUE(Shown("TextEmojiMe"));
    EXPECT_EQ(TextOf("TextEmojiMe"), "Hi");
    EXPECT_FALSE(Shown("ImgEmojiMe"));
    t().Frames(2);
    // The own side shows the emoji at once, before the event has gone out. The two frames above
    // are for the sending.
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(After(Events()[0].second), (std::vector<std::string>{"1#Hi", "99", kSession}));
}

// An emoji text, the one slot of three it belongs in, and the picture expected there, or nullptr
// when the slot holds words.
struct IncomingEmoji {
    const char* what;
    const char* emoji;
    const char* shown;  // the slot shown
    const char* picture;
};

// Names become resource paths only when the game knows them. Well Played! turns into well_played_,
// in small letters with the space and the mark as underscores. An unknown picture or sticker is
// shown as emoji/think in the picture slot, so even a failed sticker changes its slot.
TEST_F(EmojiTest, ReceivedEmojiPopOnTheOpponentsSideWithTwoSounds) {
    const IncomingEmoji cases[] = {
        {"Picture", "0#emoji/cool", "ImgEmojiOpp", "emoji/cool"},
        {"Sticker", "2#Well Played!", "ImgEmojiOppTwo", "well_played_"},
        {"Text", "1#Nice one", "TextEmojiOpp", nullptr},
        {"UnknownPicture", "0#../../ui/logo", "ImgEmojiOpp", "emoji/think"},
        {"UnknownSticker", "2#Secret File", "ImgEmojiOpp", "emoji/think"},
    };
    StartMatch("1");
    for (const IncomingEmoji& c : cases) {
        t().rt().TakeCues();
        Deliver("emoji", Message(c.emoji, 9));
        EXPECT_EQ(t().rt().TakeCues(), (std::vector<std::string>{"EmojiSound", "IncomingMsg"}))
            << c.what;
        // All three slots are checked, because the emoji of the row before is still up when the
        // next arrives and has to be hidden by it.
        for (const char* slot : {"ImgEmojiOpp", "ImgEmojiOppTwo", "TextEmojiOpp"}) {
            EXPECT_EQ(Shown(slot), std::string(slot) == c.shown) << c.what << " " << slot;
        }
        if (c.picture) {
            const auto* image = t().rt().FindAny(c.shown)->GetComponent<engine::Image>();
            ASSERT_NE(image->sprite, nullptr);
            EXPECT_EQ(image->sprite->path, c.picture) << c.what;
        } else {
            EXPECT_EQ(TextOf(c.shown), "Nice one");
        }
    }
    // Not an emoji text: the sound, and nothing shown.
    t().rt().TakeCues();
    // Without a hash there is no kind and no slot to choose. The first sound comes before the text
    // is taken apart, and the second belongs to an emoji that is really shown.
    Deliver("emoji", Message("no hash", 9));
    EXPECT_EQ(t().rt().TakeCues(), std::vector<std::string>{"EmojiSound"});
}

// The button can still be pressed after the end, so the refusal has to come from its handler.
// Emoji received after the end are a different matter and still appear.
TEST_F(EmojiTest, ThePanelStaysClosedOnceTheMatchIsOver) {
    StartMatch("1");
    Deliver("surrender", Message("-", 10));
    ASSERT_TRUE(game->isGameOver);
    ASSERT_TRUE(Press("BtnEmoji"));
    EXPECT_FALSE(Shown("PanelEmoji"));
}

}  // namespace
