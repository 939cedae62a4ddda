// Matchmaking and the relay: pairing, private games, a whole game move by move, surrender,
// time-outs, emoji and leaving the waiting room.
#include <map>
#include <string>
#include <vector>

#include "ServiceHarness.h"
#include "ServiceProcess.h"
#include "game/rules/Dormakel.h"
#include "server/Relay.h"

namespace api_test {
namespace {

using game::Dormakel;
using State = server::SessionRecord::State;

// Success in a reply body is 6, while refusals come in the same field as numbers such as 403, 404
// or 409. The tests therefore compare the body's status and not the HTTP code.
constexpr int kOk = 6;

// Each player has one topic per message type: id "7" and type "chal" give "dk_7/chal". Looking up
// a publication by topic therefore proves both who was told and what kind of message it was.
std::string Topic(const Player& p, const std::string& type) {
    return "dk_" + p.id + "/" + type;
}

// Builds the content of a "game_over" message: credentials, result, the opponent's id and the
// session, joined by "##". The result is the sender's own view, so the two players of one match
// send different texts, such as "WON_3" from the winner and "LOS_3" from the loser.
std::string Report(ServiceHarness& h, const Player& from, const Player& to,
                   const std::string& session, const std::string& result) {
    return h.Auth(from) + "##" + result + "##" + to.id + "##" + session;
}

using MatchTest = ServiceTest;

// The first player to ask opens a room and waits; the second is put into it. The one who arrives
// learns of the match from the reply and the one who waited from "start_game", so the test reads
// both views and compares them with the stored session.
TEST_F(MatchTest, AutoMatchPairsWithTheWaitingPlayerOnOppositeSides) {
    const Player ann = h.Register("AnnPlays");
    const Player bob = h.Register("BobPlays");
    // Ann gets an avatar of her own while Bob keeps the default "dk0", so the two views below can
    // be told apart and a mix-up of the players would show.
    ASSERT_EQ(h.Post("/api/update-profile", {{"avatar_id", "dk12"}, {"username", "AnnPlays"}}, &ann)
                  .status(),
              kOk);

    const Reply wait = h.Get("/api/auto-match", &ann);
    ASSERT_EQ(wait.status(), Dormakel::WAIT) << wait.text;
    const std::string session = wait.body["session"];
    EXPECT_FALSE(session.empty());
    // Asking again while waiting gives the same room back.
    const Reply again = h.Get("/api/auto-match", &ann);
    EXPECT_EQ(again.status(), Dormakel::WAIT);
    EXPECT_EQ(again.body["session"], session);
    // Waiting is told in the reply alone; a publication at this point would announce a match that
    // has no opponent yet.
    EXPECT_EQ(h.publisher.Count(), 0u);

    const Reply paired = h.Get("/api/auto-match", &bob);
    ASSERT_EQ(paired.status(), Dormakel::AUTOMATCHED) << paired.text;
    EXPECT_EQ(paired.body["session"], session);
    const auto bobView = SplitFields(paired.body["msg"]);
    // The start message has four fields: the opponent's id, name and avatar, then the side of the
    // player who reads it, "1" for goats and "2" for tigers.
    ASSERT_EQ(bobView.size(), 4u);
    EXPECT_EQ(bobView[0], ann.id);
    EXPECT_EQ(bobView[1], "AnnPlays");
    EXPECT_EQ(bobView[2], "dk12");

    const auto started = h.publisher.On(Topic(ann, "start_game"));
    ASSERT_EQ(started.size(), 1u);
    // The total of one shows that Bob gets no publication of his own; his reply already holds the
    // same facts.
    EXPECT_EQ(h.publisher.Count(), 1u);
    const Json body = started[0].Body();
    EXPECT_EQ(body["session"], session);
    const auto annView = SplitFields(body["msg"]);
    ASSERT_EQ(annView.size(), 4u);
    EXPECT_EQ(annView[0], bob.id);
    EXPECT_EQ(annView[1], "BobPlays");
    EXPECT_EQ(annView[2], "dk0");

    // Nobody wished for a side, so either split is accepted. The checks ask only that both values
    // are valid and that they differ.
    ASSERT_TRUE(bobView[3] == "1" || bobView[3] == "2");
    ASSERT_TRUE(annView[3] == "1" || annView[3] == "2");
    EXPECT_NE(annView[3], bobView[3]);
    const auto stored = h.store->FindSession(session);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, State::Live);
    // The last field is the reader's own side, so "1" in Bob's view makes Bob the goat user, and
    // "2" there makes it Ann.
    EXPECT_EQ(stored->goat_user, bobView[3] == "1" ? bob.id : ann.id);
    EXPECT_EQ(stored->turn, Dormakel::GOAT);
    // The goats move first and their time runs from the pairing, so the session must carry the
    // current clock and not the moment the room was opened.
    EXPECT_EQ(stored->last_move_at, h.now.load());
}

// QUICK MATCH: GOATS / TIGERS post the wished side; each answer and "start_game" tell the side
// given, and the session says the same.
TEST_F(MatchTest, WishedSidesArePairedAndGranted) {
    // One pairing: what each player wishes for and the side each must get. The player who waited
    // comes first in both pairs of fields.
    struct Case {
        const char* what;
        const char* waiting;  // "" for a GET without a wish
        const char* arriving;
        const char* waitingGets;
        const char* arrivingGets;
    };
    // Opposite wishes are both met, and a wish against none is met too. When both wish for the
    // same side, the one who waited gets it: with "2" against "2" the first plays tigers and the
    // second goats.
    const Case cases[] = {
        {"goats then tigers", "1", "2", "1", "2"},
        {"tigers then goats", "2", "1", "2", "1"},
        {"both tigers: the first comes first", "2", "2", "2", "1"},
        {"both goats", "1", "1", "1", "2"},
        {"a wish against none", "", "2", "1", "2"},
        {"none against a wish", "2", "", "2", "1"},
    };
    // An empty side stands for a plain GET, which carries no wish. Otherwise the wish is posted as
    // the form field "side".
    const auto ask = [&](const Player& p, const char* side) {
        if (*side == '\0') return h.Get("/api/auto-match", &p);
        return h.Post("/api/auto-match", {{"side", side}}, &p);
    };
    for (const Case& c : cases) {
        const Player first = h.Register("FirstOne");
        const Player second = h.Register("SecondOne");
        // Publications of the round before are dropped, so the single "start_game" expected below
        // belongs to this pair.
        h.publisher.Clear();
        const Reply wait = ask(first, c.waiting);
        ASSERT_EQ(wait.status(), Dormakel::WAIT) << c.what << ": " << wait.text;
        const Reply paired = ask(second, c.arriving);
        ASSERT_EQ(paired.status(), Dormakel::AUTOMATCHED) << c.what << ": " << paired.text;
        EXPECT_EQ(SplitFields(paired.body["msg"]).at(3), c.arrivingGets) << c.what;
        const auto started = h.publisher.On(Topic(first, "start_game"));
        ASSERT_EQ(started.size(), 1u) << c.what;
        EXPECT_EQ(SplitFields(started[0].Body()["msg"]).at(3), c.waitingGets) << c.what;
        const auto stored = h.store->FindSession(paired.body["session"]);
        ASSERT_TRUE(stored);
        // Ties the announced side to the stored one. In "tigers then goats" the waiting player
        // gets "2", so the goat user must be the second player.
        EXPECT_EQ(stored->goat_user, std::string(c.waitingGets) == "1" ? first.id : second.id)
            << c.what;
    }
    const Player odd = h.Register("OddSide");
    // "12" begins with a valid side, so it would slip through a check that looked at the first
    // character only; "0" and "3" lie just outside the range of two sides.
    for (const char* side : {"0", "3", "goats", "12"}) {
        EXPECT_EQ(h.Post("/api/auto-match", {{"side", side}}, &odd).status(), 400) << side;
    }
    // Refused before any room is opened: the next player waits instead of meeting it.
    const Player next = h.Register("NextOne");
    EXPECT_EQ(h.Get("/api/auto-match", &next).status(), Dormakel::WAIT);
}

// A room whose creator has gone must not be handed to the next player, who would otherwise be
// paired with someone no longer there. The refused attempts come first, because the successful one
// removes the room.
TEST_F(MatchTest, LeavingTheWaitingRoomClosesIt) {
    const Player ann = h.Register("AnnLeaves");
    const Player bob = h.Register("BobComes");
    const Reply wait = h.Get("/api/auto-match", &ann);
    const std::string session = wait.body["session"];
    // Only the room's own creator may close it.
    EXPECT_NE(SendGameMsg(h, bob, "end_waiting_session", h.Auth(bob) + "##" + session).status(),
              kOk);
    // An empty session id is refused even from the creator; it is not taken to mean whatever room
    // the player has open.
    EXPECT_NE(SendGameMsg(h, ann, "end_waiting_session", h.Auth(ann) + "##").status(), kOk);
    ASSERT_EQ(SendGameMsg(h, ann, "end_waiting_session", h.Auth(ann) + "##" + session).status(),
              kOk);
    // The waiting session is removed from the store, not kept as a finished match.
    EXPECT_FALSE(h.store->FindSession(session));
    // Bob has to wait in a room with a new id. If Ann's room were still open, this request would
    // pair him with her and publish a "start_game".
    const Reply next = h.Get("/api/auto-match", &bob);
    EXPECT_EQ(next.status(), Dormakel::WAIT);
    EXPECT_NE(next.body["session"], session);
    EXPECT_EQ(h.publisher.Count(), 0u);
}

// Follows a private game from its code to the start, with the refusals around it. A code that
// leads to no game gives 404, and a game that is found but cannot be joined by this player gives
// 999.
TEST_F(MatchTest, PrivateGamesCreateJoinAndRefuse) {
    const Player ann = h.Register("AnnHosts");
    const Player bob = h.Register("BobJoins");
    const Player cat = h.Register("CatLate1");

    const Reply created = h.Post("/api/create-private-game", {{"a", "pg"}}, &ann);
    ASSERT_EQ(created.status(), kOk) << created.text;
    const int pin = created.body["session_pin"];
    const std::string session = created.body["session"];
    // The code always has four digits, so it has no leading zero to lose when it travels as a JSON
    // number and is turned into text again.
    EXPECT_GE(pin, 1000);
    EXPECT_LE(pin, 9999);
    const std::string code = std::to_string(pin);

    struct Case {
        const char* what;
        const Player* who;
        std::string code;
        int status;
    };
    // A well-formed code next to the real one: 4321 gives 4322, and 9999 goes round to 1000 so
    // that it keeps four digits. Only one private game is open here, so it can match nothing.
    const std::string other = std::to_string(pin == 9999 ? 1000 : pin + 1);
    // The codes with three and five digits are built from the real one, so a lookup by prefix, or
    // one that cut off extra digits, would wrongly find the game.
    const std::vector<Case> before = {
        {"unknown code", &bob, other, 404},     {"three digits", &bob, code.substr(0, 3), 404},
        {"five digits", &bob, code + "1", 404}, {"letters", &bob, "12a4", 404},
        {"own game", &ann, code, 999},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(c.what);
        const Reply r = h.Post("/api/join-private-game", {{"game_code", c.code}}, c.who);
        EXPECT_EQ(r.status(), c.status) << r.text;
        // Each refusal must bring a text, since the player has typed the code and needs to be
        // shown why nothing starts.
        EXPECT_FALSE(std::string(r.body.value("msg", "")).empty());
    }
    // Five refused attempts have told Ann nothing, and the room is still open for the join that
    // follows.
    EXPECT_EQ(h.publisher.Count(), 0u);

    const Reply joined = h.Post("/api/join-private-game", {{"game_code", code}}, &bob);
    ASSERT_EQ(joined.status(), Dormakel::AUTOMATCHED) << joined.text;
    EXPECT_EQ(joined.body["session"], session);
    const auto bobView = SplitFields(joined.body["msg"]);
    ASSERT_EQ(bobView.size(), 4u);
    EXPECT_EQ(bobView[0], ann.id);
    const auto started = h.publisher.On(Topic(ann, "start_game"));
    ASSERT_EQ(started.size(), 1u);
    const auto annView = SplitFields(started[0].Body()["msg"]);
    ASSERT_EQ(annView.size(), 4u);
    EXPECT_EQ(annView[0], bob.id);
    // A private game does not promise the host a side; the two views must only disagree about it.
    EXPECT_NE(annView[3], bobView[3]);

    const Reply late = h.Post("/api/join-private-game", {{"game_code", code}}, &cat);
    EXPECT_EQ(late.status(), 999) << "a started game cannot be joined";
    // Still the one "start_game" from Bob's join: the latecomer's attempt does not reach the
    // players of the running match.
    EXPECT_EQ(h.publisher.Count(), 1u);

    // Ten minutes later a code is no longer open.
    const Reply second = h.Post("/api/create-private-game", {{"a", "pg"}}, &cat);
    ASSERT_EQ(second.status(), kOk);
    // 601 seconds, one past the ten minutes for which a code stays open.
    h.Advance(10 * 60 + 1);
    const Reply expired =
        h.Post("/api/join-private-game",
               {{"game_code", std::to_string(int(second.body["session_pin"]))}}, &bob);
    // Both answers are accepted, because it does not matter to the player whether the old room was
    // found closed or was no longer found at all.
    EXPECT_TRUE(expired.status() == 999 || expired.status() == 404) << expired.text;
    EXPECT_EQ(h.publisher.Count(), 1u);
    // The session may be gone from the store by now. The fallback record lets the state be
    // compared in that case too, where reading an empty optional would be undefined.
    EXPECT_NE(h.store->FindSession(second.body["session"].get<std::string>())
                  .value_or(server::SessionRecord{})
                  .state,
              State::Live);
}

// Plays ten moves to the tigers' win, then checks the three things that follow an end: no further
// move is taken, the points are credited once, and each player's report is answered once.
TEST_F(MatchTest, AWholeGameIsRelayedMoveByMoveAndScoredOnce) {
    const Match m = StartAutoMatch(h, "GoatGirl", "TigerBoy");
    // Each goat is placed where a tiger can take it; the fifth capture wins.
    const std::vector<std::string> moves = {"ZBZ", "ACB", "ZHZ", "CMH", "ZNZ",
                                            "MON", "ZSZ", "OWS", "ZRZ", "WMR"};
    for (size_t i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE(moves[i]);
        // The goats open, so even indexes are theirs. The sides then take turns, as the relay
        // refuses a move out of turn.
        const bool goats = i % 2 == 0;
        const Player& mover = goats ? m.goats : m.tigers;
        const Player& other = goats ? m.tigers : m.goats;
        // The clock starts anew with each move, so three seconds a time keep both sides far from
        // running out of time.
        h.Advance(3);
        const Reply r = SendGameMsg(
            h, mover, "chal", ChalContent(h, mover, other, m.session, goats ? 1 : 2, moves[i]));
        ASSERT_EQ(r.status(), kOk) << r.text;
        const auto relayed = h.publisher.On(Topic(other, "chal"));
        // Each player receives every second move. After index 0 the tigers have one message, after
        // index 1 the goats have one, and after index 2 the tigers have two: i / 2 + 1.
        ASSERT_EQ(relayed.size(), i / 2 + 1);
        const Json body = relayed.back().Body();
        EXPECT_EQ(body["msg"], moves[i]);
        EXPECT_EQ(body["status"], Dormakel::CHAL);
        EXPECT_EQ(body["session"], m.session);
        EXPECT_EQ(h.publisher.Count(), i + 1) << "one publication per move, to the opponent";
    }
    // The winning move is relayed like the others and brings no extra publication. New scores are
    // sent only in answer to the players' reports further down.
    EXPECT_EQ(h.publisher.Count(), moves.size());

    auto s = h.store->FindSession(m.session);
    ASSERT_TRUE(s);
    // The service has found the fifth capture itself: the match is over and the points are
    // credited before either player has reported anything.
    EXPECT_EQ(s->state, State::Over);
    EXPECT_EQ(s->winner, Dormakel::TIGER);
    EXPECT_EQ(s->reason, Dormakel::FIVE_GOATS_KILLED);
    EXPECT_EQ(h.store->FindUserById(m.tigers.id)->score, server::Relay::kWinPoints);
    EXPECT_EQ(h.store->FindUserById(m.goats.id)->score, 0);

    // Nothing moves after the end.
    const std::string board = s->board;
    // D is empty and the goats would be next after ten moves, so the end of the match is the only
    // thing that stands against this placement.
    const Reply after =
        SendGameMsg(h, m.goats, "chal", ChalContent(h, m.goats, m.tigers, m.session, 1, "ZDZ"));
    EXPECT_EQ(after.status(), 409);
    EXPECT_EQ(h.store->FindSession(m.session)->board, board);

    // Each player's report is answered with its new points, once.
    h.publisher.Clear();
    // The digit is the reason as the sender tells it. "WON_3" and "LOS_3" both stand for five
    // goats taken, which agrees with the stored reason.
    ASSERT_EQ(
        SendGameMsg(h, m.tigers, "game_over", Report(h, m.tigers, m.goats, m.session, "WON_3"))
            .status(),
        kOk);
    ASSERT_EQ(SendGameMsg(h, m.goats, "game_over", Report(h, m.goats, m.tigers, m.session, "LOS_3"))
                  .status(),
              kOk);
    // The same report sent again without a request key is refused with 409, so it can bring
    // neither a second "newscore" nor more points.
    EXPECT_EQ(
        SendGameMsg(h, m.tigers, "game_over", Report(h, m.tigers, m.goats, m.session, "WON_3"))
            .status(),
        409);
    const auto tigerScore = h.publisher.On(Topic(m.tigers, "newscore"));
    const auto goatScore = h.publisher.On(Topic(m.goats, "newscore"));
    ASSERT_EQ(tigerScore.size(), 1u);
    ASSERT_EQ(goatScore.size(), 1u);
    // The message holds the player's new total as text, not the points gained. This was the
    // winner's first match, so the total equals the points for one win.
    EXPECT_EQ(tigerScore[0].Body()["msg"], "10");
    EXPECT_EQ(tigerScore[0].Body()["status"], Dormakel::NEW_SCORE);
    EXPECT_EQ(tigerScore[0].Body()["session"], m.session);
    EXPECT_EQ(goatScore[0].Body()["msg"], "0");
    EXPECT_EQ(h.publisher.Count(), 2u);
    EXPECT_EQ(h.store->FindUserById(m.tigers.id)->score, server::Relay::kWinPoints);
    // The ranking must show the same total as the account, so the credit has to reach both.
    EXPECT_EQ(h.store->RankOf(m.tigers.id, 0).second, server::Relay::kWinPoints);
}

// A report is a claim that the service compares with its own record. None of these fits a match
// that has just begun, so none may end it, score it or reach the opponent.
TEST_F(MatchTest, ReportsThatDisagreeChangeNothing) {
    const Match m = StartAutoMatch(h, "GoatProud", "TigerProud");
    struct Case {
        const Player* who;
        const Player* to;
        const char* report;
    };
    const std::vector<Case> claims = {
        {&m.tigers, &m.goats, "WON_3"},  // no five captures on the board
        {&m.goats, &m.tigers, "WON_2"},  // the tigers are not trapped
        {&m.goats, &m.tigers, "WON_1"},  // nobody surrendered
        {&m.tigers, &m.goats, "WON_0"},  // the goats' turn has not run out
        {&m.goats, &m.tigers, "WON_9"},  // no such reason
        {&m.goats, &m.tigers, "DRAW0"},
    };
    for (const Case& c : claims) {
        SCOPED_TRACE(c.report);
        const Reply r =
            SendGameMsg(h, *c.who, "game_over", Report(h, *c.who, *c.to, m.session, c.report));
        // Only a refusal is asked for, not a certain status: the early time-out claim is answered
        // with 425, as other tests show, while the others fail for reasons of their own.
        EXPECT_NE(r.status(), kOk);
    }
    const auto s = h.store->FindSession(m.session);
    EXPECT_EQ(s->state, State::Live);
    EXPECT_EQ(h.store->FindUserById(m.tigers.id)->score, 0);
    EXPECT_EQ(h.store->FindUserById(m.goats.id)->score, 0);
    EXPECT_EQ(h.publisher.Count(), 0u);
    // The early time-out claim waits for a second look; at that point the goats had moved.
    ASSERT_EQ(h.service().relay().PendingCount(), 1u);
    ASSERT_EQ(
        SendGameMsg(h, m.goats, "chal", ChalContent(h, m.goats, m.tigers, m.session, 1, "ZHZ"))
            .status(),
        kOk);
    // By now the tigers' own turn is 120 seconds old, yet the match stays live. The second look
    // asks only whether the claimed turn ran out, and the goats did play in it; the look is then
    // used up.
    h.Advance(120);
    h.service().relay().RunDueChecks();
    EXPECT_EQ(h.service().relay().PendingCount(), 0u);
    EXPECT_EQ(h.store->FindSession(m.session)->state, State::Live);
}

// Giving up sends two messages, the surrender and the loser's own report, and they may arrive in
// either order. Whichever comes first ends the match, and the other must still be accepted without
// telling the opponent twice.
TEST_F(MatchTest, SurrenderEndsTheMatchForTheOpponentInEitherOrder) {
    for (const bool reportFirst : {false, true}) {
        SCOPED_TRACE(reportFirst ? "report before the surrender event" : "surrender event first");
        h.publisher.Clear();
        const Match m = StartAutoMatch(h, reportFirst ? "GoatQuits2" : "GoatQuits1",
                                       reportFirst ? "TigerStays2" : "TigerStays1");
        // Without the opening the match would be too short to score, and the "10" expected below
        // would not come.
        PlayOpening(h, m);
        h.publisher.Clear();
        // The second field is only a "-", since a surrender carries no text of its own. It keeps
        // the opponent's id and the session in the places they have in other messages.
        const std::string surrender = h.Auth(m.goats) + "##-##" + m.tigers.id + "##" + m.session;
        // Winner and loser use different digits for the same end here: "LOS_5" from the one who
        // gave up matches "WON_1" from the one who stayed.
        const std::string lost = Report(h, m.goats, m.tigers, m.session, "LOS_5");
        if (reportFirst) {
            ASSERT_EQ(SendGameMsg(h, m.goats, "game_over", lost).status(), kOk);
            ASSERT_EQ(SendGameMsg(h, m.goats, "surrender", surrender).status(), kOk);
        } else {
            ASSERT_EQ(SendGameMsg(h, m.goats, "surrender", surrender).status(), kOk);
            ASSERT_EQ(SendGameMsg(h, m.goats, "game_over", lost).status(), kOk);
        }
        const auto told = h.publisher.On(Topic(m.tigers, "surrender"));
        // Exactly one, in both orders: the early report must lead to the opponent being told, and
        // the surrender that follows must not repeat it.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].Body()["session"], m.session);
        const auto s = h.store->FindSession(m.session);
        EXPECT_EQ(s->state, State::Over);
        EXPECT_EQ(s->winner, Dormakel::TIGER);
        EXPECT_EQ(s->reason, Dormakel::OPPONENT_QUIT);

        ASSERT_EQ(
            SendGameMsg(h, m.tigers, "game_over", Report(h, m.tigers, m.goats, m.session, "WON_1"))
                .status(),
            kOk);
        // Using at() makes a missing publication throw and fail the test, where plain indexing
        // into an empty list would be undefined.
        EXPECT_EQ(h.publisher.On(Topic(m.tigers, "newscore")).at(0).Body()["msg"], "10");
        EXPECT_EQ(h.publisher.On(Topic(m.goats, "newscore")).at(0).Body()["msg"], "0");
        // A second surrender changes nothing and tells nobody.
        SendGameMsg(h, m.goats, "surrender", surrender);
        EXPECT_EQ(h.publisher.On(Topic(m.tigers, "surrender")).size(), 1u);
        EXPECT_EQ(h.store->FindUserById(m.tigers.id)->score, server::Relay::kWinPoints);
    }
}

// A match scores once both sides made two moves; given up sooner, it scores for nobody.
TEST_F(MatchTest, OnlyAMatchBothSidesPlayedScores) {
    // A goat on M, a tiger from A to B, a goat on H and the tiger back to A. Nothing is captured,
    // so the number of moves is all that differs between the rounds.
    const char* const opening[] = {"ZMZ", "ABZ", "ZHZ", "BAZ"};
    // Covers both sides of the limit: after three plies the goats have moved twice but the tigers
    // once, so nobody scores; after four both have moved twice and the win counts.
    for (int plies = 0; plies <= 4; ++plies) {
        SCOPED_TRACE(std::to_string(plies) + " plies");
        const std::string n = std::to_string(plies);
        const Match m = StartAutoMatch(h, "EarlyGoat" + n, "EarlyTiger" + n);
        for (int i = 0; i < plies; ++i) {
            const bool goats = i % 2 == 0;
            const Player& mover = goats ? m.goats : m.tigers;
            const Player& other = goats ? m.tigers : m.goats;
            ASSERT_EQ(
                SendGameMsg(h, mover, "chal",
                            ChalContent(h, mover, other, m.session, goats ? 1 : 2, opening[i]))
                    .status(),
                kOk);
        }
        // The side on turn gives up.
        const Player& quitter = plies % 2 == 0 ? m.goats : m.tigers;
        const Player& winner = plies % 2 == 0 ? m.tigers : m.goats;
        ASSERT_EQ(SendGameMsg(h, quitter, "surrender",
                              h.Auth(quitter) + "##-##" + winner.id + "##" + m.session)
                      .status(),
                  kOk);
        EXPECT_EQ(h.store->FindSession(m.session)->state, State::Over);
        EXPECT_EQ(h.store->FindUserById(winner.id)->score,
                  plies >= 4 ? server::Relay::kWinPoints : 0);
        EXPECT_EQ(h.store->FindUserById(quitter.id)->score, 0);
    }
}

// Two accounts playing each other over and over score for the first few matches of a day; other
// pairs are not affected, and the next day counts anew.
TEST_F(MatchTest, TheSameTwoAccountsScoreAFewTimesADay) {
    const Player ann = h.Guest();
    const Player bob = h.Guest();
    const Player cy = h.Guest();
    // Plays one scoring match to a chosen winner. An ASSERT inside the lambda leaves only the
    // lambda, so a failed round is recorded and the loop outside goes on.
    const auto play = [&](const Player& winner, const Player& loser) {
        ASSERT_EQ(h.Get("/api/auto-match", &loser).status(), Dormakel::WAIT);
        const Reply paired = h.Get("/api/auto-match", &winner);
        ASSERT_EQ(paired.status(), Dormakel::AUTOMATCHED);
        const std::string session = paired.body["session"];
        // The winner is the one who arrives, so this message is written for the winner and its
        // last character is the winner's own side. It decides who goes first in the Match, which
        // lists goats before tigers.
        const bool winnerGoats = std::string(paired.body["msg"]).back() == '1';
        PlayOpening(h, Match{winnerGoats ? winner : loser, winnerGoats ? loser : winner, session});
        ASSERT_EQ(
            SendGameMsg(h, loser, "surrender", h.Auth(loser) + "##-##" + winner.id + "##" + session)
                .status(),
            kOk);
    };
    const int64_t cap = server::Relay::kScoredPerPairDaily;
    for (int i = 0; i < cap + 3; ++i) {
        // The wins alternate, so a count kept by winner and loser in order would let the two
        // accounts score about twice as often as the limit allows.
        play(i % 2 == 0 ? ann : bob, i % 2 == 0 ? bob : ann);  // in turns: the pair is the pair
    }
    // The two scores are added because the wins are shared between the accounts. However they
    // fall, the sum must stop at the cap times the points for one win, and the three further
    // matches add nothing.
    const int64_t pairPoints =
        h.store->FindUserById(ann.id)->score + h.store->FindUserById(bob.id)->score;
    EXPECT_EQ(pairPoints, cap * server::Relay::kWinPoints);
    // Ann has used up her scored matches with Bob but not with others, so a win against her still
    // brings Cy the full points.
    play(cy, ann);
    EXPECT_EQ(h.store->FindUserById(cy.id)->score, server::Relay::kWinPoints);
    // Moving on by a full day lands in a new day whatever the hour was, so the test does not
    // depend on where the day begins.
    h.Advance(24 * 60 * 60);
    play(ann, bob);
    EXPECT_EQ(h.store->FindUserById(ann.id)->score + h.store->FindUserById(bob.id)->score,
              pairPoints + server::Relay::kWinPoints);
}

// Early claims wait in the store, one per player and match: a player repeating its claim
// thousands of times holds one look, another player's claim is still looked at, and another
// instance on the same database takes the looks of one that stopped.
TEST_F(MatchTest, SecondLooksAreKeptInTheStoreOnePerPlayerAndMatch) {
    // Two matches run side by side, so the test can show that a flood of claims in one does not
    // push out the single claim in the other.
    const Match flood = StartAutoMatch(h, "FloodGoat", "FloodTiger");
    const Match victim = StartAutoMatch(h, "VictimGoat", "VictimTiger");
    PlayOpening(h, flood);
    PlayOpening(h, victim);
    // Thirty seconds are half of the goats' turn, so the claim is too early and is answered with
    // 425 each time.
    h.Advance(30);
    const std::string claim = Report(h, flood.tigers, flood.goats, flood.session, "WON_0");
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(SendGameMsg(h, flood.tigers, "game_over", claim).status(), 425);
    }
    ASSERT_EQ(SendGameMsg(h, victim.tigers, "game_over",
                          Report(h, victim.tigers, victim.goats, victim.session, "WON_0"))
                  .status(),
              425);
    // 301 claims have left two looks: one for the flooding player in its match and one for the
    // player in the other.
    EXPECT_EQ(h.service().relay().PendingCount(), 2u);

