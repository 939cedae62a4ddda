// The service killed with SIGKILL while moves and results are on their way: started again on
// the same SQLite file it opens, has lost nothing it answered, and every interrupted match goes
// on from its last committed move.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MatchPlay.h"
#include "server/Crypto.h"
#include "server/store/Store.h"

namespace scale_test {
namespace {

constexpr int kMaxPlies = 400;
constexpr int kFinishedMatches = 3;
constexpr int kSideThreads = 6;
constexpr int kMatchesPerThread = 4;
// Moves answered in the side matches before the kill; far fewer than they need to finish.
constexpr int kMovesBeforeKill = 150;

// PRAGMA integrity_check on the file, as SQLite itself answers it ("ok" when sound).
std::string IntegrityCheck(const std::string& file) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open " + file;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        answer = "no answer";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return answer;
}

// The two players of a fresh automatic match, who plays which side as the service chose.
std::optional<LiveMatch> Pair(const Endpoint& at, uint64_t seed) {
    const Player a = at.Guest();
    const Player b = at.Guest();
    if (a.id.empty() || b.id.empty()) return std::nullopt;
    const Reply wait = at.Get("/api/auto-match", &a);
    const Reply paired = at.Get("/api/auto-match", &b);
    if (wait.status() != Dormakel::WAIT || paired.status() != Dormakel::AUTOMATCHED) {
        return std::nullopt;
    }
    const auto view = api_test::SplitFields(paired.body.value("msg", ""));
    if (view.size() != 4) return std::nullopt;
    const bool bGoats = view[3] == std::to_string(Dormakel::GOAT);
    LiveMatch m;
    m.goats = bGoats ? b : a;
    m.tigers = bGoats ? a : b;
    m.session = paired.body.value("session", "");
    m.rng.seed(seed);
    return m;
}

// A result report as the player's game sends it once the service has decided the match.
std::string ReportText(const server::SessionRecord& s, const Player& p) {
    const bool won = (s.winner == Dormakel::GOAT ? s.goat_user : s.tiger_user) == p.id;
    int reason = s.reason;
    if (!won && reason == Dormakel::OPPONENT_QUIT) reason = Dormakel::QUIT;
    if (!won && reason == Dormakel::OPPONENT_DIDNT_MOVE) reason = Dormakel::DIDNT_MOVE;
    return std::string(won ? "WON_" : "LOS_") + std::to_string(reason);
}

// What one side thread saw: its matches, the move it had posted without an answer when the
// service died, and the scores answered to result reports.
struct SideRun {
    std::vector<LiveMatch> matches;
    std::optional<game::Move> unanswered_move;
    size_t unanswered_match = 0;
    bool cut = false;                           // some request got no answer
    std::string unexpected;                     // an answer no correct service gives
    std::map<std::string, std::string> scores;  // player id -> score answered to its report
};

class KillRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server::crypto::Init());
        config_ = api_test::ProcessConfig(dir_);
        db_file_ = dir_.File("server.db");
        api_test::WriteConfig(dir_.File("server.json"), config_);
    }

    // Starts the service on the same configuration and database as before.
    std::unique_ptr<ServerProcess> Start(const std::string& name) {
        const std::string portFile = dir_.File(name + ".port");
        auto process = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--config", dir_.File("server.json"), "--port-file", portFile},
            dir_.File(name + ".log"));
        port_ = process->WaitForPort(portFile);
        return process;
    }

    // Plays the match to the service's result and has both players report it; the scores
    // answered go into `scores`. False with `why` set when something else was answered.
    bool Finish(const Endpoint& at, server::Store& store, LiveMatch& m,
                std::map<std::string, std::string>& scores, std::string& why) {
        for (int ply = 0; ply < kMaxPlies && !m.board.isGameOver(); ++ply) {
            const Reply r = PlayOne(at, m);
            if (r.status() != Dormakel::OK) {
                why = "move refused: " + r.text;
                return false;
            }
        }
        const auto s = store.FindSession(m.session);
        if (!s || s->state != State::Over) {
            why = "the service did not decide the match its board ended";
            return false;
        }
        for (const Player* p : {&m.goats, &m.tigers}) {
            const Player& other = p == &m.goats ? m.tigers : m.goats;
            const Reply r = at.SendGameMsg(
                *p, "game_over",
                at.Auth(*p) + "##" + ReportText(*s, *p) + "##" + other.id + "##" + m.session);
            if (r.status() != Dormakel::OK) {
                why = "report refused: " + r.text;
                return false;
            }
            scores[p->id] = r.body.value("msg", "");
        }
        return true;
    }

    TempDir dir_;
    nlohmann::json config_;
    std::string db_file_;
    int port_ = 0;
};

