/*
 * Checks that an unfinished offline match survives being stored as JSON and that a record no real
 * match could reach is refused. MidGame builds one consistent position, and the tests either send
 * it through ToJson and FromJson unchanged or alter it first. FromJson reports a refusal by an
 * empty result and a filled error text. Load, working on the settings store, also removes the
 * refused record and logs a warning.
 */
#include "game/offline/SavedMatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Log.h"
#include "engine/store/SettingsStore.h"

namespace game {
namespace {

// Seven moves of a two-player game: three goats captured, one on the board, the tigers to move;
// the last exchange (a capture, then a goat entering) recorded for undo.
SavedMatch MidGame() {
    // The fields depend on each other. Pieces 0 to 3 are the tigers, on points 12, 4, 2 and 24,
    // and goats count from 4. With lastBoardedGoat at 7, four goats have entered: 4, 5 and 6 are
    // captured and 7 stands on point 6. In hand, captured and on the board make 16 + 3 + 1 = 20.
    SavedMatch m;
    m.gameType = Dormakel::TWOPLAYERGAME;
    m.spotsMap = {-1, -1, 2,  -1, 1,  -1, 7,  -1, -1, -1, -1, -1, 0,
                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3};
    m.goatsInHand = 16;
    m.goatsKilled = 3;
    m.lastBoardedGoat = 7;
    m.turn = Dormakel::TIGER;
    m.turnTimeRemaining = 48.0f;
    m.killed = {4, 5, 6};
    // Tiger 2 jumped from point 10 to 2 over goat 6 on point 6, then goat 7 entered on that
    // emptied point. An item holds the piece, where it stands, where undo returns it, and the
    // captured goat with its point, or -1 twice.
    m.undo = {UndoMoveItem(2, 2, 10, 6, 6), UndoMoveItem(7, 6, UndoMoveItem::TO_HAND, -1, -1)};
    m.lastFrom = -1;
    m.lastTo = 6;
    return m;
}

TEST(SavedMatch, KeepsEveryFieldThroughItsText) {
    const SavedMatch m = MidGame();
    std::string error;
    const std::optional<SavedMatch> back = SavedMatch::FromJson(m.ToJson(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, m);
}

// Each case spoils one thing of a sound record; every one must be refused.
TEST(SavedMatch, RefusesWhatNoMatchReaches) {
    using Json = nlohmann::json;
    const struct {
        const char* what;
        std::function<void(Json&)> spoil;
    } cases[] = {
        {"another version", [](Json& j) { j["version"] = 2; }},
        {"a missing field", [](Json& j) { j.erase("turn"); }},
        {"a text for a number", [](Json& j) { j["goatsKilled"] = "3"; }},
        {"a fraction for a number", [](Json& j) { j["turn"] = 1.5; }},
        {"a short board", [](Json& j) { j["spotsMap"].erase(0); }},
        {"a piece index past the pieces", [](Json& j) { j["spotsMap"][0] = 24; }},
        {"a reserved point", [](Json& j) { j["spotsMap"][0] = -2; }},
        {"a piece on two points", [](Json& j) { j["spotsMap"][1] = 7; }},
        {"a tiger missing", [](Json& j) { j["spotsMap"][24] = -1; }},
        {"a goat that never entered", [](Json& j) { j["spotsMap"][1] = 9; }},
        {"a captured goat on the board",
         [](Json& j) {
             // Goat 7 still stands on point 6. The count stays at three, so the totals alone would
             // not show the clash.
             j["killed"] = {4, 5, 7};
         }},
        {"counters that disagree", [](Json& j) { j["goatsInHand"] = 15; }},
        {"a captured count that disagrees", [](Json& j) { j["goatsKilled"] = 2; }},
        {"no side on move", [](Json& j) { j["turn"] = -1; }},
        {"an unknown game type", [](Json& j) { j["gameType"] = 3; }},
        {"an unknown level", [](Json& j) { j["difficulty"] = -1; }},
        {"a clock past the turn time", [](Json& j) { j["turnTimeRemaining"] = 61; }},
        {"a negative clock", [](Json& j) { j["turnTimeRemaining"] = -1; }},
        {"no turn time", [](Json& j) { j["maxTime"] = 0; }},
        {"three undo records", [](Json& j) { j["undo"].push_back(j["undo"][0]); }},
        {"an undo record of four", [](Json& j) { j["undo"][0].erase(4); }},
        {"an undo of a piece elsewhere", [](Json& j) { j["undo"][1][1] = 7; }},
        {"an undo onto a taken point", [](Json& j) { j["undo"][0][2] = 12; }},
        {"an undo capture of the wrong goat", [](Json& j) { j["undo"][0][3] = 5; }},
        {"an undo capture beside the jump", [](Json& j) { j["undo"][0][4] = 7; }},
        {"an undo to the hand of an older goat",
         [](Json& j) {
             j["undo"][1] = {7, 6, 777, 4, 1};
         }},
        {"a last move off the board",
         [](Json& j) {
             // Points run from 0 to 24, so 25 is the first one off the board.
             j["lastMove"] = {-1, 25};
         }},
    };
    // The keys used by the cases must be those ToJson writes: assigning to an unknown key would
    // just add it and spoil nothing.
    const Json sound = Json::parse(MidGame().ToJson());
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one spoilt field does not carry over to the next.
        Json spoilt = sound;
        c.spoil(spoilt);
        std::string error;
        EXPECT_FALSE(SavedMatch::FromJson(spoilt.dump(), error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    EXPECT_FALSE(SavedMatch::FromJson("not json", error));
    EXPECT_FALSE(SavedMatch::FromJson("[1,2]", error));
}

TEST(SavedMatch, RefusesAFinishedGame) {
    SavedMatch m = MidGame();
    // A fifth capture: the game is over and cannot be continued.
    m.spotsMap[6] = -1;
    // All counters still agree: five goats entered and were captured, 15 are in hand, none is on
    // the board. Undo is cleared because its items expect goat 7 on point 6. That leaves the
    // finished game as the reason for refusal, which the error text confirms.
    m.killed = {4, 5, 6, 8, 7};
    m.lastBoardedGoat = 8;
    m.goatsInHand = 15;
    m.goatsKilled = 5;
    m.undo.clear();
    std::string error;
    EXPECT_FALSE(SavedMatch::FromJson(m.ToJson(), error));
    EXPECT_NE(error.find("finished"), std::string::npos) << error;
}

TEST(SavedMatch, LoadDiscardsAndLogsWhatItRefuses) {
    engine::MemorySettingsStore settings;
    std::vector<std::string> warnings;
    // The sink holds a reference to the local warnings, so it must be removed before the test
    // returns.
    engine::Log::SetSink([&](engine::LogLevel level, std::string_view text) {
        if (level == engine::LogLevel::Warning) warnings.emplace_back(text);
    });
    // A number where text belongs, then broken JSON: each costs the record and gives one warning,
    // two in all.
    settings.SetInt(SavedMatch::kKey, 7);
    EXPECT_FALSE(SavedMatch::Load(settings));
    EXPECT_FALSE(settings.HasKey(SavedMatch::kKey));
    settings.SetString(SavedMatch::kKey, "{");
    EXPECT_FALSE(SavedMatch::Load(settings));
    EXPECT_FALSE(settings.HasKey(SavedMatch::kKey));
    engine::Log::SetSink(nullptr);
    EXPECT_EQ(warnings.size(), 2u);

    ASSERT_TRUE(MidGame().Save(settings));
    EXPECT_EQ(SavedMatch::Load(settings), MidGame());
    SavedMatch::Discard(settings);
    EXPECT_FALSE(SavedMatch::Load(settings));
}

}  // namespace
}  // namespace game