    // The instance that answered stops; another one over the same database takes the looks.
    h.Advance(server::Relay::kTurnSeconds);
    // The second instance gets a recorder of its own, so what it publishes cannot be confused with
    // what the first one sent. Configuration, store and clock are shared.
    RecordingPublisher publisher;
    server::Service other(h.config, *h.store, publisher, [this] { return h.now.load(); });
    other.relay().RunDueChecks();
    // Asked of the first instance, which has done nothing since: the number drops to zero because
    // it is read from the shared store and not from memory.
    EXPECT_EQ(h.service().relay().PendingCount(), 0u);
    for (const Match* m : {&flood, &victim}) {
        const auto s = h.store->FindSession(m->session);
        EXPECT_EQ(s->state, State::Over);
        EXPECT_EQ(s->winner, Dormakel::TIGER);
        EXPECT_EQ(publisher.On(Topic(m->tigers, "newscore")).size(), 1u);
    }
}

TEST_F(MatchTest, TimeOutsAreDecidedByTheServiceClock) {
    // One time-out after the opening, when the goats are on turn. They are thus the side that
    // loses in each case, whoever reports it.
    struct Case {
        const char* what;
        int64_t wait;      // seconds of silence before the report
        bool goatsReport;  // the waiting tigers claim "WON_0", else the goats admit "LOS_4"
        bool decidedAtOnce;
    };
    // A turn lasts sixty seconds and a short grace follows. At 66 and 70 seconds the service
    // decides at once; at 61 and 62 it answers 425 and looks again later, even when the goats
    // admit the loss themselves.
    const std::vector<Case> cases = {
        {"claim past the grace", 66, false, true},
        {"admission past the grace", 70, true, true},
        {"claim inside the grace", 61, false, false},
        {"admission inside the grace", 62, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.publisher.Clear();
        const std::string suffix = std::to_string(n++);
        const Match m = StartAutoMatch(h, "GoatSleep" + suffix, "TigerWake" + suffix);
        PlayOpening(h, m);
        h.publisher.Clear();
        h.Advance(c.wait);
        const Reply r = c.goatsReport
                            ? SendGameMsg(h, m.goats, "game_over",
                                          Report(h, m.goats, m.tigers, m.session, "LOS_4"))
                            : SendGameMsg(h, m.tigers, "game_over",
                                          Report(h, m.tigers, m.goats, m.session, "WON_0"));
        if (c.decidedAtOnce) {
            EXPECT_EQ(r.status(), kOk) << r.text;
        } else {
            EXPECT_EQ(r.status(), 425) << r.text;
            EXPECT_EQ(h.store->FindSession(m.session)->state, State::Live);
            EXPECT_EQ(h.publisher.Count(), 0u);
            // Moves the clock by a whole turn and grace from the report on, which is past the
            // deadline of the goats' turn in any case, so the waiting look is due.
            h.Advance(server::Relay::kTurnSeconds + server::Relay::kGraceSeconds);
            h.service().relay().RunDueChecks();
        }
        const auto s = h.store->FindSession(m.session);
        EXPECT_EQ(s->state, State::Over);
        EXPECT_EQ(s->winner, Dormakel::TIGER);
        EXPECT_EQ(s->reason, Dormakel::OPPONENT_DIDNT_MOVE);
        const Player& reporter = c.goatsReport ? m.goats : m.tigers;
        const auto score = h.publisher.On(Topic(reporter, "newscore"));
        ASSERT_EQ(score.size(), 1u);
        // The score goes to the player who reported, also when it was the later look that decided:
        // the goats read their "0", the tigers their "10".
        EXPECT_EQ(score[0].Body()["msg"], c.goatsReport ? "0" : "10");
        EXPECT_EQ(h.store->FindUserById(m.tigers.id)->score, server::Relay::kWinPoints);
    }
    // Reports decided at once must leave no look behind, and those looked at later must be removed
    // once they are done.
    EXPECT_EQ(h.service().relay().PendingCount(), 0u);
}

TEST_F(MatchTest, LateMovesLoseOnTimeAndMovesInsideTheGraceCount) {
    const Match m = StartAutoMatch(h, "GoatSlow", "TigerFast");
    PlayOpening(h, m);
    h.publisher.Clear();
    // Three seconds past the turn but inside the grace, so the move is taken and relayed like one
    // made in time.
    h.Advance(63);
    ASSERT_EQ(
        SendGameMsg(h, m.goats, "chal", ChalContent(h, m.goats, m.tigers, m.session, 1, "ZNZ"))
            .status(),
        kOk);
    EXPECT_EQ(h.publisher.On(Topic(m.tigers, "chal")).size(), 1u);
    // Counted from the goats' move, which started the tigers' turn. At 66 seconds the grace is
    // over as well.
    h.Advance(66);
    const Reply late =
        SendGameMsg(h, m.tigers, "chal", ChalContent(h, m.tigers, m.goats, m.session, 2, "ABZ"));
    // The late move is what ends the match: it is refused, the goats never see it, and the service
    // records the loss on time without waiting for a report.
    EXPECT_EQ(late.status(), 409);
    EXPECT_TRUE(h.publisher.On(Topic(m.goats, "chal")).empty());
    const auto s = h.store->FindSession(m.session);
    EXPECT_EQ(s->state, State::Over);
    EXPECT_EQ(s->winner, Dormakel::GOAT);
    EXPECT_EQ(s->reason, Dormakel::OPPONENT_DIDNT_MOVE);
    EXPECT_EQ(h.store->FindUserById(m.goats.id)->score, server::Relay::kWinPoints);
    // The match is already over and scored, so both reports merely agree with the record. They are
    // accepted and the winner's is answered with the new total.
    ASSERT_EQ(SendGameMsg(h, m.goats, "game_over", Report(h, m.goats, m.tigers, m.session, "WON_0"))
                  .status(),
              kOk);
    ASSERT_EQ(
        SendGameMsg(h, m.tigers, "game_over", Report(h, m.tigers, m.goats, m.session, "LOS_4"))
            .status(),
        kOk);
    EXPECT_EQ(h.publisher.On(Topic(m.goats, "newscore")).at(0).Body()["msg"], "10");
}

TEST_F(MatchTest, EmojiReachTheOpponentOfALiveMatchOnly) {
    const Match m = StartAutoMatch(h, "GoatWaves", "TigerWaves");
    const Player stranger = h.Register("Stranger");
    auto emoji = [&](const Player& from, const Player& to, const std::string& text) {
        return SendGameMsg(h, from, "emoji",
                           h.Auth(from) + "##" + text + "##" + to.id + "##" + m.session);
    };
    // The text has a number, a single "#" and a word. The single sign does not clash with the "##"
    // between the fields, so the text arrives whole.
    ASSERT_EQ(emoji(m.goats, m.tigers, "2#smile").status(), kOk);
    const auto got = h.publisher.On(Topic(m.tigers, "emoji"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Body()["msg"], "2#smile");
    // An emoji carries the same status as a move, so a receiver has to tell them apart by the
    // topic.
    EXPECT_EQ(got[0].Body()["status"], Dormakel::CHAL);
    EXPECT_EQ(got[0].Body()["session"], m.session);

    EXPECT_EQ(emoji(stranger, m.tigers, "2#smile").status(), 403);
    // Text without the number in front is malformed, and so is the next one, which has the right
    // form but is 82 characters long.
    EXPECT_EQ(emoji(m.goats, m.tigers, "smile").status(), 400);
    EXPECT_EQ(emoji(m.goats, m.tigers, "2#" + std::string(80, 'x')).status(), 400);
    SendGameMsg(h, m.goats, "surrender",
                h.Auth(m.goats) + "##-##" + m.tigers.id + "##" + m.session);
    EXPECT_EQ(emoji(m.goats, m.tigers, "2#smile").status(), 409);
    EXPECT_EQ(h.publisher.On(Topic(m.tigers, "emoji")).size(), 1u);
}

// The numbers count the events sent to one player, not those of the match. The tigers' first is a
// move and the goats' first is an emoji, and both are number 1, so a player can notice a gap in
// its own events.
TEST_F(MatchTest, RelayedEventsAreNumberedPerPlayerAndKeptWhenTheBrokerTakesNothing) {
    const Match m = StartAutoMatch(h, "GoatCounts", "TigerCounts");
    const auto chal = [&](const Player& from, const Player& to, int side, const char* code) {
        return SendGameMsg(h, from, "chal", ChalContent(h, from, to, m.session, side, code));
    };
    ASSERT_EQ(chal(m.goats, m.tigers, 1, "ZHZ").status(), kOk);
    ASSERT_EQ(SendGameMsg(h, m.tigers, "emoji",
                          h.Auth(m.tigers) + "##1#Hi##" + m.goats.id + "##" + m.session)
                  .status(),
              kOk);
    ASSERT_EQ(chal(m.tigers, m.goats, 2, "ABZ").status(), kOk);
    const auto toTigers = h.publisher.On(Topic(m.tigers, "chal"));
    ASSERT_EQ(toTigers.size(), 1u);
    EXPECT_EQ(toTigers[0].Body()["seq"], 1);
    EXPECT_EQ(h.publisher.On(Topic(m.goats, "emoji")).at(0).Body()["seq"], 1);
    EXPECT_EQ(h.publisher.On(Topic(m.goats, "chal")).at(0).Body()["seq"], 2);

    // The broker is down: the move is stored and answered, and waits for the player to ask.
    h.publisher.Clear();
    h.publisher.refuse = true;
    // The sender still gets a success: the move counts once it is stored, and a publication that
    // fails must not take it back.
    ASSERT_EQ(chal(m.goats, m.tigers, 1, "ZIZ").status(), kOk);
    h.publisher.refuse = false;
    EXPECT_EQ(h.publisher.Count(), 0u);
    // Asks for what the tigers have after event 1, ten at most. That is the move the broker did
    // not take, stored as number 2.
    const auto kept = h.store->EventsSince(m.session, m.tigers.id, 1, 10);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].seq, 2);
    EXPECT_EQ(kept[0].kind, "chal");
    EXPECT_EQ(kept[0].msg, "ZIZ");

    // A refused move stores nothing; the surrender is the tigers' third event.
    EXPECT_EQ(chal(m.goats, m.tigers, 1, "ZJZ").status(), 409);
    SendGameMsg(h, m.goats, "surrender",
                h.Auth(m.goats) + "##-##" + m.tigers.id + "##" + m.session);
    EXPECT_EQ(h.publisher.On(Topic(m.tigers, "surrender")).at(0).Body()["seq"], 3);
    EXPECT_EQ(h.store->EventsSince(m.session, m.tigers.id, 0, 10).size(), 3u);
    // The new score is the answer as well; it stands outside the numbered events.
    ASSERT_EQ(
        SendGameMsg(h, m.tigers, "game_over", Report(h, m.tigers, m.goats, m.session, "WON_1"))
            .status(),
        kOk);
    // A score without a number leaves no gap for a player who misses it, since the same total
    // comes in the answer to the report.
    EXPECT_FALSE(h.publisher.On(Topic(m.tigers, "newscore")).at(0).Body().contains("seq"));
}