void PlaySide(const Endpoint& at, server::Store& store, SideRun& run, std::atomic<int>& answered) {
    for (size_t i = 0; i < run.matches.size(); ++i) {
        LiveMatch& m = run.matches[i];
        for (int ply = 0; ply < kMaxPlies && !m.board.isGameOver(); ++ply) {
            const game::Move move = DrawMove(m);
            run.unanswered_move = move;
            run.unanswered_match = i;
            const Reply r = PostMove(at, m, move);
            if (r.http == 0) {
                run.cut = true;
                return;
            }
            run.unanswered_move.reset();
            if (r.status() != Dormakel::OK) {
                run.unexpected = "move refused: " + r.text;
                return;
            }
            m.board.PretendAMove(move);
            ++m.plies;
            ++answered;
        }
        const auto s = store.FindSession(m.session);
        if (!s || s->state != State::Over) {
            run.unexpected = "the service did not decide a match its board ended";
            return;
        }
        for (const Player* p : {&m.goats, &m.tigers}) {
            const Player& other = p == &m.goats ? m.tigers : m.goats;
            const Reply r = at.SendGameMsg(
                *p, "game_over",
                at.Auth(*p) + "##" + ReportText(*s, *p) + "##" + other.id + "##" + m.session);
            if (r.http == 0) {
                run.cut = true;
                return;
            }
            if (r.status() != Dormakel::OK) {
                run.unexpected = "report refused: " + r.text;
                return;
            }
            run.scores[p->id] = r.body.value("msg", "");
        }
    }
}

