// The matches kept for the review: offline and online ones in one list of ten, newest first,
// older records (a bare list of codes) still read, and stored text that is not a match ending
// only what it spoils.
#include <gtest/gtest.h>

#include <string>

#include "engine/store/SettingsStore.h"
#include "game/match/ReviewLog.h"

namespace {

using game::KeptMatch;
using game::Move;
using game::ReviewLog;

// Each code must be one that Move::Decode accepts, because the result is dereferenced without a
// check. Bad codes are tried as stored text instead.
std::vector<Move> Moves(std::initializer_list<const char*> codes) {
    std::vector<Move> out;
    for (const char* c : codes)
        out.push_back(*Move::Decode(c));
    return out;
}

TEST(ReviewLogTest, OnlineMatchesKeepTheOpponentBesideTheOfflineOnes) {
    engine::MemorySettingsStore settings;
    ReviewLog::Save(settings, {Moves({"ZMZ", "AGZ"}), false, ""});
    // Saved second, so it must come back first: the later save goes to the front of the list.
    ReviewLog::Save(settings, {Moves({"ZHZ"}), true, "Bob"});
    const std::vector<KeptMatch> kept = ReviewLog::Load(settings);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], (KeptMatch{Moves({"ZHZ"}), true, "Bob"}));
    EXPECT_EQ(kept[1], (KeptMatch{Moves({"ZMZ", "AGZ"}), false, ""}));
}

TEST(ReviewLogTest, TheTenNewestAreKept) {
    engine::MemorySettingsStore settings;
    // Thirteen saves name the opponents P0 to P12. P0 to P2 fall out, leaving P12 at the front and
    // P3 at the back; those two names are written out below and must change with kKept.
    for (int i = 0; i < ReviewLog::kKept + 3; ++i)
        ReviewLog::Save(settings, {Moves({"ZMZ"}), true, "P" + std::to_string(i)});
    const std::vector<KeptMatch> kept = ReviewLog::Load(settings);
    ASSERT_EQ(kept.size(), static_cast<size_t>(ReviewLog::kKept));
    EXPECT_EQ(kept.front().opponent, "P12");
    EXPECT_EQ(kept.back().opponent, "P3");
}

TEST(ReviewLogTest, StoredTextIsReadAsFarAsItIsAMatch) {
    struct Case {
        const char* what;
        const char* stored;
        std::vector<KeptMatch> expected;
    };
    // One letter over the limit: the whole name goes, not just its tail, while the match stays
    // online. tooLong has to outlive the table, which holds only a pointer to its text.
    const std::string longName(ReviewLog::kLongestName + 1, 'n');
    const std::string tooLong =
        R"([{"moves":["ZMZ"],"online":true,"opponent":")" + longName + "\"}]";
    // A bad move cuts its match short: '[' follows 'Z' in ASCII, so of ZMZ, Z[Z, ZHZ only ZMZ is
    // kept, although ZHZ by itself would decode.
    const Case cases[] = {
        {"an older record",
         R"([["ZMZ","AGZ"],["ZHZ"]])",
         {{Moves({"ZMZ", "AGZ"}), false, ""}, {Moves({"ZHZ"}), false, ""}}},
        {"a move off the board ends its match",
         R"([["ZMZ","Z[Z","ZHZ"]])",
         {{Moves({"ZMZ"}), false, ""}}},
        {"a code that is not three letters",
         R"([{"moves":["ZMZ","ZM"],"online":false}])",
         {{Moves({"ZMZ"}), false, ""}}},
        {"entries that are no match are skipped",
         R"([7,"x",{"moves":["ZMZ"]}])",
         {{Moves({"ZMZ"}), false, ""}}},
        {"online must be true, the name a text",
         R"([{"moves":[],"online":"yes","opponent":"A"},)"
         R"({"moves":[],"online":true,"opponent":5}])",
         {{{}, false, ""}, {{}, true, ""}}},
        {"an overlong name is dropped", tooLong.c_str(), {{Moves({"ZMZ"}), true, ""}}},
        {"not JSON", "{[", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::MemorySettingsStore settings;
        // Put in the store directly, so that Load meets text Save did not write.
        settings.SetString(ReviewLog::kKey, c.stored);
        EXPECT_EQ(ReviewLog::Load(settings), c.expected);
    }
}

// A name off the wire with bytes that are not UTF-8 is still stored, the rest of the list with it.
TEST(ReviewLogTest, ANameThatIsNotUtf8DoesNotStopTheSave) {
    engine::MemorySettingsStore settings;
    ReviewLog::Save(settings, {Moves({"ZMZ"}), false, ""});
    ReviewLog::Save(settings, {Moves({"ZHZ"}), true, "Bo\xff"});
    const std::vector<KeptMatch> kept = ReviewLog::Load(settings);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].moves, Moves({"ZHZ"}));
    // Only checks that some name is left; how the bad byte is replaced stays open.
    EXPECT_FALSE(kept[0].opponent.empty());
}

}  // namespace