// A send repeated under its key (its answer lost on the way) gets the first answer again and
// changes nothing: no second stored event, no second publication, no second credit.
TEST_F(MatchTest, ARepeatedRequestKeyGetsTheFirstAnswerAndHasNoSecondEffect) {
    const Match m = StartAutoMatch(h, "GoatRepeats", "TigerRepeats");
    PlayOpening(h, m);
    // Like SendGameMsg but with a request key in the field "idem", which marks two sends as the
    // same request.
    const auto send = [&](const Player& from, const std::string& type, const std::string& content,
                          const std::string& key) {
        return h.Post("/api/send-game-msg",
                      {{"msg_type", type}, {"msg_content", content}, {"idem", key}}, &from);
    };
    const std::string chal = ChalContent(h, m.goats, m.tigers, m.session, 1, "ZGZ");
    const std::string chalAgain = ChalContent(h, m.goats, m.tigers, m.session, 1, "ZIZ");
    const std::string emoji = h.Auth(m.tigers) + "##1#Hi##" + m.goats.id + "##" + m.session;
    const std::string quit = h.Auth(m.tigers) + "##-##" + m.goats.id + "##" + m.session;
    const std::string report = Report(h, m.goats, m.tigers, m.session, "WON_1");
    struct Case {
        const char* what;
        const Player* from;
        const char* type;
        const std::string* content;
        const char* key;
        int status;
        const char* topic;  // where the first sends published, and the count there after
        const Player* receiver;
        size_t published;
        size_t storedFor;  // events kept for the receiver after the send
    };
    // The expected counts include the opening, in which each side received two moves. The goats'
    // move is thus the tigers' third event. The goats go from two to three with the emoji and to
    // four with the surrender; the new score is published but not stored as an event.
    const Case cases[] = {
        {"a move", &m.goats, "chal", &chal, "k-chal", kOk, "chal", &m.tigers, 3, 3},
        {"the same move again", &m.goats, "chal", &chal, "k-chal", kOk, "chal", &m.tigers, 3, 3},
        // Not the goats' turn any more: refused, and the refusal is what the key keeps.
        {"another move", &m.goats, "chal", &chalAgain, "k-late", 409, "chal", &m.tigers, 3, 3},
        {"it again", &m.goats, "chal", &chalAgain, "k-late", 409, "chal", &m.tigers, 3, 3},
        {"an emoji", &m.tigers, "emoji", &emoji, "k-emoji", kOk, "emoji", &m.goats, 1, 3},
        {"the emoji again", &m.tigers, "emoji", &emoji, "k-emoji", kOk, "emoji", &m.goats, 1, 3},
        // The key is the player's own: the same text from the other player is a new request.
        {"a surrender", &m.tigers, "surrender", &quit, "k-chal", kOk, "surrender", &m.goats, 1, 4},
        {"the surrender again", &m.tigers, "surrender", &quit, "k-chal", kOk, "surrender", &m.goats,
         1, 4},
        {"the winner's report", &m.goats, "game_over", &report, "k-over", kOk, "newscore", &m.goats,
         1, 4},
        {"the report again", &m.goats, "game_over", &report, "k-over", kOk, "newscore", &m.goats, 1,
         4},
    };
    std::map<std::string, Reply> first;
    for (const Case& c : cases) {
        const Reply reply = send(*c.from, c.type, *c.content, c.key);
        EXPECT_EQ(reply.status(), c.status) << c.what << ": " << reply.text;
        const std::string firstKey = c.from->id + "/" + c.key;
        // The first send under a player and key is put into the map. For a repeat, emplace leaves
        // the old entry alone and reports it, so the new reply is compared with the first one,
        // refusals included.
        if (auto [at, fresh] = first.emplace(firstKey, reply); !fresh) {
            EXPECT_EQ(reply.http, at->second.http) << c.what;
            EXPECT_EQ(reply.body, at->second.body) << c.what;
        }
        EXPECT_EQ(h.publisher.On(Topic(*c.receiver, c.topic)).size(), c.published) << c.what;
        EXPECT_EQ(h.store->EventsSince(m.session, c.receiver->id, 0, 100).size(), c.storedFor)
            << c.what;
    }
    EXPECT_EQ(h.store->FindUserById(m.goats.id)->score, server::Relay::kWinPoints);
    // Each of the five requests was sent twice, so five repeats are logged. The surrender under
    // "k-chal" is not among them on its first send, because the goats had used that key and not
    // the tigers.
    EXPECT_EQ(h.log.CountContaining("a request key came again"), 5u);

    // A key is short and plain; anything else is refused before anything is done.
    EXPECT_EQ(send(m.tigers, "emoji", emoji, std::string(65, 'k')).status(), 400);
    EXPECT_EQ(send(m.tigers, "emoji", emoji, "k ey").status(), 400);
}

