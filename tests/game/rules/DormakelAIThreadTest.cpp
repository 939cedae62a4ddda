/*
 * Exercises DormakelAI as a background opponent: a request starts a search job, and the chosen
 * move comes back through the OnMoveReady handlers on the search thread. The tests follow one
 * path: register handlers, call GetAIMove, wait until the job system is idle, then look at what
 * the handlers stored. Results cross threads through Inbox or atomics. Beyond the plain request,
 * they cover a request made while busy, repeatable seeds, and handlers or the opponent itself
 * going away during a search.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/BackgroundJobs.h"
#include "engine/core/Random.h"
#include "game/rules/DormakelAI.h"

namespace game {
namespace {

constexpr int G = Dormakel::GOAT;
constexpr int T = Dormakel::TIGER;
// Deep enough that a search takes far longer than the next statement (tens of milliseconds).
constexpr int kLongDepth = 6;

// Moves announced on the search thread.
struct Inbox {
    // Guards moves, because Put runs on the search thread while the test thread calls Taken.
    std::mutex mutex;
    std::vector<Move> moves;
    void Put(const Move& move) {
        std::lock_guard lock(mutex);
        moves.push_back(move);
    }
    // Copies the list under the lock and does not empty it, so counts add up over several requests
    // in one test.
    std::vector<Move> Taken() {
        std::lock_guard lock(mutex);
        return moves;
    }
};

// ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed wait the
// calling test still goes on to its own checks.
void WaitForSearches() {
    ASSERT_TRUE(engine::BackgroundJobs::WaitIdle(120.0));
}

bool IsListed(const VirtualBoard& board, const Move& move) {
    MoveList moves;
    board.ListMoves(moves);
    for (const Move m : moves) {
        if (m == move) return true;
    }
    return false;
}

TEST(DormakelAIThread, OneRequestOneEventAfterGoingIdle) {
    const VirtualBoard board = VirtualBoard::StartPosition();
    DormakelAI ai(2);
    Inbox inbox;
    // Starts as true, so the later EXPECT_FALSE also fails if the handler never ran.
    std::atomic<bool> computingDuringEvent{true};
    ai.OnMoveReady.Add([&](const Move& move) {
        computingDuringEvent = ai.isComputing();
        inbox.Put(move);
    });
    ai.GetAIMove(board, G);
    WaitForSearches();

    const auto moves = inbox.Taken();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(IsListed(board, moves[0]));
    EXPECT_FALSE(computingDuringEvent);
    EXPECT_FALSE(ai.isComputing());
    EXPECT_EQ(ai.nextMove(), moves[0]);
    EXPECT_EQ(ai.requestedTurn(), G);
}

TEST(DormakelAIThread, SearchesTheSideRequested) {
    VirtualBoard board = VirtualBoard::StartPosition();
    // A goat placed on 12 passes the turn to the tigers, so IsListed below accepts tiger moves
    // only.
    board.PretendAMove(Move(-1, 12, -1));
    DormakelAI ai(3);
    Inbox inbox;
    ai.OnMoveReady.Add([&](const Move& move) { inbox.Put(move); });
    ai.GetAIMove(board, T);
    WaitForSearches();
    const auto moves = inbox.Taken();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(IsListed(board, moves[0]));
    EXPECT_EQ(ai.requestedTurn(), T);
}

TEST(DormakelAIThread, RequestDuringASearchIsDropped) {
    const VirtualBoard board = VirtualBoard::StartPosition();
    DormakelAI ai(kLongDepth);
    Inbox inbox;
    ai.OnMoveReady.Add([&](const Move& move) { inbox.Put(move); });
    ai.GetAIMove(board, G);
    EXPECT_TRUE(ai.isComputing());
    // Arrives while the goat search is still running, so it is neither queued nor allowed to
    // overwrite requestedTurn: one event follows, for G.
    ai.GetAIMove(board, T);
    EXPECT_EQ(ai.requestedTurn(), G);
    WaitForSearches();
    EXPECT_EQ(inbox.Taken().size(), 1u);
    EXPECT_FALSE(ai.isComputing());

    // Idle again: the next request is served.
    ai.GetAIMove(board, G);
    WaitForSearches();
    EXPECT_EQ(inbox.Taken().size(), 2u);
}

TEST(DormakelAIThread, SeededRunsRepeatWhateverTheThreadTiming) {
    VirtualBoard board = VirtualBoard::StartPosition();
    board.PretendAMove(Move(-1, 6, -1));
    board.PretendAMove(Move(0, 1, -1));
    // Builds a fresh opponent for each run. The seed is set just before the request, which draws
    // from that source, and the wait keeps the local inbox alive until the handler has finished
    // with it.
    const auto searchFromSeed = [&](uint64_t processSeed) {
        DormakelAI ai(3);
        Inbox inbox;
        ai.OnMoveReady.Add([&](const Move& move) { inbox.Put(move); });
        engine::Random::Seed(processSeed);
        ai.GetAIMove(board, G);
        WaitForSearches();
        return inbox.Taken();
    };
    for (uint64_t processSeed : {1u, 2u, 3u}) {
        const auto first = searchFromSeed(processSeed);
        EXPECT_EQ(searchFromSeed(processSeed), first);
        // The search thread derives its order from the one seed drawn by the request.
        engine::Random::Seed(processSeed);
        // Reseeding makes this first draw equal the one the request made, so a direct search at
        // the same depth, 3, must pick the same move.
        SearchContext context(engine::Random::NextSeed());
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(DormakelAI::Search(board, 3, G, context).first, first[0]);
    }
}

TEST(DormakelAIThread, NoHandlerRunsOnceTheOpponentIsDestroyed) {
    const VirtualBoard board = VirtualBoard::StartPosition();
    std::atomic<bool> destroyed{false};
    std::atomic<bool> calledAfterDestruction{false};
    auto ai = std::make_unique<DormakelAI>(kLongDepth);
    ai->OnMoveReady.Add([&](const Move&) {
        if (destroyed) calledAfterDestruction = true;
    });
    ai->GetAIMove(board, G);
    ai.reset();  // leaving the match while the computer thinks
    // Set only after reset() has returned. A handler that runs before or during the destructor
    // still reads false and is allowed; only a later call is recorded.
    destroyed = true;
    WaitForSearches();
    EXPECT_FALSE(calledAfterDestruction);
}

TEST(DormakelAIThread, RemovedHandlerIsNotCalled) {
    const VirtualBoard board = VirtualBoard::StartPosition();
    DormakelAI ai(2);
    Inbox kept;
    Inbox removed;
    const int id = ai.OnMoveReady.Add([&](const Move& move) { removed.Put(move); });
    ai.OnMoveReady.Add([&](const Move& move) { kept.Put(move); });
    // A null handler gets id 0 and is not stored, which is why Count() is 1 after the removal and
    // not 2.
    EXPECT_EQ(ai.OnMoveReady.Add(nullptr), 0);
    ai.OnMoveReady.Remove(id);
    EXPECT_EQ(ai.OnMoveReady.Count(), 1);
    ai.GetAIMove(board, G);
    WaitForSearches();
    EXPECT_EQ(kept.Taken().size(), 1u);
    EXPECT_TRUE(removed.Taken().empty());
}

TEST(DormakelAIThread, HandlersMayChangeFromAnyThreadWhileSearchesRun) {
    const VirtualBoard board = VirtualBoard::StartPosition();
    DormakelAI ai(3);
    Inbox inbox;
    ai.OnMoveReady.Add([&](const Move& move) { inbox.Put(move); });
    std::atomic<bool> stop{false};
    std::atomic<int> churned{0};
    std::thread churn([&] {
        while (!stop) {
            // Whether this handler is present when a move is announced depends on timing, so
            // churned is never checked; only the five moves in the inbox are.
            const int id = ai.OnMoveReady.Add([&](const Move&) { ++churned; });
            ai.OnMoveReady.Remove(id);
        }
    });
    for (int i = 0; i < 5; ++i) {
        ai.GetAIMove(board, G);
        WaitForSearches();
    }
    // Must come before join(), since the churn loop ends only on this flag.
    stop = true;
    churn.join();
    EXPECT_EQ(inbox.Taken().size(), 5u);
}

TEST(DormakelAIThread, HandlerMayRemoveItselfOrDestroyTheOpponent) {
    const VirtualBoard board = VirtualBoard::StartPosition();
    auto ai = std::make_unique<DormakelAI>(2);
    std::atomic<int> calls{0};
    int selfId = 0;
    // Captures selfId by reference: the id is known only once Add returns, and the handler reads
    // it later, when the move is announced.
    selfId = ai->OnMoveReady.Add([&](const Move&) {
        ++calls;
        ai->OnMoveReady.Remove(selfId);
    });
    ai->OnMoveReady.Add([&](const Move&) { ai.reset(); });
    ai->OnMoveReady.Add([&](const Move&) { ++calls; });  // after destruction: never runs
    ai->GetAIMove(board, G);
    WaitForSearches();
    // The first handler counts once; a run of the third would make it 2.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ai, nullptr);
}

}  // namespace
}  // namespace game
