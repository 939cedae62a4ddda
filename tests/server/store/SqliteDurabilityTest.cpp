// A writer killed with SIGKILL in the middle of its work loses no commit it reported, and
// leaves a database that passes SQLite's own integrity check.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "StoreTestSupport.h"
#include "server/store/Store.h"

namespace {

using server::OpenStore;
using server::ResultRecord;
using server::SessionRecord;

// Early, and late enough that the log has been checkpointed into the database many times
// while the writer went on.
constexpr int kReportsBeforeKill[] = {300, 6000};
// The child never runs unbounded, even if nobody comes to kill it.
constexpr int kChildMaxCommits = 1000000;

SessionRecord Room() {
    SessionRecord room;
    room.id = "durable";
    room.board = "start";
    return room;
}

// Reads one commit number from the child; false at end of file.
bool ReadReport(int fd, int32_t& number) {
    char* out = reinterpret_cast<char*>(&number);
    size_t got = 0;
    while (got < sizeof number) {
        const ssize_t n = read(fd, out + got, sizeof number - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void KillWriterAfter(int reports_before_kill) {
    store_test::TestDatabase db("sqlite");
    std::string player;
    {
        auto store = OpenStore(db.url());
        store->Migrate();
        server::UserRecord user;
        user.username = "writer";
        user.guest = true;
        player = store->CreateUser(user)->id;
        ASSERT_FALSE(store->AutoMatch(player, Room(), 0, 600, 1).matched);
    }  // closed before the fork: the child opens its own connections

    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(reports[0]);
        try {
            auto store = OpenStore(db.url());
            for (int32_t i = 0; i < kChildMaxCommits; ++i) {
                // One move and one point per commit: the board counts the commits.
                store->UpdateSession("durable", [i, &player](SessionRecord& s, auto& credit) {
                    s.board = std::to_string(i);
                    credit.push_back(ResultRecord{player, 1, int64_t{1} + i});
                    return true;
                });
                if (write(reports[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(2);
            }
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }

    close(reports[1]);
    int32_t last = -1;
    int32_t number = 0;
    int received = 0;
    while (received < reports_before_kill && ReadReport(reports[0], number)) {
        last = number;
        ++received;
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(reports[0]);
    ASSERT_EQ(received, reports_before_kill) << "the writer stopped early, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    auto store = OpenStore(db.url());
    const auto session = store->FindSession("durable");
    ASSERT_TRUE(session);
    const int committed = std::stoi(session->board) + 1;
    EXPECT_GE(committed, last + 1) << "a reported commit was lost";
    // Results and score were written with each move, so they agree with it exactly.
    EXPECT_EQ(store->FindUserById(player)->score, committed);
    EXPECT_EQ(store->RankOf(player, 1).second, committed);
    EXPECT_EQ(db.QueryText("PRAGMA integrity_check"), "ok");
}

TEST(SqliteDurabilityTest, CommitsReportedBeforeSigkillSurvive) {
    for (const int reports : kReportsBeforeKill) {
        SCOPED_TRACE("killed after " + std::to_string(reports) + " reported commits");
        KillWriterAfter(reports);
    }
}

// Checkpoints run beside the writer; should they stop, the log would grow with every commit.
TEST(SqliteDurabilityTest, LogStaysBoundedUnderSteadyWrites) {
    constexpr int kCommits = 16000;
    // Without checkpoints these commits log about 400 MB; the log starts over past 256 MB.
    constexpr std::uintmax_t kMaxLogBytes = 320u << 20;
    store_test::TestDatabase db("sqlite");
    auto store = OpenStore(db.url());
    store->Migrate();
    server::UserRecord user;
    user.username = "writer";
    user.guest = true;
    const std::string player = store->CreateUser(user)->id;
    ASSERT_FALSE(store->AutoMatch(player, Room(), 0, 600, 1).matched);
    const std::string log = db.url().substr(std::string("sqlite:").size()) + "-wal";
    std::uintmax_t largest = 0;
    for (int32_t i = 0; i < kCommits; ++i) {
        store->UpdateSession("durable", [i, &player](SessionRecord& s, auto& credit) {
            s.board = std::to_string(i);
            credit.push_back(ResultRecord{player, 1, int64_t{1} + i});
            return true;
        });
        std::error_code error;
        largest = std::max(largest, std::filesystem::file_size(log, error));
    }
    EXPECT_LT(largest, kMaxLogBytes);
    EXPECT_EQ(store->FindUserById(player)->score, kCommits);
}

}  // namespace