TEST_F(MatchTest, APlayerCatchesUpOnTheEventsItMissedOrOnTheWholeMatch) {
    const Match m = StartAutoMatch(h, "GoatCatches", "TigerCatches");
    const Player stranger = h.Register("Stranger");
    const auto emoji = [&](const std::string& text) {
        return SendGameMsg(h, m.goats, "emoji",
                           h.Auth(m.goats) + "##" + text + "##" + m.tigers.id + "##" + m.session);
    };
    ASSERT_EQ(
        SendGameMsg(h, m.goats, "chal", ChalContent(h, m.goats, m.tigers, m.session, 1, "ZHZ"))
            .status(),
        kOk);
    ASSERT_EQ(emoji("1#Hi").status(), kOk);
    // The player names the number of the last event it has, and gets those after it. "0" asks for
    // all of them.
    const auto since = [&](const Player& who, const std::string& after) {
        return h.Post("/api/match-events", {{"session", m.session}, {"after", after}}, &who);
    };
    const Reply all = since(m.tigers, "0");
    ASSERT_EQ(all.status(), kOk) << all.text;
    EXPECT_EQ(all.body["last"], 2);
    ASSERT_EQ(all.body["events"].size(), 2u);
    EXPECT_EQ(all.body["events"][0],
              (Json{{"seq", 1}, {"kind", "chal"}, {"msg", "ZHZ"}, {"status", Dormakel::CHAL}}));
    EXPECT_EQ(all.body["events"][1]["kind"], "emoji");
    EXPECT_EQ(since(m.tigers, "1").body["events"].size(), 1u);
    const Reply none = since(m.tigers, "2");
    EXPECT_TRUE(none.body["events"].empty());
    EXPECT_EQ(none.body["last"], 2);
    // The goats sent both events and received none; a player's own moves are not in its list.
    EXPECT_TRUE(since(m.goats, "0").body["events"].empty());

    struct Refused {
        const char* what;
        const Player* who;
        std::string session, after;
        int status;
    };
    // 403 and 404 keep apart a match that is not the player's and one that does not exist. The
    // last four are refused as numbers: only plain decimal digits of a sensible length are read,
    // so "1e3" is not taken as 1 or 1000, and thirty nines cannot overflow.
    const Refused refused[] = {
        {"not a player", &stranger, m.session, "0", 403},
        {"no such match", &m.goats, "nope", "0", 404},
        {"no number", &m.goats, m.session, "", 400},
        {"negative", &m.goats, m.session, "-1", 400},
        {"not decimal", &m.goats, m.session, "1e3", 400},
        {"too long", &m.goats, m.session, std::string(30, '9'), 400},
    };
    for (const Refused& r : refused) {
        const Reply reply =
            h.Post("/api/match-events", {{"session", r.session}, {"after", r.after}}, r.who);
        EXPECT_EQ(reply.status(), r.status) << r.what << ": " << reply.text;
    }

    // Too far behind: the whole match instead of the events.
    for (int i = 0; i < server::Relay::kCatchUpEvents; ++i)
        ASSERT_EQ(emoji("1#Hi").status(), kOk) << i;
    h.Advance(20);
    const Reply whole = since(m.tigers, "0");
    ASSERT_EQ(whole.status(), kOk) << whole.text;
    EXPECT_FALSE(whole.body.contains("events"));
    EXPECT_EQ(whole.body["last"], server::Relay::kCatchUpEvents + 2);
    const Json& state = whole.body["state"];
    // The 25 points row by row: "t" a tiger, "g" a goat, "x" empty. The goat placed on H stands at
    // index 7, and the tigers are still in the four corners.
    EXPECT_EQ(state["board"], "txxxtxxgxxxxxxxxxxxxtxxxt");
    EXPECT_EQ(state["goats_in_hand"], 19);
    EXPECT_EQ(state["goats_killed"], 0);
    EXPECT_EQ(state["turn"], Dormakel::TIGER);
    // Twenty of the tigers' sixty seconds are gone. The goats are not on turn, so theirs are shown
    // in full.
    EXPECT_EQ(state["tiger_seconds"], 40);
    EXPECT_EQ(state["goat_seconds"], 60);
    EXPECT_EQ(state["goat_user"], m.goats.id);
    EXPECT_EQ(state["tiger_user"], m.tigers.id);
    EXPECT_EQ(state["side"], Dormakel::TIGER);
    // The opponent as the start named it, so a screen can be built from the state alone.
    EXPECT_EQ(state["opponent"], m.goats.id + "##" + m.goats.name + "##dk0##2");
    EXPECT_EQ(state["live"], true);
    // From event 2 on there are exactly as many as the limit, and they still come as events: the
    // limit itself is included.
    EXPECT_EQ(since(m.tigers, "2").body["events"].size(),
              static_cast<size_t>(server::Relay::kCatchUpEvents));
}

