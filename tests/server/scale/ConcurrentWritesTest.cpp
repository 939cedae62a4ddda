// Many request threads writing through one SQLite store at once, as a busy instance does: the
// writes that meet in one commit still succeed, fail and roll back one by one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServiceHarness.h"
#include "server/store/Store.h"

namespace scale_test {
namespace {

using server::ResultRecord;
using server::SessionRecord;

constexpr int kThreads = 16;
constexpr int kWritesPerThread = 60;
constexpr int64_t kNow = 1'700'000'000;

// Thrown by a change on purpose; it must reach that change's caller, and only that one.
struct ChangeFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Points the database refuses to record (see RefuseResultsOf): a write crediting them fails
// in the store after it has already changed the session and the score.
constexpr int64_t kRefusedPoints = 7;

// What the n-th write of a thread does, in turn.
enum class Kind { Commit, CommitWithCredit, Decline, ThrowAfterChanging, FailInStore };
constexpr Kind kKinds[] = {Kind::Commit, Kind::ThrowAfterChanging, Kind::CommitWithCredit,
                           Kind::Decline, Kind::FailInStore};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));

// A fault the store's own statements never meet: the database itself refuses a result row.
void RefuseResultsOf(const std::string& file, int64_t points) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::string trigger =
        "CREATE TRIGGER refuse_results BEFORE INSERT ON results WHEN NEW.points = " +
        std::to_string(points) + " BEGIN SELECT RAISE(ABORT, 'refused for the test'); END";
    EXPECT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close_v2(db);
}

TEST(ConcurrentWrites, EachWriteCommitsOrRollsBackAlone) {
    api_test::TempDir dir;
    auto store = server::OpenStore("sqlite:" + dir.File("server.db"));
    store->Migrate();
    RefuseResultsOf(dir.File("server.db"), kRefusedPoints);

    std::vector<std::string> users(kThreads);
    std::vector<std::string> sessions(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        server::UserRecord guest;
        guest.username = "writer" + std::to_string(t);
        guest.guest = true;
        const auto user = store->CreateUser(guest);
        ASSERT_TRUE(user);
        users[static_cast<size_t>(t)] = user->id;
        SessionRecord room;
        room.id = "writes-" + std::to_string(t);
        room.board = "none";
        room.created_at = kNow;
        // Private rooms: automatic ones would pair the writers with each other.
        const auto made = store->CreatePrivate(
            user->id, room, [t] { return 1000 + t; }, kNow, 3600);
        ASSERT_TRUE(made);
        sessions[static_cast<size_t>(t)] = made->id;
    }

    struct Seen {
        int committed = 0, declined = 0, thrown = 0, refused = 0, wrong = 0;
        int64_t credited = 0;
        std::string last_board = "none";
    };
    std::vector<Seen> seen(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const std::string& user = users[static_cast<size_t>(t)];
                Seen& mine = seen[static_cast<size_t>(t)];
                for (int n = 0; n < kWritesPerThread; ++n) {
                    const Kind kind = kKinds[n % kKindCount];
                    const std::string board = "t" + std::to_string(t) + "-w" + std::to_string(n);
                    // Every change checks that it sees this thread's last committed write.
                    const std::string expected = mine.last_board;
                    try {
                        const bool written = store->UpdateSession(
                            sessions[static_cast<size_t>(t)],
                            [&](SessionRecord& s, std::vector<ResultRecord>& credit) {
                                if (s.board != expected) ++mine.wrong;
                                s.board = board;
                                if (kind == Kind::CommitWithCredit) {
                                    credit.push_back({user, 1, kNow});
                                }
                                if (kind == Kind::FailInStore) {
                                    credit.push_back({user, kRefusedPoints, kNow});
                                }
                                if (kind == Kind::ThrowAfterChanging) throw ChangeFailed(board);
                                return kind != Kind::Decline;
                            });
                        if (kind == Kind::Decline) {
                            mine.declined += written ? 0 : 1;
                            mine.wrong += written ? 1 : 0;
                        } else if (written) {
                            ++mine.committed;
                            mine.last_board = board;
                            mine.credited += kind == Kind::CommitWithCredit ? 1 : 0;
                        } else {
                            ++mine.wrong;
                        }
                    } catch (const ChangeFailed& e) {
                        // Its own failure, not a neighbour's.
                        const bool own = kind == Kind::ThrowAfterChanging && e.what() == board;
                        mine.thrown += own ? 1 : 0;
                        mine.wrong += own ? 0 : 1;
                    } catch (const server::StoreError&) {
                        mine.refused += kind == Kind::FailInStore ? 1 : 0;
                        mine.wrong += kind == Kind::FailInStore ? 0 : 1;
                    } catch (...) {
                        ++mine.wrong;
                    }
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
    }

    // Per thread, in every five writes: two commits, a decline, a throw and a refusal.
    constexpr int kRounds = kWritesPerThread / kKindCount;
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const Seen& mine = seen[static_cast<size_t>(t)];
        EXPECT_EQ(mine.wrong, 0);
        EXPECT_EQ(mine.committed, 2 * kRounds);
        EXPECT_EQ(mine.declined, kRounds);
        EXPECT_EQ(mine.thrown, kRounds);
        EXPECT_EQ(mine.refused, kRounds);
        const auto s = store->FindSession(sessions[static_cast<size_t>(t)]);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->board, mine.last_board);
        const auto user = store->FindUserById(users[static_cast<size_t>(t)]);
        ASSERT_TRUE(user);
        EXPECT_EQ(user->score, mine.credited) << "credit of a rolled-back write was kept";
    }
}

}  // namespace
}  // namespace scale_test
