// Two service processes on one PostgreSQL database, as behind a load balancer: players sent to
// either meet each other, once, and a match or a private game begun on one goes on through the
// other. Needs a server named by DORMAKEL_TEST_PG_URL (tools/test.sh starts one).
#include <gtest/gtest.h>
#include <signal.h>

#include <latch>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MatchPlay.h"
#include "StoreTestSupport.h"
#include "server/Crypto.h"
#include "server/store/Store.h"

namespace scale_test {
namespace {

constexpr int kPlayers = 40;
constexpr int kRounds = 3;

class TwoInstances : public ::testing::Test {
  protected:
    void SetUp() override {
        if (store_test::PgBaseUrl() == nullptr) {
            GTEST_SKIP() << store_test::kPgUrlVariable
                         << " is not set: these cases need a PostgreSQL server. Run "
                            "tools/test.sh, or `tools/pg.sh start DIR` and export the URL it "
                            "prints as "
                         << store_test::kPgUrlVariable << ".";
        }
        ASSERT_TRUE(server::crypto::Init());
        database_ = std::make_unique<store_test::TestDatabase>("postgresql");
        config_ = api_test::ProcessConfig(dir_);
        config_["db"] = database_->url();
        api_test::WriteConfig(dir_.File("server.json"), config_);
        // Same configuration and secrets; each instance its own port.
        for (const char* name : {"a", "b"}) {
            processes_.push_back(std::make_unique<ServerProcess>(
                std::vector<std::string>{"--config", dir_.File("server.json"), "--port-file",
                                         dir_.File(std::string(name) + ".port")},
                dir_.File(std::string(name) + ".log")));
        }
        for (size_t i = 0; i < processes_.size(); ++i) {
            const std::string name = i == 0 ? "a" : "b";
            const int port = processes_[i]->WaitForPort(dir_.File(name + ".port"));
            ASSERT_GT(port, 0) << ReadFile(dir_.File(name + ".log"));
            instances_.emplace_back(port, config_);
        }
        store_ = server::OpenStore(database_->url());
    }

    void TearDown() override {
        for (size_t i = 0; i < processes_.size(); ++i) {
            processes_[i]->Signal(SIGTERM);
            EXPECT_EQ(processes_[i]->Wait(), 0);
            const std::string log = ReadFile(dir_.File(i == 0 ? "a.log" : "b.log"));
            EXPECT_EQ(log.find(config_["api_key"].get<std::string>()), std::string::npos);
        }
        processes_.clear();
        store_.reset();
        database_.reset();
    }

    const Endpoint& At(size_t i) const { return instances_[i % instances_.size()]; }
    // kPlayers fresh guests ask for a match at the same moment, half on each instance; then
    // every match plays a few moves through both.
    void ArriveAtOnceAndPlay();

    TempDir dir_;
    std::unique_ptr<store_test::TestDatabase> database_;
    nlohmann::json config_;
    std::vector<std::unique_ptr<ServerProcess>> processes_;
    std::vector<Endpoint> instances_;
    std::unique_ptr<server::Store> store_;
};

TEST_F(TwoInstances, PlayersArrivingAtOnceOnEitherAreEachPairedOnce) {
    // A race shows only in some rounds; several rounds of fresh players catch it far more often.
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ArriveAtOnceAndPlay();
        if (HasFatalFailure()) return;
    }
}

void TwoInstances::ArriveAtOnceAndPlay() {
    std::vector<Player> players(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        players[static_cast<size_t>(i)] = At(static_cast<size_t>(i)).Guest();
        ASSERT_FALSE(players[static_cast<size_t>(i)].id.empty());
    }

    // Everyone asks at once, each at the instance its index picks, over a connection made
    // beforehand so that the requests leave together.
    std::vector<Reply> answers(kPlayers);
    {
        std::latch go(kPlayers);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < players.size(); ++i) {
            threads.emplace_back([&, i] {
                auto client = At(i).Open();
                const Reply hello = At(i).Get(*client, "/api/get-user-info", &players[i]);
                go.arrive_and_wait();
                answers[i] = hello.status() == Dormakel::OK
                                 ? At(i).Get(*client, "/api/auto-match", &players[i])
                                 : hello;
            });
        }
        for (std::thread& t : threads)
            t.join();
    }