TEST_F(MatchTest, APlayerIsToldOfItsLiveMatchAndGetsItsWholeState) {
    const Match m = StartAutoMatch(h, "GoatReturns", "TigerReturns");
    const Player stranger = h.Register("Onlooker");
    // Reads the player's live match from its user info. The field is missing when there is none,
    // which is turned into "none" here.
    const auto liveOf = [&](const Player& who) {
        const Reply info = h.Get("/api/get-user-info", &who);
        EXPECT_EQ(info.status(), kOk) << info.text;
        return info.body.value("live_session", std::string("none"));
    };
    EXPECT_EQ(liveOf(m.goats), m.session);
    EXPECT_EQ(liveOf(m.tigers), m.session);
    EXPECT_EQ(liveOf(stranger), "none");
    ASSERT_EQ(
        SendGameMsg(h, m.goats, "chal", ChalContent(h, m.goats, m.tigers, m.session, 1, "ZMZ"))
            .status(),
        kOk);
    h.Advance(15);

    const auto state = [&](const Player& who, const std::string& session) {
        return h.Post("/api/match-state", {{"session", session}}, &who);
    };
    const Reply tigers = state(m.tigers, m.session);
    ASSERT_EQ(tigers.status(), kOk) << tigers.text;
    EXPECT_EQ(tigers.body["session"], m.session);
    EXPECT_EQ(tigers.body["last"], 1);
    EXPECT_EQ(tigers.body["state"]["board"], "txxxtxxxxxxxgxxxxxxxtxxxt");
    // The goat on M is index 12, the middle of the board. The fifteen seconds that follow are
    // taken from the tigers' sixty, which leaves 45.
    EXPECT_EQ(tigers.body["state"]["turn"], Dormakel::TIGER);
    EXPECT_EQ(tigers.body["state"]["tiger_seconds"], 45);
    EXPECT_EQ(tigers.body["state"]["side"], Dormakel::TIGER);
    EXPECT_EQ(tigers.body["state"]["opponent"], m.goats.id + "##" + m.goats.name + "##dk0##2");
    const Reply goats = state(m.goats, m.session);
    EXPECT_EQ(goats.body["last"], 0) << "the goats have had no event yet";
    EXPECT_EQ(goats.body["state"]["side"], Dormakel::GOAT);
    EXPECT_EQ(state(stranger, m.session).status(), 403);
    EXPECT_EQ(state(m.goats, "nope").status(), 404);
    EXPECT_EQ(state(m.goats, "").status(), 400);

    // Nobody moved in time and nobody said so: asked for its live match, the service decides it.
    h.Advance(server::Relay::kTurnSeconds);
    // The question itself settles the match: the service sees that the time has run out, ends it
    // for the goats and then has no live match to name. No report or second look is needed.
    EXPECT_EQ(liveOf(m.tigers), "none");
    const auto over = h.store->FindSession(m.session);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->state, State::Over);
    EXPECT_EQ(over->winner, Dormakel::GOAT);
    EXPECT_EQ(over->reason, Dormakel::OPPONENT_DIDNT_MOVE);
    EXPECT_EQ(liveOf(m.goats), "none");
    // The state of an ended match still comes, with its result.
    const Reply ended = state(m.goats, m.session);
    EXPECT_EQ(ended.body["state"]["live"], false);
    EXPECT_EQ(ended.body["state"]["winner"], Dormakel::GOAT);
}