TEST_F(KillRestart, NothingAnsweredIsLostAndInterruptedMatchesGoOn) {
    auto first = Start("first");
    ASSERT_GT(port_, 0) << ReadFile(dir_.File("first.log"));
    const Endpoint before(port_, config_);
    auto store = server::OpenStore("sqlite:" + db_file_);

    // Matches played to their results, both reports answered.
    std::map<std::string, std::string> scores;
    std::vector<LiveMatch> finished;
    for (int i = 0; i < kFinishedMatches; ++i) {
        auto m = Pair(before, 100 + static_cast<uint64_t>(i));
        ASSERT_TRUE(m);
        std::string why;
        ASSERT_TRUE(Finish(before, *store, *m, scores, why)) << why;
        finished.push_back(std::move(*m));
    }

    // A match left in the middle, every move of it answered.
    auto paused = Pair(before, 7);
    ASSERT_TRUE(paused);
    for (int ply = 0; ply < 6; ++ply) {
        ASSERT_EQ(PlayOne(before, *paused).status(), Dormakel::OK);
    }

    // Matches whose moves and reports are on their way when the service dies.
    std::vector<SideRun> runs(kSideThreads);
    for (int t = 0; t < kSideThreads; ++t) {
        for (int k = 0; k < kMatchesPerThread; ++k) {
            auto m = Pair(before, 1000 + static_cast<uint64_t>(t * kMatchesPerThread + k));
            ASSERT_TRUE(m);
            runs[static_cast<size_t>(t)].matches.push_back(std::move(*m));
        }
    }
    std::atomic<int> answered{0};
    {
        std::vector<std::thread> threads;
        for (SideRun& run : runs) {
            threads.emplace_back(
                [&before, &store, &run, &answered] { PlaySide(before, *store, run, answered); });
        }
        // At most 30 s for the side matches to get going: 3000 looks 10 ms apart.
        for (int look = 0; look < 3000 && answered < kMovesBeforeKill; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        first->Signal(SIGKILL);
        EXPECT_EQ(first->Wait(), -1) << "the service ended before it was killed";
        for (std::thread& t : threads)
            t.join();
    }
    ASSERT_GE(answered.load(), kMovesBeforeKill);
    int cut = 0;
    for (const SideRun& run : runs) {
        EXPECT_EQ(run.unexpected, "");
        cut += run.cut ? 1 : 0;
        scores.insert(run.scores.begin(), run.scores.end());
    }
    EXPECT_GT(cut, 0) << "no request was on its way when the service died";

    EXPECT_EQ(IntegrityCheck(db_file_), "ok");

    auto second = Start("second");
    ASSERT_GT(port_, 0) << ReadFile(dir_.File("second.log"));
    const Endpoint after(port_, config_);

    // Every score answered before the kill is the account's score now.
    for (const auto& [id, score] : scores) {
        SCOPED_TRACE("player " + id);
        Player p;
        p.id = id;
        for (const LiveMatch& m : finished) {
            if (m.goats.id == id) p = m.goats;
            if (m.tigers.id == id) p = m.tigers;
        }
        for (const SideRun& run : runs) {
            for (const LiveMatch& m : run.matches) {
                if (m.goats.id == id) p = m.goats;
                if (m.tigers.id == id) p = m.tigers;
            }
        }
        const Reply info = after.Get("/api/get-user-info", &p);
        ASSERT_EQ(info.status(), Dormakel::OK) << info.text;
        EXPECT_EQ(info.body["user_data"].value("score", ""), score);
    }
    // Each decided match credited its winner once; an undecided one credited nobody.
    const auto creditedOnce = [&](const LiveMatch& m, const server::SessionRecord& s) {
        const auto goats = store->FindUserById(m.goats.id);
        const auto tigers = store->FindUserById(m.tigers.id);
        ASSERT_TRUE(goats && tigers);
        const bool over = s.state == State::Over;
        EXPECT_EQ(goats->score, over && s.winner == Dormakel::GOAT ? 10 : 0);
        EXPECT_EQ(tigers->score, over && s.winner == Dormakel::TIGER ? 10 : 0);
    };
    for (const LiveMatch& m : finished) {
        const auto s = store->FindSession(m.session);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state, State::Over);
        EXPECT_TRUE(s->goat_reported && s->tiger_reported);
        creditedOnce(m, *s);
    }

    // The paused match stands where its last answered move left it and goes on.
    {
        SCOPED_TRACE("paused match");
        const auto s = store->FindSession(paused->session);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state, State::Live);
        EXPECT_EQ(StoredSpotMap(s->board), SpotMapText(paused->board));
        EXPECT_EQ(s->turn, paused->board.turn);
        for (int ply = 0; ply < 2; ++ply) {
            const Reply r = PlayOne(after, *paused);
            EXPECT_EQ(r.status(), Dormakel::OK) << r.text;
        }
    }

    // An interrupted match holds its answered moves and at most the one on its way.
    for (SideRun& run : runs) {
        for (size_t i = 0; i < run.matches.size(); ++i) {
            LiveMatch& m = run.matches[i];
            SCOPED_TRACE("side match " + m.session);
            const auto s = store->FindSession(m.session);
            ASSERT_TRUE(s);
            const std::string stored = StoredSpotMap(s->board);
            if (run.unanswered_move && run.unanswered_match == i &&
                stored != SpotMapText(m.board)) {
                m.board.PretendAMove(*run.unanswered_move);
            }
            EXPECT_EQ(stored, SpotMapText(m.board));
            EXPECT_EQ(s->turn, m.board.turn);
            creditedOnce(m, *s);
            if (s->state == State::Live && stored == SpotMapText(m.board)) {
                const Reply r = PlayOne(after, m);
                EXPECT_EQ(r.status(), Dormakel::OK) << r.text;
            }
        }
    }

    second->Signal(SIGTERM);
    EXPECT_EQ(second->Wait(), 0);
    const std::string log = ReadFile(dir_.File("second.log"));
    EXPECT_NE(log.find("listening on"), std::string::npos) << log;
    EXPECT_EQ(log.find(config_["api_key"].get<std::string>()), std::string::npos);
}

}  // namespace
}  // namespace scale_test