    std::map<std::string, size_t> byId;
    for (size_t i = 0; i < players.size(); ++i)
        byId[players[i].id] = i;
    std::map<std::string, size_t> waiterOf;  // session -> the player who waits in it
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        const int status = answers[i].status();
        ASSERT_TRUE(status == Dormakel::WAIT || status == Dormakel::AUTOMATCHED) << answers[i].text;
        ASSERT_FALSE(answers[i].body.value("session", "").empty());
        if (status == Dormakel::WAIT) {
            EXPECT_TRUE(waiterOf.emplace(answers[i].body["session"], i).second)
                << "two players wait in one session";
        }
    }

    struct Pairing {
        size_t joiner;
        size_t waiter;
        std::string session;
    };
    std::vector<Pairing> pairings;
    std::set<size_t> matched;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].status() != Dormakel::AUTOMATCHED) continue;
        SCOPED_TRACE("player " + std::to_string(i));
        const std::string session = answers[i].body["session"];
        const auto view = api_test::SplitFields(answers[i].body.value("msg", ""));
        ASSERT_EQ(view.size(), 4u) << answers[i].text;
        const auto opponent = byId.find(view[0]);
        ASSERT_NE(opponent, byId.end()) << "paired with someone who never asked";
        ASSERT_NE(opponent->second, i) << "paired with itself";
        // The waiting player's session is the one its partner was told.
        const auto waiter = waiterOf.find(session);
        ASSERT_NE(waiter, waiterOf.end()) << "nobody waited in the session";
        EXPECT_EQ(waiter->second, opponent->second);
        EXPECT_TRUE(matched.insert(i).second);
        EXPECT_TRUE(matched.insert(opponent->second).second) << "a player matched twice";
        pairings.push_back({i, opponent->second, session});

        const auto s = store_->FindSession(session);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state, State::Live);
        EXPECT_NE(s->goat_user, s->tiger_user);
        const std::set<std::string> both{s->goat_user, s->tiger_user};
        EXPECT_EQ(both, (std::set<std::string>{players[i].id, view[0]}));
        const int joinerSide = s->goat_user == players[i].id ? Dormakel::GOAT : Dormakel::TIGER;
        EXPECT_EQ(view[3], std::to_string(joinerSide)) << "told a side it does not play";
    }
    // Arrivals are paired one at a time across instances, so nobody is left waiting alone
    // while another waits too.
    EXPECT_EQ(pairings.size(), static_cast<size_t>(kPlayers / 2));
    EXPECT_EQ(waiterOf.size(), pairings.size());

    // Each match goes on move by move through alternating instances; the position lives in
    // the database, so the instance that did not take a move still knows whose turn it is.
    for (size_t k = 0; k < pairings.size(); ++k) {
        const Pairing& p = pairings[k];
        const auto s = store_->FindSession(p.session);
        ASSERT_TRUE(s);
        LiveMatch m;
        m.session = p.session;
        m.goats = s->goat_user == players[p.joiner].id ? players[p.joiner] : players[p.waiter];
        m.tigers = s->goat_user == players[p.joiner].id ? players[p.waiter] : players[p.joiner];
        m.rng.seed(k + 1);
        for (size_t ply = 0; ply < 3; ++ply) {
            const Reply r = PlayOne(At(k + ply), m);
            ASSERT_EQ(r.status(), Dormakel::OK) << r.text;
        }
        // The goats, who just moved, try again on the other instance: out of turn.
        m.board.turn = Dormakel::GOAT;
        const Reply again = PostMove(At(k + 3), m, DrawMove(m));
        EXPECT_EQ(again.status(), 409) << again.text;
    }
}

TEST_F(TwoInstances, PrivateCodesCreatedOnOneAreJoinedOnTheOther) {
    struct Case {
        const char* what;
        size_t creator_at;
        size_t joiner_at;
    };
    const Case cases[] = {
        {"made on a, joined on b", 0, 1},
        {"made on b, joined on a", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Player owner = At(c.creator_at).Guest();
        const Player guest = At(c.joiner_at).Guest();
        const Player late = At(c.creator_at).Guest();
        ASSERT_FALSE(owner.id.empty() || guest.id.empty() || late.id.empty());

        const Reply made = At(c.creator_at).Post("/api/create-private-game", {{"u", "0"}}, &owner);
        ASSERT_EQ(made.status(), Dormakel::OK) << made.text;
        const std::string code = std::to_string(made.body.value("session_pin", 0));
        const std::string session = made.body.value("session", "");

        // The owner cannot join its own game through the other instance either.
        const Reply own =
            At(c.joiner_at).Post("/api/join-private-game", {{"game_code", code}}, &owner);
        EXPECT_EQ(own.status(), 999) << own.text;

        const Reply joined =
            At(c.joiner_at).Post("/api/join-private-game", {{"game_code", code}}, &guest);
        ASSERT_EQ(joined.status(), Dormakel::AUTOMATCHED) << joined.text;
        EXPECT_EQ(joined.body.value("session", ""), session);
        const auto view = api_test::SplitFields(joined.body.value("msg", ""));
        ASSERT_EQ(view.size(), 4u);
        EXPECT_EQ(view[0], owner.id);

        // Started: a third player is turned away on the instance that made it.
        const Reply third =
            At(c.creator_at).Post("/api/join-private-game", {{"game_code", code}}, &late);
        EXPECT_EQ(third.status(), 999) << third.text;

        const auto s = store_->FindSession(session);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state, State::Live);
        EXPECT_EQ((std::set<std::string>{s->goat_user, s->tiger_user}),
                  (std::set<std::string>{owner.id, guest.id}));
    }
}

}  // namespace
}  // namespace scale_test