// After a match its two players, and only they, may offer each other a new one with the sides
// swapped: one offer open at a time, for half a minute; declined, withdrawn, or accepted, which
// starts the new match for both.
TEST_F(MatchTest, ARematchIsOfferedOnceAtATimeAndDeclinedOrAcceptedWithTheSidesSwapped) {
    const Match m = StartAutoMatch(h, "GoatAgain", "TigerAgain");
    const Player stranger = h.Register("NotInIt");
    // An offer has no text, so its content is only the credentials, the opponent's id and the
    // session of the finished match.
    const auto offer = [&](const Player& from, const Player& to) {
        return SendGameMsg(h, from, "rematch_offer",
                           h.Auth(from) + "##" + to.id + "##" + m.session);
    };
    const auto answer = [&](const Player& from, const Player& to, const char* yes) {
        return SendGameMsg(h, from, "rematch_answer",
                           h.Auth(from) + "##" + yes + "##" + to.id + "##" + m.session);
    };
    EXPECT_EQ(offer(m.goats, m.tigers).status(), 409) << "the match is still being played";
    ASSERT_EQ(SendGameMsg(h, m.goats, "surrender",
                          h.Auth(m.goats) + "##-##" + m.tigers.id + "##" + m.session)
                  .status(),
              kOk);
    h.publisher.Clear();

    EXPECT_EQ(offer(stranger, m.tigers).status(), 403);
    EXPECT_EQ(answer(m.tigers, m.goats, "yes").status(), 409) << "nothing offered yet";
    ASSERT_EQ(offer(m.goats, m.tigers).status(), kOk);
    const auto offered = h.publisher.On(Topic(m.tigers, "rematch_offer"));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].Body()["session"], m.session);
    EXPECT_GT(offered[0].Body().value("seq", 0), 0) << "numbered, so catch-up brings it too";
    EXPECT_EQ(offer(m.goats, m.tigers).status(), 409) << "one offer at a time";
    // The player who offered cannot accept in the other's place, which would start a match without
    // consent. A "no" from the same player is allowed, as a withdrawal.
    EXPECT_EQ(answer(m.goats, m.tigers, "yes").status(), 409) << "not one's own";

    // Declined: the one who offered is told.
    ASSERT_EQ(answer(m.tigers, m.goats, "no").status(), kOk);
    const auto declined = h.publisher.On(Topic(m.goats, "rematch_answer"));
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].Body()["msg"], "no");
    EXPECT_EQ(answer(m.tigers, m.goats, "yes").status(), 409) << "the offer is answered";

    // Offered again and left unanswered: after half a minute it can no longer be accepted.
    ASSERT_EQ(offer(m.tigers, m.goats).status(), kOk);
    // At exactly the full time the offer has already lapsed. It does not block the next one
    // either, which the same player makes right after.
    h.Advance(game::protocol::kRematchSeconds);
    EXPECT_EQ(answer(m.goats, m.tigers, "yes").status(), 409);
    // Offered once more and withdrawn by the one who offered: the other is told.
    ASSERT_EQ(offer(m.tigers, m.goats).status(), kOk);
    ASSERT_EQ(answer(m.tigers, m.goats, "no").status(), kOk);
    EXPECT_EQ(h.publisher.On(Topic(m.goats, "rematch_answer")).back().Body()["msg"], "no");

    // Accepted: a new live match with the sides swapped, answered like a match that starts.
    ASSERT_EQ(offer(m.goats, m.tigers).status(), kOk);
    // Time passes between offer and answer, so the check on last_move_at below can tell that the
    // first turn starts with the acceptance and not with the offer.
    h.Advance(10);
    const Reply accepted = answer(m.tigers, m.goats, "yes");
    ASSERT_EQ(accepted.status(), Dormakel::AUTOMATCHED) << accepted.text;
    const std::string fresh = accepted.body["session"];
    EXPECT_NE(fresh, m.session);
    // The one who accepts reads the new match from the reply, as after a pairing: the opponent's
    // id, name and avatar, then its own new side. The former tigers now read "1", goats.
    EXPECT_EQ(accepted.body["msg"], m.goats.id + "##" + m.goats.name + "##dk0##1");
    const auto told = h.publisher.On(Topic(m.goats, "rematch_answer"));
    // The one who offered gets the new session's id behind the "yes", so it can follow into the
    // match without asking.
    EXPECT_EQ(told.back().Body()["msg"], "yes##" + fresh);
    const auto next = h.store->FindSession(fresh);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->state, State::Live);
    EXPECT_EQ(next->goat_user, m.tigers.id);
    EXPECT_EQ(next->tiger_user, m.goats.id);
    EXPECT_EQ(next->last_move_at, h.now.load());
    EXPECT_EQ(h.Get("/api/get-user-info", &m.goats).body["live_session"], fresh);
    // The old match has had its rematch. Neither a repeated answer nor a new offer for it may open
    // a second one; the next offer has to name the new match.
    EXPECT_EQ(answer(m.tigers, m.goats, "yes").status(), 409) << "started once";
    EXPECT_EQ(offer(m.goats, m.tigers).status(), 409) << "started once";
}

// Both players may press the button before either sees the other's offer. The second offer then
// counts as a "yes", where refusing it as a second open offer would leave both of them waiting.
TEST_F(MatchTest, RematchOffersThatCrossStartTheMatch) {
    const Match m = StartAutoMatch(h, "GoatCross", "TigerCross");
    ASSERT_EQ(SendGameMsg(h, m.tigers, "surrender",
                          h.Auth(m.tigers) + "##-##" + m.goats.id + "##" + m.session)
                  .status(),
              kOk);
    const auto offer = [&](const Player& from, const Player& to) {
        return SendGameMsg(h, from, "rematch_offer",
                           h.Auth(from) + "##" + to.id + "##" + m.session);
    };
    ASSERT_EQ(offer(m.goats, m.tigers).status(), kOk);
    const Reply crossing = offer(m.tigers, m.goats);
    // The second offer is answered like an acceptance, with the session of the new match in it.
    ASSERT_EQ(crossing.status(), Dormakel::AUTOMATCHED) << crossing.text;
    const auto next = h.store->FindSession(crossing.body["session"]);
    ASSERT_TRUE(next);
    // The sides are swapped on this way too, whoever's offer came first: the former tigers are now
    // the goats.
    EXPECT_EQ(next->goat_user, m.tigers.id);
}

}  // namespace
}  // namespace api_test
